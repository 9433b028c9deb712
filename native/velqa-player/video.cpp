#include "velqa-player/video.hpp"

#include "velqa-base/wipe.hpp"
#include "velqa-gpu/gl_context.hpp"
#include "velqa-player/mpv_library.hpp"

#include <clocale>
#include <cmath>
#include <fmt/format.h>
#include <limits>

namespace velqa::player {
namespace {

// Below this a position is reached by opening the stream again: a stream's first picture
// lies at most a frame or an audio priming after 0, well within it.
constexpr double kReopenBelowS = 0.5;
// The reply tag of our seek commands: a refused seek ends the wait for its restart.
constexpr std::uint64_t kSeekReply = 1;

// Where a Video exists, the library was opened.
const MpvLibrary& mpv_lib() { return *mpv_library(); }

void* video_proc_address(void*, const char* name) { return gpu::gl_proc_address(name); }

void video_wakeup(void* self) {
    auto* wake = static_cast<std::function<void()>*>(self);
    if (*wake) (*wake)();
}

double double_property(mpv_handle* mpv, const char* name) {
    double v = 0;
    if (mpv_lib().mpv_get_property(mpv, name, MPV_FORMAT_DOUBLE, &v) < 0)
        return std::numeric_limits<double>::quiet_NaN();
    return v;
}

bool flag_property(mpv_handle* mpv, const char* name, bool fallback) {
    int v = 0;
    if (mpv_lib().mpv_get_property(mpv, name, MPV_FORMAT_FLAG, &v) < 0) return fallback;
    return v != 0;
}

}  // namespace

std::expected<std::unique_ptr<Video>, std::string> Video::open(const std::string& url, std::uint32_t start_ms,
                                                               std::function<void()> wake,
                                                               const VideoOptions& options) {
    // mpv refuses to start under a locale whose numbers are not written the C way.
    std::setlocale(LC_NUMERIC, "C");
    if (const auto& m = mpv_library(); !m) return std::unexpected("chưa phát được video: " + m.error());
    std::unique_ptr<Video> v(new Video());
    v->wake_ = std::move(wake);
    v->mpv_ = mpv_lib().mpv_create();
    if (!v->mpv_) return std::unexpected(std::string("mpv_create"));
    auto set = [&](const char* name, const std::string& value) {
        mpv_lib().mpv_set_option_string(v->mpv_, name, value.c_str());
    };
    set("terminal", "no");
    set("msg-level", "all=no");
    set("config", "no");
    set("vo", "libmpv");
    set("hwdec", "no");
    set("idle", "yes");
    set("keep-open", "yes");
    set("pause", "yes");
    set("hr-seek", "yes");
    set("input-default-bindings", "no");
    set("input-vo-keyboard", "no");
    set("osc", "no");
    set("ytdl", "no");
    set("load-scripts", "no");
    // Only the local media server is ever opened: a second of read-ahead is enough, nothing is
    // kept on disk, and a stopped server (an ended lesson session) ends playback soon.
    set("cache", "no");
    set("cache-on-disk", "no");
    set("demuxer-readahead-secs", "1");
    if (!options.audio_output.empty()) set("ao", options.audio_output);
    if (start_ms / 1000.0 >= kReopenBelowS) set("start", fmt::format("{:.3f}", start_ms / 1000.0));
    if (mpv_lib().mpv_initialize(v->mpv_) < 0) return std::unexpected(std::string("mpv_initialize"));

    mpv_opengl_init_params gl{video_proc_address, nullptr};
    int advanced = 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
                                 {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                 {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_lib().mpv_render_context_create(&v->render_, v->mpv_, params) < 0)
        return std::unexpected(std::string("mpv_render_context_create"));
    mpv_lib().mpv_set_wakeup_callback(v->mpv_, video_wakeup, &v->wake_);
    mpv_lib().mpv_render_context_set_update_callback(v->render_, video_wakeup, &v->wake_);
    const char* cmd[] = {"loadfile", url.c_str(), nullptr};
    if (mpv_lib().mpv_command(v->mpv_, cmd) < 0) return std::unexpected(std::string("loadfile"));
    v->url_ = url;
    return v;
}

Video::~Video() {
    if (render_) {
        mpv_lib().mpv_render_context_set_update_callback(render_, nullptr, nullptr);
        mpv_lib().mpv_render_context_free(render_);
    }
    if (mpv_) {
        mpv_lib().mpv_set_wakeup_callback(mpv_, nullptr, nullptr);
        mpv_lib().mpv_terminate_destroy(mpv_);
    }
    base::secure_wipe(url_);
}

void Video::poll() {
    if (!mpv_) return;
    for (;;) {
        mpv_event* e = mpv_lib().mpv_wait_event(mpv_, 0);
        if (!e || e->event_id == MPV_EVENT_NONE) break;
        if (e->event_id == MPV_EVENT_START_FILE) {
            reopening_ = false;
        } else if (e->event_id == MPV_EVENT_FILE_LOADED) {
            has_item_ = true;
            ended_ = false;
            seeking_ = false;
        } else if (e->event_id == MPV_EVENT_END_FILE) {
            // Our own reopening ends the file before the new start: that is no end of the video,
            // nor is the old file's stop announced after the new one started (seen under load).
            has_item_ = false;
            seeking_ = false;
            const auto* end = static_cast<const mpv_event_end_file*>(e->data);
            const bool stopped = end && end->reason == MPV_END_FILE_REASON_STOP;
            if (!reopening_ && !stopped) ended_ = true;
        } else if (e->event_id == MPV_EVENT_COMMAND_REPLY && e->reply_userdata == kSeekReply && e->error < 0) {
            seeking_ = false;
        } else if (e->event_id == MPV_EVENT_PLAYBACK_RESTART && !after_reopen_s_) {
            seeking_ = false;
        } else if (e->event_id == MPV_EVENT_PLAYBACK_RESTART) {
            // At the first picture, which a paused player does not announce as a new frame: it
            // is drawn, and the position sought on only when it lies beyond.
            redraw_ = true;
            if (const double at = double_property(mpv_, "time-pos"); std::isfinite(at) && *after_reopen_s_ > at) {
                const std::string to = fmt::format("{:.3f}", *after_reopen_s_);
                const char* cmd[] = {"seek", to.c_str(), "absolute+exact", nullptr};
                if (mpv_lib().mpv_command_async(mpv_, kSeekReply, cmd) >= 0) seeking_ = true;
            }
            after_reopen_s_.reset();
        }
    }
    time_s_ = double_property(mpv_, "time-pos");
    duration_s_ = double_property(mpv_, "duration");
    paused_ = flag_property(mpv_, "pause", true);
    const double speed = double_property(mpv_, "speed");
    if (std::isfinite(speed)) speed_ = speed;
    at_end_ = standing_at_end();
    std::int64_t w = 0, h = 0;
    if (mpv_lib().mpv_get_property(mpv_, "dwidth", MPV_FORMAT_INT64, &w) >= 0 && w > 0) width_ = std::uint32_t(w);
    if (mpv_lib().mpv_get_property(mpv_, "dheight", MPV_FORMAT_INT64, &h) >= 0 && h > 0) height_ = std::uint32_t(h);
}

void Video::play(double speed) {
    if (!mpv_) return;
    mpv_lib().mpv_set_property(mpv_, "speed", MPV_FORMAT_DOUBLE, &speed);
    speed_ = speed;
    paused_ = false;
    // At its end mpv stands there (keep-open) and would pause again at once: playing an
    // ended video plays it again from its start.
    if (ended_ || standing_at_end()) {
        seek(0);
        return;
    }
    int no = 0;
    mpv_lib().mpv_set_property(mpv_, "pause", MPV_FORMAT_FLAG, &no);
}

bool Video::standing_at_end() const {
    // mpv still reports the old file's end while a reopening loads the new one: the end counts
    // only for a loaded file past its reopening, and is read afresh at every look.
    return has_item_ && !reopening_ && !after_reopen_s_ && !seeking_ && flag_property(mpv_, "eof-reached", false);
}

void Video::pause() {
    if (!mpv_) return;
    int yes = 1;
    mpv_lib().mpv_set_property(mpv_, "pause", MPV_FORMAT_FLAG, &yes);
    paused_ = true;
}

void Video::reopen() {
    // The start given at opening holds for every later load.
    mpv_lib().mpv_set_property_string(mpv_, "start", "none");
    const char* cmd[] = {"loadfile", url_.c_str(), "replace", nullptr};
    if (mpv_lib().mpv_command_async(mpv_, 0, cmd) >= 0) reopening_ = true;
}

void Video::seek(std::uint32_t position_ms) {
    if (!mpv_) return;
    const double to = position_ms / 1000.0;
    ended_ = false;
    at_end_ = false;
    if (to < kReopenBelowS) {
        reopen();
        after_reopen_s_ = to;
    } else {
        after_reopen_s_.reset();
        const std::string at = fmt::format("{:.3f}", to);
        const char* cmd[] = {"seek", at.c_str(), "absolute+exact", nullptr};
        if (mpv_lib().mpv_command_async(mpv_, kSeekReply, cmd) >= 0) seeking_ = true;
    }
    // At its end mpv pauses by itself (keep-open), and that end may have come since the last
    // poll: the jump goes on as the video was last seen or asked to (playing or paused), not
    // as mpv left it. mpv runs its requests in order, so the jump's command is taken before
    // this pause, and the end's own pause cannot come after it.
    int pause = paused_ ? 1 : 0;
    mpv_lib().mpv_set_property(mpv_, "pause", MPV_FORMAT_FLAG, &pause);
}

bool Video::render(gpu::Device& device, const gpu::Texture& target, bool force) {
    if (!render_) return false;
    const std::uint64_t flags = mpv_lib().mpv_render_context_update(render_);
    if (!force && !redraw_ && !(flags & MPV_RENDER_UPDATE_FRAME)) return false;
    redraw_ = false;
    bool drew = false;
    auto r = device.draw_foreign(target, [&](int fbo, std::uint32_t w, std::uint32_t h) {
        mpv_opengl_fbo target_fbo{fbo, int(w), int(h), 0};
        int flip = 1;  // our textures keep the picture's top row first
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target_fbo},
                                     {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        drew = mpv_lib().mpv_render_context_render(render_, params) >= 0;
    });
    return r && drew;
}

}  // namespace velqa::player
