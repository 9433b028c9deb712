#include <gtest/gtest.h>

#include <vector>

#include "velqa-shell-desktop/record/close_guard.hpp"
#include "velqa-shell-desktop/record/record_edit.hpp"

namespace velqa::shell {
namespace {

// Each row: the record's state, then the answers of two closes in a row.
TEST(CloseGuard, UnsavedRecordKeepsTheWindowOpenOnce) {
    struct Case {
        const char* name;
        bool open, dirty, setup_open, setup_changed;
        bool first, second;
    };
    const Case cases[] = {
        {"no record screen", false, false, false, false, true, true},
        {"clean record", true, false, false, false, true, true},
        {"dirty record", true, true, false, false, false, true},
        {"set-up board changed", true, false, true, true, false, true},
        {"set-up board untouched", true, false, true, false, true, true},
    };
    for (const auto& c : cases) {
        RecordScreenState state;
        state.dirty = c.dirty;
        if (c.setup_open) {
            state.setup.emplace();
            state.setup->changed = c.setup_changed;
        }
        RecordScreenState* shown = c.open ? &state : nullptr;
        EXPECT_EQ(record_close_allowed(shown), c.first) << c.name;
        EXPECT_EQ(state.notice, c.first ? std::nullopt : std::optional<std::string>(kUnsavedOnClose)) << c.name;
        EXPECT_EQ(record_close_allowed(shown), c.second) << c.name;
    }
}

TEST(CloseGuard, AChangeAfterTheWarningWarnsAgain) {
    RecordScreenState state;
    state.dirty = true;
    EXPECT_FALSE(record_close_allowed(&state));
    mark_record_changed(state);
    EXPECT_EQ(state.notice, std::nullopt);
    EXPECT_FALSE(record_close_allowed(&state));
    EXPECT_TRUE(record_close_allowed(&state));
}

// An opening tree with unsaved changes: the first close warns, a second over the same tree
// closes, and a change in between warns again; a saved or closed tree never holds the window.
TEST(CloseGuard, AnUnsavedOpeningTreeKeepsTheWindowOpenOnce) {
    app::OpeningWorkspace store;
    std::optional<record::CanonicalRecord> warned;
    EXPECT_TRUE(tree_close_allowed(store, warned)) << "no tree open";
    store.open.emplace();
    EXPECT_TRUE(tree_close_allowed(store, warned)) << "a tree without changes";
    store.dirty = true;
    EXPECT_FALSE(tree_close_allowed(store, warned)) << "the first close over changes";
    EXPECT_TRUE(tree_close_allowed(store, warned)) << "the second close over the same tree";

    store.open->record.meta.title = "Pháo đầu";
    EXPECT_FALSE(tree_close_allowed(store, warned)) << "a change after the warning";
    store.dirty = false;  // saved
    EXPECT_TRUE(tree_close_allowed(store, warned));
    store.dirty = true;
    EXPECT_FALSE(tree_close_allowed(store, warned)) << "changes after a save warn afresh";
}

// Each row: what the shelf commit gives on successive closes, and the guard's answers.
TEST(CloseGuard, AFailingShelfCommitKeepsTheWindowOpenOnlyOnce) {
    using Outcome = std::optional<std::string>;
    const Outcome failed = std::string("Không lưu được kệ");
    struct Case {
        const char* name;
        std::vector<Outcome> commits;
        std::vector<bool> allowed;
    };
    const Case cases[] = {
        {"nothing failed", {std::nullopt}, {true}},
        {"fails every time", {failed, failed}, {false, true}},
        {"fails, then succeeds", {failed, std::nullopt}, {false, true}},
    };
    for (const Case& c : cases) {
        bool stayed_open = false;
        for (std::size_t i = 0; i < c.commits.size(); ++i)
            EXPECT_EQ(shelf_close_allowed(c.commits[i], stayed_open), c.allowed[i]) << c.name << " close " << i;
    }
}

}  // namespace
}  // namespace velqa::shell
