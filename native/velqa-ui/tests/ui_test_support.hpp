// Helpers of the interface tests: a context with the Debian fonts baked small, frames
// driven with synthetic input, and clicks by label through the labelled-widget list.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "velqa-ui/context.hpp"
#include "velqa-ui/fonts.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::ui::testing {

// One bake per test binary: the CJK glyphs make baking take a moment.
inline FontDefinitions shared_font_definitions() {
    static const FontDefinitions defs =
        build_font_definitions(FontDefinitions::toolkit_defaults(), FontSources::debian()).defs;
    return defs;
}

// The same set without the CJK faces: quick to bake, enough for layout and clicks. Their
// files are not even read (the collection alone is 19 MB, in every test's start).
inline FontDefinitions latin_font_definitions() {
    static const FontDefinitions defs = [] {
        FontSources sources = FontSources::debian();
        sources.cjk = {};
        sources.system_cjk.clear();
        return build_font_definitions(FontDefinitions::toolkit_defaults(), sources).defs;
    }();
    return defs;
}

inline FontBakeSizes small_bake() {
    FontBakeSizes s;
    s.proportional = {14.0f, 15.0f, 16.0f, 20.0f};
    s.monospace = {13.0f};
    s.named = {{std::string(kHeadingFamily), {18.0f}}};
    return s;
}

// The interface's theme set for one test and put back after it.
struct ThemeGuard {
    std::uint8_t saved = ui_theme();
    explicit ThemeGuard(std::uint8_t t) { set_ui_theme(t); }
    ~ThemeGuard() { set_ui_theme(saved); }
};

struct Frames {
    Context ctx;
    double time = 0.0;
    Vec2 screen{800.0f, 600.0f};

    explicit Frames(bool fonts = true) {
        if (fonts) ctx.set_fonts(latin_font_definitions(), small_bake());
        // The bake is the same in every test: the first keeps it in the build tree, as the
        // window tests do, and the others read it.
        ctx.set_font_cache(std::string(VELQA_BINARY_DIR) + "/test-cache/fonts");
        ctx.set_recording(true);
    }

    FullOutput frame(const std::function<void(Ui&)>& draw, std::vector<InputEvent> events = {}) {
        RawInput in;
        in.screen_size = screen;
        in.time = (time += 1.0 / 60.0);
        in.events = std::move(events);
        return ctx.run(std::move(in), [&](Context& c) { c.central_panel(draw); });
    }

    // Runs `draw` once to learn the layout, then clicks the centre of `label` and lets
    // the press and release come through; true when `clicked` was ever seen.
    bool click_label(const std::function<bool(Ui&)>& draw, std::string_view label) {
        bool seen = false;
        auto run = [&](Ui& ui) { seen = draw(ui) || seen; };
        frame(run);
        frame(run);
        const LabelledWidget* w = ctx.find_widget(label);
        if (!w) return false;
        const Vec2 c = w->rect.center();
        seen = false;
        frame(run, {InputEvent::pointer_moved(c), InputEvent::pointer_button(c, PointerButton::Primary, true),
                    InputEvent::pointer_button(c, PointerButton::Primary, false)});
        for (int i = 0; i < 3; ++i) frame(run);
        return seen;
    }
};

}  // namespace velqa::ui::testing
