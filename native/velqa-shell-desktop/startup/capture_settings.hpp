// Capture mode and the frame-timing log as the environment asks for them at
// start. Only reading and opening happen here; the frame loop takes the
// screenshots and writes the lines.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "velqa-shell-desktop/hosts/route.hpp"

namespace velqa::shell {

inline constexpr std::string_view kDefaultCaptureScreens = "menu,setup,appearance,settings,help";

struct CaptureEnv {
    std::optional<std::string> capture_dir;      // TARSU_CAPTURE_DIR
    std::optional<std::string> capture_screens;  // TARSU_CAPTURE_SCREENS
    std::optional<std::string> perf_frames;      // TARSU_PERF_FRAMES
    std::optional<std::string> perf_log;         // TARSU_PERF_LOG

    static CaptureEnv from_process();
};

// Capture mode is on exactly when `capture_dir` is set; then `capture_screens`
// is never empty.
struct CaptureSettings {
    std::optional<std::filesystem::path> capture_dir;
    std::vector<ScreenRoute> capture_screens;
    std::uint32_t perf_frames = 0;
};

// Creates the capture directory (failure ignored). A list naming no route
// turns capture off but the directory stays.
CaptureSettings read_capture_settings(const CaptureEnv& env);

// An unsigned 32-bit decimal with an optional leading '+'; anything else is 0.
std::uint32_t parse_perf_frames(std::string_view text);

// Frame times of recent frames (ms), oldest dropped beyond 128.
class FrameTimeRing {
public:
    static constexpr std::size_t kCapacity = 128;
    void push(float ms);
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // i = 0 is the oldest kept value.
    float at(std::size_t i) const { return values_[(head_ + i) % kCapacity]; }
    void clear() { head_ = size_ = 0; }

private:
    std::array<float, kCapacity> values_{};
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The log file (8 KiB buffer, truncated on open), when TARSU_PERF_LOG named one
// that could be created; the start instant and the frame counter are kept
// either way.
struct PerfLog {
    std::unique_ptr<std::FILE, FileCloser> file;
    std::chrono::steady_clock::time_point started{};
    std::uint64_t frames = 0;
    // This frame's time in the library and screen models (view builds, queries, commands),
    // added where that work runs, wherever in the frame; the frame's line takes it back to 0.
    double model_ms = 0;
};

// Adds the time from its making to its end to `total` (ms).
class ModelTimer {
public:
    explicit ModelTimer(double& total) : total_(total), start_(std::chrono::steady_clock::now()) {}
    ~ModelTimer() {
        total_ += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    }
    ModelTimer(const ModelTimer&) = delete;
    ModelTimer& operator=(const ModelTimer&) = delete;

private:
    double& total_;
    std::chrono::steady_clock::time_point start_;
};

inline constexpr float kFrameBudgetMs = 1000.0f / 60.0f;

PerfLog open_perf_log(const std::optional<std::string>& path);

}  // namespace velqa::shell
