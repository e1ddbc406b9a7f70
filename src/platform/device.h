// Device services: the stable device identifier, the clock, random numbers, reachability and
// the URL opener. The real one reads the machine; tests and the driver swap in a scripted one.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace pp {

using Clock = std::chrono::system_clock;

class Device {
public:
    virtual ~Device() = default;

    virtual std::string deviceId() = 0;            // stable for this device, never empty
    virtual Clock::time_point now() = 0;           // the wall clock
    virtual bool networkReachable() = 0;           // some network beyond loopback is up
    virtual bool openUrl(const std::string& url) = 0;  // hands the URL to the desktop, no shell

    // Uniform draws from one seeded generator, so a seeded run repeats exactly.
    int randomInt(int lo, int hiInclusive);
    float randomFloat(float lo, float hi);
    void seed(std::uint64_t seed) { random_.seed(seed); }

private:
    std::mt19937_64 random_{std::random_device{}()};
};

// The machine's device: the identifier is made once and kept in `idFile`, with a copy in
// `idFile` + ".copy" from which a lost or unreadable id file is restored (logged).
std::unique_ptr<Device> makeSystemDevice(const std::string& idFile);

// A device for tests and the driver: a fixed identifier, a settable clock (the real one until
// set), a settable reachability, and a record of the URLs it was asked to open.
class ScriptedDevice final : public Device {
public:
    explicit ScriptedDevice(std::string id = "test-device") : id_(std::move(id)) {}

    std::string deviceId() override { return id_; }
    Clock::time_point now() override;
    bool networkReachable() override { return reachable_; }
    bool openUrl(const std::string& url) override { opened_.push_back(url); return true; }

    void setClockMs(double msSince1970);
    void advanceMs(double ms);
    void setReachable(bool reachable) { reachable_ = reachable; }
    const std::vector<std::string>& openedUrls() const { return opened_; }

private:
    std::string id_;
    std::optional<Clock::time_point> clock_;
    bool reachable_ = true;
    std::vector<std::string> opened_;
};

} // namespace pp
