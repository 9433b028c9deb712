/*
 * Checks the texts and numbers of the home screen, first through plain functions and then as built
 * from an App. The first tests pass in facts, profiles and cards and compare whole lines, so
 * wording, order and rounding are fixed here. TestApp then starts the application on a scratch
 * folder with an engine client nobody serves. Its tests change session, world, host and schedule
 * by hand and rebuild the view; a change in the host is read after a run_host_pass.
 */
#include "velqa-shell-desktop/hosts/home_view.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_dir.hpp"
#include "velqa-shell-desktop/startup/app.hpp"

namespace velqa::shell {
namespace {

TEST(HomeView, TurnAndResultLines) {
    struct Case {
        TurnFacts facts;
        const char* line;
    };
    // The first number is the state of play: 2 is a game still going on and gives a turn line, the
    // other values here give a result, 9 the same one as 5. Finished rows set only this number,
    // since the result does not depend on whose turn it is.
    const Case cases[] = {
        {{2, true, false, true, false}, "Lượt Đỏ · 2 người"},
        {{2, false, false, true, false}, "Lượt Đen · 2 người"},
        // Against the engine the word names whose turn it is, whichever side the user holds.
        {{2, true, true, true, false}, "Lượt Đỏ · bạn"},
        {{2, false, true, true, true}, "Lượt Đen · máy"},
        {{2, true, true, false, true}, "Lượt Đỏ · máy"},
        {{2, false, true, false, false}, "Lượt Đen · bạn"},
        {{0}, "Đỏ thắng"},
        {{1}, "Đen thắng"},
        {{4}, "Hòa (lặp nước)"},
        {{5}, "Hòa (120 nước)"},
        {{9}, "Hòa (120 nước)"},
    };
    for (const Case& c : cases) EXPECT_EQ(status_line(c.facts), c.line) << c.line;

    // Red out of time while the world still plays: the turn line stays, the result is the timeout.
    EXPECT_EQ(result_text(2, true), "Đỏ hết giờ · Đen thắng");
    // The second argument tells who ran out of time, true for Red; without it a running game has
    // no result.
    EXPECT_EQ(result_text(2, false), "Đen hết giờ · Đỏ thắng");
    EXPECT_EQ(result_text(5, std::nullopt), "Hòa (120 nước)");
    EXPECT_EQ(result_text(1, std::nullopt), "Đen thắng");
    EXPECT_EQ(result_text(2, std::nullopt), std::nullopt);
}

TEST(HomeView, ClocksToastAndHiding) {
    // Ten minutes are 600 s, less 61.5 s spent. Below, 60 - 75 is cut to zero, and NaN also has to
    // give zero, although a test for less than zero is false for it.
    EXPECT_DOUBLE_EQ(clock_left(10, 61.5), 538.5);
    EXPECT_DOUBLE_EQ(clock_left(1, 75.0), 0.0);  // spent past the limit
    EXPECT_DOUBLE_EQ(clock_left(5, std::numeric_limits<double>::quiet_NaN()), 0.0);

    // A notice that begins with these 14 bytes (ỗ takes three in UTF-8) makes no toast. "Scene 3D"
    // has only eight, so the comparison must cope with text shorter than the prefix.
    EXPECT_EQ(toast_of("Scene 3D lỗi: thiếu tệp"), std::nullopt);
    EXPECT_EQ(toast_of("Scene 3D lỗi"), std::nullopt);
    EXPECT_EQ(toast_of("Scene 3D"), "Scene 3D");  // shorter than the 14 bytes
    EXPECT_EQ(toast_of("Đã lưu ván"), "Đã lưu ván");
    EXPECT_EQ(toast_of(std::nullopt), std::nullopt);

    EXPECT_EQ(play_hidden(false, false), 2);
    EXPECT_EQ(play_hidden(true, false), 1);
    EXPECT_EQ(play_hidden(true, true), 0);
}

TEST(HomeView, LearningHintNamesOnlyThePiece) {
    struct Case {
        const char* notation;
        bool learning;
        std::uint8_t stage;
        const char* text;
    };
    // The hint is cut to the first two words only while learning and at stage 1; at stage 0 or
    // outside learning the whole move is shown. A one-word notation has nothing to cut.
    const Case cases[] = {
        {"Pháo 2 bình 5", false, 1, "Pháo 2 bình 5"}, {"Pháo 2 bình 5", true, 0, "Pháo 2 bình 5"},
        {"Pháo 2 bình 5", true, 1, "đi Pháo 2"},      {"Mã 8 tiến 7", true, 1, "đi Mã 8"},
        {"Xe 1 thoái 2", true, 1, "đi Xe 1"},         {"Tốt", true, 1, "đi Tốt"},
    };
    for (const Case& c : cases) EXPECT_EQ(hint_text(c.notation, c.learning, c.stage), c.text) << c.notation;
}

// A result of -1 is a loss for the user; 1 and an unset result both add a game without a loss.
ProfileGame profile_game(std::string ecco, std::optional<int> result, std::vector<std::uint32_t> departures = {},
                         std::array<std::uint32_t, 3> turns = {0, 0, 0}) {
    ProfileGame g;
    g.ecco = std::move(ecco);
    g.result = result;
    g.departures = std::move(departures);
    for (int i = 0; i < 3; ++i) g.turning_points[i] = turns[i];
    return g;
}

TEST(HomeView, ProfileSummary) {
    // Knows a single key. C05 below still finds it, so the table is asked for the family, C0 with
    // a zero added; A2 misses and falls back to its letter's group.
    const EccoNames names = [](std::string_view key) -> std::optional<std::string> {
        if (key == "C00") return "Trung Pháo đối Bình Phong Mã";
        return std::nullopt;
    };
    EXPECT_TRUE(profile_lines({}, names).empty());

    // No turning points: a heading and the group lines only; labels from the table, the
    // letter's group and the opening name.
    ProfileGame named;
    named.opening_name = "Tiên nhân chỉ lộ";
    named.human_red = false;
    // Departures 10 and 13 average 11.5, shown as 12. The game without a code is grouped by
    // opening name and side.
    auto lines = profile_lines({profile_game("C05", -1, {10, 13}), profile_game("A2", 1), named}, names);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "3 ván đã đánh giá (chỉ tính trên máy này).");
    EXPECT_EQ(lines[1], "C0 · Trung Pháo đối Bình Phong Mã: 1 ván, thua 1, rời cây/book 2 lần (trung bình ở nước 12)");
    EXPECT_EQ(lines[2], "Nhóm A · Khai cuộc không Trung Pháo: 1 ván, thua 0");
    EXPECT_EQ(lines[3], "Tiên nhân chỉ lộ (bạn cầm Đen): 1 ván, thua 0");

    // 12.5 goes to the even neighbour; poorly ranked book moves follow.
    ProfileGame b = profile_game("B1", -1, {12, 13});
    b.poor_book_moves = 2;
    lines = profile_lines({b}, names);
    EXPECT_EQ(lines[1],
              "Nhóm B · Trung Pháo đối Phản Cung Mã và các thế khác: 1 ván, thua 1, rời cây/book 2 lần "
              "(trung bình ở nước 12), 2 nước book xếp hạng kém");

    // Turning points: no ending on a tie for the most, the phase when one leads.
    lines = profile_lines({profile_game("", std::nullopt, {}, {2, 2, 1})}, names);
    EXPECT_EQ(lines.back(), "Bước ngoặt theo giai đoạn: khai cuộc 2 · trung cuộc 2 · tàn cuộc 1");
    lines = profile_lines({profile_game("", std::nullopt, {}, {0, 3, 1})}, names);
    EXPECT_EQ(lines.back(),
              "Bước ngoặt theo giai đoạn: khai cuộc 0 · trung cuộc 3 · tàn cuộc 1 — nhiều nhất ở trung cuộc.");

    // Six groups: five lines; losses first, then games, then labels in byte order.
    lines = profile_lines({profile_game("E1", -1), profile_game("E2", -1), profile_game("D1", 1), profile_game("D1", 1),
                           profile_game("A1", 1), profile_game("B1", 1), profile_game("Z1", 1)},
                          names);
    // The heading plus five groups. E has two losses and leads; D has none but two games; A, B and
    // Z have one game each and follow by label.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "Nhóm E · Tiên Nhân Chỉ Lộ: 2 ván, thua 2");
    EXPECT_EQ(lines[2], "Nhóm D · Thuận Pháo và Liệt Pháo: 2 ván, thua 0");
    EXPECT_EQ(lines[3], "Nhóm A · Khai cuộc không Trung Pháo: 1 ván, thua 0");
    EXPECT_EQ(lines[4], "Nhóm B · Trung Pháo đối Phản Cung Mã và các thế khác: 1 ván, thua 0");
    EXPECT_EQ(lines[5], "Nhóm Z · Khai cuộc khác: 1 ván, thua 0");
}

// GameSummary is filled by position, in another order than the parameters: left and poor come
// before result. human_red and ecco stay unset, and tests that need them assign them afterwards.
app::GameSummary summary(std::string opening, std::optional<std::int8_t> result, std::vector<app::GamePhase> moments = {},
                    std::optional<std::uint32_t> left = std::nullopt, std::uint32_t poor = 0) {
    return app::GameSummary{0, std::move(opening), std::nullopt, std::nullopt, left, poor, result, std::move(moments)};
}

// The stored profile reads as its games: the departure from the tree, the phases of its
// turning points, its ECCO family from the table.
TEST(HomeView, ProfileSummaryOfTheStoredProfile) {
    EXPECT_TRUE(profile_lines(app::Profile{}).empty());
    using P = app::GamePhase;
    app::Profile p;
    int n = 0;
    auto add = [&](app::GameSummary s) { p.games[fmt::format("{:016}", n++)] = std::move(s); };
    add(summary("G", -1, {P::Opening, P::Middle}, 3, 2));
    add(summary("G", 1, {P::Opening, P::Middle}, 4));
    add(summary("F", -1, {P::End}));
    // Six openings compete for five lines. G and F have one loss each, G leading with two games;
    // of the rest, equal at one game and no loss, B, C and D fit and E is left out.
    for (const char* label : {"E", "D", "C", "B"}) add(summary(label, 0));
    auto lines = profile_lines(p);
    ASSERT_EQ(lines.size(), 7u);  // count, five groups of seven, phases
    EXPECT_EQ(lines[0], "7 ván đã đánh giá (chỉ tính trên máy này).");
    // Departures at 3 and 4 average 3.5, rounded to the even 4.
    EXPECT_EQ(lines[1], "G: 2 ván, thua 1, rời cây/book 2 lần (trung bình ở nước 4), 2 nước book xếp hạng kém");
    EXPECT_EQ(lines[2], "F: 1 ván, thua 1");
    EXPECT_EQ(lines[3], "B: 1 ván, thua 0");  // ties in byte order of the labels
    EXPECT_EQ(lines[5], "D: 1 ván, thua 0");
    EXPECT_EQ(lines[6], "Bước ngoặt theo giai đoạn: khai cuộc 2 · trung cuộc 2 · tàn cuộc 1");

    // Four games for four kinds of label: opening alone, opening with side, code family from the
    // table, and letter group.
    app::Profile q;
    q.games["a"] = summary("X", std::nullopt, {P::Middle, P::Middle, P::Middle, P::End});
    q.games["b"] = summary("Y", std::nullopt);
    q.games["b"].human_red = true;
    q.games["c"] = summary("Z", std::nullopt);
    q.games["c"].ecco = "B05";
    q.games["d"] = summary("W", std::nullopt);
    q.games["d"].ecco = "A05";
    lines = profile_lines(q);
    EXPECT_EQ(lines.back(),
              "Bước ngoặt theo giai đoạn: khai cuộc 0 · trung cuộc 3 · tàn cuộc 1 — nhiều nhất ở trung cuộc.");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "X: 1 ván, thua 0"), lines.end());  // no side added
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Y (bạn cầm Đỏ): 1 ván, thua 0"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Nhóm A · Khai cuộc không Trung Pháo: 1 ván, thua 0"), lines.end());
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("B0 · "); }));

    app::Profile none;
    none.games["a"] = summary("X", -1);
    EXPECT_EQ(profile_lines(none).size(), 2u);  // no turning points: no phase line
}

TEST(HomeView, StorageWarnings) {
    const std::string unsaved =
        "Chưa lưu xong tiến độ trên máy. Dữ liệu mới đang được giữ trong ứng dụng; hãy lưu lại trước khi đóng ứng "
        "dụng.";
    const std::string unread =
        "Có tệp tiến độ chưa đọc hoặc khôi phục được. Bản gốc vẫn được giữ; hãy kiểm tra bộ nhớ và thử lại.";
    // With both flags set only the unsaved text appears, and an error goes on a line of its own
    // below it; with no flag the error stands alone.
    EXPECT_EQ(storage_warning({true, true, std::nullopt}), unsaved);
    EXPECT_EQ(storage_warning({true, true, "Đĩa đầy"}), unsaved + "\nĐĩa đầy");
    EXPECT_EQ(storage_warning({false, true, std::nullopt}), unread);
    EXPECT_EQ(storage_warning({false, false, "Đĩa đầy"}), "Đĩa đầy");
    EXPECT_EQ(storage_warning({}), std::nullopt);
}

TEST(HomeView, DueCardsTakeTheEarliestTen) {
    std::vector<DueCardFacts> cards;
    // c0 is due at 100 and c11 at 89. With c10 moved to 89 the order is c11, c10, c9 and on to c2
    // at 98, which fills the ten and leaves c1 and c0 out.
    for (int i = 0; i < 12; ++i) cards.push_back({"c" + std::to_string(i), 100 - i, false, 0, true});
    cards[11].mistakes = 1;
    cards[10].due_s = 89;  // the same second as card 11, fewer mistakes
    // None of these four may appear: due after 500, retired, without a schedule, or without a
    // lesson. Two are due at 1, so they would come first if let through.
    cards.push_back({"future", 1000, false, 9, true});
    cards.push_back({"retired", 1, true, 9, true});
    cards.push_back({"unscheduled", std::nullopt, false, 9, true});
    cards.push_back({"no-lesson", 1, false, 9, false});
    const auto due = due_cards(cards, 500);
    ASSERT_EQ(due.size(), 10u);
    EXPECT_EQ(due[0].id, "c11");
    EXPECT_EQ(due[1].id, "c10");
    EXPECT_EQ(due[9].id, "c2");
}

// The view of a started application: the game's settings, clocks, moves and result.
// The application over a data folder of its own, with an engine client nobody answers.
struct TestApp {
    // Declared first, so destroyed last: app, declared last, shuts down before the folder object
    // goes.
    TestDir root;
    std::shared_ptr<engine::CommandChannel> commands = std::make_shared<engine::CommandChannel>();
    std::shared_ptr<engine::ReplyChannel> replies = std::make_shared<engine::ReplyChannel>();
    std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<engine::WakerCell> waker = std::make_shared<engine::WakerCell>();
    std::unique_ptr<App> app;

    TestApp() {
        StartupServices sv;
        sv.data_env = {root.path.string(), {}, {}, {}};
        sv.arguments = {"tarsu"};
        sv.system = engine::SystemInfo{4, std::nullopt, std::nullopt, 8ull << 30};
        // Captures this, so a TestApp has to stay where it was built for as long as app may start
        // an engine.
        sv.start_engine = [this]() -> std::expected<EngineStart, std::string> {
            EngineStart s;
            s.client.emplace(engine::new_engine_client(commands, replies, generation, waker));
            return s;
        };
        sv.assets_dir = root.path / "assets";
        app = app_new(std::move(sv));
    }
};

TEST(HomeView, BuiltFromTheApplication) {
    TestApp t;
    ASSERT_TRUE(t.app);
    auto& app = t.app;

    record::SessionSettings game = app->game.session.settings;
    game.vs_ai = true;
    game.human_red = false;
    game.clock_minutes = 5;
    app->game.session = record::new_session(game, 7);
    for (const char* m : {"h2e2", "h9g7", "b0c2"})
        ASSERT_TRUE(record::session_play_move(app->game.session, m, std::nullopt).has_value());
    // Of 300 s each, Red has used 400 and shows 0, Black 12.5 and shows 287.5.
    app->game.session.clock_spent_s = {400.0, 12.5};
    // Set by hand to match the three session moves: Red, Black, Red, so Black, the user's side, is
    // to move.
    app->world.side_to_move = core::Side::Black;
    app->world.moves_played = {"h2e2", "h9g7", "b0c2"};
    app->world.plies = 3;

    screens::HomeView v = build_home_view(*app);
    EXPECT_EQ(v.status_line, "Lượt Đen · bạn");
    EXPECT_TRUE(v.clock_on);
    EXPECT_DOUBLE_EQ(v.red_clock_s, 0.0);
    EXPECT_DOUBLE_EQ(v.black_clock_s, 287.5);
    EXPECT_EQ(v.move_texts.size(), 3u);
    EXPECT_EQ(v.move_count, 3);
    // Red's clock stands at zero, yet the game has no result: that comes with timeout_red, set
    // next, not from the time spent.
    EXPECT_FALSE(v.result_text);
    EXPECT_FALSE(v.review_offered);

    app->game.session.timeout_red = true;
    v = build_home_view(*app);
    EXPECT_EQ(v.result_text, "Đỏ hết giờ · Đen thắng");
    EXPECT_EQ(v.status_line, "Lượt Đen · bạn");
    EXPECT_TRUE(v.review_offered);

    // The learning listing: nothing from the service yet, so loading; the application's
    // covers, today's review and the weakness lines are filled in.
    EXPECT_EQ(v.catalog.load_state, app::CatalogLoadState::Loading);
    EXPECT_EQ(v.catalog.cover_cache, app->host.cover_cache);
    app->weakness_lines = {"Hay thua ở tàn cuộc"};
    const std::int64_t now = 2'000'000'000;
    // Yesterday and today make a streak of two days; the one card, due five seconds ago, makes the
    // due count of one.
    app->schedule->store.days = {app::srs_day_number(now) - 1, app::srs_day_number(now)};
    app::Card due{"a", app::Schedule{}, false, 0};
    due.schedule->due = now - 5;
    app->schedule->store.cards["a"] = due;
    const app::CatalogListing l = frame_catalog_listing(*app, now);
    ASSERT_TRUE(l.review_summary);
    EXPECT_EQ(l.review_summary->due, 1u);
    EXPECT_EQ(l.review_summary->streak_days, 2u);
    EXPECT_EQ(l.weakness_lines, std::vector<std::string>{"Hay thua ở tàn cuộc"});
}

// "Lưu lại tiến độ" is offered from the pass that took the progress notice on, over later
// passes, until the action runs.
TEST(HomeView, TheSaveProgressOfferStaysUntilTheActionRuns) {
    TestApp t;
    ASSERT_TRUE(t.app);
    auto& app = t.app;
    run_host_pass(*app);
    EXPECT_FALSE(build_home_view(*app).settings_page.account.show_save_progress);
    app->host.recovery_notice = true;
    for (int pass = 0; pass < 3; ++pass) {
        run_host_pass(*app);
        EXPECT_TRUE(build_home_view(*app).settings_page.account.show_save_progress) << pass;
    }
    save_account_progress_action(*app);
    EXPECT_FALSE(app->host.recovery_notice);
    // The offer must not come back on the pass after the action.
    run_host_pass(*app);
    EXPECT_FALSE(build_home_view(*app).settings_page.account.show_save_progress);
}

TEST(HomeView, DueCardsOfTheSchedule) {
    app::SrsStore s;
    auto card = [](std::optional<std::int64_t> due, bool retired) {
        app::Card c;
        if (due) {
            c.schedule = app::Schedule{};
            c.schedule->due = *due;
        }
        c.retired = retired;
        return c;
    };
    s.cards["due"] = card(100, false);
    s.cards["now"] = card(200, false);
    s.cards["later"] = card(201, false);
    s.cards["retired"] = card(50, true);
    s.cards["new"] = card(std::nullopt, false);
    // A card due at this very second counts: 100 and 200 do, 201 does not. At 99 only the retired
    // card's time has come, and it is skipped, so the count is zero.
    EXPECT_EQ(srs_due_count(s, 200), 2u);
    EXPECT_EQ(srs_due_count(s, 99), 0u);
}

}  // namespace
}  // namespace velqa::shell
