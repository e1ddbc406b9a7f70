// SupportMail: the mail to support, opened in the device's mail program.
//
// The link follows the rules for mail links (RFC 6068): the address, the subject and the body
// are percent-encoded, so a "&", "?" or line feed in them cannot end a field or add one, and a
// line feed becomes %0D%0A as a mail body wants. The device opens it without a shell.
#pragma once

#include "platform/engine/component.h"

#include <string>
#include <string_view>

namespace pairpile {

// "mailto:" + address + "?subject=" + subject + "&body=" + body, each part encoded.
std::string mailtoUrl(std::string_view address, std::string_view subject, std::string_view body);

class SupportMail : public pp::ComponentOf<SupportMail> {
public:
    // A mail to gameSettings(engine()).supportMail with this subject and body.
    void sendMail(const std::string& message, const std::string& subject);
};

} // namespace pairpile
