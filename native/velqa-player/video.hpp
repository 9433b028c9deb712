// One lesson video on libmpv, drawn through the GPU layer: mpv decodes and its OpenGL
// renderer draws each new frame into a colour texture of ours (`gpu::Device::draw_foreign`),
// which the toolkit paints where the video goes. Properties are read once a frame (`poll`);
// mpv's threads only call `wake`, which must be safe from any thread. The GL context the
// video was opened in must be current for `render` and when the video is dropped.
// mpv prints nothing (its terminal output is off): the media address holds a secret token.
#pragma once

#include "velqa-gpu/gpu.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct mpv_handle;
struct mpv_render_context;

namespace velqa::player {

struct VideoOptions {
    std::string audio_output;  // mpv's "ao"; empty: its own choice
};

class Video {
public:
    static std::expected<std::unique_ptr<Video>, std::string> open(const std::string& url, std::uint32_t start_ms,
                                                                   std::function<void()> wake,
                                                                   const VideoOptions& options = {});
    ~Video();
    Video(const Video&) = delete;
    Video& operator=(const Video&) = delete;

    // Takes mpv's events and reads the properties.
    void poll();
    // A file is loaded (the player's "current item").
    bool has_item() const { return has_item_; }
    double time_s() const { return time_s_; }          // not finite while unknown
    double duration_s() const { return duration_s_; }  // not finite while unknown
    // 0 while paused, else the speed.
    double rate() const { return paused_ ? 0.0 : speed_; }
    bool ended() const { return ended_ || at_end_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

    // From its start again when the video ended.
    void play(double speed);
    void pause();
    // Exactly to that position, with no tolerance on either side; a position before the
    // first picture shows the first picture. Playing or paused as `rate` last said, also when
    // the video reached its end (and mpv paused there) since the last poll.
    void seek(std::uint32_t position_ms);

    // Draws the newest frame into the texture when one is due; true when it drew.
    bool render(gpu::Device& device, const gpu::Texture& target, bool force = false);

private:
    Video() = default;
    mpv_handle* mpv_ = nullptr;
    mpv_render_context* render_ = nullptr;
    std::function<void()> wake_;
    // Opens the video again from its start, the pause and speed kept.
    void reopen();
    bool standing_at_end() const;

    std::string url_;
    // A stream's demuxer refuses a seek before its first picture, which can lie a little after
    // the time 0 that the sound's first packet sets, and then plays on from wherever it was
    // reading. Positions near the start are reached by opening the stream again instead (no
    // seek is needed there), then seeking on only past the first picture shown.
    bool reopening_ = false;
    std::optional<double> after_reopen_s_;
    bool redraw_ = false;
    // Until mpv takes a jump it still reports the end it stood at: a play then would start over.
    bool seeking_ = false;
    bool has_item_ = false;
    bool paused_ = true;
    bool ended_ = false;   // the file ended (mpv let it go): until the next load or jump
    bool at_end_ = false;  // standing at the end (keep-open), as of the last poll
    double speed_ = 1.0;
    double time_s_ = 0.0;
    double duration_s_ = 0.0;
    std::uint32_t width_ = 0, height_ = 0;
};

}  // namespace velqa::player
