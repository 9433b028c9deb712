#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "ui_test_support.hpp"
#include "velqa-screens/learn/learn_panels.hpp"
#include "velqa-screens/play/play_screen.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::Color32;
using ui::Context;
using ui::InputEvent;
using ui::Key;
using ui::LabelledWidget;
using ui::MeshShape;
using ui::MeshVertex;
using ui::opaque;
using ui::PointerButton;
using ui::set_ui_theme;
using ui::TextShape;
using ui::Ui;
using ui::ui_theme;
using ui::Vec2;
using ui::testing::Frames;

namespace {

using ui::testing::Frames;

std::vector<InputEvent> click_at(Vec2 c) {
    return {InputEvent::pointer_moved(c), InputEvent::pointer_button(c, PointerButton::Primary, true),
            InputEvent::pointer_button(c, PointerButton::Primary, false)};
}

std::vector<InputEvent> escape() {
    return {InputEvent::key_event(Key::Escape, true), InputEvent::key_event(Key::Escape, false)};
}

bool painted(const Context& ctx, std::string_view text) {
    for (const auto& [layer, s] : ctx.recorded_shapes())
        if (auto* t = std::get_if<TextShape>(&s))
            for (const auto& row : t->galley.rows)
                if (row.text.find(text) != std::string::npos) return true;
    return false;
}

// The play screen over a 1280 x 800 window, driven by frames and clicks on labels.
struct Play {
    Frames f;
    HomeState home;
    HomeView view;

    Play() {
        f.screen = {1280.0f, 800.0f};
        home.screen = Screen::Play;
        home.screen_rect = {{0.0f, 0.0f}, f.screen};
        view.vs_ai = true;
    }
    std::vector<UiAction> frame(std::vector<InputEvent> events = {}) {
        std::vector<UiAction> got;
        f.frame([&](Ui& ui) { got = play_screen(home, ui, {{0.0f, 0.0f}, f.screen}, view); }, std::move(events));
        return got;
    }
    std::vector<UiAction> click(std::string_view label) {
        frame();
        frame();
        const LabelledWidget* w = f.ctx.find_widget(label);
        if (!w) {
            ADD_FAILURE() << "no widget " << label;
            return {};
        }
        std::vector<UiAction> all = frame(click_at(w->rect.center()));
        for (int i = 0; i < 2; ++i)
            for (UiAction& a : frame()) all.push_back(std::move(a));
        return all;
    }
};

// Escape, and the frames after it while carried-over input comes through.
std::vector<UiAction> press_escape(Play& p) {
    std::vector<UiAction> all = p.frame(escape());
    for (int i = 0; i < 2; ++i)
        for (UiAction& a : p.frame()) all.push_back(std::move(a));
    return all;
}

std::vector<UiKind> kinds(const std::vector<UiAction>& list) {
    std::vector<UiKind> k;
    for (const UiAction& a : list) k.push_back(a.kind);
    return k;
}

double contrast(Color32 a, Color32 b) {
    const auto lum = [](Color32 c) {
        const auto ch = [](std::uint8_t v) {
            const double x = v / 255.0;
            return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * ch(c.r) + 0.7152 * ch(c.g) + 0.0722 * ch(c.b);
    };
    const double la = lum(a), lb = lum(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The unmultiplied colour of the top vertex of the band mesh along the screen's top edge.
std::optional<Color32> band_colour(const Context& ctx) {
    for (const auto& [layer, s] : ctx.recorded_shapes())
        if (auto* m = std::get_if<MeshShape>(&s))
            for (const MeshVertex& v : m->vertices)
                if (v.pos.y == 0.0f && v.pos.x == 0.0f && v.color.a > 0) {
                    const auto un = [&](std::uint8_t c) { return std::uint8_t(std::min(255, c * 255 / v.color.a)); };
                    return opaque(un(v.color.r), un(v.color.g), un(v.color.b));
                }
    return std::nullopt;
}

// The top band's texts on the band, and the running red clock on its box, read in both themes
// (large text: at least 3:1).
TEST(ScreensPlay, TopBandAndRunningClockTextsRead) {
    const std::uint8_t saved = ui_theme();
    for (std::uint8_t theme : {1, 0}) {
        SCOPED_TRACE(theme == 1 ? "liquid-light" : "jade-dark");
        set_ui_theme(theme);
        Play p;
        p.view.human_red = true;
        p.view.red_to_move = true;
        p.view.clock_on = true;
        p.view.red_clock_s = p.view.black_clock_s = 600.0;
        p.frame();
        p.frame();
        const auto band = band_colour(p.f.ctx);
        ASSERT_TRUE(band);
        std::vector<const TextShape*> clocks;
        for (const auto& [layer, s] : p.f.ctx.recorded_shapes()) {
            auto* t = std::get_if<TextShape>(&s);
            if (!t || t->galley.rows.empty()) continue;
            const std::string& text = t->galley.rows.front().text;
            if (text == "TARSU" || text == "Chơi cờ") { EXPECT_GE(contrast(t->color, *band), 3.0) << text; }
            if (text == "10:00") clocks.push_back(t);
        }
        ASSERT_EQ(clocks.size(), 2u);
        const Color32 box = theme == 1 ? opaque(255, 255, 255) : opaque(5, 11, 9);
        for (const TextShape* c : clocks) EXPECT_GE(contrast(c->color, box), 3.0);
    }
    set_ui_theme(saved);
}

TEST(ScreensPlay, PlainRules) {
    EXPECT_FLOAT_EQ(player_card_height(1279.0f), 76.0f);
    EXPECT_FLOAT_EQ(player_card_height(1280.0f), 88.0f);
    EXPECT_FLOAT_EQ(play_panel_width(800.0f), 320.0f);
    EXPECT_FLOAT_EQ(play_panel_width(1280.0f), 345.6f);
    EXPECT_FLOAT_EQ(play_panel_width(2000.0f), 400.0f);
    EXPECT_EQ(play_clock_text(true, 600.0), "10:00");
    EXPECT_EQ(play_clock_text(true, 59.5), "01:00");
    EXPECT_EQ(play_clock_text(true, -3.0), "00:00");
    EXPECT_EQ(play_clock_text(false, 10.0), "∞");
    EXPECT_EQ(play_move_rows({"P2-5", "M8+7", "M2+3"}), (std::vector<std::string>{"1.  P2-5   ·   M8+7", "2.  M2+3"}));

    HomeView v;
    EXPECT_EQ(play_turn_text(v), "LƯỢT ĐỎ");
    v.paused = true;
    EXPECT_EQ(play_turn_text(v), "TẠM DỪNG");
    v.engine_thinking = true;
    EXPECT_EQ(play_turn_text(v), "MÁY ĐANG NGHĨ…");
    EXPECT_TRUE(play_move_now_offered(v));
    v.hint_searching = true;
    EXPECT_EQ(play_turn_text(v), "ĐANG TÌM GỢI Ý…");
    EXPECT_FALSE(play_move_now_offered(v));
    v.result_text = "Đỏ thắng";
    EXPECT_EQ(play_turn_text(v), "Đỏ thắng");
}

TEST(ScreensPlay, EscapeTogglesPauseOnlyWithoutOverlayOrResult) {
    Play p;
    p.frame();
    EXPECT_EQ(kinds(press_escape(p)), std::vector<UiKind>{UiKind::Pause});
    p.view.paused = true;
    EXPECT_EQ(kinds(press_escape(p)), std::vector<UiKind>{UiKind::Resume});
    p.view.paused = false;
    p.view.result_text = "Đen thắng";
    EXPECT_TRUE(press_escape(p).empty());
    // With the new-game question open Escape closes it and does not pause.
    p.view.result_text.reset();
    p.home.replace_pending = NewGameConfirm{};
    EXPECT_TRUE(press_escape(p).empty());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(p.home.replace_pending));
}

TEST(ScreensPlay, NewGameAsksOnlyDuringAStartedGame) {
    Play p;
    EXPECT_EQ(kinds(p.click("Ván mới")), std::vector<UiKind>{UiKind::RestartGame});
    p.view.move_count = 1;
    EXPECT_TRUE(p.click("Ván mới").empty());
    EXPECT_TRUE(std::holds_alternative<NewGameConfirm>(p.home.replace_pending));
    p.frame();
    EXPECT_TRUE(painted(p.f.ctx, "Bắt đầu ván mới?"));
    EXPECT_TRUE(painted(p.f.ctx, "Ván đang chơi sẽ kết thúc."));
    p.home.replace_pending = std::monostate{};
    p.view.result_text = "Đỏ thắng";
    p.view.play_hidden = 0;
    const auto got = p.click("Ván mới");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].kind, UiKind::RestartGame);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(p.home.replace_pending));
}

// The pause menu's four buttons end inside its card's content area, clear of the carved
// frame of the dark theme, in both themes; each does what it says.
TEST(ScreensPlay, PauseMenuButtonsFitInsideTheirCard) {
    for (std::uint8_t theme : {1, 0}) {
        SCOPED_TRACE(theme == 1 ? "liquid-light" : "jade-dark");
        const std::uint8_t old = ui_theme();
        set_ui_theme(theme);
        Play p;
        p.view.paused = true;
        p.view.move_count = 2;
        p.frame();
        p.frame();
        const auto& ws = p.f.ctx.last_widgets();
        std::vector<ui::Rect> rows;
        for (const char* label : {"Tiếp tục", "Lưu ván", "Ván mới", "Về trang chủ"}) {
            // The menu's rows lie in the middle of the window, the command block's at its side.
            const auto it = std::find_if(ws.begin(), ws.end(), [&](const LabelledWidget& w) {
                return w.label == label && w.rect.center().x > 400.0f && w.rect.center().x < 880.0f;
            });
            ASSERT_NE(it, ws.end()) << label;
            rows.push_back(it->rect);
        }
        // The card is centred on the 800-px window; its content starts 78 below its top and ends
        // 24 above its bottom, and the first row starts 8 into it.
        const float card_top = rows[0].min.y - 8.0f - 78.0f, card_bottom = 800.0f - card_top;
        EXPECT_LE(rows[3].max.y, card_bottom - 24.0f + 0.5f);
        for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_FLOAT_EQ(rows[i].min.y - rows[i - 1].min.y, 62.0f);
        EXPECT_EQ(kinds(p.click("Về trang chủ")), std::vector<UiKind>{UiKind::GoHome});
        set_ui_theme(old);
    }
}

// The review offer of a finished game stays on its row inside the move card, from the
// narrowest window (a 320-px side panel) to the widest.
TEST(ScreensPlay, ReviewLinkFitsTheMoveCard) {
    const std::string link = "Đánh giá ván: khai cuộc, bước ngoặt, thử lại →";
    for (const float w : {900.0f, 1280.0f, 1920.0f}) {
        SCOPED_TRACE(w);
        Play p;
        p.f.screen = {w, 800.0f};
        p.home.screen_rect = {{0.0f, 0.0f}, p.f.screen};
        p.view.result_text = "Đỏ thắng";
        p.view.review_offered = true;
        p.view.move_count = 1;
        p.frame();
        p.frame();
        const LabelledWidget* row = p.f.ctx.find_widget(link);
        ASSERT_NE(row, nullptr);
        const TextShape* text = nullptr;
        for (const auto& [layer, s] : p.f.ctx.recorded_shapes())
            if (const auto* t = std::get_if<TextShape>(&s); t && !t->galley.rows.empty() && t->galley.rows[0].text == link)
                text = t;
        ASSERT_NE(text, nullptr);
        EXPECT_LE(text->pos.x + text->galley.size.x, row->rect.max.x + 0.5f);
        EXPECT_GE(text->galley.font.size, 11.0f);
        EXPECT_LE(text->galley.font.size, 14.0f);
    }
}

// From the window's lowest height (600) up: the review link's row stays inside the move card
// (above the command block), the block ends inside the side card with buttons no lower than 44,
// and a window tall enough keeps the rows of 84 and 72.
TEST(ScreensPlay, SideColumnFitsFromTheLowestWindow) {
    const std::string link = "Đánh giá ván: khai cuộc, bước ngoặt, thử lại →";
    for (const bool review : {true, false})
        for (const float h : {600.0f, 640.0f, 699.0f, 800.0f}) {
            SCOPED_TRACE(::testing::Message() << h << (review ? " review" : ""));
            Play p;
            p.f.screen = {900.0f, h};
            p.home.screen_rect = {{0.0f, 0.0f}, p.f.screen};
            p.view.result_text = "Đỏ thắng";
            p.view.review_offered = review;
            p.view.move_count = 1;
            p.frame();
            p.frame();
            const LabelledWidget* first = p.f.ctx.find_widget("Gợi ý");
            const LabelledWidget* save = p.f.ctx.find_widget("Lưu ván");
            const LabelledWidget* fresh = p.f.ctx.find_widget("Ván mới");
            ASSERT_TRUE(first && save && fresh);
            if (review) {
                const LabelledWidget* row = p.f.ctx.find_widget(link);
                ASSERT_NE(row, nullptr);
                EXPECT_LE(row->rect.max.y, first->rect.min.y - 8.0f);
            }
            EXPECT_LE(first->rect.max.y, save->rect.min.y);
            EXPECT_LE(save->rect.max.y, fresh->rect.min.y);
            EXPECT_LE(fresh->rect.max.y, h - 34.0f + 0.01f);  // the side card's inner bottom
            for (const LabelledWidget* b : {first, save, fresh}) EXPECT_GE(b->rect.height(), 44.0f);
            if (h == 800.0f) {
                EXPECT_FLOAT_EQ(first->rect.height(), 84.0f);
                EXPECT_FLOAT_EQ(fresh->rect.height(), 72.0f);
            }
        }
}

// The empty list's picture and "Chưa có nước đi" stay between the move card's heading and
// the command buttons; a window too low for them leaves them out rather than over either.
TEST(ScreensPlay, EmptyMoveListPlaceholderStaysInItsCard) {
    for (const float h : {800.0f, 650.0f, 600.0f}) {
        SCOPED_TRACE(h);
        Play p;
        p.f.screen = {900.0f, h};
        p.home.screen_rect = {{0.0f, 0.0f}, p.f.screen};
        p.frame();
        p.frame();
        const LabelledWidget* hint = p.f.ctx.find_widget("Gợi ý");
        ASSERT_NE(hint, nullptr);
        float heading_bottom = -1.0f;
        const TextShape* empty = nullptr;
        for (const auto& [layer, s] : p.f.ctx.recorded_shapes()) {
            const auto* t = std::get_if<TextShape>(&s);
            if (!t || t->galley.rows.empty()) continue;
            if (t->galley.rows[0].text == "Lịch sử nước đi") heading_bottom = t->pos.y + t->galley.size.y;
            if (t->galley.rows[0].text == "Chưa có nước đi") empty = t;
        }
        ASSERT_GT(heading_bottom, 0.0f);
        if (h == 800.0f) {
            ASSERT_NE(empty, nullptr);
        }
        if (!empty) continue;
        EXPECT_GT(empty->pos.y, heading_bottom + 56.0f);  // the picture fits above the text
        EXPECT_LT(empty->pos.y + empty->galley.size.y, hint->rect.min.y - 16.0f);
    }
}

TEST(ScreensPlay, MoveNowWhileTheEngineThinks) {
    Play p;
    p.view.engine_thinking = true;
    EXPECT_EQ(kinds(p.click("Đi ngay")), std::vector<UiKind>{UiKind::MoveNow});
    p.view.hint_searching = true;
    EXPECT_EQ(kinds(p.click("Gợi ý")), std::vector<UiKind>{UiKind::Hint});
}

TEST(ScreensPlay, CardsSidesAndVisibility) {
    Play p;
    p.view.human_red = false;
    p.view.move_texts = {"P2-5", "M8+7", "M2+3"};
    p.frame();
    p.frame();
    EXPECT_TRUE(painted(p.f.ctx, "TARSU B"));
    EXPECT_TRUE(painted(p.f.ctx, "Cầm Đen"));
    EXPECT_TRUE(painted(p.f.ctx, "2.  M2+3"));

    // A review card leaves only the review panel and its heading.
    p.view.review_card = ReviewCardView{"Thế cờ 1", {}, {}, {}, 3, 5, true, true};
    p.frame();
    p.frame();
    EXPECT_TRUE(painted(p.f.ctx, "Ôn tập hôm nay"));
    EXPECT_TRUE(painted(p.f.ctx, "ÔN TẬP · THẺ 3 / 5"));
    EXPECT_FALSE(painted(p.f.ctx, "Lịch sử nước đi"));
    p.view.review_card.reset();

    p.view.play_hidden = 1;
    p.frame();
    EXPECT_FALSE(painted(p.f.ctx, "Lịch sử nước đi"));
    p.view.result_text = "Đen thắng";
    for (std::uint8_t hidden : {0, 2}) {
        p.view.play_hidden = hidden;
        p.frame();
        p.frame();
        const auto& ws = p.f.ctx.last_widgets();
        // The bottom buttons' top is 142 above the bottom; the card's is 72 above its own bottom.
        const float top = hidden == 0 ? 800.0f - 142.0f : 400.0f + 100.0f - 72.0f;
        EXPECT_TRUE(std::any_of(ws.begin(), ws.end(), [&](const LabelledWidget& w) {
            return w.label == "Ván mới" && std::abs(w.rect.min.y - top) < 0.5f;
        })) << int(hidden);
        EXPECT_EQ(painted(p.f.ctx, "棋"), hidden == 2) << int(hidden);
    }
}

// The result card keeps off the board as the frame projects it: above its top edge under the
// top band, else the bottom buttons; without a scene it is centred on the banner.
TEST(ScreensPlay, ResultCardStaysOffTheProjectedBoard) {
    struct Case {
        std::optional<float> board_top;  // -1..1, up
        bool card;
        float buttons_top;  // of "Ván mới"
    };
    // 1280 x 800, banner at (0.2, 0.1): (768, 360). A board top of 0.3 is y 280, of 0.6 y 160.
    const Case cases[] = {
        {std::nullopt, true, 360.0f + 100.0f - 72.0f},
        {0.3f, true, 280.0f - 12.0f - 72.0f},
        {0.6f, false, 800.0f - 142.0f},
    };
    for (const Case& c : cases) {
        Play p;
        p.view.result_text = "Đỏ thắng";
        p.view.banner_pos = {0.2f, 0.1f};
        p.view.board_top = c.board_top;
        p.frame();
        p.frame();
        // The result's "Ván mới" (the command block has one too): on the card, left inset 24.
        const auto& ws = p.f.ctx.last_widgets();
        const float left = c.card ? 768.0f - 200.0f + 24.0f : 640.0f - (play_panel_width(1280.0f) + 16.0f) / 2.0f - 210.0f;
        EXPECT_TRUE(std::any_of(ws.begin(), ws.end(), [&](const LabelledWidget& w) {
            return w.label == "Ván mới" && std::abs(w.rect.min.y - c.buttons_top) < 0.5f &&
                   std::abs(w.rect.min.x - left) < 0.5f;
        })) << c.board_top.value_or(-9.0f);
        EXPECT_EQ(painted(p.f.ctx, "棋"), c.card) << c.board_top.value_or(-9.0f);
        const auto card = result_card_rect(p.home.screen_rect, p.view.banner_pos, p.view.board_top);
        ASSERT_EQ(card.has_value(), c.card);
        if (card && c.board_top) {
            EXPECT_LE(card->max.y, 400.0f * (1.0f - *c.board_top));
        }
    }
}

TEST(ScreensPlay, LearnPanelPieces) {
    EXPECT_EQ(learn_count_suffix(1), "");
    EXPECT_EQ(learn_count_suffix(2), "  (2)");
    EXPECT_FLOAT_EQ(learn_title_slot(40.0f, 90.0f), 24.0f);
    ReviewCardView card{"t", {}, {}, {}, 3, 5, true, true};
    EXPECT_FLOAT_EQ(review_progress(card), 2.0f / 5.0f);
    // A card waiting for its move may be skipped: it is not done yet.
    card.actions = {LearnAction{LearnAction::Kind::ShowAnswer}, LearnAction{LearnAction::Kind::NextCard}};
    EXPECT_FLOAT_EQ(review_progress(card), 2.0f / 5.0f);
    card.awaiting_move = false;
    card.actions = {LearnAction{LearnAction::Kind::NextCard}};
    EXPECT_FLOAT_EQ(review_progress(card), 3.0f / 5.0f);
    card.awaiting_move = true;
    EXPECT_EQ(review_action_label(card.actions[0], false), "Thẻ tiếp theo");
    EXPECT_EQ(review_action_label(card.actions[0], true), "Hoàn thành phiên ôn");
    EXPECT_EQ(review_prompt(card), "Đỏ đi · Chọn nước trên bàn cờ");
    card.awaiting_move = false;
    EXPECT_EQ(review_prompt(card), "Xem phản hồi và chọn bước tiếp theo");
    EXPECT_FLOAT_EQ(learn_sheet_offset(0.0f, 800.0f), 400.0f);
    EXPECT_FLOAT_EQ(learn_sheet_offset(1.0f, 800.0f), 0.0f);
    EXPECT_FLOAT_EQ(learn_sheet_progress(0.12), 0.5f);
    EXPECT_FLOAT_EQ(learn_sheet_progress(1.0), 1.0f);
}

LearnPanel sample_panel() {
    LearnPanel lp;
    lp.lines = {"Nước vừa rồi giữ thế cân bằng."};
    LearnItem video{"Pháo đầu", {}, LearnItemKind::SimilarVideo};
    video.entries.push_back(
        {"Đoạn 1", "Mở đầu", std::nullopt, LearnAction{LearnAction::Kind::WatchSegment, "c", "s", 1, 2}, std::nullopt});
    video.entries.push_back({"Đoạn 2", "", std::nullopt, std::nullopt, "00:42"});
    lp.items = {video, LearnItem{"Cây của tôi", {LearnEntry{"Nhánh chính"}}, LearnItemKind::OpeningTree}};
    return lp;
}

TEST(ScreensPlay, LearnSheetOpensClosesAndReturnsOnlyButtonActions) {
    Play p;
    p.view.learn_panel = sample_panel();
    auto open = p.click("Video · Pháo đầu  (2)");
    EXPECT_EQ(open.size(), 1u);
    ASSERT_TRUE(p.home.learn_sheet_open);
    EXPECT_EQ(open[0], UiAction::flag(UiKind::LearnSheet, true));
    p.frame();
    EXPECT_TRUE(painted(p.f.ctx, "Đoạn video có nước tương tự"));
    EXPECT_FALSE(painted(p.f.ctx, "được tính là dùng gợi ý"));
    p.view.learn_panel->video_counts_as_hint = true;
    p.frame();
    EXPECT_TRUE(painted(p.f.ctx, "Xem đoạn video ở thế này được tính là dùng gợi ý."));
    EXPECT_TRUE(painted(p.f.ctx, "Đoạn 2 · 00:42"));

    // Escape closes without an action.
    EXPECT_EQ(press_escape(p), (std::vector<UiAction>{UiAction::flag(UiKind::LearnSheet, false)}));
    EXPECT_FALSE(p.home.learn_sheet_open);

    // Reopening slides from half a screen below again; the entry's button returns its action.
    p.click("Video · Pháo đầu  (2)");
    for (int i = 0; i < 20; ++i) p.frame();  // the slide takes 0.24 s
    const auto got = p.click("Xem đoạn này");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, UiKind::Learn);
    EXPECT_EQ(got[1], UiAction::flag(UiKind::LearnSheet, false));

    p.click("Video · Pháo đầu  (2)");
    for (int i = 0; i < 20; ++i) p.frame();
    EXPECT_EQ(p.click("Đóng"), (std::vector<UiAction>{UiAction::flag(UiKind::LearnSheet, false)}));

    // A click on the backdrop, above the sheet.
    p.click("Cây · Cây của tôi");
    for (int i = 0; i < 20; ++i) p.frame();
    std::vector<UiAction> got_backdrop = p.frame(click_at({640.0f, 20.0f}));
    for (int i = 0; i < 2; ++i)
        for (UiAction& a : p.frame()) got_backdrop.push_back(std::move(a));
    EXPECT_EQ(got_backdrop, (std::vector<UiAction>{UiAction::flag(UiKind::LearnSheet, false)}));
    EXPECT_FALSE(p.home.learn_sheet_open);
}

}  // namespace
}  // namespace velqa::screens
