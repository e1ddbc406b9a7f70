// An audio device opened on a thread of its own, so that a start draws its first frame while the
// sound card (and the clips' synthesis) take their time.
#pragma once

#include "platform/audio.h"

#include <functional>
#include <memory>

namespace pp {

// Starts `open` on a thread and returns at once. A call before the device is open waits for it,
// so no sound asked for is lost; when `open` gives nothing, the device stays silent (play() is -1).
// Only one thread calls the device, as with any AudioDevice.
std::unique_ptr<AudioDevice> openAudioInBackground(std::function<std::unique_ptr<AudioDevice>()> open);

} // namespace pp
