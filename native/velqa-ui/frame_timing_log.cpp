/*
 * Writes frame-timing objects as JSON lines through a large stdio buffer. Opening sets up file,
 * buffer and start time; each line then gets its number and elapsed time, and every 60th is
 * followed by a flush. A null writer means logging has stopped, and later calls do nothing.
 */
#include "velqa-ui/frame_timing_log.hpp"
#include "velqa-base/file_io.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace velqa::ui {

std::expected<FrameTimingLog, std::string> open_frame_timing_log(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return std::unexpected(path + ": " + base::system_error_text(errno));
    // Room for well over 60 lines, so that writes reach the file only at the flushes.
    FrameTimingLog log;
    log.buffer = std::make_unique<char[]>(kFrameTimingBuffer);
    // setvbuf must come before any other operation on the stream. Moving the log out keeps the
    // buffer's heap address, so the stream's pointer to it stays valid.
    std::setvbuf(f, log.buffer.get(), _IOFBF, kFrameTimingBuffer);
    log.writer.reset(f);
    log.start = std::chrono::steady_clock::now();
    return log;
}

namespace {

// Closing flushes; a failure there changes nothing, the log is dropped either way.
void stop(FrameTimingLog& log) { log.writer.reset(); }

}  // namespace

void write_frame_timing_line(FrameTimingLog& log, base::Json object) {
    if (!log.writer) return;
    auto* members = object.if_object();
    // Anything but an object is dropped before counting, so it leaves no gap in the frame numbers.
    if (!members) return;
    log.frame += 1;
    const auto since = std::chrono::steady_clock::now() - log.start;
    const double ms = since.count() < 0 ? 0.0 : std::chrono::duration<double, std::milli>(since).count();
    (*members)["frame"] = base::Json(log.frame);
    (*members)["elapsed_ms"] = std::isfinite(ms) ? base::Json(ms) : base::Json(nullptr);
    (*members)["optimized"] = base::Json(true);
    (*members)["os"] = base::Json(kFrameTimingOs);
    std::string line = base::write_json(object);
    line += '\n';
    // ferror also catches an error left on the stream by an earlier write.
    if (std::fwrite(line.data(), 1, line.size(), log.writer.get()) != line.size() || std::ferror(log.writer.get())) {
        stop(log);
        return;
    }
    if (log.frame % 60 == 0 && std::fflush(log.writer.get()) != 0) stop(log);
}

void flush_frame_timing_log(FrameTimingLog& log) {
    if (log.writer) std::fflush(log.writer.get());
}

}  // namespace velqa::ui
