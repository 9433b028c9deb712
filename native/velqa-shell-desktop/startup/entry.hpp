// Start-up services of the program's entry: the test-mode switch, the assets
// directory search, the machine summary, and the small callbacks and redraw
// tests the window code holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-engine/threads.hpp"
#include "velqa-gpu/gpu.hpp"
#include "velqa-shell-desktop/platform/instance_socket.hpp"

namespace velqa::world {
struct BoardWorld;
}

namespace velqa::shell {

inline constexpr std::string_view kStartLine = "[shell] khởi động…";

enum class TestMode : std::uint8_t { None, AudioDump, LaunchAudio };

// From the bytes of VELQA_TEST: exact "audio_dump" or "launch_audio"; unset,
// other values and text that is not UTF-8 start the program normally.
TestMode test_mode_of(const std::optional<std::string>& velqa_test);

struct AssetsSearch {
    std::optional<std::string> assets_env;     // TARSU_ASSETS_DIR
    std::optional<std::filesystem::path> exe;  // the running executable
    std::filesystem::path source_assets;       // the tree's native/assets
    bool developer_build = false;              // the working folder may supply assets
};

// The build's search: this executable, the tree's assets, and the working-folder
// candidates only in developer builds.
AssetsSearch assets_search_from_process();

// Where an installation keeps the assets, from its prefix.
inline constexpr std::string_view kInstalledAssetsDir = "share/tarsu/assets";

// TARSU_ASSETS_DIR unchecked; else the first candidate holding a regular
// "zi3z-shards.json": <exe dir>/../Resources/assets, <exe dir>/assets,
// <exe dir>/../share/tarsu/assets (the install prefix), the tree's assets, then (developer builds) "game-web/assets" and
// "../game-web/assets". With none, "game-web/assets" in developer builds and
// <exe dir>/assets otherwise (the working folder never picks assets there).
std::filesystem::path find_assets_dir(const AssetsSearch& search);
std::filesystem::path find_assets_dir();

// One running program per data directory, settled before the window opens.
struct OneProgram {
    bool handed_over = false;                // every record file went to the running program
    std::unique_ptr<InstanceServer> server;  // ours while this launch receives the files opened later
};

// Hands the record files of the command line to a program running for
// `data_dir` (paths made absolute). When all were taken the launch has nothing
// left to do; when only the first ones were, `arguments` keeps the program path
// and the rest. A launch that goes on serves the socket itself, passing each
// path it receives to queue_opened_file. Without a runtime folder every launch
// is a program of its own.
OneProgram settle_one_program(std::vector<std::string>& arguments, const std::filesystem::path& data_dir,
                              const std::optional<std::string>& runtime_dir);

// Online processors, default engine threads and hash; computed once per process.
engine::EngineDefaults machine_summary();

// "2" → 2, "+3" → 3, "007" → 7; empty, a lone sign, "-1", non-digits and values
// above 255 give none.
std::optional<std::uint8_t> parse_perf_level(std::string_view text);

// What the redraw test reads of a world.
struct WorldMotionState {
    bool animation_a = false;               // the piece motion in flight
    bool animation_b = false;               // a cinematic running
    std::size_t pending[4] = {0, 0, 0, 0};  // lifts, dust, events, sound cues
    float remaining_s = 0.0f;               // the longest effect still fading
};

bool world_needs_redraw(const WorldMotionState& state);
WorldMotionState world_motion_state(const world::BoardWorld& world);
bool world_needs_redraw(const world::BoardWorld& world);

// Why the GPU device went away; Destroyed is our own release and is not a loss.
using DeviceLostReason = gpu::DeviceLostReason;
std::string_view device_lost_reason_name(DeviceLostReason reason);

// Prints "[gpu] device lost (<reason>): <message>" on stderr and raises the
// flag, unless the device was destroyed on purpose.
void on_gpu_device_lost(std::shared_ptr<std::atomic<bool>> flag, DeviceLostReason reason, std::string message);

}  // namespace velqa::shell
