/*
 * Checks how a game gets its default title, names and date, and how it is saved.
 * save_game_to_library hands the session to a record library, keeps the returned key both in the
 * session and in the caller's variable, and then writes the session file through the calls it is
 * given. An in-memory library and a fixed clock make keys and dates predictable. The last test
 * takes the save through App, whose writer works in the background.
 */
#include "velqa-shell-desktop/play/game_save.hpp"

#include <gtest/gtest.h>

#include "velqa-base/atomic_file.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/play/finished_game.hpp"
#include "velqa-shell-desktop/tests/fake_record_library.hpp"
#include "velqa-shell-desktop/tests/scratch_dir.hpp"
#include "velqa-shell-desktop/tests/test_dir.hpp"

namespace velqa::shell {
namespace {

constexpr std::int64_t k20241231_1700 = 1735664400;  // 2024-12-31 17:00:00 UTC

record::Session game(bool vs_ai, bool human_red, std::uint8_t level) {
    record::SessionSettings s;
    s.vs_ai = vs_ai;
    s.human_red = human_red;
    s.level = level;
    return record::new_session(s, 11);
}

TEST(GameSave, CivilDateInUtcPlus7) {
    // 17:00 UTC plus seven hours is exactly midnight, so this second already belongs to the new
    // year and the one before it does not.
    EXPECT_EQ(civil_date_utc7(k20241231_1700), "2025.01.01");
    EXPECT_EQ(civil_date_utc7(k20241231_1700 - 1), "2024.12.31");
    EXPECT_EQ(civil_date_utc7(0), "1970.01.01");
    EXPECT_EQ(civil_date_utc7(951782400), "2000.02.29");  // 2000-02-29 00:00 UTC
}

TEST(GameSave, DefaultTitlesAndPlayers) {
    struct Case {
        const char* name;
        bool vs_ai, human_red;
        std::string title, red, black;
    };
    const Case cases[] = {
        {"engine, human black", true, false, "Đấu Tarsu · bậc 7 · cầm Đen", "Tarsu · bậc 7", "Bạn"},
        {"engine, human red", true, true, "Đấu Tarsu · bậc 7 · cầm Đỏ", "Bạn", "Tarsu · bậc 7"},
        {"two players", false, true, "Ván hai người", "", ""},
    };
    for (const Case& c : cases) {
        record::Session s = game(c.vs_ai, c.human_red, 7);
        // The default title counts as unset and is the one fill_game_defaults replaces, so each
        // row must start from it.
        ASSERT_EQ(s.record.meta.title, kDefaultGameTitle) << c.name;
        fill_game_defaults(s, k20241231_1700);
        EXPECT_EQ(s.record.meta.title, c.title) << c.name;
        EXPECT_EQ(s.record.meta.red, c.red) << c.name;
        EXPECT_EQ(s.record.meta.black, c.black) << c.name;
        EXPECT_EQ(s.record.meta.date, "2025.01.01") << c.name;
    }
    // Names and titles already set are kept; a blank name is not a name.
    record::Session s = game(true, false, 3);
    s.record.meta.title = "Ván hay";
    s.record.meta.red = "Lý Lai Quần";
    s.record.meta.black = "  ";
    s.record.meta.date = "1990.05.01";
    fill_game_defaults(s, k20241231_1700);
    EXPECT_EQ(s.record.meta.title, "Ván hay");
    EXPECT_EQ(s.record.meta.red, "Lý Lai Quần");
    EXPECT_EQ(s.record.meta.black, "Bạn");
    EXPECT_EQ(s.record.meta.date, "1990.05.01");
}

TEST(GameSave, SavingTwiceKeepsTheKeyAndOneTag) {
    testing::FakeRecordLibrary lib;
    record::Session s = game(true, false, 7);
    std::optional<std::string> key;
    int writes = 0, drops = 0;
    // In order: the clock, a call counted in drops, and the session write. Each successful save
    // makes the last two once.
    GameSaveCalls calls{[] { return k20241231_1700; }, [&] { ++drops; },
                        [&]() -> std::expected<void, std::string> {
                            ++writes;
                            return {};
                        }};
    ASSERT_TRUE(save_game_to_library(s, key, lib, calls).has_value());
    const std::string root_id(record::node_id_as_str(s.record.root.id));
    EXPECT_EQ(lib.saved_with_keys, std::vector<std::string>{root_id});  // the root node's id first
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(s.library_key, key);
    ASSERT_TRUE(save_game_to_library(s, key, lib, calls).has_value());
    EXPECT_EQ(lib.saved_with_keys.back(), *key);
    // The second save finds the tag already there and must not add another.
    EXPECT_EQ(std::count(s.record.meta.tags.begin(), s.record.meta.tags.end(), kMyGamesTag), 1);
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(drops, 2);
}

TEST(GameSave, FailuresLeaveTheGameOrReportTheSessionFile) {
    testing::FakeRecordLibrary lib;
    lib.fail_save = "Kho chưa được mở để lưu dữ liệu";
    record::Session s = game(false, true, 1);
    // A copy from before the call: a refused library save must leave the whole record unchanged,
    // title and date included.
    const record::Session before = s;
    std::optional<std::string> key;
    // The first save fails in the library, so it needs no session write; one is filled in before
    // the second save.
    GameSaveCalls calls{[] { return k20241231_1700; }, {}, {}};
    auto r = save_game_to_library(s, key, lib, calls);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Không lưu được ván vào thư viện: Kho chưa được mở để lưu dữ liệu");
    EXPECT_EQ(s.record, before.record);
    EXPECT_FALSE(key.has_value());
    lib.fail_save.reset();
    calls.write_session = []() -> std::expected<void, std::string> { return std::unexpected(std::string("đĩa đầy")); };
    r = save_game_to_library(s, key, lib, calls);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Không lưu được ván: đĩa đầy");
    EXPECT_TRUE(key.has_value());  // the library holds it
}

// The play screen's save button over the program: session.json keeps the key, written with
// the world's pause flag, and the library's game list is read again after each save.
TEST(GameSave, TheSaveButtonWritesTheSessionWithTheWorldsPauseFlag) {
    TestDir dir;
    App app;
    app.data_dir = dir.path;
    auto fake = std::make_unique<testing::FakeRecordLibrary>();
    // The reference stays valid after the move: only the pointer changes hands, and app owns the
    // object to the end of the test.
    testing::FakeRecordLibrary& lib = *fake;
    app.record_library = std::move(fake);
    app.game.session = game(true, false, 7);
    for (bool paused : {true, false}) {
        SCOPED_TRACE(paused ? "paused" : "running");
        app.world.paused = paused;
        app.library.game_list.emplace_back();  // a stale list
        ASSERT_TRUE(save_current_game(app).has_value());
        EXPECT_EQ(app.game.save.flag, paused ? 1 : 0);
        EXPECT_TRUE(app.library.game_list.empty());  // read again from the (empty) active library
        // Stops the test here if the key is missing, because it is dereferenced below.
        ASSERT_TRUE(app.game.session.library_key);
        // The session file is written in the background; reading it before the writer is idle
        // could miss the new content.
        app.writer->wait_idle();
        EXPECT_NE(testing::read_text(dir.path / kSessionFileName).find(*app.game.session.library_key),
                  std::string::npos);
    }
    EXPECT_EQ(lib.saves, 2);
    EXPECT_EQ(lib.games.size(), 1u);  // the second save used the key of the first
}

}  // namespace
}  // namespace velqa::shell
