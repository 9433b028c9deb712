/*
 * Tests the display values and the dialogs of importing files, first as pure functions and then as
 * dialogs drawn through a shared frame harness. A dialog is drawn anew in each frame and reports a
 * choice through its return value or an out parameter. The tests therefore keep one drawing
 * lambda, run it without input first, and then pass in an activation that names a button by its
 * label. Choices are held in locals that outlive the frame.
 */
#include "velqa-ui/import_dialogs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "ui_test_support.hpp"
#include "velqa-ui/modal_dialog.hpp"

namespace velqa::ui {
namespace {

TEST(UiImportDialogs, NamesText) {
    EXPECT_EQ(import_names_text({}), "");
    EXPECT_EQ(import_names_text({"a.pgn", "b.xqf", "c.cbl"}), "a.pgn, b.xqf, c.cbl");
    // Three names at most are spelled out; the rest become a count, so four names leave 1 and six
    // leave 3.
    EXPECT_EQ(import_names_text({"a", "b", "c", "d"}), "a, b, c và 1 mục khác");
    EXPECT_EQ(import_names_text({"a", "b", "c", "d", "e", "f"}), "a, b, c và 3 mục khác");
}

TEST(UiImportDialogs, ProgressView) {
    struct Case {
        std::uint64_t done, total;
        std::string text;
        float fraction;
        bool animated;
        std::array<std::string_view, 4> glyphs;
    };
    // A total of 0 counts as 1, which makes the fraction 0/1 instead of 0/0. A done count past the
    // total is clamped: 20 of 12 reads 12/12 with fraction 1, stops the animation and moves the
    // running mark one step on.
    const Case cases[] = {
        {0, 0, "0/1 mục", 0.0f, true, {"✓", "⟳", "•", "•"}},
        {3, 12, "3/12 mục", 0.25f, true, {"✓", "⟳", "•", "•"}},
        {20, 12, "12/12 mục", 1.0f, false, {"✓", "✓", "⟳", "•"}},
    };
    for (const Case& c : cases) {
        const ImportProgressView v = import_progress_view(c.done, c.total);
        EXPECT_EQ(v.count_text, c.text);
        EXPECT_FLOAT_EQ(v.fraction, c.fraction) << c.text;
        EXPECT_EQ(v.animated, c.animated) << c.text;
        EXPECT_EQ(v.glyphs, c.glyphs) << c.text;
    }
}

struct UiImportDialogFrames : ::testing::Test {
    testing::Frames f;
    UiImportDialogFrames() { f.screen = {1200.0f, 800.0f}; }
};

TEST_F(UiImportDialogFrames, ConfirmReturnsTheButtonOfTheFrame) {
    const std::pair<std::string_view, std::uint8_t> buttons[] = {
        {"Nhập", kImportGo}, {"Đổi tệp…", kImportOtherFiles}, {"Hủy", kImportCancel}};
    for (const auto& [label, want] : buttons) {
        std::uint8_t got = 0;
        auto draw = [&](Ui& ui) {
            const std::uint8_t c = import_confirm_dialog(ui.ctx(), {"a.pgn"}, false, "Của tôi");
            if (c) got = c;
            return c != 0;
        };
        f.frame([&](Ui& ui) { draw(ui); });
        f.frame([&](Ui& ui) { draw(ui); });
        EXPECT_EQ(got, 0);
        f.frame([&](Ui& ui) { draw(ui); }, {InputEvent::activate(std::string(label))});
        EXPECT_EQ(got, want) << label;
    }
}

TEST_F(UiImportDialogFrames, TheChosenFilesAndFolderReadInBothThemes) {
    // The dialog's surface in each theme; its heading and the lines that name the files and the target
    // folder must stand out from it as much as the dialog's other text does.
    const std::pair<std::uint8_t, Color32> themes[] = {{1, opaque(251, 253, 251)}, {0, opaque(13, 25, 21)}};
    // Weighted brightness on the 0 to 255 scale: the light surface gives about 252 and the dark
    // one about 22, so a gap of 100 asks for ink below 152 or above 122.
    auto luma = [](Color32 c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; };
    for (const auto& [theme, surface] : themes) {
        set_ui_theme(theme);
        auto draw = [&](Ui& ui) { (void)import_confirm_dialog(ui.ctx(), {"a.pgn"}, false, "Của tôi"); };
        for (int i = 0; i < 20; ++i) f.frame(draw);  // past the dialog's fade-in
        for (std::string_view line : {"Nhập tập kỳ phổ", "a.pgn", "Của tôi"}) {
            std::optional<Color32> ink;
            for (const auto& [layer, shape] : f.ctx.recorded_shapes())
                if (const auto* t = std::get_if<TextShape>(&shape))
                    for (const GalleyRow& row : t->galley.rows)
                        if (row.text == line) ink = t->color;
            ASSERT_TRUE(ink) << line << " not drawn";
            EXPECT_GT(std::abs(luma(*ink) - luma(surface)), 100.0) << line << " in theme " << int(theme);
        }
    }
    // The theme is shared beyond this fixture, so it is set back to 1 for tests that run later.
    set_ui_theme(1);
}

TEST_F(UiImportDialogFrames, ProgressHidesOnRequest) {
    bool hide = false;
    // The call stands left of the ||, so the dialog is still drawn in frames after hide has become
    // true.
    auto draw = [&](Ui& ui) { hide = import_progress_dialog(ui.ctx(), 2, 5) || hide; };
    f.frame(draw);
    f.frame(draw);
    EXPECT_FALSE(hide);
    ASSERT_NE(f.ctx.find_widget("Về thư viện"), nullptr);
    f.frame(draw, {InputEvent::activate("Về thư viện")});
    EXPECT_TRUE(hide);
}

TEST_F(UiImportDialogFrames, FormatChoice) {
    FormatChoiceState state{"Chưa xác định được loại book", "x.bin", {"BIN Intella", "BIN BitStronger"}, 0};
    std::uint8_t choice = 0;
    auto body = [&](Ui& ui) {
        modal_dialog(ui.ctx(), state.title, "book-choice", false,
                     [&](Ui& inner) { import_format_choice_content(inner, state, choice); });
    };
    f.frame(body);
    f.frame(body);
    f.frame(body, {InputEvent::activate("BIN BitStronger")});
    EXPECT_EQ(state.selected, 1u);
    f.frame(body, {InputEvent::activate("Nhập theo loại đã chọn")});
    EXPECT_EQ(choice, kFormatImport);
    // No candidates: the import button is disabled.
    state.candidates.clear();
    // Reset so that the earlier import cannot pass for a new one. The selected index is still 1
    // here, so the dialog is also drawn with an index past the end of the empty list.
    choice = 0;
    f.frame(body);
    const LabelledWidget* go = f.ctx.find_widget("Nhập theo loại đã chọn");
    ASSERT_NE(go, nullptr);
    EXPECT_FALSE(go->enabled);
    f.frame(body, {InputEvent::activate("Nhập theo loại đã chọn")});
    EXPECT_EQ(choice, 0);
    f.frame(body, {InputEvent::activate("Hủy")});
    EXPECT_EQ(choice, kFormatCancel);
}

}  // namespace
}  // namespace velqa::ui
