/*
 * Helpers for the program's start and its redraw loop, mostly independent of one another. The
 * asset search and the redraw test each work in two steps: one function gathers facts from the
 * process or the world into a plain struct, another decides from that struct, so the decision can
 * be run on made-up values. Settling on one program must come before the arguments are used,
 * because it can end the launch or shorten the argument list.
 */
#include "velqa-shell-desktop/startup/entry.hpp"

#include <unistd.h>
#include <cstdio>
#include <system_error>

#include "velqa-base/utf8.hpp"
#include "velqa-engine/worker_thread.hpp"
#include "velqa-shell-desktop/library/import_paths.hpp"
#include "velqa-shell-desktop/platform/opened_files.hpp"
#include "velqa-shell-desktop/startup/data_dir.hpp"
#include "velqa-world/world.hpp"

#ifndef VELQA_SHELL_SOURCE_DIR
#define VELQA_SHELL_SOURCE_DIR "."
#endif
#ifndef VELQA_DEVELOPER_BUILD
#define VELQA_DEVELOPER_BUILD 1
#endif

namespace velqa::shell {

TestMode test_mode_of(const std::optional<std::string>& v) {
    if (!v || !base::is_valid_utf8(*v)) return TestMode::None;
    if (*v == "audio_dump") return TestMode::AudioDump;
    if (*v == "launch_audio") return TestMode::LaunchAudio;
    return TestMode::None;
}

AssetsSearch assets_search_from_process() {
    AssetsSearch s;
    s.assets_env = env_bytes("TARSU_ASSETS_DIR");
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, exe stays unset and the search skips every candidate beside
    // the executable.
    if (!ec) s.exe = exe;
    s.source_assets = std::filesystem::path(VELQA_SHELL_SOURCE_DIR) / "../assets";
    s.developer_build = VELQA_DEVELOPER_BUILD != 0;
    return s;
}

std::filesystem::path find_assets_dir(const AssetsSearch& search) {
    if (search.assets_env) return std::filesystem::path(*search.assets_env);
    // The error_code overload does not throw, so a missing or unreadable folder just counts as not
    // holding the file and the search moves on.
    auto holds_shards = [](const std::filesystem::path& dir) {
        std::error_code ec;
        return std::filesystem::is_regular_file(dir / "zi3z-shards.json", ec);
    };
    std::optional<std::filesystem::path> exe_dir;
    if (search.exe && search.exe->has_parent_path()) exe_dir = search.exe->parent_path();
    // For /opt/x/bin/tarsu the folders tried are /opt/x/Resources/assets, /opt/x/bin/assets and
    // /opt/x/share/tarsu/assets, in that order.
    if (exe_dir) {
        if (exe_dir->has_parent_path()) {
            auto bundle = exe_dir->parent_path() / "Resources/assets";
            if (holds_shards(bundle)) return bundle;
        }
        if (holds_shards(*exe_dir / "assets")) return *exe_dir / "assets";
        // Installed: <prefix>/bin/tarsu with <prefix>/share/tarsu/assets.
        if (exe_dir->has_parent_path()) {
            auto installed = exe_dir->parent_path() / kInstalledAssetsDir;
            if (holds_shards(installed)) return installed;
        }
    }
    if (!search.source_assets.empty() && holds_shards(search.source_assets)) return search.source_assets;
    if (search.developer_build) {
        for (const char* rel : {"game-web/assets", "../game-web/assets"}) {
            if (holds_shards(rel)) return rel;
        }
        return "game-web/assets";
    }
    return exe_dir ? *exe_dir / "assets" : std::filesystem::path("assets");
}

std::filesystem::path find_assets_dir() { return find_assets_dir(assets_search_from_process()); }

OneProgram settle_one_program(std::vector<std::string>& arguments, const std::filesystem::path& data_dir,
                              const std::optional<std::string>& runtime_dir) {
    OneProgram out;
    const auto socket = instance_socket_path(runtime_dir, data_dir);
    if (!socket) return out;
    std::vector<std::filesystem::path> files = command_line_record_paths(arguments, 1);
    if (!files.empty()) {
        // A relative path means this process's working folder, which the running program need not
        // share. A path that cannot be made absolute is sent as given.
        for (auto& f : files) {
            std::error_code ec;
            if (auto abs = std::filesystem::absolute(f, ec); !ec) f = abs;
        }
        const std::size_t taken = hand_paths_to_running(*socket, files);
        if (taken == files.size()) {
            std::printf("[shell] đã chuyển %zu tệp cho chương trình đang chạy\n", taken);
            out.handed_over = true;
            return out;
        }
        // The count taken is read as a prefix of the list. With files a, b, c and one taken, the
        // arguments become the program path, b, c; other arguments are dropped. With none taken
        // they stay untouched.
        if (taken > 0) {
            std::vector<std::string> rest{arguments.empty() ? std::string("tarsu") : arguments.front()};
            for (std::size_t i = taken; i < files.size(); ++i) rest.push_back(files[i].string());
            arguments = std::move(rest);
        }
    }
    // Failing to serve is not fatal: the launch goes on with a null server and only prints the
    // reason.
    auto server = InstanceServer::start(*socket, [](std::filesystem::path p) { queue_opened_file(std::move(p)); });
    if (server)
        out.server = std::move(*server);
    else
        std::fprintf(stderr, "[shell] không nhận tệp được mở sau: %s\n", server.error().c_str());
    return out;
}

engine::EngineDefaults machine_summary() { return engine::engine_defaults(); }

std::optional<std::uint8_t> parse_perf_level(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + unsigned(c - '0');
        // Checking after each digit keeps value at 255 or less before the next multiplication, so
        // a long digit string cannot overflow. "256" goes 2, 25, 256 and is refused.
        if (value > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

bool world_needs_redraw(const WorldMotionState& s) {
    const bool idle = !s.animation_a && !s.animation_b && s.pending[0] == 0 && s.pending[1] == 0 && s.pending[2] == 0 &&
                      s.pending[3] == 0;
    return !idle || s.remaining_s > 0.0f;
}

WorldMotionState world_motion_state(const world::BoardWorld& w) {
    // A paused world does not advance its motion, lifts, drop or flash timers: counting them
    // would draw a still picture forever. A finished result cinematic only holds its banner.
    WorldMotionState s;
    const bool running = !w.paused;
    s.animation_a = running && w.motion.has_value();
    // The launch and result cinematics count even in a paused world, while the new-game drop
    // counts only when it runs.
    s.animation_b = w.launch_cine.has_value() || (w.result_cine && !w.result_cine->finished) ||
                    (running && w.new_game_drop.has_value());
    s.pending[0] = running ? w.lifts.size() : 0;
    s.pending[1] = w.puffs.size() + w.physics.shards.size();  // dust and shards age while paused too
    s.pending[2] = w.events.size();
    s.pending[3] = w.sound_cues.size();
    float remaining = w.shake;
    // The flash values are elapsed times, so each is subtracted from its length. A new-game flash
    // at 1.0 leaves 1.6 and outlasts a shake of 0.5; one past its length goes negative and loses
    // to any shake of zero or more.
    if (running && w.new_game_flash) remaining = std::max(remaining, 2.6f - *w.new_game_flash);
    if (running && w.check_flash) remaining = std::max(remaining, 1.8f - *w.check_flash);
    if (running && w.impact_flash) remaining = std::max(remaining, 0.8f - w.impact_flash->age);
    s.remaining_s = remaining;
    return s;
}

bool world_needs_redraw(const world::BoardWorld& w) { return world_needs_redraw(world_motion_state(w)); }

std::string_view device_lost_reason_name(DeviceLostReason reason) {
    switch (reason) {
        case DeviceLostReason::Unknown: return "Unknown";
        case DeviceLostReason::Destroyed: return "Destroyed";
        case DeviceLostReason::Reset: return "Reset";
    }
    // Reached only by a value outside the enumerators; it keeps the function returning a printable
    // name.
    return "Unknown";
}

void on_gpu_device_lost(std::shared_ptr<std::atomic<bool>> flag, DeviceLostReason reason, std::string message) {
    if (reason != DeviceLostReason::Destroyed) {
        std::fprintf(stderr, "[gpu] device lost (%.*s): %s\n", int(device_lost_reason_name(reason).size()),
                     device_lost_reason_name(reason).data(), message.c_str());
        // The release store lets a thread that reads the flag with acquire also see what was
        // written before it. A null flag is accepted, and the loss is then only printed.
        if (flag) flag->store(true, std::memory_order_release);
    }
    flag.reset();
}

}  // namespace velqa::shell
