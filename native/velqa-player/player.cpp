/*
 * Plays one lesson video at a time, either in a window created here or inside a host's UI. Both
 * opening calls check their input, tear down the former opening and build an Instance, which
 * becomes current_ only after its video has opened. From then on frame() polls the video and sends
 * the session reports for both forms, and it also draws the window form in full. The embedded form
 * is drawn in two steps: render_embedded_video fills the texture and paint_embedded places it with
 * the controls. The window form has its own GL context, so code that makes it current hands
 * control back through host_->make_current before returning.
 */
#include "velqa-player/player.hpp"

#include "velqa-gpu/gl_context.hpp"
#include "velqa-gpu/gl_device.hpp"
#include "velqa-player/media_url.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/fonts.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/renderer.hpp"
#include "velqa-ui/sdl_input.hpp"
#include "velqa-ui/text.hpp"
#include "velqa-ui/text_editors.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace velqa::player {

using ui::Color32;
using ui::Rect;
using ui::Vec2;

namespace {

constexpr float kWindowW = 1120.0f, kWindowH = 670.0f;
// Wrap width of the column's texts as well as its layout width; a change here also changes the
// room left for the video in frame().
constexpr float kNotesWidth = 270.0f;

// The window's colours, sRGB bytes.
struct PlayerColours {
    // `draft` is the fill behind the note editor; the other three colour the window and its texts.
    Color32 background, primary, secondary, draft;
};

// Channels are given as fractions and rounded to bytes, so 0.961 becomes 245.
PlayerColours player_colours(bool light) {
    auto c = [](double r, double g, double b) {
        return ui::opaque(std::uint8_t(std::lround(r * 255)), std::uint8_t(std::lround(g * 255)),
                          std::uint8_t(std::lround(b * 255)));
    };
    if (light) return {c(0.961, 0.969, 0.957), c(0.094, 0.239, 0.204), c(0.373, 0.478, 0.439), c(1, 1, 1)};
    return {c(0.043, 0.078, 0.067), c(0.937, 0.902, 0.812), c(0.706, 0.671, 0.565), c(0.063, 0.114, 0.094)};
}

std::string clock_text(double seconds) {
    // Unknown, negative and infinite times read as 00:00. Fractions are cut, not rounded, and
    // minutes run past 60: 75.9 gives 01:15 and 3725 gives 62:05.
    const auto whole = std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(seconds) : 0;
    return fmt::format("{:02}:{:02}", whole / 60, whole % 60);
}

// The picture fitted into `area`, keeping its aspect.
Rect fit_picture(Rect area, std::uint32_t w, std::uint32_t h) {
    // The texture size is 0 by 0 until the video's size is known. Returning the whole area avoids
    // a division by zero and gives the watermark a rectangle to sit in meanwhile.
    if (w == 0 || h == 0 || area.width() <= 0 || area.height() <= 0) return area;
    // The smaller ratio wins, so the whole picture stays inside. A 1920 by 1080 video in a 1072 by
    // 566 area scales by 0.524 to about 1006 by 566, centred, with bars left and right.
    const float scale = std::min(area.width() / float(w), area.height() / float(h));
    const Vec2 size{float(w) * scale, float(h) * scale};
    return Rect::from_center_size(area.center(), size);
}

// The view's rounded corners, on the picture where it reaches them.
ui::CornerRadius picture_corners(Rect picture, Rect area, std::uint8_t radius) {
    // One unit of slack absorbs float rounding from the fit. A picture with bars beside it does
    // not reach the view's rounded corners, so it keeps square ones.
    const bool fills = picture.width() >= area.width() - 1.0f && picture.height() >= area.height() - 1.0f;
    return fills ? ui::CornerRadius::same(radius) : ui::CornerRadius{};
}

// A button placed at a rectangle, listed under its label.
bool placed_button(ui::Ui& ui, Rect r, std::string_view label, ui::FontId font, Color32 text, Color32 fill,
                   bool shadow = false) {
    // The id is made from the label, so buttons sharing a Ui need different labels, and a button
    // that swaps its caption also changes its id.
    const ui::Response resp = ui.interact(r, ui.id_of(label), ui::Sense::clicks(), label);
    ui::Painter p = ui.painter();
    // A transparent fill draws no background at all, and such a button shows no hover change
    // either.
    if (!fill.is_transparent()) p.rect_filled(r, ui::CornerRadius::same(8), resp.hovered ? ui::gamma_multiply(fill, 0.9f) : fill);
    if (shadow) {
        for (Vec2 d : {Vec2{1, 1}, Vec2{-1, 1}, Vec2{1, -1}, Vec2{-1, -1}, Vec2{0, 2}})
            p.text(r.center() + d, ui::Align2::center_center(), label, font, ui::premultiplied(0, 0, 0, 150));
    }
    p.text(r.center(), ui::Align2::center_center(), label, font, text);
    return resp.clicked;
}

float text_width(ui::Ui& ui, std::string_view text, ui::FontId font) {
    return ui::text_size(ui.ctx().fonts(), text, font).x;
}

// A video standing at its end has been played to its length: its last picture starts a
// little before the end, and that time would read as not quite finished.
std::uint32_t reported_position_ms(const Video& v) {
    // With a length of 60.0 s and a last picture at 59.96 s, an ended video reports 60.0 s. If the
    // length is unknown, the plain time is used even at the end.
    return app::player_millis(v.ended() && std::isfinite(v.duration_s()) ? v.duration_s() : v.time_s());
}

}  // namespace

// ---- one opening ---------------------------------------------------------------------

struct MpvLessonPlayer::Instance {
    std::int64_t session = 0;
    PlayerForm form = PlayerForm::None;
    std::string title;
    bool light = false;

    std::unique_ptr<Video> video;
    // Rate seen by the previous send_reports pass; a difference from it triggers a state report.
    double last_rate = 0.0;
    // Video times are never negative here, so -1 matches no step and the first playing pass with a
    // known time reports at once.
    long long report_bucket = -1;  // 5 s steps of the video time already reported
    bool reported_end = false;     // the end the video stands at was reported
    long long board_bucket = -1;   // 250 ms steps already sent
    std::uint32_t last_position_ms = 0, last_duration_ms = 0;

    // The window form's own window and drawing.
    std::optional<gpu::GlContext> gl;
    std::unique_ptr<gpu::Device> device;
    std::optional<ui::UiRenderer> renderer;
    std::unique_ptr<ui::Context> ctx;
    // Filled by handle_event and moved into the UI's input by the next frame(), so events wait
    // here between passes.
    std::vector<ui::InputEvent> input;
    // Set by the window's close event and acted on at the start of the next frame().
    bool close_requested = false;
    // This or `hidden` makes the window not live, which cancels the watermark's timer while the
    // window is out of sight.
    bool minimised = false;
    bool hidden = false;

    // The picture: drawn by mpv into `texture`, registered with whichever renderer paints it.
    gpu::Texture texture;
    gpu::TextureView view;
    // Size the texture was created with. ensure_picture compares it with the video's size to
    // decide on a new texture, and the painting code fits the picture by it.
    std::uint32_t tex_w = 0, tex_h = 0;
    ui::TextureId texture_id = 0;
    // False from the creation of a texture until the first successful render into it, so an
    // unfilled texture is not painted.
    bool have_frame = false;

    // Embedded.
    Rect frame;
    bool visible = true;
    // Permission only: chrome_visible() also asks for the embedded form and a rate of 0.
    bool chrome_on = false;

    // Watermark.
    std::optional<std::string> watermark_text;
    WatermarkFrame watermark_frame;
    bool watermark_stopped = false;
    std::optional<double> watermark_timer;  // uptime at which it fires
    std::optional<WatermarkPlacement> placed;
    // Where the last pass placed the picture, in the coordinates of the UI that painted it; empty
    // before the first paint.
    std::optional<Rect> picture;

    // Notes.
    std::optional<LessonNotes> notes;
    bool notes_hidden = false;

    // The window form owns its device; the embedded form borrows the host's, so the result is null
    // when no host is set.
    gpu::Device* paint_device(EmbeddedHost* host) const {
        return form == PlayerForm::Embedded ? (host ? host->device : nullptr) : device.get();
    }
};

// The store is built from env_, since the parameter has been moved from by then. Members are
// initialised in declaration order, so env_ has to be declared before notes_store_.
MpvLessonPlayer::MpvLessonPlayer(PlayerEnvironment env) : env_(std::move(env)), notes_store_(env_.notes_file) {}

MpvLessonPlayer::~MpvLessonPlayer() { teardown(); }

// Watermark placement, its timer and next_wake_in() all have to read this one clock, since their
// uptimes are compared with each other.
double MpvLessonPlayer::now() const { return env_.uptime ? env_.uptime() : system_uptime(); }

bool MpvLessonPlayer::set_notes_context(std::int64_t session, const std::string& owner,
                                        const std::string& anonymous_owner, const std::string& item) {
    // Dropped before the check, so a refused context does not leave an earlier one for the next
    // opening to pick up.
    pending_notes_.reset();
    NotesContext c{session, owner, anonymous_owner, item};
    if (!notes_context_acceptable(c)) return false;
    pending_notes_ = std::move(c);
    return true;
}

namespace {

// Takes the pending context, whatever follows; notes only for the context of this session.
std::optional<LessonNotes> setup_lesson_notes(std::optional<NotesContext>& pending, const NotesStore& store,
                                              std::int64_t session, std::string_view item_id,
                                              std::uint32_t legacy) {
    std::optional<NotesContext> c = std::move(pending);
    // A moved-from optional still holds a value, so the reset is what really empties it and keeps
    // the context from being used twice.
    pending.reset();
    // A context of another session is gone by now as well; it is not kept for a later opening.
    if (!c || c->session != session) return std::nullopt;
    // The notes keep a pointer to the store. It is the player's own member, so the notes must not
    // outlive the player.
    std::optional<LessonNotes> notes(std::in_place, &store, *c, item_id, legacy);
    notes->refresh();
    return notes;
}

}  // namespace

int MpvLessonPlayer::open_url(const accounthost::PlayerOpen& open) {
    const ValidatedWatermark wm = validate_watermark(open.watermark, now());
    // Every check on the request comes before teardown, so a refused call leaves the running video
    // untouched. A failure after teardown returns 0 with nothing open.
    if (!wm.accepted || !validate_loopback_media_url(open.media_url)) return 0;
    teardown();
    auto inst = std::make_unique<Instance>();
    inst->session = static_cast<std::int64_t>(open.session);
    inst->form = PlayerForm::Window;
    inst->title = open.title;
    inst->light = open.light_appearance;
    inst->watermark_text = wm.text;
    inst->watermark_frame = wm.frame;

    gpu::GlContextOptions o;
    o.title = open.title.empty() ? std::string("Tarsu") : open.title;
    o.width = std::uint32_t(kWindowW);
    o.height = std::uint32_t(kWindowH);
    o.hidden = false;
    o.resizable = true;
    auto gl = gpu::create_gl_context(o);
    if (!gl) {
        std::fprintf(stderr, "[learn] cửa sổ trình phát không mở được: %s\n", gl.error().c_str());
        // Creating a context can leave a different one current, so the host gets its own back on
        // the failure paths too.
        if (host_ && host_->make_current) host_->make_current();
        return 0;
    }
    // At 800 wide the body is 752, which leaves 460 for the video beside the notes column, above
    // the floor of 420 that frame() applies.
    SDL_SetWindowMinimumSize(gl->window(), 800, 540);
    SDL_SetWindowPosition(gl->window(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    SDL_RaiseWindow(gl->window());
    inst->gl.emplace(std::move(*gl));
    // The GL device, the renderer and later the video work on the current context, so this has to
    // come before they are created.
    inst->gl->make_current();
    // This is only the starting size; frame() resizes the surface to the drawable on every pass.
    auto dev = gpu::create_gl_device({gpu::TextureFormat::Rgba8Unorm, std::uint32_t(kWindowW), std::uint32_t(kWindowH)});
    if (dev) inst->device = std::move(*dev);
    if (inst->device) {
        if (auto r = ui::UiRenderer::create(*inst->device, gpu::TextureFormat::Rgba8Unorm)) inst->renderer.emplace(std::move(*r));
    }
    inst->ctx = std::make_unique<ui::Context>();
    install_player_fonts(*inst->ctx);
    auto video = Video::open(open.media_url, open.start_ms, env_.wake, env_.video);
    if (!video) std::fprintf(stderr, "[learn] video không mở được: %s\n", video.error().c_str());
    // Device, renderer and video failures end in one place. The pending notes context has not been
    // taken yet, so it stays for a later opening.
    if (!inst->device || !inst->renderer || !video) {
        if (host_ && host_->make_current) host_->make_current();
        return 0;
    }
    inst->video = std::move(*video);
    // The legacy number is passed on only here, because only the window form has a notes column
    // that can import from the older key.
    inst->notes = setup_lesson_notes(pending_notes_, notes_store_, inst->session, open.item_id, open.legacy_lesson);
    inst->video->play(1.0);
    // Only a complete opening becomes current, so code that finds current_ set by this path can
    // rely on its window, device, renderer and video.
    current_ = std::move(inst);
    if (host_ && host_->make_current) host_->make_current();
    return 1;
}

int MpvLessonPlayer::open_embedded_url(const accounthost::PlayerOpen& open, const accounthost::PlayerFrame& f) {
    const ValidatedWatermark wm = validate_watermark(open.watermark, now());
    if (!wm.accepted) return 0;
    // A watermark needs a finite rectangle with a real area to be placed in, so the opening is
    // refused without one. With no watermark, the frame is not examined here.
    if (wm.text && (!std::isfinite(f.x) || !std::isfinite(f.y) || !std::isfinite(f.width) ||
                    !std::isfinite(f.height) || !(f.width > 0) || !(f.height > 0)))
        return 0;
    // This form creates no window or context and paints with the host's device and renderer, so
    // both must exist before the former opening is given up.
    if (!validate_loopback_media_url(open.media_url) || !host_ || !host_->device || !host_->renderer) return 0;
    teardown();
    auto inst = std::make_unique<Instance>();
    inst->session = static_cast<std::int64_t>(open.session);
    inst->form = PlayerForm::Embedded;
    inst->watermark_text = wm.text;
    inst->watermark_frame = wm.frame;
    inst->frame = Rect::from_min_size({float(f.x), float(f.y)}, {float(f.width), float(f.height)});
    // No notes column in this form, but the pending context is still taken.
    (void)setup_lesson_notes(pending_notes_, notes_store_, inst->session, open.item_id, 0);
    // The picture will be drawn on the host's context, so that one is made current before the
    // video is opened.
    if (host_->make_current) host_->make_current();
    auto video = Video::open(open.media_url, open.start_ms, env_.wake, env_.video);
    if (!video) {
        std::fprintf(stderr, "[learn] video không mở được: %s\n", video.error().c_str());
        return 0;
    }
    inst->video = std::move(*video);
    inst->video->play(1.0);
    current_ = std::move(inst);
    return 1;
}

// std::clamp hands NaN back unchanged because every comparison with it is false, so NaN is caught
// first and plays at 2.0. Otherwise 0.25 becomes 0.5 and 3 becomes 2.
double clamp_playback_rate(double rate) { return std::isnan(rate) ? 2.0 : std::clamp(rate, 0.5, 2.0); }

std::optional<std::string> web_lesson_link(std::string_view base, std::string_view video_id) {
    // The id is put into the link unescaped. Letters, digits, "-" and "_" cannot end the path or
    // start a query, so an id with anything else, or an empty one, gives no link.
    constexpr std::string_view allowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
    if (video_id.empty()) return std::nullopt;
    for (char c : video_id)
        if (allowed.find(c) == std::string_view::npos) return std::nullopt;
    // The id follows the base directly, so the base has to end with its own separator.
    return fmt::format("{}{}?autoplay=1&rel=0&modestbranding=1", base, video_id);
}

void MpvLessonPlayer::open_web(const std::string&, const std::string& video_id, bool, std::uint64_t) {
    // The current video closes and the pending notes are dropped even when the id then gives no
    // link to open.
    teardown();
    pending_notes_.reset();
    const auto link = web_lesson_link(env_.web_embed_base, video_id);
    if (link && env_.open_link) env_.open_link(*link);
}

void MpvLessonPlayer::close() { teardown(); }

void MpvLessonPlayer::teardown() {
    // With nothing open this returns at once, so the destructor running after close() sends no
    // second final report.
    if (!current_) return;
    Instance& p = *current_;
    // The watermark stops first.
    p.watermark_stopped = true;
    p.watermark_timer.reset();
    p.watermark_text.reset();
    p.placed.reset();
    if (p.video) {
        // The final report has to go out while the video still exists, since position and length
        // are read from it. It carries state 2, where send_reports uses 1 for a rate of 0 and 0
        // otherwise.
        if (env_.slot)
            env_.slot->on_player_state_report(std::uint64_t(p.session), reported_position_ms(*p.video),
                                              app::player_millis(p.video->duration_s()), 2);
        p.video->pause();
    }
    p.notes.reset();
    // GL objects must be released with their own context current. The order runs from user to
    // used: the renderer's entry for the picture, the video, view and texture, then renderer and
    // device, with the context and its window last.
    if (p.form == PlayerForm::Window && p.gl) {
        p.gl->make_current();
        if (p.renderer && p.texture_id) p.renderer->clear_native_texture(p.texture_id);
        p.video.reset();
        p.view = {};
        p.texture = {};
        p.renderer.reset();
        p.device.reset();
        p.ctx.reset();
        p.gl.reset();
    } else if (p.form == PlayerForm::Embedded && host_) {
        // Device and renderer belong to the host and stay. Only the picture's registration, the
        // video, the view and the texture are given up, on the host's context.
        if (host_->make_current) host_->make_current();
        if (host_->renderer && p.texture_id) host_->renderer->clear_native_texture(p.texture_id);
        p.video.reset();
        p.view = {};
        p.texture = {};
    }
    // Ends the lifetime of `p`; nothing below this may use it.
    current_.reset();
    if (host_ && host_->make_current) host_->make_current();
}

void MpvLessonPlayer::set_embedded_frame(bool visible, const accounthost::PlayerFrame& f) {
    Instance* p = current();
    if (!p || p->form != PlayerForm::Embedded) return;
    // A hidden call ignores the given rectangle and keeps the old one. It pauses only on the
    // change from visible to hidden, and becoming visible again does not resume playback.
    if (visible) {
        p->frame = Rect::from_min_size({float(f.x), float(f.y)}, {float(f.width), float(f.height)});
    } else if (p->visible && p->video) {
        p->video->pause();
    }
    p->visible = visible;
}

void MpvLessonPlayer::pause() {
    if (Instance* p = current(); p && p->video) p->video->pause();
}

void MpvLessonPlayer::set_chrome(bool on) {
    if (Instance* p = current()) p->chrome_on = on;
}

void MpvLessonPlayer::set_playback(bool playing, double rate) {
    Instance* p = current();
    if (!p || !p->video) return;
    // The rate is ignored when pausing; it is clamped to 0.5 to 2.0 only when playing.
    if (!playing) {
        p->video->pause();
        return;
    }
    p->video->play(clamp_playback_rate(rate));
}

void MpvLessonPlayer::seek(std::uint32_t position_ms) {
    if (Instance* p = current(); p && p->video) p->video->seek(position_ms);
}

// Kept on the player and not on the opening, so it survives teardown and is shown until the next
// call replaces it.
void MpvLessonPlayer::set_lesson_view(const std::optional<accounthost::PlayerLessonView>& view) {
    lesson_view_ = view;
}

// ---- the pass ------------------------------------------------------------------------

bool MpvLessonPlayer::handle_event(const SDL_Event& e) {
    Instance* p = current();
    // Without a window of its own, as in the embedded form, no event is taken and the caller keeps
    // them all.
    if (!p || !p->gl) return false;
    const std::uint32_t id = SDL_GetWindowID(p->gl->window());
    std::uint32_t event_window = 0;
    // SDL keeps the window id in a different member for each kind of event, so it is read by type
    // before being compared.
    switch (e.type) {
        case SDL_WINDOWEVENT: event_window = e.window.windowID; break;
        case SDL_MOUSEMOTION: event_window = e.motion.windowID; break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: event_window = e.button.windowID; break;
        case SDL_MOUSEWHEEL: event_window = e.wheel.windowID; break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: event_window = e.key.windowID; break;
        case SDL_TEXTINPUT: event_window = e.text.windowID; break;
        // Kinds not listed are left to the caller even when they concern this window,
        // SDL_TEXTEDITING being one.
        default: return false;
    }
    if (event_window != id) return false;
    if (e.type == SDL_WINDOWEVENT) {
        switch (e.window.event) {
            // Only noted, because teardown destroys the window; frame() does that at the start of
            // its next pass.
            case SDL_WINDOWEVENT_CLOSE: p->close_requested = true; break;
            case SDL_WINDOWEVENT_MINIMIZED: p->minimised = true; break;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED: p->minimised = false; break;
            case SDL_WINDOWEVENT_HIDDEN: p->hidden = true; break;
            case SDL_WINDOWEVENT_SHOWN: p->hidden = false; break;
            default: break;
        }
        // Window events end here, counted as handled, and are not added to the UI's input.
        return true;
    }
    ui::append_sdl_event(e, p->input);
    return true;
}

namespace {

// Keeps the picture's texture at the video's size on `device`, registered with `renderer`.
void ensure_picture(MpvLessonPlayer::Instance& p, gpu::Device& device, ui::UiRenderer& renderer) {
    const std::uint32_t w = p.video->width(), h = p.video->height();
    // Nothing happens until the video knows its size, or while the texture already matches it. A
    // change of size in mid-play gives a new texture.
    if (w == 0 || h == 0 || (w == p.tex_w && h == p.tex_h && p.texture)) return;
    p.texture = device.create_texture({"lesson-video", w, h, 1, 1, gpu::TextureFormat::Rgba8Unorm,
                                       gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding |
                                           gpu::TextureUsage::CopySrc});
    p.view = device.create_view(p.texture);
    p.tex_w = w, p.tex_h = h;
    // The new texture has no picture yet, so painting pauses until the next successful render.
    p.have_frame = false;
    // An id of 0 means not registered. Later textures are put under the same id, so teardown has
    // just one entry to clear.
    if (p.texture_id)
        renderer.update_native_texture(p.texture_id, p.view);
    else
        p.texture_id = renderer.register_native_texture(p.view);
}

// The reports the session is owed by this pass: a rate change, every 5 s of playback, and
// the board's time every 250 ms of video.
void send_reports(MpvLessonPlayer::Instance& p, app::PlayerSessionSlot* slot) {
    Video& v = *p.video;
    const auto session = std::uint64_t(p.session);
    const double rate = v.rate();
    const double t = v.time_s();
    // Without an item only the rate is remembered. A video already playing when its item appears
    // is therefore not a rate change; its first report comes from the 5 s step instead.
    if (!slot || !v.has_item()) {
        p.last_rate = rate;
        return;
    }
    const std::uint32_t pos = reported_position_ms(v), dur = app::player_millis(v.duration_s());
    // mpv may mark the end a poll after it paused there: the end is reported when it shows.
    const bool end_news = v.ended() && !p.reported_end;
    // Follows the video in both directions: seeking away from the end clears it, so reaching the
    // end again is reported again.
    p.reported_end = v.ended();
    if (rate != p.last_rate || end_news) {
        slot->on_player_state_report(session, pos, dur, rate == 0.0 ? 1u : 0u);
        p.last_rate = rate;
    }
    // NaN or infinity cannot be cast to an integer, so an unknown time sends no timed reports and
    // leaves both steps as they were.
    if (std::isfinite(t) && t >= 0.0) {
        // 12.3 s is step 2 and the next report comes at 15 s. A seek back to 3 s gives step 0,
        // which also differs and reports. The step is stored while paused too, so resuming within
        // it reports only the rate change.
        const auto bucket = static_cast<long long>(t / 5.0);
        if (rate != 0.0 && bucket != p.report_bucket) slot->on_player_state_report(session, pos, dur, 0);
        p.report_bucket = bucket;
        // 1.30 s is step 5, sent again from 1.50 s on. The rate plays no part, so a seek in a
        // paused video still moves the board.
        const auto board = static_cast<long long>(t * 4.0);
        if (board != p.board_bucket) slot->on_player_time_ms(session, pos);
        p.board_bucket = board;
    }
}

// The watermark in `picture` on painter `painter`; schedules the next move while live.
void paint_watermark(MpvLessonPlayer::Instance& p, ui::Painter& painter, Rect picture, double uptime, bool live) {
    // Cleared first, so watermark() gives nothing once the mark is stopped or absent.
    p.placed.reset();
    if (!p.watermark_text || p.watermark_stopped) return;
    const ui::FontAtlas& fonts = painter.ctx().fonts();
    // Lets the placement try font sizes. It has to measure with the family used for drawing below,
    // or the label box would not fit the text.
    const MeasureText measure = [&](std::string_view text, float pt) {
        const Vec2 s = ui::text_size(fonts, text, {pt, ui::FontFamily::named(kPlayerSemiboldFamily)});
        return std::pair{s.x, s.y};
    };
    const WatermarkPlacement w = place_watermark(p.watermark_frame, *p.watermark_text,
                                                 {picture.min.x, picture.min.y, picture.width(), picture.height()},
                                                 uptime, measure);
    p.placed = w;
    // A pending timer is left alone, so repainting does not push it back: with a delay of 7 s set
    // at uptime 100 it stays at 107 until frame() finds it due and clears it, and the next paint
    // sets a new one.
    if (live && !p.watermark_timer) p.watermark_timer = uptime + watermark_delay(p.watermark_frame, uptime);
    if (!live) p.watermark_timer.reset();
    // Comes after the timer, so a spell without a visible mark still schedules the wake that ends
    // it.
    if (!w.shown) return;
    const ui::FontId font{w.font_pt, ui::FontFamily::named(kPlayerSemiboldFamily)};
    const Rect label = Rect::from_min_size({w.label.x, w.label.y}, {w.label.w, w.label.h});
    ui::Painter clipped = painter.with_clip_rect(label);
    const std::string& text = *p.watermark_text;
    // Truncated at the head: the code at the end stays visible.
    const float tw = ui::text_size(fonts, text, font).x;
    // A text of 120 in a label from 10 to 110 starts at -10, and the clip cuts its first 20. A
    // text that fits starts at the label's left edge.
    const float x = tw > label.width() ? label.max.x - tw : label.min.x;
    clipped.text({x, label.min.y}, ui::Align2::left_top(), text, font,
                 ui::white_alpha(std::uint8_t(std::lround(p.watermark_frame.opacity * 255))));
}

// Our bar over the bottom of the video: play or pause, the time, and a track to seek on.
void paint_control_bar(MpvLessonPlayer::Instance& p, ui::Ui& ui, Rect area) {
    Video& v = *p.video;
    const Rect bar{{area.min.x + 12, area.max.y - 48}, {area.max.x - 12, area.max.y - 8}};
    ui::Painter painter = ui.painter();
    painter.rect_filled(bar, ui::CornerRadius::same(10), ui::premultiplied(0, 0, 0, 150));
    const bool playing = v.rate() != 0.0;
    const ui::FontId font{14.0f, ui::FontFamily::proportional()};
    const Rect toggle = Rect::from_min_size({bar.min.x + 6, bar.min.y + 4}, {92, 32});
    if (placed_button(ui, toggle, playing ? "Tạm dừng" : "Phát", font, ui::opaque(255, 255, 255), {})) {
        if (playing)
            v.pause();
        else
            v.play(v.rate() > 0 ? v.rate() : 1.0);
    }
    const std::string times = clock_text(v.time_s()) + " / " + clock_text(v.duration_s());
    painter.text({toggle.max.x + 8, bar.center().y}, ui::Align2::left_center(), times, font, ui::opaque(255, 255, 255));
    const Rect track{{toggle.max.x + 120, bar.center().y - 3}, {bar.max.x - 14, bar.center().y + 3}};
    // The times take a fixed 120 beside the button; when too little is left after them, the bar
    // goes without a track.
    if (track.width() <= 10) return;
    const double d = v.duration_s(), t = v.time_s();
    // The filled share: 30 s of 120 s gives 0.25. An unknown or zero length, or an unknown time,
    // gives an empty track instead of a division by zero.
    const float frac = std::isfinite(d) && d > 0 && std::isfinite(t) ? float(std::clamp(t / d, 0.0, 1.0)) : 0.0f;
    painter.rect_filled(track, ui::CornerRadius::same(3), ui::white_alpha(80));
    painter.rect_filled(Rect{track.min, {track.min.x + track.width() * frac, track.max.y}}, ui::CornerRadius::same(3),
                        ui::opaque(255, 255, 255));
}

}  // namespace

void MpvLessonPlayer::frame() {
    Instance* p = current();
    if (!p) return;
    // Handled before anything else, so a window asked to close is not polled or drawn again.
    if (p->close_requested) {
        teardown();
        return;
    }
    if (!p->video) return;
    // The reports read rate, time and end from the video, so polling has to come first for them to
    // see this pass's state.
    p->video->poll();
    send_reports(*p, env_.slot.get());
    const double uptime = now();
    // A due timer is only cleared here; the next paint_watermark call works out the new place and
    // sets the next timer.
    if (p->watermark_timer && uptime >= *p->watermark_timer) p->watermark_timer.reset();
    // The embedded form is done after polling and reporting; its host draws it through the two
    // embedded calls.
    if (p->form != PlayerForm::Window || !p->gl || !p->device || !p->renderer) return;

    // The window form draws in its own context.
    p->gl->make_current();
    ensure_picture(*p, *p->device, *p->renderer);
    // A render that returns false leaves have_frame as it was, so the picture already in the
    // texture goes on being shown.
    if (p->texture && p->video->render(*p->device, p->texture)) p->have_frame = true;
    std::uint32_t pw = 0, ph = 0;
    p->gl->drawable_size(pw, ph);
    int ww = 0, wh = 0;
    SDL_GetWindowSize(p->gl->window(), &ww, &wh);
    // Sizes are kept at 1 or more because a drawable can be 0, for example while minimised.
    p->device->resize_surface(std::max(pw, 1u), std::max(ph, 1u));
    ui::RawInput in;
    in.screen_size = {float(std::max(ww, 1)), float(std::max(wh, 1))};
    // Layout uses window units and the surface uses pixels: 2240 pixels over a width of 1120 gives
    // 2.0. A width of 0 falls back to 1 instead of dividing by it.
    in.pixels_per_point = ww > 0 ? float(pw) / float(ww) : 1.0f;
    in.time = system_uptime();
    in.events = std::move(p->input);
    // A moved-from vector has unspecified contents, so it is cleared to keep old events out of the
    // next pass.
    p->input.clear();
    // The theme is shared beyond this window, so the former value is put back once the pass has
    // run.
    const std::uint8_t saved_theme = ui::ui_theme();
    ui::set_ui_theme(p->light ? 1 : 0);
    const PlayerColours colours = player_colours(p->light);
    const bool live = !p->minimised && !p->hidden;
    // The back button only sets this. Teardown frees the context whose pass is still running, so
    // it waits until the very end of frame().
    bool close_now = false;
    ui::FullOutput out = p->ctx->run(in, [&](ui::Context& ctx) {
        ctx.central_panel([&](ui::Ui& ui) {
            const Vec2 size = ctx.screen_size();
            ui::Painter painter = ui.painter();
            painter.rect_filled(Rect{{0, 0}, size}, {}, colours.background);
            // Header.
            const ui::FontId button_font{15.0f, ui::FontFamily::proportional()};
            const Rect back = Rect::from_min_size({24, 18}, {text_width(ui, "‹ Khóa học", button_font) + 28, 44});
            if (placed_button(ui, back, "‹ Khóa học", button_font, colours.primary, ui::gamma_multiply(colours.secondary, 0.25f)))
                close_now = true;
            float title_right = size.x - 24;
            if (p->notes) {
                const std::string_view toggle = p->notes_hidden ? "Hiện ghi chú" : "Ẩn ghi chú";
                const float w = text_width(ui, toggle, button_font) + 28;
                const Rect r = Rect::from_min_size({size.x - 24 - w, 18}, {w, 44});
                // Switched before the body is laid out, so the column appears or goes in this same
                // pass, while the button's caption follows in the next.
                if (placed_button(ui, r, toggle, button_font, colours.primary, ui::gamma_multiply(colours.secondary, 0.25f)))
                    p->notes_hidden = !p->notes_hidden;
                title_right = r.min.x - 18;
            }
            const ui::FontId title_font{16.0f, ui::FontFamily::named(kPlayerSemiboldFamily)};
            // A long title is cut at the notes button, or at the margin when there is none,
            // instead of running under it.
            ui::Painter title_painter = painter.with_clip_rect(Rect{{back.max.x + 18, 18}, {title_right, 62}});
            title_painter.text({back.max.x + 18, 40}, ui::Align2::left_center(), p->title, title_font, colours.primary);
            // Body.
            const Rect body{{24, 80}, {size.x - 24, size.y - 24}};
            const bool notes_shown = p->notes && !p->notes_hidden;
            // At 1120 wide the body is 1072: the video gets 780 beside the notes and all 1072
            // without them. The floor of 420 would push the column to the right rather than shrink
            // the video further.
            const float video_w = std::max(420.0f, notes_shown ? body.width() - 22 - kNotesWidth : body.width());
            const Rect video_area = Rect::from_min_size(body.min, {video_w, body.height()});
            painter.rect_filled(video_area, ui::CornerRadius::same(14), ui::opaque(0, 0, 0));
            const Rect picture = fit_picture(video_area, p->tex_w, p->tex_h);
            if (p->have_frame && p->texture_id)
                painter.image(p->texture_id, picture, Rect{{0, 0}, {1, 1}}, ui::opaque(255, 255, 255),
                              picture_corners(picture, video_area, 14));
            p->picture = picture;
            paint_control_bar(*p, ui, video_area);
            // Over everything of the video, the bar included, so it is never covered.
            paint_watermark(*p, painter, picture, uptime, live);
            // Leaves only the panel callback; the import question further down is still handled.
            if (!notes_shown) return;
            // Notes column.
            LessonNotes& notes = *p->notes;
            const float x = video_area.max.x + 22;
            float y = body.min.y;
            painter.text({x, y}, ui::Align2::left_top(), "Ghi chú của tôi",
                         {23.0f, ui::FontFamily::named(kPlayerHeadingFamily)}, colours.primary);
            // `y` is the column's running top: each block adds its height and a gap of 14, so
            // blocks can be added or dropped without moving the others by hand.
            y += 34 + 14;
            const ui::FontId caption{13.0f, ui::FontFamily::proportional()};
            const ui::Galley g = painter.layout("Ghi chú giữ theo bài. Khi video cập nhật, hãy kiểm lại mốc thời gian cũ.",
                                                caption, kNotesWidth, ui::TextWrap::Wrap);
            painter.galley({x, y}, g, colours.secondary);
            y += g.size.y + 14;
            const Rect draft = Rect::from_min_size({x, y}, {kNotesWidth, 110});
            painter.rect(draft, ui::CornerRadius::same(6), colours.draft, {1.0f, colours.secondary});
            ui::TextEditorLook look;
            look.text_size = 14.0f;
            look.text = colours.primary;
            look.hint = colours.secondary;
            // Edits notes.draft in place, so unsaved text survives hiding the column but ends with
            // the opening.
            ui::text_block_editor(ui, notes.draft, "note-draft", draft.shrink(10), "Ghi chú", look);
            y += 110 + 14;
            const ui::FontId small_button{14.0f, ui::FontFamily::proportional()};
            const Rect save = Rect::from_min_size({x, y}, {kNotesWidth, 36});
            if (placed_button(ui, save, "Lưu ghi chú tại mốc này", small_button, ui::opaque(255, 255, 255),
                              ui::button_tone_colours(ui::kPrimary, p->light).fill))
                notes.save(p->video->time_s());
            y += 36 + 14;
            const Rect import = Rect::from_min_size({x, y}, {kNotesWidth, 36});
            if (placed_button(ui, import, "Nhập ghi chú cũ trên máy…", small_button, colours.primary,
                              ui::gamma_multiply(colours.secondary, 0.25f)))
                notes.begin_import();
            y += 36 + 14;
            // The lesson at this moment: the title line, then the shown move and the two
            // around it under the part heading in force.
            if (lesson_view_ && (lesson_view_->title_line || !lesson_view_->chapters.empty())) {
                const accounthost::PlayerLessonView& lv = *lesson_view_;
                const ui::FontId row_font{14.0f, ui::FontFamily::proportional()};
                const ui::FontId bold_font{14.0f, ui::FontFamily::named(kPlayerSemiboldFamily)};
                ui::Painter lp = painter.with_clip_rect(Rect{{x, y}, {x + kNotesWidth, body.max.y}});
                if (lv.title_line) {
                    lp.text({x, y}, ui::Align2::left_top(), *lv.title_line, bold_font, colours.primary);
                    y += 22;
                }
                // Without a current entry the list starts at the top; with several, the last one
                // counts.
                std::size_t at = 0;
                for (std::size_t i = 0; i < lv.chapters.size(); ++i)
                    if (lv.chapters[i].current) at = i;
                const std::size_t from = at > 0 ? at - 1 : 0;
                // With 10 entries and entry 4 current, rows 3 to 5 are shown. Entry 0 shows 0 to
                // 2, and the last entry shows only 8 and 9.
                const std::size_t to = std::min(lv.chapters.size(), from + 3);
                // Only the first shown row's heading is drawn, so a part that starts on a later
                // row gets no heading yet.
                if (from < to && lv.chapters[from].heading) {
                    lp.text({x, y}, ui::Align2::left_top(), *lv.chapters[from].heading, row_font, colours.secondary);
                    y += 20;
                }
                for (std::size_t i = from; i < to; ++i) {
                    // Whole seconds, cut: 754000 ms shows as 12:34.
                    const std::uint64_t s = lv.chapters[i].start_ms / 1000;
                    const std::string row = fmt::format("{:02}:{:02}  {}", s / 60, s % 60, lv.chapters[i].label);
                    lp.text({x, y}, ui::Align2::left_top(), row, lv.chapters[i].current ? bold_font : row_font,
                            lv.chapters[i].current ? colours.primary : colours.secondary);
                    y += 20;
                }
                y += 14;
            }
            // The history gets whatever height is left, and text beyond the window's lower margin
            // is clipped.
            const Rect history{{x, y}, {x + kNotesWidth, body.max.y}};
            ui::Painter hp = painter.with_clip_rect(history);
            const ui::Galley hg = hp.layout(notes.history(), {14.0f, ui::FontFamily::proportional()}, kNotesWidth,
                                            ui::TextWrap::Wrap);
            hp.galley(history.min, hg, colours.primary);
        });
        // Stands outside the panel callback, so the question stays up with the column hidden. It
        // is drawn on every pass until an answer changes it, and one answer may lead on to a
        // question about the next source.
        if (p->notes && p->notes->question()) {
            const std::size_t count = *p->notes->question();
            ui::modal_dialog(ctx, "Nhập ghi chú cũ trên thiết bị này?", "player-import", false, [&](ui::Ui& ui) {
                ui::apply_dialog_content_style(ui, ui::DialogStyle::Basic);
                ui::dialog_header(ui, "Nhập ghi chú cũ trên thiết bị này?", true);
                ui::dialog_message(ui, fmt::format("Có {} ghi chú chưa gắn với tài khoản hiện tại. Chỉ nhập nếu đây là "
                                                   "ghi chú của bạn. Bản gốc sẽ được giữ nguyên.",
                                                   count));
                ui::dialog_button_row(ui, [&](ui::DialogButtonRow& row) {
                    if (row.button("Hủy", ui::kSecondary)) p->notes->answer_import(false);
                    if (row.button("Đây là ghi chú của tôi — nhập", ui::kPrimary)) p->notes->answer_import(true);
                });
            });
        }
    });
    ui::set_ui_theme(saved_theme);
    const auto painted = p->renderer->paint(out, p->device->surface_view(), std::max(pw, 1u), std::max(ph, 1u),
                                            std::array<double, 4>{0, 0, 0, 1});
    // After a failed paint nothing is presented, so the window keeps its previous picture.
    if (painted) {
        p->device->present();
        p->gl->swap();
    }
    if (host_ && host_->make_current) host_->make_current();
    // Last on purpose: `p`, its context and its window are gone after this.
    if (close_now) teardown();
}

void MpvLessonPlayer::render_embedded_video() {
    Instance* p = current();
    if (!p || p->form != PlayerForm::Embedded || !p->video || !host_ || !host_->device || !host_->renderer) return;
    // Unlike frame(), this does not switch contexts, so the caller must have the host's current.
    // It has to run before paint_embedded for that pass to show the new picture.
    ensure_picture(*p, *host_->device, *host_->renderer);
    if (p->texture && p->video->render(*host_->device, p->texture)) p->have_frame = true;
}

void MpvLessonPlayer::paint_embedded(ui::Context& host) {
    Instance* p = current();
    if (!p || p->form != PlayerForm::Embedded || !p->video) return;
    if (!p->visible) {
        // A hidden player asks for no wakes; the first paint after it is shown again sets a new
        // timer.
        p->watermark_timer.reset();
        return;
    }
    const Rect area = p->frame;
    const double uptime = now();
    host.area("lesson-player-embedded", ui::Order::Foreground, area.min, [&](ui::Ui& ui) {
        ui::Painter painter = ui.painter().with_clip_rect(area);
        painter.rect_filled(area, ui::CornerRadius::same(6), ui::opaque(0, 0, 0));
        const Rect picture = fit_picture(area, p->tex_w, p->tex_h);
        if (p->have_frame && p->texture_id)
            painter.image(p->texture_id, picture, Rect{{0, 0}, {1, 1}}, ui::opaque(255, 255, 255),
                          picture_corners(picture, area, 6));
        p->picture = picture;
        paint_control_bar(*p, ui, area);
        // Always live here, since the hidden case has returned already; it is painted after the
        // bar so that the bar does not cover it.
        paint_watermark(*p, painter, picture, uptime, true);
        // The lesson chrome: only over a paused video whose chrome the core allows.
        if (chrome_visible()) {
            const ui::FontId font{15.0f, ui::FontFamily::named(kPlayerSemiboldFamily)};
            // Both buttons are at least 44 wide, however short the caption, to stay easy to hit.
            const float back_w = std::max(text_width(ui, "‹ Bài học", font) + 24, 44.0f);
            const float shrink_w = std::max(text_width(ui, "Thu nhỏ video", font) + 24, 44.0f);
            const Rect back = Rect::from_min_size({area.min.x + 12, area.min.y + 8}, {back_w, 44});
            const Rect shrink = Rect::from_min_size({area.max.x - 12 - shrink_w, area.min.y + 8}, {shrink_w, 44});
            const auto session = std::uint64_t(p->session);
            // The button stands first in the condition, so it is drawn even without a slot to
            // receive the command. With no fill behind it, the shadow keeps the caption readable
            // on a bright picture.
            if (placed_button(ui, back, "‹ Bài học", font, ui::opaque(255, 255, 255), {}, true) && env_.slot)
                env_.slot->on_player_chrome_command(session, 1);
            if (placed_button(ui, shrink, "Thu nhỏ video", font, ui::opaque(255, 255, 255), {}, true) && env_.slot)
                env_.slot->on_player_chrome_command(session, 2);
        }
        ui.allocate_exact_size(area.size());
    });
}

std::optional<double> MpvLessonPlayer::next_wake_in() const {
    if (!current_ || !current_->watermark_timer) return std::nullopt;
    // Seconds, not a point in time: a timer at 107 gives 2.5 at uptime 104.5, and an overdue one
    // gives 0. No value means the watermark needs no wake.
    return std::max(*current_->watermark_timer - now(), 0.0);
}

PlayerForm MpvLessonPlayer::form() const { return current_ ? current_->form : PlayerForm::None; }
std::int64_t MpvLessonPlayer::session() const { return current_ ? current_->session : 0; }
// NaN tells "no video" apart from a video standing at 0.
double MpvLessonPlayer::time_s() const {
    return current_ && current_->video ? current_->video->time_s() : std::nan("");
}
double MpvLessonPlayer::duration_s() const {
    return current_ && current_->video ? current_->video->duration_s() : std::nan("");
}
double MpvLessonPlayer::rate() const { return current_ && current_->video ? current_->video->rate() : 0.0; }
bool MpvLessonPlayer::ended() const { return current_ && current_->video && current_->video->ended(); }
// A video that has not started or stands at its end also has a rate of 0, so it counts as paused
// here.
bool MpvLessonPlayer::chrome_visible() const {
    return current_ && current_->form == PlayerForm::Embedded && current_->chrome_on && current_->video &&
           current_->video->rate() == 0.0;
}
bool MpvLessonPlayer::notes_hidden() const { return current_ && current_->notes_hidden; }
bool MpvLessonPlayer::watermark_timer_pending() const { return current_ && current_->watermark_timer.has_value(); }
std::optional<WatermarkPlacement> MpvLessonPlayer::watermark() const {
    return current_ ? current_->placed : std::nullopt;
}
std::optional<Rect> MpvLessonPlayer::video_picture() const { return current_ ? current_->picture : std::nullopt; }
// Null for the embedded form too, which paints in the host's context and has none of its own.
ui::Context* MpvLessonPlayer::window_ui() { return current_ ? current_->ctx.get() : nullptr; }
// The pointer is good only until the next teardown, which every successful opening also runs.
LessonNotes* MpvLessonPlayer::notes() { return current_ && current_->notes ? &*current_->notes : nullptr; }
std::uint32_t MpvLessonPlayer::window_id() const {
    return current_ && current_->gl ? SDL_GetWindowID(current_->gl->window()) : 0;
}

std::optional<std::array<std::uint8_t, 4>> MpvLessonPlayer::video_pixel(float u, float v) {
    Instance* p = current();
    // A texture is only created with a width and height above 0, so this check also keeps the `-
    // 1` below from wrapping.
    if (!p || !p->texture || !p->have_frame) return std::nullopt;
    gpu::Device* device = p->paint_device(host_);
    if (!device) return std::nullopt;
    if (p->gl) p->gl->make_current();
    // 0 and 1 are the first and last pixel: on a width of 1920, 0.5 gives 959. Values outside are
    // pulled to the edge.
    const auto x = std::int32_t(std::clamp(u, 0.0f, 1.0f) * float(p->tex_w - 1));
    const auto y = std::int32_t(std::clamp(v, 0.0f, 1.0f) * float(p->tex_h - 1));
    auto px = device->read_texture(p->texture, 0, {x, y, 1, 1});
    if (p->gl && host_ && host_->make_current) host_->make_current();
    if (!px || px->size() < 4) return std::nullopt;
    return std::array<std::uint8_t, 4>{(*px)[0], (*px)[1], (*px)[2], (*px)[3]};
}

std::optional<std::vector<std::uint8_t>> MpvLessonPlayer::window_pixels(std::uint32_t& width, std::uint32_t& height) {
    Instance* p = current();
    if (!p || !p->gl || !p->device) return std::nullopt;
    p->gl->make_current();
    // The caller's sizes are written before the read, so they may have changed even when no pixels
    // come back.
    p->gl->drawable_size(width, height);
    auto px = p->device->read_texture(p->device->surface_texture(), 0, {0, 0, width, height});
    if (host_ && host_->make_current) host_->make_current();
    if (!px) return std::nullopt;
    return std::move(*px);
}

void install_player_fonts(ui::Context& ctx) {
    ui::FontDiscovery found = ui::build_font_definitions(ui::FontDefinitions::toolkit_defaults(), ui::FontSources::debian());
    ui::FontDefinitions defs = std::move(found.defs);
    // The stock proportional chain is placed behind each named face, so characters the face lacks
    // can still be drawn.
    const std::vector<std::string> fallback = defs.proportional.value_or(std::vector<std::string>{});
    auto add = [&](std::string_view family, const char* name, const char* path) {
        auto font = ui::read_font({path, ""});
        std::vector<std::string> chain;
        if (font) {
            defs.font_data[name] = std::move(*font);
            chain.emplace_back(name);
        }
        chain.insert(chain.end(), fallback.begin(), fallback.end());
        // The family is registered even when its file could not be read, then with the fallback
        // chain alone, so code naming it still finds a font.
        defs.named[std::string(family)] = std::move(chain);
    };
    add(kPlayerHeadingFamily, "noto-serif-bold", "/usr/share/fonts/truetype/noto/NotoSerif-Bold.ttf");
    add(kPlayerSemiboldFamily, "inter-semibold", "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf");
    ui::FontBakeSizes sizes;
    sizes.named[std::string(kPlayerHeadingFamily)] = {23.0f};
    sizes.named[std::string(kPlayerSemiboldFamily)] = {13.0f, 15.0f, 16.0f};
    ctx.set_fonts(std::move(defs), sizes);
}

}  // namespace velqa::player
