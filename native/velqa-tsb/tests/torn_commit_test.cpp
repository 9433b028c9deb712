// Commits and key-slot rewrites cut short at every point: reopening always finds the last
// whole commit, and the old or the new password, never neither.
#include "velqa-tsb/codec.hpp"

#include "container_support.hpp"

#include <gtest/gtest.h>

namespace velqa::tsb {
namespace {

using testing::bytes_of;
using testing::commit_with_page;
using testing::make_container;
using testing::reopen;

// Says that the tail of the file is damaged and that it went back to the latest valid save point.
// The test compares the text exactly and expects it to be the only warning.
const char* kTornWarning = "đuôi file hỏng — đã lùi về điểm lưu hợp lệ gần nhất";

// Reads the frame that the tree's root points to. A read error is returned as text in angle
// brackets, so a failed comparison shows the cause instead of ending the test. The root comes from
// c.roots, which is why reopened containers go through load_roots_v2 first.
std::string payload_of(TsbContainer& c, const std::string& tree) {
    auto f = read_frame_at(c, c.roots.at(tree).stored);
    if (!f) return "<" + to_text(f.error()) + ">";
    return std::string(f->payload.begin(), f->payload.end());
}

TEST(TornCommit, EveryCutInsideTheLastCommitFallsBackToThePrevious) {
    for (bool enc : {false, true}) {
        SCOPED_TRACE(enc ? "encrypted" : "plain");
        MemoryStorage mem;
        TsbContainer c = make_container(mem, enc);
        commit_with_page(c, "records", "một");
        commit_with_page(c, "records", "hai");
        const std::uint64_t prev_end = c.append_offset;
        commit_with_page(c, "records", "ba");
        const Bytes full = mem.snapshot();
        // The cuts run from one byte of the third commit to all but its last byte. A cut exactly
        // at prev_end is left out because that file is whole and has no damaged tail to report.
        for (std::uint64_t len = prev_end + 1; len < full.size(); ++len) {
            SCOPED_TRACE(len);
            const Bytes cut(full.begin(), full.begin() + static_cast<long>(len));
            auto r = reopen(cut, enc, OpenMode::Write);
            ASSERT_TRUE(r) << to_text(r.error());
            EXPECT_EQ(r->manifest.generation, 2u);
            EXPECT_EQ(r->append_offset, prev_end);
            // Everything past the second commit counts as damaged, even where whole frames of the
            // third survived the cut.
            EXPECT_EQ(r->report.damaged_tail_bytes, len - prev_end);
            EXPECT_EQ(r->report.warnings, std::vector<std::string>{kTornWarning});
            ASSERT_TRUE(load_roots_v2(*r));
            EXPECT_EQ(payload_of(*r, "records"), "hai");
            if (len % 7 != 0 && len != full.size() - 1) continue;  // a sample commits again
            commit_with_page(*r, "records", "bốn");
            // Copies only up to the new append_offset, so the image ends with the new commit and
            // holds nothing beyond it. The commit starts at prev_end, over the torn bytes, and
            // takes generation 3 again because the torn one never counted.
            Bytes after(r->append_offset);
            ASSERT_TRUE(r->storage->read_at(0, after));
            auto again = reopen(after, enc);
            ASSERT_TRUE(again);
            EXPECT_EQ(again->manifest.generation, 3u);
            EXPECT_TRUE(again->report.warnings.empty());
            ASSERT_TRUE(load_roots_v2(*again));
            EXPECT_EQ(payload_of(*again, "records"), "bốn");
        }
    }
}

// One commit on a fault store, then the second commit (page, roots, sync, manifest,
// trailer, sync) with a fault at its n-th call.
struct Committed {
    // The tests steer the container's writes through this member, which is a copy of the store the
    // container was built on, so copies of a FaultStorage have to share their state. It is
    // declared before the container and is therefore destroyed after it.
    FaultStorage store;
    TsbContainer c;
};

Committed committed_once(bool enc) {
    FaultStorage store;
    TsbContainer c = make_container(store, enc);
    commit_with_page(c, "records", "cũ");
    return Committed{store, std::move(c)};
}

// Appends a page, points the root at it and commits, passing on the first error. If the append
// fails the roots are untouched; if the commit fails they already name the new page, and a retry
// replaces that reference with its own page.
TsbStatus second_commit(TsbContainer& c) {
    auto page = append_frame(c, static_cast<std::uint8_t>(FrameKind::Page), bytes_of("mới"));
    if (!page) return std::unexpected(page.error());
    page->aux_a = page->frame_len;
    c.roots["records"] = PageRef::of_stored(*page);
    auto g = commit_v3(c);
    if (!g) return std::unexpected(g.error());
    return {};
}

TEST(CommitFaults, EveryAppendAndSyncFailingOrCut) {
    std::uint64_t calls = 0;
    {
        Committed s = committed_once(false);
        s.store.disarm();
        // A fault set for call UINT64_MAX never comes, so this run only counts. The count has to
        // start afresh when the store is armed, since the first commit has already used it.
        s.store.arm(FaultPlan{std::nullopt, UINT64_MAX});
        ASSERT_TRUE(second_commit(s.c));
        calls = s.store.calls();
    }
    // The loops below and the rule for `landed` rest on this sequence, with the closing sync as
    // call 6. A change in the number of calls stops the test here.
    ASSERT_EQ(calls, 6u);
    struct Action {
        const char* name;
        FaultAction action;
        std::uint64_t keep;
    };
    const Action actions[] = {{"fail", FaultAction::Fail, 0},
                              {"power cut", FaultAction::PowerCut, 0},
                              {"torn at 0", FaultAction::Tear, 0},
                              {"torn at 30", FaultAction::Tear, 30}};
    for (bool enc : {false, true}) {
        for (std::uint64_t n = 1; n <= calls; ++n) {
            for (const Action& a : actions) {
                SCOPED_TRACE(std::string(enc ? "encrypted " : "plain ") + a.name + " at call " + std::to_string(n));
                Committed s = committed_once(enc);
                s.store.arm(FaultPlan{std::nullopt, n, a.action, a.keep});
                // An error is expected even when only the last sync fails and all bytes are
                // already written: without that sync the commit is not known to be durable.
                ASSERT_FALSE(second_commit(s.c));
                ASSERT_TRUE(s.store.fired());
                // Only a fault at the last sync without a power cut leaves every byte of the
                // new commit in the store.
                const bool landed = a.action != FaultAction::PowerCut && n == calls;
                const Bytes image = s.store.after_crash();
                auto r = reopen(image, enc, OpenMode::Write);
                ASSERT_TRUE(r) << to_text(r.error());
                // A commit that returned an error may still be found on reopening. A plain failure
                // at call 6 gives generation 2 with the new page, while a power cut there loses
                // the unsynced manifest and trailer and gives generation 1.
                EXPECT_EQ(r->manifest.generation, landed ? 2u : 1u);
                ASSERT_TRUE(load_roots_v2(*r));
                EXPECT_EQ(payload_of(*r, "records"), landed ? "mới" : "cũ");

                // The reopened file commits again.
                commit_with_page(*r, "records", "lại");
                Bytes after(r->append_offset);
                ASSERT_TRUE(r->storage->read_at(0, after));
                auto again = reopen(after, enc);
                ASSERT_TRUE(again);
                ASSERT_TRUE(load_roots_v2(*again));
                EXPECT_EQ(payload_of(*again, "records"), "lại");

                // After a passing error the same container commits again.
                if (a.action == FaultAction::Fail) {
                    // The failed attempt must leave the container's own state fit for another try.
                    // This includes a failure at call 6, where the first attempt's bytes are
                    // already in the file, and the retry must still leave a file that opens
                    // without warnings.
                    s.store.disarm();
                    ASSERT_TRUE(second_commit(s.c));
                    auto same = reopen(s.store.current(), enc);
                    ASSERT_TRUE(same) << to_text(same.error());
                    EXPECT_TRUE(same->report.warnings.empty());
                    ASSERT_TRUE(load_roots_v2(*same));
                    EXPECT_EQ(payload_of(*same, "records"), "mới");
                }
            }
        }
    }
}

// Replaces the only password while one of the rewrite's four calls fails, then tries both
// passwords on what is left. The new slot wraps the same data key, so pages are not encrypted
// again and stay readable through whichever password opens the file.
TEST(KeySlotRewriteFaults, OldOrNewPasswordNeverNeither) {
    const char* kNew = "mật khẩu mới";
    struct Action {
        FaultAction action;
        std::uint64_t keep;
    };
    // The tears keep nothing, a few bytes or nearly 2 KiB, so a partly written area is met at
    // different lengths and must not pass for a whole one.
    const Action actions[] = {{FaultAction::Fail, 0},   {FaultAction::PowerCut, 0}, {FaultAction::Tear, 0},
                              {FaultAction::Tear, 1},   {FaultAction::Tear, 13},    {FaultAction::Tear, 1000},
                              {FaultAction::Tear, 2047}};
    for (std::uint64_t n = 1; n <= 4; ++n) {
        for (const Action& a : actions) {
            SCOPED_TRACE("call " + std::to_string(n) + " action " + std::to_string(static_cast<int>(a.action)) +
                         " keep " + std::to_string(a.keep));
            FaultStorage store;
            TsbContainer c = make_container(store, true);
            commit_with_page(c, "records", "bí mật");
            // The slot is built before the fault is armed, so only the calls of rewrite_key_slots
            // are counted. The list passed there holds this slot alone, which removes the old
            // password once the rewrite takes effect.
            auto slot = build_key_slot(c.header.file_id, testing::cheap_spec(true, kNew), c.data_key->bytes(),
                                       *c.entropy);
            ASSERT_TRUE(slot);
            const std::uint64_t old_generation = c.key_slots.generation;
            store.arm(FaultPlan{std::nullopt, n, a.action, a.keep});
            ASSERT_FALSE(rewrite_key_slots(c, {*slot}));
            EXPECT_EQ(c.key_slots.generation, old_generation);  // memory keeps the old slots
            const Bytes image = store.after_crash();
            auto with_old = reopen(image, true, OpenMode::Auto, testing::kPassword);
            auto with_new = reopen(image, true, OpenMode::Auto, kNew);
            // Exactly one password must work. None would lock the owner out, and both would mean
            // that the replaced password still opens the file.
            ASSERT_TRUE(with_old.has_value() != with_new.has_value())
                << (with_old ? "old" : to_text(with_old.error())) << " / "
                << (with_new ? "new" : to_text(with_new.error()));
            TsbContainer& opened = with_old ? *with_old : *with_new;
            ASSERT_TRUE(load_roots_v2(opened));
            EXPECT_EQ(payload_of(opened, "records"), "bí mật");
            // The new slots count once the other area holds them.
            const bool new_reached = n >= 3 || (n == 2 && a.action != FaultAction::PowerCut);
            // At call 1 the old password stays, however much of the write was kept. At call 2 a
            // plain failure leaves the new slots in place but a power cut loses them. From call 3
            // on they have been synced, so even a torn write leaves the new password working.
            EXPECT_EQ(with_new.has_value(), new_reached);
        }
    }
}

}  // namespace
}  // namespace velqa::tsb
