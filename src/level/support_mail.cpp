// SupportMail: the support mail link and its encoding.
#include "level/support_mail.h"

#include "platform/engine/engine.h"
#include "profile/run_state.h"

#include <spdlog/spdlog.h>

namespace pairpile {

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Every byte but the unreserved ones (and `keep`) as %XX; a line break (LF or CR LF) as %0D%0A.
std::string encode(std::string_view text, std::string_view keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // CR LF is one break
        if (c == '\n') {
            out += "%0D%0A";
        } else if (unreserved(c) || keep.find(ch) != std::string_view::npos) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

} // namespace

std::string mailtoUrl(std::string_view address, std::string_view subject, std::string_view body) {
    return "mailto:" + encode(address, "@") + "?subject=" + encode(subject, "") + "&body=" + encode(body, "");
}

void SupportMail::sendMail(const std::string& message, const std::string& subject) {
    const std::string url = mailtoUrl(gameSettings(engine()).supportMail, subject, message);
    if (!engine().device().openUrl(url)) spdlog::warn("support mail: the device could not open {}", url);
}

} // namespace pairpile
