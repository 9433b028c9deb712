#include <gtest/gtest.h>

#include "velqa-shell-desktop/close_guard.hpp"
#include "velqa-shell-desktop/record_edit.hpp"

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

}  // namespace
}  // namespace velqa::shell
