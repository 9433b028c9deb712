// A scene output device the window tests pull by hand: the test calls the stream's callback
// itself, so a scene clock moves by exactly what the test takes, on a fake monotonic clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "velqa-account-host/scene/scene_session.hpp"
#include "velqa-account-host/scene/scene_output.hpp"

namespace velqa::shell::testing {

class PulledDevice final : public accounthost::SceneOutputDevice {
public:
    accounthost::SceneOutputCallback callback;
    bool refuse = false;  // as on a machine without sound
    std::expected<std::vector<accounthost::SceneOutputConfig>, std::string> output_configs() override {
        return std::vector<accounthost::SceneOutputConfig>{{2, 48'000, 48'000, true}};
    }
    std::expected<std::unique_ptr<accounthost::SceneOutputStream>, std::string> open_stream(
        std::uint32_t, accounthost::SceneOutputCallback cb) override {
        if (refuse) return std::unexpected(std::string("no sound device"));
        callback = std::move(cb);
        return std::make_unique<Stream>(this);
    }

private:
    // A dropped stream takes no more callbacks.
    struct Stream final : accounthost::SceneOutputStream {
        explicit Stream(PulledDevice* d) : device(d) {}
        ~Stream() override { device->callback = nullptr; }
        PulledDevice* device;
    };
};

inline std::uint64_t scene_position_ms(accounthost::SceneSession& s) {
    return accounthost::scene_clock_snapshot(*s.audio.clock).position / 48;
}

// The device takes narration until the session's clock reaches `ms` (the decoder fills it on
// its own thread: a callback that finds too little is asked again). `session` is asked anew
// each round, as the session may end meanwhile. `idle` runs while no stream is open (the
// window's frame, which hands the scene its pictures when the narration waits for them).
template <class SessionOf, class Idle>
void pull_scene_until(PulledDevice& device, std::atomic<std::uint64_t>& ns, SessionOf session, std::uint64_t ms,
                      Idle idle) {
    std::vector<float> out(1024 * 2);
    for (int i = 0; i < 20'000 && session() && scene_position_ms(*session()) < ms; ++i) {
        const auto before = accounthost::scene_clock_snapshot(*session()->audio.clock).position;
        if (device.callback) device.callback(out, 2, accounthost::SceneOutputTimes{ns.load(), ns.load()});
        // The buffer is heard as the fake clock passes it.
        ns.fetch_add(1024ull * 1'000'000'000 / 48'000);
        if (!device.callback) idle();
        if (session() && accounthost::scene_clock_snapshot(*session()->audio.clock).position == before)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace velqa::shell::testing
