// The repair run over a library of kept sources and the user's edits: what is rebuilt, what
// is kept, what a rerun and an interrupted run do.
#include "velqa-app/repair/repair_run.hpp"
#include "velqa-app/repair/game_rebuild.hpp"
#include "velqa-app/repair/repair_verify.hpp"

#include "repair_run_fixture.hpp"

#include "velqa-tsb/fault_storage.hpp"
#include "velqa-tsb/frame.hpp"
#include "velqa-tsb/segentry_json.hpp"
#include "velqa-tsb/tbv.hpp"

#include <gtest/gtest.h>

namespace velqa::app {
namespace {

using namespace testing;

// A conflict about a source carries no game_id, hence the test before at(). Each entry is taken to
// be a JSON object.
std::vector<base::Json> conflicts_of(const RepairReport& r, const std::string& game) {
    std::vector<base::Json> out;
    for (const auto& c : r.conflicts)
        if (c.if_object()->contains("game_id") && c.if_object()->at("game_id") == base::Json(game)) out.push_back(c);
    return out;
}

// Gives the stored text as a JSON string without parsing it, since callers only ask whether a
// candidate exists. A failed read and an absent key both give nullopt.
std::optional<base::Json> candidate(tsb::TsbLibrary& lib, const std::string& game) {
    auto v = tsb::paged_tree_get_named(lib.container, "repair_candidates", bv("formats-v2.1/" + game));
    if (!v || !*v) return std::nullopt;
    return base::Json(sv(**v));
}

// Repairs a copy of the fixture's eight games and follows each kind of outcome: six are repaired,
// while the text game and the user's own game are the two skipped.
TEST(RepairRun, FixtureLibrary) {
    RepairFixture f;
    // Kept because the invariant check near the end compares the library as it was with the one
    // reopened from the bytes the run committed.
    const tsb::Bytes before = f.bytes();
    Reopened lib(before);
    Counted counted;
    auto report = repair_library_games(*lib, counted.services);
    ASSERT_TRUE(report) << report.error();
    EXPECT_TRUE(report->completed);
    EXPECT_EQ(report->revision, "formats-v2.1");

    // The text source the current reader rejects: kept, no baseline run, no candidate.
    auto txt = conflicts_of(*report, f.game_of["txt"]);
    ASSERT_EQ(txt.size(), 1u);
    // The whole entry is compared, with its keys sorted. baseline_error is filled even though the
    // baseline reader was not run.
    EXPECT_EQ(base::write_json(txt[0]),
              R"({"baseline_error":"source contains rejected text records; baseline not invoked","game_id":")" +
                  f.game_of["txt"] + R"(","new_error":"TXT moves must be coordinate quadruples","reason":")" +
                  std::string(kOwnershipReason) + "\"}");
    EXPECT_FALSE(candidate(*lib, f.game_of["txt"]));
    // The game without a source.
    auto own = conflicts_of(*report, f.game_of["own"]);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].if_object()->at("reason"), base::Json(std::string(kNoKeptSourceReason)));
    // The deleted move: one tree conflict, the game still repaired, its candidate kept.
    auto xqf = conflicts_of(*report, f.game_of["mau.xqf#0"]);
    ASSERT_EQ(xqf.size(), 1u);
    // The fixture deleted one of two first moves that the source still holds. Such a difference is
    // reported and leaves a candidate, but the game still counts as repaired.
    EXPECT_EQ(xqf[0].if_object()->at("field"), base::Json("tree"));
    EXPECT_TRUE(candidate(*lib, f.game_of["mau.xqf#0"]));
    EXPECT_EQ(state_of(*lib, f.game_of["mau.xqf#0"])->if_object()->at("status"), base::Json("repaired"));

    // Everything with a readable source is repaired: 2 PGN (one in the trash), XQF, 2 CBL v3, CBL 2.1.
    EXPECT_EQ(report->repaired, "6");
    EXPECT_EQ(report->skipped, "2");
    EXPECT_EQ(*counted.writes, 6);
    EXPECT_EQ(report->books.size(), f.have_book ? 1u : 0u);

    // The CBL 2.1 source's expanded form is kept and named.
    auto expansion = tsb::paged_tree_get_named(lib->container, "source_expansions", bv(f.key_of["cu.cbl"]));
    ASSERT_TRUE(expansion && *expansion);
    // The expansions tree gives only a key; the expanded bytes are a kept source in their own
    // right, found through that key.
    auto derived = tsb::get_source_info(lib->container, sv(**expansion));
    ASSERT_TRUE(derived && *derived);
    EXPECT_EQ((*derived)->family, "derived:cbl21");
    EXPECT_EQ((*derived)->name, f.key_of["cu.cbl"] + ".expanded");

    // The user's edits survive, and the library passes its checks after a reopen.
    Reopened original(before);
    Reopened after(lib.storage.snapshot());
    EXPECT_TRUE(verify_repair_invariants(*original, *after, default_repair_services()));
    EXPECT_TRUE(load_repair_report(*after, default_repair_services()));
    auto rec = tsb::load_record_tree(*after, f.game_of["hai-van.pgn#0"]);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->root.children[0].comment_mine, "nước hay");
    EXPECT_EQ(rec->root.children[0].children.size(), 2u);
    auto stored = tsb::get_stored_record(after->container, f.game_of["tap.cbl#0"]);
    EXPECT_EQ((*stored)->extra.at("my.rating"), base::Json(2400));
    auto evidence = tsb::paged_tree_get_named(after->container, "source_evidence", bv(f.key_of["tap.cbl"]));
    ASSERT_TRUE(evidence && *evidence);
    // Only the head is compared. parser_revision comes before options, so this text is not sorted
    // by key like the conflict entries above.
    EXPECT_TRUE(
        sv(**evidence)
            .starts_with(
                R"({"parser_revision":"formats-v2.1","options":{"encoding":null,"include_inactive_cbl":false})"));
}

TEST(RepairRun, RerunWritesNothingAndANewGameIsTheOnlyOneMerged) {
    RepairFixture f;
    Reopened lib(f.bytes());
    ASSERT_TRUE(repair_library_games(*lib, default_repair_services()));
    const tsb::Bytes repaired = lib.storage.snapshot();

    Counted again;
    auto second = repair_library_games(*lib, again.services);
    ASSERT_TRUE(second) << second.error();
    // Commits are counted as well as writes, because a rerun with nothing to do must not store its
    // report or states again. The byte comparison then covers the whole library.
    EXPECT_EQ(*again.writes, 0);
    EXPECT_EQ(*again.commits, 0);
    EXPECT_EQ(lib.storage.snapshot(), repaired);

    // One more game from the PGN source: every source is read again, only the new game merged.
    auto extra = formats::import_artifact("hai-van.pgn", fixture_files()[0].bytes, {});
    ASSERT_TRUE(extra.records[1]);
    record::FlatRecord added = *extra.records[1];
    // A fixed id makes this a game apart from the trashed one that names the same record, and lets
    // the last check find its conflicts.
    added.game_id = "0190aaaa-bbbb-7ccc-8ddd-000000000099";
    add_game(*lib, added, f.key_of["hai-van.pgn"], 1);
    ASSERT_TRUE(tsb::commit_tsb_library(*lib));
    Counted third;
    auto report = repair_library_games(*lib, third.services);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(*third.writes, 1);
    // The trashed game that names the same record is counted from its state and claims
    // nothing, so the new game takes the record.
    EXPECT_EQ(report->repaired, "7");
    EXPECT_EQ(report->skipped, "2");
    EXPECT_TRUE(conflicts_of(*report, "0190aaaa-bbbb-7ccc-8ddd-000000000099").empty());
}

TEST(RepairRun, FileRerunLeavesTheFileAsItWas) {
    RepairFixture f;
    TempDir dir;
    const auto path = dir / "kho.tsb";
    write_file(path, f.bytes());
    auto open = [&] {
        auto storage = tsb::open_file_storage(path, false);
        EXPECT_TRUE(storage);
        auto lib = tsb::open_tsb_library(std::move(*storage), tsb::OpenCredentials(), tsb::OpenMode::Auto, false);
        EXPECT_TRUE(lib) << tsb::to_text(lib.error());
        return std::move(*lib);
    };
    {
        // The inner block closes the library before the file is hashed, so a write made on closing
        // would show in the digest too.
        auto lib = open();
        ASSERT_TRUE(repair_library_games(lib, default_repair_services()));
    }
    const std::string digest = run("sha256sum " + shell_quote(path.string()));
    {
        auto lib = open();
        auto again = repair_library_games(lib, default_repair_services());
        ASSERT_TRUE(again) << again.error();
    }
    EXPECT_EQ(run("sha256sum " + shell_quote(path.string())), digest);
}

TEST(RepairRun, EdgeCases) {
    {  // No imported games: every live record is a game without a source.
        tsb::MemoryStorage storage;
        auto lib = memory_library(storage);
        for (int i = 0; i < 3; ++i) add_game(lib, flat_from_rows({{std::nullopt, ""}, {0, "h2e2"}}));
        ASSERT_TRUE(tsb::commit_tsb_library(lib));
        auto report = repair_library_games(lib, default_repair_services());
        ASSERT_TRUE(report) << report.error();
        EXPECT_EQ(report->repaired, "0");
        EXPECT_EQ(report->skipped, "1");  // one record: the same content gives the same id
        // Nothing was repaired, yet the report is complete: the flag does not mean that every game
        // was rebuilt.
        EXPECT_TRUE(report->completed);
    }
    {  // Two games naming the same record; a game without an index; kept bytes missing.
        tsb::MemoryStorage storage;
        auto lib = memory_library(storage);
        const KeptFile pgn = fixture_files()[0];
        auto info = tsb::store_kept_source(lib, pgn.name, "record", bv(pgn.bytes));
        ASSERT_TRUE(info);
        auto earlier = legacy::legacy_parse_by_format(pgn.name, pgn.bytes);
        auto first = *earlier[0];
        // Different ids keep two games with equal content apart, so that both claim record 0 of
        // the same source.
        first.game_id = "0190aaaa-bbbb-7ccc-8ddd-000000000001";
        auto second = *earlier[0];
        second.game_id = "0190aaaa-bbbb-7ccc-8ddd-000000000002";
        add_game(lib, first, info->sha256, 0);
        add_game(lib, second, info->sha256, 0);
        auto no_index = *earlier[1];
        no_index.game_id = "0190aaaa-bbbb-7ccc-8ddd-000000000003";
        // The source is named but source.record_index is left out, so the run can't tell which
        // record this game claims.
        no_index.meta.source_metadata["source.sha256"] = info->sha256;
        tsb::write_record_v3(lib.container, no_index, info->sha256, 1);
        auto lost = *earlier[1];
        lost.game_id = "0190aaaa-bbbb-7ccc-8ddd-000000000004";
        add_game(lib, lost, std::string(64, 'e'), 0);
        ASSERT_TRUE(tsb::commit_tsb_library(lib));
        auto report = repair_library_games(lib, default_repair_services());
        ASSERT_TRUE(report) << report.error();
        // The first game takes record 0. The other three are skipped for different reasons: record
        // already taken, no index, no kept bytes.
        EXPECT_EQ(report->repaired, "1");
        EXPECT_EQ(report->skipped, "3");
        auto taken = conflicts_of(*report, *second.game_id);
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].if_object()->at("new_error"), base::Json(std::string(kClaimTaken)));
        EXPECT_EQ(taken[0].if_object()->at("baseline_error"), base::Json(std::string(kClaimTaken)));
        auto missing = conflicts_of(*report, *no_index.game_id);
        ASSERT_EQ(missing.size(), 1u);
        EXPECT_EQ(missing[0].if_object()->at("new_error"), base::Json(std::string(kClaimMissingIndex)));
        EXPECT_FALSE(candidate(lib, *no_index.game_id));
        // This conflict names the source and not a game, so conflicts_of can't find it and the
        // list is searched for the exact text.
        bool bytes_missing = false;
        for (const auto& c : report->conflicts)
            bytes_missing = bytes_missing ||
                            base::write_json(c) ==
                                R"({"reason":"original bytes missing; retained unchanged","source":")" +
                                    std::string(64, 'e') + "\"}";
        EXPECT_TRUE(bytes_missing);
    }
}

TEST(RepairRun, ChangedSourceAndAlteredBytes) {
    RepairFixture f;
    {  // A game now naming another kept source than its state: merged again, state replaced.
        Reopened lib(f.bytes());
        ASSERT_TRUE(repair_library_games(*lib, default_repair_services()));
        const std::string game = f.game_of["tap.cbl#1"];
        auto stored = tsb::get_stored_record(lib->container, game);
        (*stored)->meta.source_metadata["source.sha256"] = f.key_of["mau.xqf"];
        (*stored)->meta.source_metadata["source.record_index"] = "0";
        ASSERT_TRUE(tsb::put_stored_record(lib->container, **stored));
        ASSERT_TRUE(tsb::commit_tsb_library(*lib));
        Counted counted;
        // The writes expected below are 1 when this game gets the XQF record and 0 when the claim
        // is lost, which shows as a conflict with new_error. The state names the new source either
        // way.
        auto report = repair_library_games(*lib, counted.services);
        ASSERT_TRUE(report) << report.error();
        EXPECT_EQ(state_of(*lib, game)->if_object()->at("source"), base::Json(f.key_of["mau.xqf"]));
        // The XQF record is claimed by the XQF game first or by this one: either way one of
        // them is retained, and only this game was merged again.
        EXPECT_EQ(*counted.writes,
                  1 - static_cast<int>(conflicts_of(*report, game).size() &&
                                       conflicts_of(*report, game)[0].if_object()->contains("new_error")));
    }
    {  // Kept bytes altered: the run ends, no report, the groups before stay committed.
        Reopened lib(f.bytes());
        const std::string key = f.key_of["tap.cbl"];
        auto info = tsb::get_source_info(lib->container, key);
        auto chunk = tsb::paged_tree_get_named(lib->container, "source_chunks", tsb::source_chunk_key(key, 0));
        auto ref = tsb::decode_blob_ref(**chunk);
        // Index 2 is tap.cbl, so this step depends on the order of fixture_files(). Flipping one
        // bit keeps the length and leaves the hash to tell the difference.
        std::string other = fixture_files()[2].bytes;
        other[100] ^= 1;
        // The altered bytes get a frame of their own, so the chunk reads without a storage error
        // and the run gets as far as the SHA-256 check.
        auto frame = tsb::append_frame(lib->container, 11, bv(other));
        ASSERT_TRUE(frame);
        // Points chunk 0 at the new frame while the source keeps its old key. The whole file is in
        // this one chunk.
        ASSERT_TRUE(tsb::paged_tree_put(
            lib->container, "source_chunks", tsb::source_chunk_key(key, 0),
            *tsb::tbv_encode_blob(base::Json(base::JsonObject{{"$tsb_blob", tsb::seg_entry_to_json_value(*frame)}}))));
        (void)ref;
        (void)info;
        ASSERT_TRUE(tsb::commit_tsb_library(*lib));
        auto report = repair_library_games(*lib, default_repair_services());
        EXPECT_EQ(report, std::unexpected(std::string("Source SHA-256 mismatch")));
        EXPECT_FALSE(tsb::paged_tree_get_named(lib->container, "repair_reports", bv("formats-v2.1")).value());
        // Sources are taken in key order: the games of those before stay committed with their
        // state, those of the altered source and after it have none.
        Reopened again(lib.storage.snapshot());
        for (const auto& [label, game] : f.game_of) {
            if (label == "own") continue;
            // The label gives the file, so hai-van.pgn#0 becomes hai-van.pgn; the text game's
            // label has no file name in it and is mapped by hand.
            const std::string file = label == "txt" ? "hong.txt" : label.substr(0, label.find('#'));
            // Keys are compared as text, and the altered source is not less than itself, so its
            // own games must have no state. The text game is held to the same rule: a skipped game
            // also gets a state if its source comes earlier.
            const bool before_it = f.key_of[file] < key;
            EXPECT_EQ(state_of(*again, game).has_value(), before_it) << label;
        }
    }
}

TEST(RepairRun, AFailedRunLeavesNothingToCommit) {
    RepairFixture f;
    Reopened lib(f.bytes());
    RepairServices s = default_repair_services();
    // Fails once the run has begun to change the book trees, leaving a handle with changes that
    // must not be committed. Without a book in the fixture this is not reached, hence the skip.
    s.import_book_file = [](tsb::TsbLibrary&, std::string_view, std::string_view, books::BookKind,
                            std::optional<bool>) -> std::expected<RepairBookSource, std::string> {
        return std::unexpected(std::string("sách hỏng"));
    };
    if (!f.have_book) GTEST_SKIP() << "sqlite3 missing";
    EXPECT_EQ(repair_library_games(*lib, s), std::unexpected(std::string("sách hỏng")));
    // The book trees were removed but not committed: the handle refuses any later commit.
    EXPECT_TRUE(lib->container.read_only);
    EXPECT_FALSE(tsb::commit_tsb_library(*lib));
    Reopened again(lib.storage.snapshot());
    auto books = list_book_sources(*again);
    ASSERT_TRUE(books);
    EXPECT_EQ(books->size(), 1u);
}

// Counts the syncs of a whole run, then repeats the run once per sync with the power cut there and
// resumes from what is left. The resumed run must end with the same results without rewriting a
// game whose state already says repaired.
TEST(RepairRunSlow, CommitCutAtEverySync) {
    RepairFixture f;
    const tsb::Bytes start = f.bytes();
    // The uninterrupted run and its number of syncs.
    tsb::FaultStorage counting(start);
    // A call number that is not reached in practice: nothing fails and the storage only counts.
    counting.arm({tsb::FaultOp::Sync, UINT64_MAX, tsb::FaultAction::Fail});
    tsb::Bytes whole;
    std::uint64_t syncs = 0;
    RepairReport expected;
    {
        auto lib = tsb::open_tsb_library(std::make_unique<tsb::FaultStorage>(counting), tsb::OpenCredentials(),
                                         tsb::OpenMode::Auto, false, std::make_unique<tsb::testing::SeededEntropy>(3));
        ASSERT_TRUE(lib);
        // Syncs made while opening are left out, so k below counts from the start of the run.
        const auto before = counting.calls();
        auto report = repair_library_games(*lib, default_repair_services());
        ASSERT_TRUE(report) << report.error();
        expected = *report;
        syncs = counting.calls() - before;
    }
    // Also keeps the loop below from being empty, which would pass without cutting anything.
    ASSERT_GT(syncs, 6u);
    for (std::uint64_t k = 1; k <= syncs; ++k) {
        tsb::FaultStorage faulty(start);
        {
            // The same seed as in the counted run, so that the two runs draw the same values and
            // the k-th sync falls in the same place.
            auto lib = tsb::open_tsb_library(std::make_unique<tsb::FaultStorage>(faulty), tsb::OpenCredentials(),
                                             tsb::OpenMode::Auto, false,
                                             std::make_unique<tsb::testing::SeededEntropy>(3));
            ASSERT_TRUE(lib);
            // Armed after opening, to match the count. If opening took two syncs, k = 1 cuts at
            // call 3.
            faulty.arm({tsb::FaultOp::Sync, faulty.calls() + k, tsb::FaultAction::PowerCut});
            auto report = repair_library_games(*lib, default_repair_services());
            // Holds for the last sync too: the run must not report success before that sync is
            // done.
            ASSERT_FALSE(report) << k;
        }
        Reopened lib(faulty.after_crash());
        ASSERT_TRUE(lib.lib) << k;
        int done = 0;
        for (const auto& g : f.games) {
            auto s = state_of(*lib, g);
            // s is tested first because games the cut run did not reach have no state. Skipped
            // games have a state but must not be counted here.
            done += s && s->if_object()->at("status") == base::Json("repaired");
        }
        Counted resumed;
        auto write = resumed.services.write_repaired_record;
        // Wraps the counting write and looks at the game's state just before each write. A
        // repaired state at that moment fails the test, so the run has to store a game's state
        // after its record, not before.
        resumed.services.write_repaired_record = [&, write](tsb::TsbLibrary& l, const tsb::Uuid& id,
                                                            const record::FlatRecord& r) {
            const auto text = tsb::uuid_to_text(id);
            auto s = state_of(*lib, text);
            if (s && s->if_object()->at("status") == base::Json("repaired"))
                ADD_FAILURE() << "rewrote " << text << " " << base::write_json(*s);
            return write(l, id, r);
        };
        auto report = repair_library_games(*lib, resumed.services);
        ASSERT_TRUE(report) << k << ": " << report.error();
        // If two games were already repaired at the cut, four writes must remain.
        EXPECT_EQ(*resumed.writes, 6 - done) << k;
        // Games finished before the cut are counted as well, so the totals, and the conflicts in
        // their order, equal those of the uninterrupted run. For books only the number is
        // compared.
        EXPECT_EQ(report->repaired, expected.repaired) << k;
        EXPECT_EQ(report->skipped, expected.skipped) << k;
        EXPECT_EQ(report->conflicts, expected.conflicts) << k;
        EXPECT_EQ(report->books.size(), expected.books.size()) << k;
    }
}

}  // namespace
}  // namespace velqa::app
