// What the account host keeps for scene lessons beside its `scene_session`, `scene_prepare`
// and `scene_request` slots: the item being opened, whether the window shows, the service
// that prepares scenes, the audio device, the board built for the running session, and the
// clocks and callbacks the session is made with. Main thread only.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <string>


namespace velqa::accounthost {

class ScenePrepareService;
class SceneOutputDevice;

// A scene's offline copy: its progress, written by the copy thread and read by the interface
// without a lock (done and total may be of different steps).
struct SceneOfflineCopy {
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::uint8_t> status{0};  // 0 not started, 1 running, 2 complete, 3 stopped
};

struct SceneContext {
    // The scene lesson being opened (set with its start request, cleared when it opened or
    // failed); a preparation for any other item is stale.
    std::optional<std::string> current_item;
    // The window shows the lesson (not hidden or minimised).
    bool window_visible = true;

    // None: every start request is refused as unavailable.
    std::shared_ptr<ScenePrepareService> prepare;
    // Opened on the first session when none was given.
    std::shared_ptr<SceneOutputDevice> device;
    // The scene clock's monotonic nanoseconds (the system's when empty).
    std::function<std::uint64_t()> clock_ns;
    // Wakes the event loop (workers call it after posting).
    std::shared_ptr<const std::function<void()>> repaint;
    // The installed renderer profile's digest; the program's own when none is set.
    std::optional<std::array<std::uint8_t, 32>> renderer_digest;

    // The offline copy of each scene played in this run, by release digest: a complete copy
    // is not made again, a stopped one is resumed by the next session of that scene.
    std::map<std::string, std::shared_ptr<SceneOfflineCopy>> offline_copies;

    // The scene item the player status last named (the progress uploads follow it).
    std::optional<std::string> status_item;

    // The board of the running session: built at all, and for which document revision.
    bool board_built = false;
    std::uint64_t board_revision = 0;
};

}  // namespace velqa::accounthost
