/*
 * Turns the optional environment strings into ready settings, a bounded frame-time history and an
 * opened log file. Input that cannot be used falls back to a default, zero or an absent file
 * instead of an error, so callers have no failure path to handle.
 */
#include "velqa-shell-desktop/startup/capture_settings.hpp"

#include <charconv>
#include <system_error>

#include "velqa-base/utf8.hpp"
#include "velqa-shell-desktop/startup/data_dir.hpp"

namespace velqa::shell {

CaptureEnv CaptureEnv::from_process() {
    return {env_bytes("TARSU_CAPTURE_DIR"), env_bytes("TARSU_CAPTURE_SCREENS"), env_bytes("TARSU_PERF_FRAMES"),
            env_bytes("TARSU_PERF_LOG")};
}

std::uint32_t parse_perf_frames(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return 0;
    std::uint32_t value = 0;
    // from_chars stops at the first non-digit, so the end check is what rejects trailing text:
    // "12x" parses 12 but gives 0. "4294967296" overflows, sets ec and also gives 0.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return 0;
    return value;
}

CaptureSettings read_capture_settings(const CaptureEnv& env) {
    CaptureSettings out;
    if (!env.capture_dir) return out;
    std::string_view list = kDefaultCaptureScreens;
    if (env.capture_screens && base::is_valid_utf8(*env.capture_screens)) list = *env.capture_screens;
    out.capture_screens = parse_screen_route(list);

    std::filesystem::path dir(*env.capture_dir);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);

    if (out.capture_screens.empty()) return out;  // nothing to capture: the mode stays off
    out.capture_dir = std::move(dir);
    if (env.perf_frames && base::is_valid_utf8(*env.perf_frames)) out.perf_frames = parse_perf_frames(*env.perf_frames);
    return out;
}

void FrameTimeRing::push(float ms) {
    if (size_ < kCapacity) {
        values_[(head_ + size_) % kCapacity] = ms;
        ++size_;
    } else {
        // When full, head_ marks the oldest value, so it is overwritten and head_ moves on. After
        // the 129th push head_ is 1, and at(127) reads slot (1 + 127) % 128 = 0, the newest.
        values_[head_] = ms;
        head_ = (head_ + 1) % kCapacity;
    }
}

PerfLog open_perf_log(const std::optional<std::string>& path) {
    PerfLog log;
    if (path) {
        if (std::FILE* f = std::fopen(path->c_str(), "wb")) {
            // The buffer must be set before any other operation on the stream.
            std::setvbuf(f, nullptr, _IOFBF, 8192);
            log.file.reset(f);
        }
    }
    log.started = std::chrono::steady_clock::now();
    return log;
}

}  // namespace velqa::shell
