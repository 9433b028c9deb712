/*
 * Runs an immediate-mode interface on Dear ImGui, one frame at a time. begin_frame settles the
 * fonts, turns input events into toolkit state and opens the frame; the drawing code then places
 * widgets through Ui, which reports rectangles, labels, focus ids and vertex ranges back to the
 * Context. end_frame moves the Tab focus, renders, converts the toolkit's vertex colours and
 * gathers draw lists, texture changes and repaint requests into one output. The per-frame records
 * are emptied in begin_frame before input is applied, so that order matters. Larger font atlases
 * can be baked on a worker thread, but they are swapped in between frames, on the thread that
 * draws.
 */
#include "velqa-ui/context.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include "velqa-ui/palette.hpp"
#include "velqa-ui/theme_style.hpp"

namespace velqa::ui {
namespace {

ImVec2 im_vec(Vec2 v) { return {v.x, v.y}; }
Vec2 vv(ImVec2 v) { return {v.x, v.y}; }

// Gives the slot in KeysDown that the toolkit should read for its key k; apply_input writes the
// same slots by Key value. -1 tells the toolkit that the key is not mapped. Both Enter keys share
// one slot, so the toolkit cannot tell them apart.
int imgui_key(ImGuiKey k) {
    switch (k) {
        case ImGuiKey_Tab: return int(Key::Tab);
        case ImGuiKey_LeftArrow: return int(Key::Left);
        case ImGuiKey_RightArrow: return int(Key::Right);
        case ImGuiKey_UpArrow: return int(Key::Up);
        case ImGuiKey_DownArrow: return int(Key::Down);
        case ImGuiKey_PageUp: return int(Key::PageUp);
        case ImGuiKey_PageDown: return int(Key::PageDown);
        case ImGuiKey_Home: return int(Key::Home);
        case ImGuiKey_End: return int(Key::End);
        case ImGuiKey_Delete: return int(Key::Delete);
        case ImGuiKey_Backspace: return int(Key::Backspace);
        case ImGuiKey_Space: return int(Key::Space);
        case ImGuiKey_Enter: return int(Key::Enter);
        case ImGuiKey_Escape: return int(Key::Escape);
        case ImGuiKey_KeyPadEnter: return int(Key::Enter);
        case ImGuiKey_A: return int(Key::A);
        case ImGuiKey_C: return int(Key::C);
        case ImGuiKey_V: return int(Key::V);
        case ImGuiKey_X: return int(Key::X);
        case ImGuiKey_Y: return int(Key::Y);
        case ImGuiKey_Z: return int(Key::Z);
        default: return -1;
    }
}

// The part from "##" on only makes ids differ: "Save##2" shows as "Save". A label such as
// "##close" becomes empty, and interact then neither records the widget nor lets an activation
// reach it.
std::string_view visible_label(std::string_view label) {
    const auto hash = label.find("##");
    return hash == std::string_view::npos ? label : label.substr(0, hash);
}

// A press on a fixed panel's empty background makes the panel's move handle
// active although nothing takes the pointer: the board under it must still
// get the click.
bool pointer_held_by_widget(const ImGuiContext& g) {
    // An active id without a held button, such as a text field that keeps the keyboard, does not
    // hold the pointer.
    if (g.ActiveId == 0 || !(g.IO.MouseDown[0] || g.IO.MouseDown[1])) return false;
    const ImGuiWindow* w = g.ActiveIdWindow;
    return !(w && g.ActiveId == w->MoveId && (w->Flags & ImGuiWindowFlags_NoMove));
}

// NoMove is also the flag pointer_held_by_widget tests: without it a press on a panel's empty
// background would count as held by a widget.
constexpr unsigned kWindowFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                  ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBackground;

}  // namespace

// A draw list outside the toolkit's windows, kept from frame to frame. frame is the number of the
// frame that last painted it, which lets end_frame leave out layers whose contents are stale.
struct Context::Layer {
    LayerId id;
    ImDrawList list;
    std::uint64_t frame = 0;
    // The shared drawing data belongs to the current toolkit context, so one must be current when
    // a layer is made.
    explicit Layer(LayerId i) : id(i), list(ImGui::GetDrawListSharedData()) {}
};

Context::Context() {
    // An atlas passed in stays the caller's: destroying the toolkit context does not free it.
    imgui_ = ImGui::CreateContext(atlas_.imgui_atlas());
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    // Null names keep the toolkit from writing its settings and log files.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Promises that the renderer adds each command's vertex offset, which lets one list pass
    // 65,535 vertices with 16-bit indices. A renderer that ignored the offset would draw the wrong
    // vertices in long lists.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.BackendPlatformName = "velqa";
    io.BackendRendererName = "velqa-gpu";
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = imgui_key(ImGuiKey(k));
    // The toolkit keeps this raw pointer, so the Context must stay at its address while the
    // toolkit context lives.
    io.ClipboardUserData = this;
    io.SetClipboardTextFn = [](void* user, const char* text) {
        static_cast<Context*>(user)->copy_text(text ? text : "");
    };
    io.GetClipboardTextFn = [](void* user) -> const char* { return static_cast<Context*>(user)->copied_.c_str(); };
    ImGuiStyle& st = ImGui::GetStyle();
    // BeginDisabled multiplies the style's Alpha by this, 1.0 to 0.5, and Ui::painter passes that
    // Alpha on, so our own shapes fade together with the toolkit's.
    st.DisabledAlpha = 0.5f;
    st.WindowPadding = {0.0f, 0.0f};
    st.WindowBorderSize = 0.0f;
    st.WindowRounding = 0.0f;
    st.AntiAliasedLinesUseTex = false;  // our texture sampling is premultiplied; keep lines geometric
}

Context::~Context() {
    // The layers' lists point into drawing data owned by the toolkit context, so they go first.
    layers_.clear();
    ImGui::DestroyContext(imgui_);
}

// Only stores the definitions and marks the atlas as out of date; nothing is built here.
void Context::set_fonts(FontDefinitions defs, FontBakeSizes sizes) {
    font_defs_ = std::move(defs);
    font_sizes_ = std::move(sizes);
    fonts_dirty_ = true;
}

void Context::set_font_cache(std::filesystem::path dir) { font_cache_ = std::move(dir); }

const FontAtlas& Context::fonts() const { return atlas_; }

// Points the toolkit at the present atlas. It has to run after each build or swap of atlas_,
// because the font pointers and the scale held by the toolkit belong to the atlas before.
void Context::install_atlas() {
    // Installed again after a failed rebuild, the atlas is already on the texture.
    if (ImageRgba image = atlas_.take_image(); image.width != 0) textures_.set_font_image(std::move(image));
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts = atlas_.imgui_atlas();
    io.FontDefault = atlas_.find(FontId{visuals().body_size});  // the toolkit's own text is body text
    // Glyphs are baked in physical pixels while layout is in points: at 2 pixels per point the
    // scale is 0.5, so a face baked 32 pixels high is laid out as 16 points.
    io.FontGlobalScale = 1.0f / atlas_.pixels_per_point();
}

// Works in three steps: collect a background bake if there is one, keep the present atlas if it
// still fits, otherwise build on this thread. It runs before NewFrame, so the atlas does not
// change while widgets are being laid out.
std::expected<AtlasStats, std::string> Context::ensure_fonts(float pixels_per_point) {
    if (baking_.valid()) {
        const bool same = baking_ppp_ == pixels_per_point;
        // A bake for the wanted scale is only polled, and the present atlas goes on drawing. A
        // bake for another scale falls through to get(), which blocks until the worker ends; its
        // result is then dropped.
        if (same && baking_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return atlas_.stats();
        auto baked = baking_.get();
        const bool adding = std::exchange(adding_glyphs_, false);
        if (same && baked) {
            atlas_ = std::move(*baked);
            fonts_dirty_ = false;
            install_atlas();
            let_go_font_bytes(font_defs_);
            return atlas_.stats();
        }
        // Here the bake failed or was made for another scale. Marking the fonts dirty forces the
        // build further down, except when the bake was only adding glyphs at the right scale.
        if (!baked) std::fprintf(stderr, "[mobile] %s\n", baked.error().c_str());
        // Glyphs that could not be added leave the fonts drawing as they did.
        fonts_dirty_ = !(adding && same);
    }
    if (!fonts_dirty_ && atlas_.built() && atlas_.pixels_per_point() == pixels_per_point) {
        add_missing_glyphs(pixels_per_point);
        return atlas_.stats();
    }
    // Reached when the fonts changed, nothing is built yet or the scale differs, say after a move
    // from a 1.0 to a 2.0 screen. The frame waits while this build runs.
    if (font_defs_.font_data.empty()) font_defs_ = FontDefinitions::toolkit_defaults();
    fonts_dirty_ = false;  // a failed bake is not retried every frame
    // Counterpart of let_go_font_bytes, which runs after a finished atlas is installed: the
    // definitions must be reloaded before another build reads them.
    reload_font_bytes(font_defs_);
    auto built = atlas_.build(font_defs_, font_sizes_, pixels_per_point, font_cache_);
    if (!built) {
        std::fprintf(stderr, "[mobile] %s\n", built.error().c_str());
        // Never start a frame without fonts: the toolkit's embedded face always bakes.
        if (!atlas_.built() || atlas_.pixels_per_point() != pixels_per_point)
            built = atlas_.build(FontDefinitions::toolkit_defaults(), font_sizes_, pixels_per_point);
        // The first error is returned even when an atlas of the right scale is still there to draw
        // with; begin_frame ignores the result.
        if (!built) return built;
    }
    install_atlas();
    let_go_font_bytes(font_defs_);
    return built;
}

// Builds a small atlas at once, from the loading card's sizes, so that frames can be drawn while
// the worker bakes the full set. Does nothing if a bake is already under way. Callers can poll
// fonts_ready.
void Context::bake_fonts_in_background(float pixels_per_point) {
    if (baking_.valid()) return;
    if (font_defs_.font_data.empty()) font_defs_ = FontDefinitions::toolkit_defaults();
    reload_font_bytes(font_defs_);
    // The toolkit's shared glyph tables fill on first use: here, before the worker reads them.
    (void)atlas_.imgui_atlas()->GetGlyphRangesChineseSimplifiedCommon();
    if (auto quick = atlas_.build(font_defs_, loading_card_font_sizes(), pixels_per_point); !quick)
        std::fprintf(stderr, "[mobile] %s\n", quick.error().c_str());
    if (atlas_.built()) install_atlas();
    start_bake(pixels_per_point);
}

// Expects reloaded font bytes, filled glyph tables and no bake in flight: assigning over the
// future of a running std::async task would block until that task ended.
void Context::start_bake(float pixels_per_point) {
    fonts_dirty_ = false;
    baking_ppp_ = pixels_per_point;
    // A bake with characters asked for on the way is this run's own: it is not kept.
    std::filesystem::path cache = font_sizes_.extra_chars.empty() ? font_cache_ : std::filesystem::path{};
    // The worker gets copies of the definitions and sizes and builds an atlas of its own, so it
    // touches no member of this object. The result crosses threads through the future and is
    // installed by ensure_fonts.
    baking_ = std::async(std::launch::async,
                         [defs = font_defs_, sizes = font_sizes_, cache = std::move(cache),
                          pixels_per_point]() -> std::expected<FontAtlas, std::string> {
                             FontAtlas atlas;
                             if (auto built = atlas.build(defs, sizes, pixels_per_point, cache); !built)
                                 return std::unexpected(built.error());
                             return atlas;
                         });
}

// Starts a bake for characters that were drawn without a glyph. It is called when no bake is in
// flight, and does nothing when the sizes restrict the atlas to a fixed text.
void Context::add_missing_glyphs(float pixels_per_point) {
    if (!font_sizes_.only_text.empty()) return;
    std::vector<char32_t> missing = atlas_.take_missing();
    // Asked for once: a character no face holds keeps the fallback glyph.
    std::erase_if(missing, [&](char32_t c) { return !glyphs_asked_.insert(c).second; });
    if (missing.empty()) return;
    // The list grows and is not reset here: a bake replaces the whole atlas, so leaving out
    // earlier additions would lose their glyphs again.
    font_sizes_.extra_chars.insert(font_sizes_.extra_chars.end(), missing.begin(), missing.end());
    if (font_defs_.font_data.empty()) font_defs_ = FontDefinitions::toolkit_defaults();
    reload_font_bytes(font_defs_);
    // The toolkit's shared glyph tables fill on first use: here, before the worker reads them.
    (void)atlas_.imgui_atlas()->GetGlyphRangesChineseSimplifiedCommon();
    start_bake(pixels_per_point);
    // Marks this bake as an addition: fonts_ready stays true while it runs, and its failure does
    // not force a rebuild at the same scale.
    adding_glyphs_ = true;
}

// True also when the worker is done but its atlas is not yet installed; the next begin_frame does
// that. The wait of zero seconds only polls.
bool Context::fonts_ready() const {
    return !baking_.valid() || adding_glyphs_ || baking_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

bool Context::adding_glyphs() const { return adding_glyphs_; }

bool Context::in_frame() const { return in_frame_; }

ImGuiStyle& Context::imgui_style() { return imgui_->Style; }

// Applies events in order up to the first that would undo a change made in this frame, and queues
// that event and all after it. begin_frame must already have cleared activations_, tab_ and
// pressed_keys_, which are filled here.
void Context::apply_input(RawInput& input) {
    ImGuiIO& io = ImGui::GetIO();
    // Events left over from the last frame go ahead of the new ones, so the order of input holds
    // across frames.
    std::vector<InputEvent> events = std::move(queued_);
    queued_.clear();
    for (auto& e : input.events) events.push_back(std::move(e));
    // The toolkit reads state, not events: a second change of one button or key within a
    // frame would be lost, so the rest waits for the next frame.
    bool button_changed[3] = {false, false, false};
    std::vector<bool> key_changed(std::size_t(Key::Count), false);
    std::size_t i = 0;
    // i ends at the first event not applied; the loops below use it to split the applied events
    // from the queued ones.
    for (; i < events.size(); ++i) {
        const InputEvent& e = events[i];
        bool stop = false;
        switch (e.kind) {
            case InputEvent::Kind::PointerMoved: io.MousePos = im_vec(e.pos); break;
            // The toolkit's own value for a mouse that is nowhere, so nothing stays hovered.
            case InputEvent::Kind::PointerGone: io.MousePos = {-FLT_MAX, -FLT_MAX}; break;
            case InputEvent::Kind::PointerButton: {
                const int b = int(e.button);
                // A press and release that arrive together take two frames: the press is applied,
                // the release stops the loop, and the next frame reads it first.
                if (button_changed[b]) {
                    stop = true;
                    break;
                }
                // A press carries its own position, so it lands in the right place even when no
                // move event came before it, as with a touch.
                io.MousePos = im_vec(e.pos);
                if (io.MouseDown[b] != e.pressed) button_changed[b] = true;
                io.MouseDown[b] = e.pressed;
                break;
            }
            case InputEvent::Kind::Key: {
                if (e.key >= Key::Count) break;
                const auto k = std::size_t(e.key);
                // Repeats of a key held since an earlier frame change nothing, set no flag and
                // pass. Once a key has changed in this frame, any further event for it waits.
                if (key_changed[k]) {
                    stop = true;
                    break;
                }
                if (io.KeysDown[k] != e.pressed) key_changed[k] = true;
                if (e.pressed) pressed_keys_[k] = true;  // auto-repeat presses count too
                // Has to read KeysDown before the next line overwrites it: only the change from up
                // to down moves the focus, so holding Tab moves it once.
                if (e.key == Key::Tab && e.pressed && !io.KeysDown[k]) tab_ = e.modifiers.shift ? -1 : 1;
                io.KeysDown[k] = e.pressed;
                io.KeyCtrl = e.modifiers.ctrl;
                io.KeyShift = e.modifiers.shift;
                io.KeyAlt = e.modifiers.alt;
                io.KeySuper = e.modifiers.command;
                break;
            }
            case InputEvent::Kind::Text: io.AddInputCharactersUTF8(e.text.c_str()); break;
            case InputEvent::Kind::Scroll:
                // Added up, since several scroll events may fall in one frame; the toolkit zeroes
                // the wheel when the frame ends.
                io.MouseWheel += e.scroll.y;
                io.MouseWheelH += e.scroll.x;
                // Taken from the scroll event too, so a wheel turn with Ctrl held is seen as such
                // even if no key event told of it.
                io.KeyCtrl = e.modifiers.ctrl;
                io.KeyShift = e.modifiers.shift;
                io.KeyAlt = e.modifiers.alt;
                io.KeySuper = e.modifiers.command;
                break;
            // Kept as a label until a clickable widget with that visible text claims it in
            // interact. Labels nobody claims are dropped at the next begin_frame.
            case InputEvent::Kind::Activate: activations_.push_back(e.text); break;
        }
        if (stop) break;
    }
    // Widgets answer a press, a key or text in the frame that reads it, and what they
    // changed shows only in the frame after.
    for (std::size_t k = 0; k < i; ++k)
        if (events[k].kind != InputEvent::Kind::PointerMoved && events[k].kind != InputEvent::Kind::PointerGone)
            request_repaint();
    for (; i < events.size(); ++i) queued_.push_back(std::move(events[i]));
}

// The order is fixed: fonts first, since NewFrame needs a built atlas, then the cleared records,
// then input, which fills some of them, and NewFrame last, which reads the input state.
void Context::begin_frame(RawInput input) {
    if (in_frame_) (void)end_frame();  // an unfinished frame is dropped, not nested
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    const double dt = input.time - time_;
    // The toolkit needs a positive step. A clock that stands still or runs back gives 1/60 s, and
    // a pause of ten seconds counts as one.
    io.DeltaTime = dt > 0.0 ? float(std::min(dt, 1.0)) : 1.0f / 60.0f;
    time_ = input.time;
    screen_ = input.screen_size;
    // A scale of zero or less becomes 1, as install_atlas divides by it.
    ppp_ = input.pixels_per_point > 0.0f ? input.pixels_per_point : 1.0f;
    (void)ensure_fonts(ppp_);
    io.DisplaySize = im_vec(screen_);
    io.DisplayFramebufferScale = {ppp_, ppp_};
    io.AddFocusEvent(input.focused);
    widgets_.clear();
    areas_.clear();
    recorded_.clear();
    own_.clear();
    activations_.clear();
    focusable_.clear();
    // Forgotten every frame, so a dialog has to report itself again in each frame in which it
    // should confine the Tab focus.
    modal_window_ = nullptr;
    tab_ = 0;
    pressed_keys_.fill(false);
    repaint_after_.reset();
    // Glyphs being added come in at a later frame, which has to be drawn.
    if (adding_glyphs_) request_repaint_after(0.1);
    copied_.clear();
    apply_input(input);
    (void)apply_theme_style(*this);
    ImGui::NewFrame();
    // Arrows are the screens' keys (a step through the moves) unless a text field has the
    // keyboard: the toolkit's own use of them would walk the focus ring over the buttons, and
    // Enter would then press whichever it reached. The screens still read them as keys.
    if (!imgui_->IO.WantTextInput && imgui_->NavMoveDir != ImGuiDir_None) ImGui::NavMoveRequestCancel();
    in_frame_ = true;
}

// Called outside a frame it returns an empty output. Tab is handled here and not on input because
// the list of focusable widgets is complete only once everything has been drawn.
FullOutput Context::end_frame() {
    FullOutput out;
    if (!in_frame_) return out;
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    ImGuiContext& g = *imgui_;
    out.pointer_in_use = pointer_held_by_widget(g);
    out.wants_keyboard = io.WantTextInput;
    // Behind a modal dialog nothing takes the focus.
    if (modal_window_)
        std::erase_if(focusable_, [&](const auto& f) { return f.second != modal_window_; });
    if (tab_ != 0 && !focusable_.empty() && !io.WantTextInput) {
        // Tab moves keyboard focus through the focusable widgets in the order drawn.
        const auto n = std::ptrdiff_t(focusable_.size());
        std::ptrdiff_t at = -1;  // no visible focus yet: Tab starts at the first widget
        for (std::ptrdiff_t i = 0; i < n && !g.NavDisableHighlight; ++i)
            if (focusable_[std::size_t(i)].first == g.NavId) at = i;
        // The double modulo wraps both ways, as % keeps the sign in C++: with three widgets and
        // the focus on 0, Shift+Tab gives ((0 - 1) % 3 + 3) % 3 = 2. Without a visible focus,
        // Shift+Tab starts at the last widget.
        const std::ptrdiff_t to = at < 0 ? (tab_ > 0 ? 0 : n - 1) : ((at + tab_) % n + n) % n;
        auto* window = static_cast<ImGuiWindow*>(focusable_[std::size_t(to)].second);
        ImGui::FocusWindow(window);
        ImGui::SetFocusID(focusable_[std::size_t(to)].first, window);
        g.NavDisableHighlight = false;
        // Lets the keyboard focus win over whatever lies under a resting mouse until the mouse
        // moves again.
        g.NavDisableMouseHover = true;
        request_repaint();
    }
    ImGui::Render();
    in_frame_ = false;

    // Must run after Render, when the vertices are final, and once per frame: a second pass would
    // multiply by alpha again and darken translucent colours.
    fix_colours();
    const std::uint64_t frame = std::uint64_t(g.FrameCount);
    // The output holds plain pointers to lists owned here or by the toolkit, so they must be drawn
    // before the next frame resets them.
    auto add_layers = [&](Order o) {
        for (auto& l : layers_)
            if (l->id.order == o && l->frame == frame && !l->list.CmdBuffer.empty()) out.draw.lists.push_back(&l->list);
    };
    // Lists are gathered back to front. background_lists counts the Background layers at the head
    // of the vector, and Middle layers still lie beneath the toolkit's windows.
    add_layers(Order::Background);
    out.draw.background_lists = out.draw.lists.size();
    add_layers(Order::Middle);
    if (ImDrawData* dd = ImGui::GetDrawData())
        for (int i = 0; i < dd->CmdListsCount; ++i) out.draw.lists.push_back(dd->CmdLists[i]);
    add_layers(Order::Foreground);
    add_layers(Order::Tooltip);
    add_layers(Order::Debug);
    out.draw.display_size = screen_;
    out.draw.pixels_per_point = ppp_;

    out.textures = textures_.take_delta();
    out.copied_text = std::move(copied_);
    copied_.clear();
    if (!queued_.empty()) request_repaint();
    // A window that appeared this frame is measured before it is shown.
    for (ImGuiWindow* w : g.Windows)
        if (w->Active && w->HiddenFramesCannotSkipItems > 0) request_repaint();
    // A window that moved or changed its size since the last frame draws again until it rests:
    // its place may follow from its size (a menu kept on screen, a list that grew under a
    // field), and a still screen would keep it half-drawn where its first frames put it.
    // A window that never rests gets a few such frames, not a frame loop.
    std::vector<std::pair<std::uint32_t, Rect>> places;
    bool moved = false;
    for (ImGuiWindow* w : g.Windows) {
        if (!w->Active) continue;
        const Rect r{{w->Pos.x, w->Pos.y}, {w->Pos.x + w->Size.x, w->Pos.y + w->Size.y}};
        places.emplace_back(w->ID, r);
        // A window that was not there last frame finds no earlier place and does not count as
        // moved.
        for (const auto& [id, was] : window_places_)
            if (id == w->ID && (was.min != r.min || was.max != r.max)) moved = true;
    }
    window_places_ = std::move(places);
    // Counts moving frames in a row; a single frame at rest sets it back to 0, so the next
    // movement has its full allowance.
    settle_frames_ = moved ? settle_frames_ + 1 : 0;
    if (moved && settle_frames_ <= kSettleFrames) request_repaint();
    // Characters this frame's text lacks are baked from the next frame on, which a still
    // screen would never draw: it would keep the fallback mark until the next input.
    if (!baking_.valid() && atlas_.missing_beyond(glyphs_asked_)) request_repaint();
    // Read after the last check that may ask for a repaint; a request made below this line would
    // miss the output.
    out.repaint_after = repaint_after_;
    out.shown_areas = areas_;
    // Keeps the finished frame's widgets for find_widget, since widgets_ is empty or half filled
    // while the next frame is drawn.
    last_widgets_ = widgets_;
    out.widgets = widgets_;
    return out;
}

FullOutput Context::run(RawInput input, const std::function<void(Context&)>& draw) {
    begin_frame(std::move(input));
    draw(*this);
    return end_frame();
}

// Walks each list's vertices alongside its sorted own ranges, converting the gaps between ranges
// and stepping over the ranges themselves.
void Context::fix_colours() {
    // Vertices the toolkit's own widgets wrote are unmultiplied; ours already are
    // premultiplied and listed in own_. Layer lists hold only ours.
    const auto& table = premultiply_table();
    ImDrawData* dd = ImGui::GetDrawData();
    if (!dd) return;
    // std::less gives unrelated pointers a proper order, which the built-in < does not promise.
    // The lookup below relies on the same order.
    std::sort(own_.begin(), own_.end(), [](const OwnRange& a, const OwnRange& b) {
        return a.list != b.list ? std::less<>()(a.list, b.list) : a.begin < b.begin;
    });
    for (int li = 0; li < dd->CmdListsCount; ++li) {
        ImDrawList* list = dd->CmdLists[li];
        auto it = std::lower_bound(own_.begin(), own_.end(), list,
                                   [](const OwnRange& r, ImDrawList* l) { return std::less<>()(r.list, l); });
        unsigned v = 0;
        const unsigned n = unsigned(list->VtxBuffer.Size);
        while (v < n) {
            unsigned stop = n;
            // With 10 vertices and an own range from 4 to 8, this converts 0 to 3, jumps to 8,
            // then converts 8 and 9. The max calls keep v from moving back when ranges overlap.
            if (it != own_.end() && it->list == list) stop = std::min(n, std::max(v, it->begin));
            for (; v < stop; ++v) {
                ImU32& c = list->VtxBuffer[int(v)].col;
                const unsigned a = c >> 24;
                // At full alpha the table returns each channel unchanged, so the common case is
                // skipped.
                if (a == 255) continue;
                const std::size_t row = std::size_t(a) * 256;
                // Red 200 at alpha 128 reads entry 128 * 256 + 200 = 32968, which holds 100. Alpha
                // itself stays as it was.
                c = ImU32(table[row + (c & 0xff)]) | (ImU32(table[row + ((c >> 8) & 0xff)]) << 8) |
                    (ImU32(table[row + ((c >> 16) & 0xff)]) << 16) | (ImU32(a) << 24);
            }
            if (it != own_.end() && it->list == list) {
                v = std::max(v, it->end);
                ++it;
            }
        }
    }
}

void Context::central_panel(const std::function<void(Ui&)>& add) {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(im_vec(screen_));
    // NoBringToFrontOnFocus keeps a click on the panel from raising it over the other windows.
    ImGui::Begin("##central", nullptr, kWindowFlags | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::BringWindowToDisplayBack(ImGui::GetCurrentWindow());
    note_area("central");
    Ui ui(*this);
    add(ui);
    ImGui::End();
}

// Opens a window that sizes itself to its content. The name makes its id, so two calls with one
// name in a frame add to the same window.
void Context::area(std::string_view name, Order order, Vec2 pos, const std::function<void(Ui&)>& add) {
    const std::string title = std::string(name) + "##area";
    ImGui::SetNextWindowPos(im_vec(pos));
    unsigned flags = kWindowFlags | ImGuiWindowFlags_AlwaysAutoResize;
    if (order == Order::Background) flags |= ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin(title.c_str(), nullptr, int(flags));
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    if (order == Order::Background) ImGui::BringWindowToDisplayBack(w);
    // Raised again on every call, so of several such areas the one drawn last ends up on top.
    if (order > Order::Middle) ImGui::BringWindowToDisplayFront(w);
    note_area(name);
    Ui ui(*this);
    add(ui);
    ImGui::End();
}

void Context::framed_window(std::string_view name, Order order, Vec2 pos, const FrameStyle& frame,
                            const std::function<void(Ui&)>& add) {
    // The outer margin moves the window and is then passed on empty, so it is not applied twice:
    // position (10, 10) with margins of 4 left and 6 top opens at (14, 16).
    area(name, order, pos + Vec2{frame.outer_margin.left, frame.outer_margin.top}, [&](Ui& ui) {
        ui.frame(FrameStyle{frame.fill, frame.stroke, frame.inner_margin, frame.corner_radius, {}, frame.shadow}, add);
    });
}

// Finds or creates the layer's list. The first call in a frame empties it; later calls in that
// frame add to what is there.
Painter Context::layer_painter(LayerId id) {
    const std::uint64_t frame = std::uint64_t(imgui_->FrameCount);
    Layer* layer = nullptr;
    for (auto& l : layers_)
        if (l->id == id) layer = l.get();
    if (!layer) {
        // Held by pointer, so painters that already refer to a layer's list stay valid when the
        // vector grows.
        layers_.push_back(std::make_unique<Layer>(id));
        layer = layers_.back().get();
    }
    if (layer->frame != frame) {
        layer->frame = frame;
        // The reset also empties the texture and clip stacks, so both are pushed again before
        // anything is drawn.
        layer->list._ResetForNewFrame();
        layer->list.PushTextureID(atlas_.imgui_atlas()->TexID);
        layer->list.PushClipRectFullScreen();
    }
    return Painter(this, id, &layer->list, Rect{{0, 0}, screen_}, 1.0f);
}

// Asks for another frame while the value is still moving; otherwise a screen without input would
// stop halfway.
float Context::animate_bool_with_easing(Id id, bool value, float duration, Easing easing) {
    bool animating = false;
    const float v = animations_.animate(id, value, duration, easing, time_, &animating);
    if (animating) request_repaint();
    return v;
}

// The soonest request wins: after 0.1, a request for 0 replaces it and one for 0.5 is ignored.
// Negative times count as 0.
void Context::request_repaint_after(double seconds) {
    seconds = std::max(0.0, seconds);
    if (!repaint_after_ || seconds < *repaint_after_) repaint_after_ = seconds;
}

void Context::copy_text(std::string text) { copied_ = std::move(text); }

bool Context::wants_keyboard_input() const { return imgui_->IO.WantTextInput; }
bool Context::keyboard_focus_shown() const { return imgui_->NavId != 0 && !imgui_->NavDisableHighlight; }
bool Context::popup_open() const { return !imgui_->OpenPopupStack.empty(); }
// May be called while another toolkit context is current, so that one is put back afterwards.
// Level 0 closes the whole stack, and true hands the focus to the window beneath.
void Context::close_popups() {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(imgui_);
    if (!imgui_->OpenPopupStack.empty()) ImGui::ClosePopupToLevel(0, true);
    ImGui::SetCurrentContext(previous);
}
bool Context::is_using_pointer() const { return pointer_held_by_widget(*imgui_); }

// Searches the last finished frame by visible text, without any "##" part. Among equal labels the
// one drawn first is returned. The pointer holds until the next end_frame.
const LabelledWidget* Context::find_widget(std::string_view label) const {
    for (const auto& w : last_widgets_)
        if (w.label == label) return &w;
    return nullptr;
}

void Context::note_shape(LayerId layer, const Shape& s) {
    if (recording_) recorded_.emplace_back(layer, s);
}
// Whoever writes premultiplied vertices into a toolkit list must report them here, or fix_colours
// multiplies them a second time. Empty ranges are dropped.
void Context::note_own_vertices(ImDrawList* list, unsigned begin, unsigned end) {
    if (end > begin) own_.push_back({list, begin, end});
}
void Context::note_widget(LabelledWidget w) { widgets_.push_back(std::move(w)); }
// Removes one entry per call, so of two widgets with the same text the one drawn first takes the
// activation.
bool Context::take_activation(std::string_view label) {
    auto it = std::find(activations_.begin(), activations_.end(), label);
    if (it == activations_.end()) return false;
    activations_.erase(it);
    return true;
}
void Context::note_area(std::string_view name) { areas_.emplace_back(name); }
// The window is kept with the id because end_frame has to focus that window before the widget in
// it.
void Context::note_focusable(std::uint32_t id) { focusable_.emplace_back(id, GImGui->CurrentWindow); }
void Context::note_modal_window() { modal_window_ = GImGui->CurrentWindow; }

// ---- Ui -------------------------------------------------------------------------------

Painter Ui::painter() {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // The innermost clip rectangle applies; the window's own is the fallback when the list's stack
    // is empty.
    const ImVec4 c = w->DrawList->_ClipRectStack.empty()
                         ? ImVec4{w->ClipRect.Min.x, w->ClipRect.Min.y, w->ClipRect.Max.x, w->ClipRect.Max.y}
                         : w->DrawList->_ClipRectStack.back();
    return Painter(ctx_, LayerId{Order::Middle, w->ID}, w->DrawList, Rect{{c.x, c.y}, {c.z, c.w}},
                   ImGui::GetStyle().Alpha);
}

Rect Ui::available_rect() const {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 a = ImGui::GetContentRegionAvail();
    return Rect::from_min_size(vv(p), vv(a));
}
float Ui::available_width() const { return ImGui::GetContentRegionAvail().x; }
Vec2 Ui::cursor() const { return vv(ImGui::GetCursorScreenPos()); }
bool Ui::is_enabled() const { return !(GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled); }
Vec2 Ui::item_spacing() const { return vv(ImGui::GetStyle().ItemSpacing); }
Vec2 Ui::button_padding() const { return vv(ImGui::GetStyle().FramePadding); }

// The toolkit starts each item on a new line, so in a row every item but the first is pulled back
// up beside the last. Call it once per item; a container calls it once for its whole group.
void Ui::before_item() {
    if (horizontal_ && !first_in_row_) ImGui::SameLine();
    first_in_row_ = false;
}

// Reserves the space and moves the cursor on, but registers no item; interact does that for
// widgets that need it.
Rect Ui::allocate_exact_size(Vec2 size) {
    before_item();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const Rect r = Rect::from_min_size(vv(p), size);
    ImGui::ItemSize(ImRect(im_vec(r.min), im_vec(r.max)));
    return r;
}

// Hashes the whole label, "##" part included, on top of the window's id stack, so equal labels
// under different with_id keys get different ids.
std::uint32_t Ui::id_of(std::string_view label) const {
    return ImGui::GetID(label.data(), label.data() + label.size());
}

Response Ui::allocate_response(Vec2 size, Sense sense, std::string_view label, WidgetRole role, bool selected) {
    const Rect r = allocate_exact_size(size);
    // Without a label the id comes from the place in the window, so it changes when layout moves
    // the widget, and focus or a held press does not follow.
    return interact(r,
                    label.empty() ? ImGui::GetCurrentWindow()->GetIDFromRectangle(ImRect(im_vec(r.min), im_vec(r.max)))
                                  : id_of(label),
                    sense, label, role, selected);
}

// Every interactive control passes through here. Pointer, keyboard focus and activation by label
// all end in the same clicked flag, and the disabled check comes after them so that it overrides
// each one.
Response Ui::interact(Rect rect, std::uint32_t id, Sense sense, std::string_view label, WidgetRole role,
                      bool selected) {
    ImGuiContext& g = *GImGui;
    Response resp;
    resp.id = id;
    resp.rect = rect;
    resp.enabled = is_enabled();
    const ImRect bb(im_vec(rect.min), im_vec(rect.max));
    const bool senses = sense.click || sense.drag;
    const ImGuiItemFlags extra = (sense.focusable && senses) ? 0 : ImGuiItemFlags_NoNav;
    // False when the rectangle is clipped away. Controls that sense input go on regardless, so one
    // scrolled out of view can still be reached by keyboard.
    const bool visible = ImGui::ItemAdd(bb, id, nullptr, extra);
    if (sense.focusable && senses && resp.enabled) ctx_->note_focusable(id);
    if (visible || senses) {
        if (senses) {
            bool hovered = false, held = false;
            // The click comes on release, and only if the pointer is still over the widget it was
            // pressed on.
            const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_PressedOnClickRelease);
            // A later control over this one may take the press (and with it the click) away.
            if (sense.overlapped) ImGui::SetItemAllowOverlap();
            resp.hovered = hovered;
            resp.pressed = held;
            resp.clicked = pressed && sense.click;
            // A threshold of 0 lets a drag start with the first movement. The delta is the
            // movement since the last frame, not since the press.
            if (held && sense.drag && ImGui::IsMouseDragging(0, 0.0f)) {
                resp.dragged = true;
                resp.drag_delta = vv(g.IO.MouseDelta);
            }
            resp.secondary_clicked = hovered && ImGui::IsMouseClicked(1);
            // Focus counts once keyboard navigation shows it (not the toolkit's silent default).
            resp.has_focus = g.NavId == id && g.NavWindow == g.CurrentWindow && !g.NavDisableHighlight;
            // Enter activates like Space does for the toolkit's buttons.
            if (sense.click && resp.has_focus && (g.NavActivateId == id || g.NavActivateInputId == id))
                resp.clicked = true;
        } else {
            resp.hovered = ImGui::ItemHoverable(bb, id);
        }
    }
    const std::string_view shown = visible_label(label);
    // Outside the visibility test, so a clipped widget can be activated too. A disabled widget
    // uses up the activation but its click is cleared below.
    if (sense.click && !shown.empty() && ctx_->take_activation(shown)) resp.clicked = true;
    if (!resp.enabled) {
        // A disabled widget reports nothing, whatever the route.
        resp.clicked = resp.pressed = resp.dragged = resp.secondary_clicked = resp.hovered = false;
        resp.drag_delta = {};
    }
    if (!shown.empty()) ctx_->note_widget({std::string(shown), role, rect, resp.enabled, selected, id});
    return resp;
}

// Call it inside the window that holds the widget, as the focus goes to the current window. The
// focus ring shows at once.
void Ui::request_focus(std::uint32_t id) {
    ImGuiContext& g = *GImGui;
    ImGui::FocusWindow(g.CurrentWindow);
    ImGui::SetFocusID(id, g.CurrentWindow);
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
}

// The toolkit's item spacing comes on top of this amount on either side.
void Ui::add_space(float points) {
    if (horizontal_) {
        before_item();
        ImGui::Dummy({points, 0.0f});
    } else {
        ImGui::Dummy({0.0f, points});
    }
}

// The group counts as one item of the surrounding layout, while the new Ui keeps its own place in
// the row.
void Ui::horizontal(const std::function<void(Ui&)>& add) {
    before_item();
    ImGui::BeginGroup();
    Ui row(*ctx_);
    row.horizontal_ = true;
    add(row);
    ImGui::EndGroup();
}

void Ui::scope(const std::function<void(Ui&)>& add) {
    before_item();
    ImGui::BeginGroup();
    Ui inner(*ctx_);
    add(inner);
    ImGui::EndGroup();
}

// It can only take away: enabled content inside a disabled block stays disabled. Begin and end are
// called in both cases to keep the toolkit's stack balanced.
void Ui::add_enabled_ui(bool enabled, const std::function<void(Ui&)>& add) {
    ImGui::BeginDisabled(!enabled);
    scope(add);
    ImGui::EndDisabled();
}

// Can narrow the space but not widen it: with the cursor at x 100 and the right edge at 350, a
// width of 200 gives a limit of 300, and 400 leaves 350. Negative widths count as 0.
void Ui::with_max_width(float width, const std::function<void(Ui&)>& add) {
    before_item();
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    const float saved_content = w->ContentRegionRect.Max.x, saved_work = w->WorkRect.Max.x;
    const float limit = std::min(saved_content, ImGui::GetCursorScreenPos().x + std::max(0.0f, width));
    w->ContentRegionRect.Max.x = limit;
    w->WorkRect.Max.x = std::min(saved_work, limit);
    ImGui::BeginGroup();
    Ui inner(*ctx_);
    add(inner);
    ImGui::EndGroup();
    // The limits belong to the window, not to this Ui, so they must be restored or everything
    // drawn after would stay narrow.
    w->ContentRegionRect.Max.x = saved_content;
    w->WorkRect.Max.x = saved_work;
}

// Passes this same Ui on, so a row continues through the call, unlike scope, which starts a
// column.
void Ui::with_id(std::string_view key, const std::function<void(Ui&)>& add) {
    ImGui::PushID(key.data(), key.data() + key.size());
    add(*this);
    ImGui::PopID();
}

// The frame's size is known only after its content is laid out, yet it must lie behind it. So the
// content goes to channel 1, the frame to channel 0 afterwards, and the merge puts channel 0
// first.
Response Ui::frame(const FrameStyle& style, const std::function<void(Ui&)>& add) {
    before_item();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // A splitter of its own for each call lets frames nest; the draw list's built-in one cannot be
    // split twice.
    ImDrawListSplitter splitter;
    splitter.Split(dl, 2);
    splitter.SetCurrentChannel(dl, 1);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    ImGui::SetCursorScreenPos({start.x + style.outer_margin.left + style.inner_margin.left,
                               start.y + style.outer_margin.top + style.inner_margin.top});
    ImGui::BeginGroup();
    Ui inner(*ctx_);
    add(inner);
    ImGui::EndGroup();
    // Reads the bounds of the group just closed, so no other item may come in between.
    const Rect content{vv(ImGui::GetItemRectMin()), vv(ImGui::GetItemRectMax())};
    // Content from (20, 20) to (100, 60) with inner margins of 8 gives a frame from (12, 12) to
    // (108, 68).
    const Rect frame{{content.min.x - style.inner_margin.left, content.min.y - style.inner_margin.top},
                     {content.max.x + style.inner_margin.right, content.max.y + style.inner_margin.bottom}};
    ImGui::SetCursorScreenPos({start.x, frame.max.y + style.outer_margin.bottom});
    // An empty item at the far corner stretches the outer group over the right and bottom margins,
    // so whatever follows is placed clear of the frame.
    ImGui::Dummy({frame.max.x + style.outer_margin.right - start.x, 0.0f});
    ImGui::EndGroup();
    splitter.SetCurrentChannel(dl, 0);
    Painter p = painter();
    if (!style.shadow.is_none()) p.add(shadow_mesh(frame, style.corner_radius, style.shadow));
    p.rect(frame, style.corner_radius, style.fill, style.stroke, StrokeKind::Inside);
    splitter.Merge(dl);
    Response r;
    r.rect = frame;
    r.enabled = is_enabled();
    return r;
}

// Lays the text out first, because the exact size must be reserved before drawing. It senses
// nothing, and the recorded id of 0 stands for no widget.
Response Ui::label(std::string_view text, FontId font, Color32 color) {
    Painter p = painter();
    // Labels wrap at the available width in columns; along a row they keep one line.
    Galley g = horizontal_ ? p.layout(text, font, 0.0f, TextWrap::None)
                           : p.layout(text, font, available_width(), TextWrap::Wrap);
    const Rect r = allocate_exact_size(g.size);
    p.galley(r.min, std::move(g), color);
    Response resp;
    resp.rect = r;
    resp.enabled = is_enabled();
    ctx_->note_widget({std::string(visible_label(text)), WidgetRole::Label, r, resp.enabled, false, 0});
    return resp;
}

Response Ui::selectable_label(bool selected, std::string_view text, bool frame_when_idle, WidgetRole role) {
    Painter p = painter();
    const std::string_view shown = visible_label(text);
    const FontId font{visuals().button_size};
    Galley g = p.layout(shown, font, 0.0f, TextWrap::None);
    const Vec2 pad = button_padding();
    const float min_height = std::max(ImGui::GetFrameHeight(), visuals().interact_height);
    // Text of 40 by 14 with padding 8 and 4 asks for 56 by 22; if the minimum height is 32, the
    // result is 56 by 32.
    const Vec2 size{g.size.x + 2.0f * pad.x, std::max(g.size.y + 2.0f * pad.y, min_height)};
    // Takes the full text, so the "##" part still tells widgets apart though only the visible part
    // is drawn.
    Response r = allocate_response(size, Sense::clicks(), text, role, selected);
    const CornerRadius radius = CornerRadius::same(4);
    // Selection goes before hover, so a selected label looks the same under the pointer.
    if (selected) {
        p.rect(r.rect, radius, palette_deep_accent(), {1.0f, palette_accent_veil()});
    } else if (r.hovered || r.pressed || frame_when_idle) {
        p.rect(r.rect, radius, palette_ink(), {1.0f, palette_accent_veil()});
    }
    if (r.has_focus) p.rect_stroke(r.rect, radius, {1.0f, theme_focus.pick()}, StrokeKind::Outside);
    p.galley(align_rect(Align2::center_center(), r.rect.center(), g.size).min, std::move(g), theme_text.pick());
    return r;
}

}  // namespace velqa::ui
