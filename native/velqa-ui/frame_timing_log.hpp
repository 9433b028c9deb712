// The frame-timing log: one compact JSON object per line, for offline analysis. The shell
// fills each object with its own per-frame keys; the log adds "frame", "elapsed_ms",
// "optimized" and "os". Writes are buffered and flushed every 60 lines. The first write or
// flush error closes the log for the rest of the run, without a message: timing must never
// disturb the program. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <memory>
#include <string>

#include "velqa-base/json.hpp"

namespace velqa::ui {

struct FrameTimingLog {
    struct Close {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<char[]> buffer;            // the writer's; goes after it
    std::unique_ptr<std::FILE, Close> writer;  // none: logging stopped or never started
    std::uint64_t frame = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

inline constexpr const char* kFrameTimingOs = "linux";
inline constexpr std::size_t kFrameTimingBuffer = std::size_t(1) << 17;

// Creates or truncates the file.
std::expected<FrameTimingLog, std::string> open_frame_timing_log(const std::string& path);
// Adds the four keys to `object` (an object; anything else is discarded) and writes it.
void write_frame_timing_line(FrameTimingLog& log, base::Json object);
void flush_frame_timing_log(FrameTimingLog& log);

}  // namespace velqa::ui
