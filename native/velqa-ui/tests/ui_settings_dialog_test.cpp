/*
 * Draws the settings dialog frame by frame under made-up input and checks the requests it leaves
 * in its slots, along with the small functions behind them: edit words, card sizes, volume steps
 * and link subtitles. Page plays the host: it empties the per-frame slots, runs a frame and stores
 * a copy of the outputs. The tests look up a widget by its label, press at its centre or at a
 * chosen point, and read what the frames reported. Page does not apply an edit to its settings, so
 * a test that needs a changed value sets it itself.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ui_test_support.hpp"
#include "velqa-record/session_settings.hpp"
#include "velqa-ui/context_queries.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/settings_dialog.hpp"

namespace velqa::ui {
namespace {

// Member initialisers run before the constructor body, so saved holds the theme from before the
// change. The destructor restores it even when an ASSERT leaves the test early.
struct SettingsThemeGuard {
    std::uint8_t saved = ui_theme();
    explicit SettingsThemeGuard(std::uint8_t t) { set_ui_theme(t); }
    ~SettingsThemeGuard() { set_ui_theme(saved); }
};

// The page as the home screen hosts it: per-frame slots emptied before each frame, the
// outputs of every frame kept.
struct Page {
    testing::Frames f;
    record::SessionSettings settings;
    SettingsShellView view;
    SettingsSlots slots;
    Rect content{{20.0f, 20.0f}, {620.0f, 2980.0f}};
    std::vector<SettingsSlots> seen;

    Page() { f.screen = {640.0f, 3000.0f}; }
    // outside_network, account_focus and delete_confirm_open are not reset here, so they last from
    // frame to frame. The copy pushed to seen is what keeps a one-frame output readable after the
    // next reset.
    void frame(std::vector<InputEvent> events = {}) {
        slots.theme_choice.reset();
        slots.board_and_pieces = false;
        slots.edit.reset();
        slots.link.reset();
        slots.account_action.reset();
        f.frame([&](Ui& ui) { settings_dialog(ui, content, settings, view, slots); }, std::move(events));
        seen.push_back(slots);
    }
    // Runs a frame first so that the rectangle matches the current state. The callers use the
    // pointer before they run another frame.
    const LabelledWidget* widget(std::string_view label) {
        frame();
        return f.ctx.find_widget(label);
    }
    // Press, each move and release get a frame of their own, followed by one without input: a
    // plain click is three frames. The release happens at the last move, so a drag may end outside
    // the widget.
    void press_at(Vec2 at, std::vector<Vec2> moves = {}) {
        frame({InputEvent::pointer_moved(at), InputEvent::pointer_button(at, PointerButton::Primary, true)});
        for (Vec2 m : moves) frame({InputEvent::pointer_moved(m)});
        const Vec2 end = moves.empty() ? at : moves.back();
        frame({InputEvent::pointer_button(end, PointerButton::Primary, false)});
        frame();
    }
    // Clicks the centre of `label`; the outputs of those frames only.
    std::vector<SettingsSlots> click(std::string_view label) {
        frame();  // a dialog opened between frames settles first
        const LabelledWidget* w = widget(label);
        EXPECT_NE(w, nullptr) << label;
        if (!w) return {};
        // Drops the frames used to find the widget, so the result holds the three frames of the
        // click.
        seen.clear();
        press_at(w->rect.center());
        return seen;
    }
    std::vector<SettingsEdit> edits() const {
        std::vector<SettingsEdit> out;
        for (const auto& s : seen)
            if (s.edit) out.push_back(*s.edit);
        return out;
    }
};

TEST(UiSettingsDialog, EditWordsPerKind) {
    struct Case {
        SettingsEditKind kind;
        std::uint8_t value;
        std::uint64_t word;
    };
    // The kind sits from bit 48 up and the value in the low bits: volume 100 is 7 above and 0x64
    // below.
    const Case cases[] = {
        {SettingsEditKind::Animations, 1, 0x0002'0000'0000'0001ull},
        {SettingsEditKind::LaunchIntro, 0, 0x0003'0000'0000'0000ull},
        {SettingsEditKind::AutoQuality, 1, 0x0004'0000'0000'0001ull},
        {SettingsEditKind::Sound, 1, 0x0005'0000'0000'0001ull},
        {SettingsEditKind::Music, 0, 0x0006'0000'0000'0000ull},
        {SettingsEditKind::Volume, 100, 0x0007'0000'0000'0064ull},
        {SettingsEditKind::AutoSaveFinished, 1, 0x0008'0000'0000'0001ull},
    };
    for (const Case& c : cases) {
        const SettingsEdit e = SettingsEdit::of(c.kind, c.value);
        EXPECT_EQ(e.word, c.word) << int(c.kind);
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_EQ(e.value(), c.value);
    }
    EXPECT_EQ(SettingsEdit{}.kind(), SettingsEditKind::None);
    // An engine edit is the search word itself; byte 6 is its custom byte.
    const EngineSearchWord w = pack_engine_search({256, 90, 4, 10, 1});
    EXPECT_EQ(SettingsEdit::engine(w).word, w);
    EXPECT_EQ(SettingsEdit::engine(w).kind(), SettingsEditKind::EngineCustom);
    EXPECT_EQ(SettingsEdit::engine(kDefaultSearchWord).kind(), SettingsEditKind::EngineAutomatic);
}

TEST(UiSettingsDialog, LayoutArithmetic) {
    struct Card {
        float content_width, w, h;
    };
    // The heights are 106 plus 0.36 of the card width: 187 gives 67.32 + 106 = 173.32. Half of 400
    // less 26 is 187; the same sum for 1000 and 200 would be 487 and 87, where the table wants 420
    // and 96.
    for (const Card& c : {Card{400, 187, 173.32f}, Card{1000, 420, 257.2f}, Card{200, 96, 140.56f}}) {
        const Vec2 s = theme_card_size(c.content_width);
        EXPECT_FLOAT_EQ(s.x, c.w) << c.content_width;
        EXPECT_NEAR(s.y, c.h, 1e-3) << c.content_width;
    }
    struct Volume {
        float x;
        int volume;
    };
    // Track from 100 to 300: a quarter is 150; halves go up.
    for (const Volume& v : {Volume{50, 0}, Volume{100, 0}, Volume{150, 25}, Volume{101, 1}, Volume{100.9f, 0},
                            Volume{299, 100}, Volume{300, 100}, Volume{900, 100}})
        EXPECT_EQ(volume_at(v.x, 100.0f, 200.0f), v.volume) << v.x;
    EXPECT_EQ(volume_at(150.0f, 100.0f, 0.0f), 0);
}

TEST(UiSettingsDialog, InformationLinksAndSubtitles) {
    const auto links = information_links();
    const char* paths[] = {"/ung-dung/", "/ho-tro/", "/chinh-sach-bao-mat/", "/dieu-khoan-su-dung/", "/xoa-tai-khoan/"};
    // paths is indexed by link, so a link added to information_links needs its path here at the
    // same place.
    for (std::size_t i = 0; i < links.size(); ++i) {
        EXPECT_TRUE(links[i].url.starts_with("https://")) << links[i].url;
        EXPECT_TRUE(links[i].url.ends_with(paths[i])) << links[i].url;
        EXPECT_FALSE(link_subtitle(links[i].url).starts_with("https://")) << links[i].url;
    }
    EXPECT_EQ(link_subtitle("https://https://a.test/x/"), "a.test/x/");
    EXPECT_EQ(link_subtitle("a.test/"), "a.test/");

    Page p;
    const auto out = p.click("Hỗ trợ");
    int links_seen = 0;
    for (const auto& s : out)
        if (s.link) {
            ++links_seen;
            EXPECT_EQ(*s.link, links[1].url);
        }
    EXPECT_EQ(links_seen, 1);
}

TEST(UiSettingsDialog, ThemeCardsChooseTheOtherThemeOnce) {
    for (std::uint8_t theme : {0, 1}) {
        SettingsThemeGuard guard(theme);
        Page p;
        const char* active = theme ? "Sáng · Liquid Glass" : "Tối · Ngọc & Thạch";
        const char* other = theme ? "Tối · Ngọc & Thạch" : "Sáng · Liquid Glass";
        const LabelledWidget* card = p.widget(active);
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(card->selected);
        EXPECT_FLOAT_EQ(card->rect.width(), theme_card_size(p.content.width()).x);
        for (const auto& s : p.click(active)) EXPECT_FALSE(s.theme_choice);
        int chosen = 0;
        for (const auto& s : p.click(other))
            if (s.theme_choice) {
                ++chosen;
                // theme_choice is true for the light theme: from theme 0 the other card is the
                // light one.
                EXPECT_EQ(*s.theme_choice, theme == 0);
            }
        EXPECT_EQ(chosen, 1) << int(theme);
    }
}

TEST(UiSettingsDialog, TogglesGiveTheNegationOfWhatTheyShow) {
    struct Case {
        const char* title;
        bool record::SessionSettings::*field;
        SettingsEditKind kind;
    };
    const Case cases[] = {
        {"Tự điều chỉnh chất lượng", &record::SessionSettings::auto_quality, SettingsEditKind::AutoQuality},
        {"Hiệu ứng chuyển động", &record::SessionSettings::animations, SettingsEditKind::Animations},
        {"Hoạt cảnh khi mở app", &record::SessionSettings::launch_intro, SettingsEditKind::LaunchIntro},
        {"Âm thanh trò chơi", &record::SessionSettings::sound, SettingsEditKind::Sound},
        {"Nhạc nền", &record::SessionSettings::music, SettingsEditKind::Music},
        {"Tự lưu ván đã kết thúc", &record::SessionSettings::auto_save_finished, SettingsEditKind::AutoSaveFinished},
    };
    for (const Case& c : cases)
        for (bool on : {true, false}) {
            Page p;
            p.settings.*c.field = on;
            p.click(c.title);
            const auto edits = p.edits();
            // The settings keep the old value after the click, so a toggle reported again in a
            // later frame would count as a second edit.
            ASSERT_EQ(edits.size(), 1u) << c.title;
            EXPECT_EQ(edits[0], SettingsEdit::of(c.kind, on ? 0 : 1)) << c.title;
        }
}

TEST(UiSettingsDialog, LastEditDrawnInAFrameWins) {
    Page p;
    p.frame();
    // Sound is activated first here and still wins: the slot holds one edit, and the row drawn
    // later overwrites the earlier one, so drawing order decides, not input order.
    p.frame({InputEvent::activate("Âm thanh trò chơi"), InputEvent::activate("Hiệu ứng chuyển động")});
    ASSERT_TRUE(p.seen.back().edit);
    EXPECT_EQ(p.seen.back().edit->kind(), SettingsEditKind::Sound);
}

TEST(UiSettingsDialog, NavigationRowsSetTheirRequests) {
    Page p;
    bool board = false;
    // The flag lasts one frame and the last frame of the click has reset it, so it is gathered
    // over the frames.
    for (const auto& s : p.click("Bàn cờ & quân cờ")) board = board || s.board_and_pieces;
    EXPECT_TRUE(board);
    EXPECT_FALSE(p.slots.outside_network);
    p.click("Mạng NNUE ngoài (tự tải)");
    EXPECT_TRUE(p.slots.outside_network);  // kept until the home screen acts on it
    EXPECT_TRUE(p.edits().empty());
}

TEST(UiSettingsDialog, VolumeFollowsThePointer) {
    Page p;
    p.settings.volume = 70;
    const LabelledWidget* region = p.widget("Âm lượng");
    ASSERT_NE(region, nullptr);
    const float left = region->rect.min.x + 12.0f, width = region->rect.width() - 24.0f;
    const float cy = region->rect.center().y;

    p.seen.clear();
    // The drag ends 40 points beyond the left end of the track, which is outside the region too,
    // and must still report 0.
    p.press_at({left + width * 0.5f, cy}, {{left - 40.0f, cy}});
    ASSERT_FALSE(p.edits().empty());
    EXPECT_EQ(p.edits().back(), SettingsEdit::of(SettingsEditKind::Volume, 0));

    p.seen.clear();
    p.press_at({left + width * 0.5f, cy}, {{left + width + 40.0f, cy}});
    ASSERT_FALSE(p.edits().empty());
    EXPECT_EQ(p.edits().back(), SettingsEdit::of(SettingsEditKind::Volume, 100));

    p.seen.clear();
    p.press_at({left + width * 0.25f, cy});
    ASSERT_FALSE(p.edits().empty());
    // The settings still say 70, so the held pointer may report in several frames; each report
    // must be 25.
    for (const SettingsEdit& e : p.edits()) EXPECT_EQ(e, SettingsEdit::of(SettingsEditKind::Volume, 25));

    p.settings.volume = 25;
    p.seen.clear();
    p.press_at({left + width * 0.25f, cy});
    // The shown volume is already 25, so the press changes nothing and must stay silent.
    EXPECT_TRUE(p.edits().empty());
}

TEST(UiSettingsDialog, EngineSectionShowsTheLabelAndHandsBackTheDialogWord) {
    Page p;
    p.view.engine_label = "Mạng tích hợp";
    p.frame();
    ASSERT_NE(p.f.ctx.find_widget("Engine"), nullptr);
    bool label_painted = false;
    // The engine label is painted text, so it is looked for in the text rows of the recorded
    // shapes; a row must match it whole.
    for (const auto& [layer, s] : p.f.ctx.recorded_shapes())
        if (auto* t = std::get_if<TextShape>(&s))
            for (const auto& row : t->galley.rows) label_painted = label_painted || row.text == "Mạng tích hợp";
    EXPECT_TRUE(label_painted);

    // The dialog is opened with a word and applied untouched, so the same word must come back
    // through the edit slot.
    open_engine_tuning_dialog(p.f.ctx, pack_engine_search({64, 30, 2, 0, 1}));
    p.click("Áp dụng");
    const auto edits = p.edits();
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].word, pack_engine_search({64, 30, 2, 0, 1}));
    EXPECT_EQ(edits[0].kind(), SettingsEditKind::EngineCustom);
}

TEST(UiSettingsDialog, AccountFocusScrollsOnceAndTheSectionIsHosted) {
    Page p;
    p.f.screen = {640.0f, 600.0f};
    p.content = {{20.0f, 20.0f}, {620.0f, 420.0f}};
    int drawn = 0;
    p.view.account_section = [&](Ui& ui, const AccountView& view, bool& confirm,
                                 Color32) -> std::optional<AccountAction> {
        ++drawn;
        ui.label("khu tài khoản", FontId{14.0f}, theme_text.pick());
        ui.add_space(400.0f);  // enough below for the heading to reach the middle
        confirm = true;
        if (view.account_state == std::uint8_t(AccountState::Guest)) return AccountAction{8};
        return std::nullopt;
    };
    p.view.account.account_state = std::uint8_t(AccountState::Guest);
    const LabelledWidget* heading = p.widget("TÀI KHOẢN VÀ DỮ LIỆU");
    ASSERT_NE(heading, nullptr);
    EXPECT_GT(heading->rect.min.y, p.content.max.y);  // below the view at first

    p.slots.account_focus = true;
    p.frame();
    // The request is used up in the frame that sees it; the new position is read from a later
    // frame.
    EXPECT_FALSE(p.slots.account_focus);
    p.frame();
    const float middle = p.content.center().y;
    heading = p.widget("TÀI KHOẢN VÀ DỮ LIỆU");
    ASSERT_NE(heading, nullptr);
    // What follows the heading (after its 4-point gap and two item gaps) is at the middle.
    const float gap = p.f.ctx.visuals().item_spacing.y;
    EXPECT_NEAR(heading->rect.max.y + 4.0f + 2.0f * gap, middle, 2.0f);

    EXPECT_GT(drawn, 0);
    EXPECT_TRUE(p.slots.delete_confirm_open);
    ASSERT_TRUE(p.seen.back().account_action);
    EXPECT_EQ(p.seen.back().account_action->code, 8);
}

TEST(UiSettingsDialog, ASectionShrinkingUnderTheScrollAsksForTheNextFrameAtOnce) {
    Page p;
    p.f.screen = {640.0f, 600.0f};
    p.content = {{20.0f, 20.0f}, {620.0f, 420.0f}};
    float tail = 900.0f;  // a shown link code, then closed
    p.view.account_section = [&](Ui& ui, const AccountView&, bool&, Color32) -> std::optional<AccountAction> {
        ui.label("khu tài khoản", FontId{14.0f}, theme_text.pick());
        ui.add_space(tail);
        return std::nullopt;
    };
    p.frame();
    // Scrolled to the bottom by the wheel.
    for (int i = 0; i < 40; ++i) p.frame({InputEvent::pointer_moved({300.0f, 200.0f}), InputEvent::scrolled({0.0f, -400.0f})});
    p.frame();
    // Calls the frame function of f directly, because Page::frame drops the output that carries
    // repaint_after.
    const auto settled = p.f.frame([&](Ui& ui) { settings_dialog(ui, p.content, p.settings, p.view, p.slots); });
    EXPECT_FALSE(settled.repaint_after);  // resting: no frame asked for

    tail = 10.0f;
    const auto shrunk = p.f.frame([&](Ui& ui) { settings_dialog(ui, p.content, p.settings, p.view, p.slots); });
    // The scroll offset now lies past the end of the shorter content. A delay of 0.0 asks for the
    // next frame at once, to draw it at the clamped position.
    EXPECT_EQ(shrunk.repaint_after, 0.0);
    const auto clamped = p.f.frame([&](Ui& ui) { settings_dialog(ui, p.content, p.settings, p.view, p.slots); });
    // One extra frame is enough; a request here would keep an idle dialog redrawing.
    EXPECT_FALSE(clamped.repaint_after);
}

}  // namespace
}  // namespace velqa::ui
