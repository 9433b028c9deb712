// The interface context: one toolkit (Dear ImGui) context with what the screens need on
// top of it. A frame is begin_frame(input) ... end_frame(): screens draw through `Ui`
// (layout, interaction) and `Painter` (shapes); the output carries the ordered draw lists,
// texture uploads and frees, copied text, the next repaint, and the list of labelled
// widgets that stands in for the accessibility tree (tests click by label through it).
// Main thread only. One Context at a time may be inside a frame.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-ui/animation.hpp"
#include "velqa-ui/font_atlas.hpp"
#include "velqa-ui/painter.hpp"
#include "velqa-ui/storage.hpp"
#include "velqa-ui/textures.hpp"

struct ImDrawList;
struct ImGuiContext;
struct ImGuiStyle;

namespace velqa::ui {

enum class Key : std::uint8_t {
    Tab,
    Enter,
    Space,
    Escape,
    Left,
    Right,
    Up,
    Down,
    Backspace,
    Delete,
    Home,
    End,
    PageUp,
    PageDown,
    A,
    C,
    V,
    X,
    Y,
    Z,
    Count,
};

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool command = false;
};

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle };

struct InputEvent {
    enum class Kind : std::uint8_t { PointerMoved, PointerButton, PointerGone, Key, Text, Scroll, Activate };
    Kind kind = Kind::PointerMoved;
    Vec2 pos;
    PointerButton button = PointerButton::Primary;
    bool pressed = false;
    Key key = Key::Count;
    Modifiers modifiers;
    std::string text;  // Text: typed text; Activate: the label of the widget to activate
    Vec2 scroll;

    static InputEvent pointer_moved(Vec2 p) { return {Kind::PointerMoved, p}; }
    static InputEvent pointer_button(Vec2 p, PointerButton b, bool down) {
        InputEvent e{Kind::PointerButton, p};
        e.button = b;
        e.pressed = down;
        return e;
    }
    static InputEvent pointer_gone() { return {Kind::PointerGone}; }
    static InputEvent key_event(Key k, bool down, Modifiers m = {}) {
        InputEvent e{Kind::Key};
        e.key = k;
        e.pressed = down;
        e.modifiers = m;
        return e;
    }
    static InputEvent typed(std::string t) {
        InputEvent e{Kind::Text};
        e.text = std::move(t);
        return e;
    }
    // Wheel notches; the modifiers held with the wheel (Ctrl+wheel zooms where a screen zooms).
    static InputEvent scrolled(Vec2 d, Modifiers m = {}) {
        InputEvent e{Kind::Scroll};
        e.scroll = d;
        e.modifiers = m;
        return e;
    }
    // The accessibility "press" of the widget carrying this label.
    static InputEvent activate(std::string label) {
        InputEvent e{Kind::Activate};
        e.text = std::move(label);
        return e;
    }
};

struct RawInput {
    Vec2 screen_size{1280.0f, 800.0f};  // points
    float pixels_per_point = 1.0f;
    double time = 0.0;  // seconds, monotonic
    bool focused = true;
    std::vector<InputEvent> events;
};

enum class WidgetRole : std::uint8_t {
    Button,
    Selectable,
    Label,
    Checkbox,
    Slider,
    TextInput,
    Radio,
    ComboBox,
    MenuItem,
    ScrollArea,
    NumberInput,
};

struct LabelledWidget {
    std::string label;
    WidgetRole role = WidgetRole::Button;
    Rect rect;
    bool enabled = true;
    bool selected = false;
    std::uint32_t id = 0;
};

// What the renderer draws: toolkit draw lists in order, in points.
struct DrawFrame {
    std::vector<const ImDrawList*> lists;
    Vec2 display_size;
    float pixels_per_point = 1.0f;
    // The first lists are the Background layers: under everything, and on most screens the
    // same from frame to frame, so a renderer may keep their picture while they stay so.
    std::size_t background_lists = 0;
};

struct FullOutput {
    DrawFrame draw;
    TexturesDelta textures;
    std::string copied_text;
    std::optional<double> repaint_after;  // seconds from now; none: wait for input
    bool wants_keyboard = false;
    bool pointer_in_use = false;
    std::vector<std::string> shown_areas;
    std::vector<LabelledWidget> widgets;
};

struct Sense {
    bool click = false;
    bool drag = false;
    bool focusable = false;
    // Controls placed later over this one (a row's own buttons) take the pointer first.
    bool overlapped = false;
    static constexpr Sense hover() { return {}; }
    static constexpr Sense clicks() { return {true, false, true}; }
    static constexpr Sense drags() { return {false, true, true}; }
    static constexpr Sense click_and_drag() { return {true, true, true}; }
    static constexpr Sense clicks_under_others() { return {true, false, true, true}; }
};

struct Response {
    std::uint32_t id = 0;
    Rect rect;
    bool enabled = true;
    bool hovered = false;
    bool pressed = false;  // held down on it this frame
    bool clicked = false;
    bool secondary_clicked = false;
    bool dragged = false;
    Vec2 drag_delta;
    bool has_focus = false;
    bool lost_focus = false;  // text fields: editing ended this frame
    bool changed = false;
    void mark_changed() { changed = true; }
};

class Ui;

class Context {
public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Fonts are baked before the next frame (and again when pixels per point change).
    void set_fonts(FontDefinitions defs, FontBakeSizes sizes = {});
    // Where full bakes are kept and read again (font_atlas_cache.hpp); empty: none kept.
    void set_font_cache(std::filesystem::path dir);
    const FontAtlas& fonts() const;
    // Bakes now when needed; the figures of the last bake.
    std::expected<AtlasStats, std::string> ensure_fonts(float pixels_per_point);
    // The full bake takes seconds: this bakes the loading card's few fonts now and the full
    // set on a worker thread, which the first frame after it finishes takes.
    void bake_fonts_in_background(float pixels_per_point);
    // False while a background bake runs, but for one that adds characters to fonts in use.
    bool fonts_ready() const;
    // Characters text asked for that the fonts lacked are being baked in (the frames draw on).
    bool adding_glyphs() const;

    void begin_frame(RawInput input);
    FullOutput end_frame();
    // begin_frame, `draw`, end_frame.
    FullOutput run(RawInput input, const std::function<void(Context&)>& draw);
    bool in_frame() const;

    // A full-screen panel without background; `Ui` of the toolkit window.
    void central_panel(const std::function<void(Ui&)>& add);
    // A fixed area at `pos` drawn in `order`; its size follows its content.
    void area(std::string_view name, Order order, Vec2 pos, const std::function<void(Ui&)>& add);
    // A window with a frame: fill, outline, shadow, radii, margins.
    void framed_window(std::string_view name, Order order, Vec2 pos, const FrameStyle& frame,
                       const std::function<void(Ui&)>& add);
    Painter layer_painter(LayerId layer);

    IdTypeMap& data() { return data_; }
    float animate_bool_with_easing(Id id, bool value, float duration, Easing easing);
    float animate_bool(Id id, bool value) { return animate_bool_with_easing(id, value, 1.0f / 12.0f, ease_linear); }
    void request_repaint() { request_repaint_after(0.0); }
    void request_repaint_after(double seconds);
    TextureManager& textures() { return textures_; }
    TextureHandle load_texture(std::string name, ImageRgba image, TextureOptions options = {}) {
        return textures_.load(std::move(name), std::move(image), options);
    }
    void copy_text(std::string text);
    bool wants_keyboard_input() const;
    // A widget shows the keyboard focus (Tab reached it; a pointer press hides it again): Enter
    // and Space are its activation, not the screen's shortcuts.
    bool keyboard_focus_shown() const;
    // A menu or popup is open; close_popups closes every one of them (Escape's first use).
    bool popup_open() const;
    void close_popups();
    // Whether at least one press event of the key arrived for this frame (a press released
    // before the frame still counts once; the toolkit itself only sees key state).
    bool key_pressed(Key k) const { return k < Key::Count && pressed_keys_[std::size_t(k)]; }
    bool is_using_pointer() const;
    double time() const { return time_; }
    Vec2 screen_size() const { return screen_; }
    // Labelled widgets of the last finished frame.
    const std::vector<LabelledWidget>& last_widgets() const { return last_widgets_; }
    const LabelledWidget* find_widget(std::string_view label) const;

    // Test support: keep every painted shape of the frame.
    void set_recording(bool on) { recording_ = on; }
    const std::vector<std::pair<LayerId, Shape>>& recorded_shapes() const { return recorded_; }

    // For widgets and painters of this toolkit layer.
    void note_shape(LayerId layer, const Shape& s);
    void note_own_vertices(ImDrawList* list, unsigned begin, unsigned end);
    void note_widget(LabelledWidget w);
    bool take_activation(std::string_view label);
    void note_area(std::string_view name);
    void note_focusable(std::uint32_t id);
    // The window being built is a modal dialog's: Tab keeps to its widgets this frame.
    void note_modal_window();
    ImGuiContext* imgui() { return imgui_; }
    // The toolkit's style (apply_theme_style writes it) and what it has no field for.
    ImGuiStyle& imgui_style();
    ToolkitVisuals& visuals() { return visuals_; }
    const ToolkitVisuals& visuals() const { return visuals_; }
    std::uint64_t style_writes() const { return style_writes_; }
    void note_style_write() { ++style_writes_; }

private:
    void apply_input(RawInput& input);
    void fix_colours();
    void install_atlas();
    void start_bake(float pixels_per_point);
    void add_missing_glyphs(float pixels_per_point);

    ImGuiContext* imgui_ = nullptr;
    FontAtlas atlas_;
    FontDefinitions font_defs_;
    FontBakeSizes font_sizes_;
    std::filesystem::path font_cache_;
    bool fonts_dirty_ = true;
    std::future<std::expected<FontAtlas, std::string>> baking_;
    float baking_ppp_ = 0.0f;
    bool adding_glyphs_ = false;         // the bake running adds characters to fonts in use
    std::set<char32_t> glyphs_asked_;  // characters asked for this run
    // Before the widget memory, so the texture handles kept there give their textures back to a
    // manager that is still there when the context goes.
    TextureManager textures_;
    IdTypeMap data_;
    BoolAnimations animations_;
    double time_ = 0.0;
    Vec2 screen_;
    float ppp_ = 1.0f;
    bool in_frame_ = false;
    std::optional<double> repaint_after_;
    std::string copied_;
    std::vector<InputEvent> queued_;  // input carried over to the next frame
    std::vector<std::string> activations_;
    std::vector<LabelledWidget> widgets_, last_widgets_;
    std::vector<std::string> areas_;
    bool recording_ = false;
    ToolkitVisuals visuals_;
    std::uint64_t style_writes_ = 0;
    std::vector<std::pair<LayerId, Shape>> recorded_;
    struct Layer;
    std::vector<std::unique_ptr<Layer>> layers_;
    struct OwnRange {
        ImDrawList* list;
        unsigned begin, end;
    };
    std::vector<OwnRange> own_;
    // Tab order: focusable widgets of the frame, with their toolkit windows.
    std::vector<std::pair<std::uint32_t, void*>> focusable_;
    int tab_ = 0;  // +1 Tab, -1 Shift+Tab pressed this frame
    void* modal_window_ = nullptr;  // the last modal dialog's window this frame
    std::array<bool, std::size_t(Key::Count)> pressed_keys_{};
    // The active toolkit windows' places at the end of the last frame, and how many frames in a
    // row one of them moved (at most kSettleFrames of those are asked for).
    static constexpr int kSettleFrames = 8;
    std::vector<std::pair<std::uint32_t, Rect>> window_places_;
    int settle_frames_ = 0;
};

// Layout and interaction inside one toolkit window. Items go downwards, or along one row
// inside `horizontal`. A Ui is only valid during the call that handed it out.
class Ui {
public:
    explicit Ui(Context& ctx) : ctx_(&ctx) {}
    Context& ctx() { return *ctx_; }
    Painter painter();
    Rect available_rect() const;
    float available_width() const;
    Vec2 cursor() const;
    bool is_enabled() const;
    Vec2 item_spacing() const;
    Vec2 button_padding() const;
    // The theme's toolkit values (text sizes, minimum control height, hyperlink colour).
    const ToolkitVisuals& visuals() const { return ctx_->visuals(); }

    // Advances the layout by `size` and returns the rectangle it took.
    Rect allocate_exact_size(Vec2 size);
    Response allocate_response(Vec2 size, Sense sense, std::string_view label = {},
                               WidgetRole role = WidgetRole::Button, bool selected = false);
    // Senses input over `rect` (already allocated) under the toolkit id of `label`.
    Response interact(Rect rect, std::uint32_t id, Sense sense, std::string_view label = {},
                      WidgetRole role = WidgetRole::Button, bool selected = false);
    std::uint32_t id_of(std::string_view label) const;
    // Gives keyboard focus to the widget `id` of this window (seen from the next frame).
    void request_focus(std::uint32_t id);
    void add_space(float points);

    void horizontal(const std::function<void(Ui&)>& add);
    void scope(const std::function<void(Ui&)>& add);
    void add_enabled_ui(bool enabled, const std::function<void(Ui&)>& add);
    void with_id(std::string_view key, const std::function<void(Ui&)>& add);
    // Content whose available width is at most `width` (a column).
    void with_max_width(float width, const std::function<void(Ui&)>& add);
    // A frame around the content, painted behind it.
    Response frame(const FrameStyle& style, const std::function<void(Ui&)>& add);

    Response label(std::string_view text, FontId font, Color32 color);
    // At least the theme's control height, in its button text size; listed under `role`.
    Response selectable_label(bool selected, std::string_view text, bool frame_when_idle = false,
                              WidgetRole role = WidgetRole::Selectable);
    // Selected while `current` equals `value`; a click sets `current` and marks the response
    // changed only when the value differs.
    template <class T>
    Response selectable_value(T& current, const T& value, std::string_view text,
                              WidgetRole role = WidgetRole::Selectable) {
        Response r = selectable_label(current == value, text, false, role);
        if (r.clicked && !(current == value)) {
            current = value;
            r.mark_changed();
        }
        return r;
    }

private:
    void before_item();
    Context* ctx_;
    bool horizontal_ = false;
    bool first_in_row_ = true;
};

}  // namespace velqa::ui
