// The learner's three study files written back after a change: each tried on its own, the
// first failure shown, a corrupt old file copied aside under the clock's stamp.
#include "velqa-shell-desktop/study/learning_files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "velqa-base/state_file.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/study/review_forward.hpp"
#include "velqa-shell-desktop/study/review_host.hpp"
#include "test_dir.hpp"

namespace learning_files_test {

using namespace velqa;
using namespace velqa::shell;
namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

struct Files {
    App app;
    ReviewStudyFiles files;
    explicit Files(const fs::path& dir) {
        app.data_dir = dir;
        files.srs = app.schedule;
        app::DrillCard card;
        card.id = "game:ab:3";
        card.root_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
        files.deck.deck.cards[card.id] = card;
        files.srs->store.cards[card.id] = app::Card{card.id, std::nullopt, false, 0};
        files.profile.profile.games["00ff"] = app::GameSummary{};
    }
};

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(LearningFiles, ARefusedDeckIsTheLineEvenWhenTheProfileFailsToo) {
    TestDir dir;
    Files f(dir.path);
    f.files.deck.state = base::StateUnreadable{"Permission denied"};
    fs::create_directories(dir.path / "learn-profile.json");  // the profile cannot be written
    base::StateFileLoad probe = f.files.deck.state;
    const auto refusal = base::back_up_corrupt_before_write(probe, dir.path, "learn-drills.json", "thẻ ôn thế cờ", 1);
    ASSERT_FALSE(refusal);

    save_learn_drills(f.app, f.files);
    EXPECT_EQ(f.app.lesson.notice, "Không lưu được thẻ ôn: " + refusal.error());
    EXPECT_FALSE(fs::exists(dir.path / "learn-drills.json"));
    EXPECT_TRUE(fs::is_regular_file(dir.path / "learn-srs.json")) << "each file is tried";
    EXPECT_EQ(f.files.deck.deck.cards.size(), 1u) << "nothing in memory changes";

    // Mended, the next change writes them all and leaves the line as it is.
    f.files.deck.state = base::StateLoaded{};
    fs::remove(dir.path / "learn-profile.json");
    f.app.lesson.notice = "khác";
    save_learn_drills(f.app, f.files);
    EXPECT_EQ(f.app.lesson.notice, "khác");
    EXPECT_EQ(app::load_drill_deck(dir.path).deck, f.files.deck.deck);
    EXPECT_EQ(app::load_profile(dir.path).profile, f.files.profile.profile);
}

TEST(LearningFiles, TheClockNamesTheCopyOfACorruptFileAndBefore1970IsZero) {
    for (const auto& [at, stamp] : std::vector<std::pair<Clock::time_point, std::string>>{
             {Clock::time_point{} - std::chrono::seconds(86'400), "0"},
             {Clock::time_point{} - std::chrono::milliseconds(1), "0"},
             {Clock::time_point{} + std::chrono::seconds(1'700'000'000) + std::chrono::milliseconds(900),
              "1700000000"}}) {
        TestDir dir;
        Files f(dir.path);
        const std::string broken = "{\"cards\": [";
        std::ofstream(dir.path / "learn-drills.json", std::ios::binary) << broken;
        f.files.deck.state = base::StateCorrupt{broken};
        save_learn_drills(f.app, f.files, at);
        EXPECT_FALSE(f.app.lesson.notice) << f.app.lesson.notice.value_or("");
        EXPECT_EQ(read_all(dir.path / ("learn-drills.json.corrupt-" + stamp)), broken);
        EXPECT_EQ(app::load_drill_deck(dir.path).deck, f.files.deck.deck);
    }
}

// The home asks each frame; the pass is counted once a second, over the same cards, unless a
// save or a catalog change came between.
TEST(LearningFiles, ThePassCountIsKeptUntilTheSecondTheCardsOrTheCatalogChange) {
    TestDir dir;
    App app;
    app.data_dir = dir.path;
    app.win = std::make_unique<WindowState>();
    ReviewStudyFiles& files = study_files(app, *app.win);
    const std::int64_t now = 1'700'000'000;
    for (const char* id : {"game:a:1", "game:a:2"}) {
        app::DrillCard d;
        d.id = id;
        files.deck.deck.cards[id] = d;
        app.schedule->store.cards[id] = app::Card{id, app::Schedule{1, 5, 0, now, 1, 0}, false, 0};
    }
    EXPECT_EQ(drill_pass_size(app, now), 2u);
    // Graded in memory: the count stands within the second...
    app.schedule->store.cards["game:a:1"].schedule->due = now + 600;
    EXPECT_EQ(drill_pass_size(app, now), 2u);
    // ...until the change is saved, or the next second.
    save_learn_drills(app);
    EXPECT_EQ(drill_pass_size(app, now), 1u);
    app.schedule->store.cards["game:a:2"].schedule->due = now + 600;
    EXPECT_EQ(drill_pass_size(app, now + 1), 0u);
    app.schedule->store.cards["game:a:2"].schedule->due = now;
    EXPECT_EQ(drill_pass_size(app, now + 1), 0u);
    ++app.host.store_view_generation;
    EXPECT_EQ(drill_pass_size(app, now + 1), 1u);
}

}  // namespace learning_files_test
