// The learning index file and its passes over real library files, the opening trees'
// position index, its lookups and the learning source move.
#include "velqa-app/learn/learn_index.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <csignal>

#include <fmt/format.h>

#include "library_support.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/move_text.hpp"
#include "velqa-tsb/fault_storage.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/text.hpp"

namespace velqa::app {
namespace {

namespace fs = std::filesystem;
using testing::LibraryTempDir;

// The start position with the board and the side to move only. A lookup below adds the remaining
// FEN fields and must still find the same position.
constexpr std::string_view kIndexStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
// Ten different legal first moves for Red. `GameLibrary` takes one for each game, so it can hold
// at most ten games.
constexpr const char* kOpenings[] = {"h2e2", "b2e2", "h2d2", "b2d2", "b0c2", "h0g2", "c3c4", "g3g4", "i0i1", "a0a1"};

// Counts the entries under a prefix that hold a value; an entry with an empty value is left out,
// so the result is not simply the size of the scan.
std::size_t live_entries(tsb::TsbLibrary& index, std::string_view tree, std::string_view prefix = "") {
    auto all = scan_tree_prefix(index, tree, prefix);
    EXPECT_TRUE(all) << all.error();
    std::size_t n = 0;
    for (const auto& [k, v] : *all) n += !v.empty();
    return n;
}

// An error, a missing key and an empty value all give "", so comparing with "" checks that nothing
// is stored, not which of these is the case.
std::string meta_value(tsb::TsbLibrary& index, std::string_view key) {
    auto v = learn_index_get_value(index, "meta", key);
    return v && *v ? **v : std::string();
}

// A library file of games, each with its own first move and a comment on it.
struct GameLibrary {
    // Game i plays `kOpenings[i]` and then h9g7, with its note on the first move, so all the notes
    // belong to the start position. Failures abort because the ASSERT macros of GoogleTest cannot
    // be used in a constructor.
    explicit GameLibrary(const fs::path& path, std::size_t games = 10) : lib(testing::create_library_file(path, "Kho")) {
        for (std::size_t i = 0; i < games; ++i) {
            record::CanonicalRecord r = testing::line_record({kOpenings[i], "h9g7"}, fmt::format("Đỏ {}", i), "Đen");
            r.root.children[0].comment_external = fmt::format("ghi chú số {}", i);
            auto added = tsb::add_game_record(lib, std::move(r), {});
            if (!added) std::abort();
            ids.push_back(added->game_id);
        }
        commit();
    }
    void commit() {
        if (!tsb::commit_tsb_library(lib)) std::abort();
    }
    // Lists the ordinals in the library's own order, the order in which an index pass goes through
    // the games. The limit of 256 is far above the ten games used here.
    std::vector<std::string> ordinals() {
        std::vector<std::string> out;
        auto recs = tsb::list_records_in_order(lib.container, std::nullopt, 256);
        for (const auto& r : *recs) out.push_back(r.ordinal);
        return out;
    }
    // The library's file id as text; the index puts it into its cursor keys and in front of its
    // game entries.
    std::string id() const { return tsb::uuid_to_text(lib.container.header.file_id); }
    tsb::TsbLibrary lib;
    std::vector<std::string> ids;
};

// One file goes through creation, reopening and a format that is not supported; then three other
// things stand in its place. A refusal must name its reason and leave what it found unchanged.
TEST(LearnIndexFile, CreatedOnceThenOpenedOrRefusedAndLeftAsItIs) {
    LibraryTempDir tmp;
    // Neither directory exists yet, so opening has to create the whole path.
    const fs::path dir = tmp.path() / "a" / "b";
    {
        auto created = open_learn_index(dir);
        ASSERT_TRUE(created) << created.error();
        EXPECT_EQ(meta_value(*created, "format"), "1");
        EXPECT_EQ(created->info.name, kLearnIndexName);
    }
    struct stat st {};
    ASSERT_EQ(::stat((dir / "learn-index.tsb").c_str(), &st), 0);
    // Only the owner may read the index file or enter its directory, since the index holds the
    // user's notes.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    {
        auto again = open_learn_index(dir);
        ASSERT_TRUE(again) << again.error();
        // Format "2": reported, the file not touched.
        ASSERT_TRUE(learn_index_put_value(*again, "meta", "format", "2"));
        ASSERT_TRUE(tsb::commit_tsb_library(*again));
    }
    // The bytes are taken after the handle is closed, so the comparison shows whether the refused
    // open wrote anything.
    const std::string bytes = testing::read_file(dir / "learn-index.tsb");
    auto v2 = open_learn_index(dir);
    ASSERT_FALSE(v2);
    EXPECT_EQ(v2.error(), "Phiên bản chỉ mục học liệu chưa được hỗ trợ. Tệp được giữ nguyên.");
    EXPECT_EQ(testing::read_file(dir / "learn-index.tsb"), bytes);

    const std::string not_regular = "Đường chỉ mục học liệu không phải tệp thường. Nguồn được giữ nguyên.";
    const fs::path d2 = tmp.path() / "dir";
    // A directory under the file's name.
    fs::create_directories(d2 / "learn-index.tsb");
    EXPECT_EQ(open_learn_index(d2).error(), not_regular);
    const fs::path d3 = tmp.path() / "link";
    fs::create_directories(d3);
    // The link leads to the index with format "2", yet the message is about the file type and not
    // the version: the link is refused without being followed.
    fs::create_symlink(dir / "learn-index.tsb", d3 / "learn-index.tsb");
    EXPECT_EQ(open_learn_index(d3).error(), not_regular);
    const fs::path d4 = tmp.path() / "bad";
    fs::create_directories(d4);
    testing::write_file(d4 / "learn-index.tsb", std::string(4096, 'x'));
    EXPECT_EQ(open_learn_index(d4).error(),
              "Chưa mở được chỉ mục học liệu (BadMagic). Tệp được giữ nguyên, không tự tạo lại.");
    // The damaged file is neither repaired nor replaced by an empty index.
    EXPECT_EQ(testing::read_file(d4 / "learn-index.tsb"), std::string(4096, 'x'));
}

TEST(LearnIndexFile, ALockHeldByFlockIsReported) {
    LibraryTempDir tmp;
    // The handle is a temporary and closes at the end of this statement, so the lock is free for
    // the child process.
    ASSERT_TRUE(open_learn_index(tmp.path()));
    const std::string file = (tmp.path() / "learn-index.tsb").string();
    // flock(1) holds the lock while its child runs; the child prints its pid once it has it.
    FILE* p = ::popen(("flock -x '" + file + "' -c 'echo $$; exec sleep 60'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    int pid = 0;
    // Reading waits until the child has printed its id, which it does only once the lock is held.
    // Without this wait the open below could come first and succeed.
    ASSERT_EQ(std::fscanf(p, "%d", &pid), 1);
    const auto locked = open_learn_index(tmp.path());
    ::kill(pid, SIGTERM);
    ::pclose(p);
    // Checked only after the child is gone, so a failed check leaves no process or lock behind.
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error(), "Chỉ mục học liệu đang được nơi khác dùng hoặc chỉ đọc. Tệp được giữ nguyên.");
    EXPECT_TRUE(open_learn_index(tmp.path()));
}

// The failure is remembered in the context, and whichever caller meets it first reports it. Each
// block uses a fresh context, so the second one starts with nothing reported.
TEST(LearnIndexFile, AnOpenFailureIsReportedOnceByWhicheverComesFirst) {
    LibraryTempDir tmp;
    fs::create_directories(tmp.path() / "learn-index.tsb");
    const LearnLibraries libs{tmp.path(), nullptr, {}};
    {
        LearnContext ctx;
        reload_learn_context(ctx, {}, libs);
        // Only the first update returns the message; the ones after it stay silent, so the user is
        // not told again at every step.
        EXPECT_EQ(update_learn_index(ctx, libs),
                  "Đường chỉ mục học liệu không phải tệp thường. Nguồn được giữ nguyên.");
        EXPECT_EQ(update_learn_index(ctx, libs), std::nullopt);
        EXPECT_EQ(update_learn_index(ctx, libs), std::nullopt);
    }
    {
        // A lesson opened first: the failure goes to standard error, and no update says it.
        LearnContext ctx;
        ::testing::internal::CaptureStderr();
        index_lesson_segments(ctx, libs, LessonIndexJob{"l", "", "", {}});
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "[learn] chỉ mục đoạn video: Đường chỉ mục học liệu không phải tệp thường. Nguồn được giữ nguyên.\n");
        EXPECT_EQ(update_learn_index(ctx, libs), std::nullopt);
    }
}

// `games` is created inside `tmp`, so `tmp` must stay declared first. Destruction runs the other
// way round and closes the library before its directory goes.
class LearnIndexPasses : public ::testing::Test {
protected:
    LibraryTempDir tmp;
    GameLibrary games{tmp.path() / "kho.tsb"};
    // Hands out a pointer to the fixture's own library, which lives as long as the test.
    LearnLibraries libs() { return {tmp.path(), &games.lib, {}}; }
    std::size_t indexed(LearnContext& ctx) { return live_entries(*ctx.index, kLearnGamesTree); }
};

// One update takes at most four games, so ten need three calls: 4, 4 and 2. The context is
// replaced after the first call to show that progress is kept in the file and not in memory.
TEST_F(LearnIndexPasses, TenChangedGamesIndexAsFourFourTwoAcrossAReopen) {
    const auto ordinals = games.ordinals();
    ASSERT_EQ(ordinals.size(), 10u);
    {
        LearnContext ctx;
        reload_learn_context(ctx, {}, libs());
        ASSERT_TRUE(ctx.index) << ctx.open_error.value_or("");
        EXPECT_EQ(update_learn_index(ctx, libs()), std::nullopt);
        EXPECT_EQ(indexed(ctx), 4u);
        // The cursor names the last game indexed, the fourth, and the next update goes on behind
        // it.
        EXPECT_EQ(meta_value(*ctx.index, "cursor:" + games.id()), ordinals[3]);
        EXPECT_FALSE(ctx.index_finished);
    }
    // The pass goes on from the file's cursor in the next run.
    LearnContext ctx;
    reload_learn_context(ctx, {}, libs());
    EXPECT_EQ(update_learn_index(ctx, libs()), std::nullopt);
    EXPECT_EQ(indexed(ctx), 8u);
    EXPECT_EQ(meta_value(*ctx.index, "cursor:" + games.id()), ordinals[7]);
    EXPECT_EQ(update_learn_index(ctx, libs()), std::nullopt);
    EXPECT_EQ(indexed(ctx), 10u);
    EXPECT_TRUE(ctx.index_finished);
    // A finished pass removes its cursor; one left behind would mark the pass as still under way.
    EXPECT_EQ(meta_value(*ctx.index, "cursor:" + games.id()), "");
    // The finished pass also stores the library's generation, which ties the index to the state of
    // the library it was built from.
    EXPECT_EQ(*learn_index_get_value(*ctx.index, "libs", games.id()).value(),
              fmt::format("{}", games.lib.container.manifest.generation));
    // A game's note is found at its position, under the library's id.
    const auto refs = read_position_references(*ctx.index, kIndexStart);
    ASSERT_TRUE(refs);
    ASSERT_EQ(refs->size(), 10u);  // the "b" notes of the ten first moves
    EXPECT_EQ((*refs)[0].game()->library_id, games.id());
}

// Covers changes to the library while a pass runs and between two passes. The first block leaves
// an index with an outdated note and a stray entry, and the second pass must put both right.
TEST_F(LearnIndexPasses, TrashPurgeSweepAndAChangeDuringThePass) {
    {
        LearnContext ctx;
        reload_learn_context(ctx, {}, libs());
        EXPECT_EQ(update_learn_index(ctx, libs()), std::nullopt);  // four games
        // Changed while its pass is under way: game 0, indexed already, gets a new comment.
        auto rec = tsb::load_record_tree(games.lib, games.ids[0]);
        ASSERT_TRUE(rec);
        rec->root.children[0].comment_external = "ghi chú mới";
        // Saved under the same id, so this is a change to game 0 and not an eleventh game.
        ASSERT_TRUE(tsb::save_record_tree(games.lib, *tsb::uuid_from_text(games.ids[0]), *rec));
        games.commit();
        while (!ctx.index_finished) ASSERT_EQ(update_learn_index(ctx, libs()), std::nullopt);
        EXPECT_EQ(indexed(ctx), 10u);
        const auto refs = read_position_references(*ctx.index, kIndexStart);
        ASSERT_TRUE(refs);
        for (const auto& r : *refs)
            if (r.game()->game_id == games.ids[0]) {
                EXPECT_EQ(r.note, "ghi chú số 0");  // the pass was past it
            }
        // A game entry for a record the library does not have, for the sweep.
        ASSERT_TRUE(learn_index_put_value(*ctx.index, kLearnGamesTree,
                                          games.id() + '\0' + "0b7f4d3e-0000-4000-8000-000000000001",
                                          write_game_state({"1", {}})));
        // Committed so that the next context, which opens the file again, finds the stray entry.
        // Its key is the library id, a zero byte and a game id.
        ASSERT_TRUE(tsb::commit_tsb_library(*ctx.index));
    }
    const std::array<tsb::Uuid, 2> gone{*tsb::uuid_from_text(games.ids[1]), *tsb::uuid_from_text(games.ids[2])};
    ASSERT_TRUE(tsb::change_trash_state(games.lib, gone, tsb::TrashOp::Trash));
    // The subspan starts at the second id: game 1 stays in the trash, while game 2 is removed for
    // good. Both must vanish from the index.
    ASSERT_TRUE(tsb::change_trash_state(games.lib, std::span(gone).subspan(1), tsb::TrashOp::Purge));
    games.commit();
    LearnContext ctx;
    reload_learn_context(ctx, {}, libs());
    while (!ctx.index_finished) ASSERT_EQ(update_learn_index(ctx, libs()), std::nullopt);
    // The index began with 11 entries, ten games and the stray one; less the trashed, the purged
    // and the stray entry that leaves 8.
    EXPECT_EQ(indexed(ctx), 8u);  // trashed and purged gone, the stray entry swept
    const auto refs = read_position_references(*ctx.index, kIndexStart);
    ASSERT_TRUE(refs);
    ASSERT_EQ(refs->size(), 8u);
    std::set<std::string> notes;
    for (const auto& r : *refs) notes.insert(*r.note);
    // The comment that the first pass had missed is picked up now, so a change during a pass is
    // late but not lost.
    EXPECT_TRUE(notes.contains("ghi chú mới"));
    EXPECT_FALSE(notes.contains("ghi chú số 1"));
    EXPECT_FALSE(notes.contains("ghi chú số 2"));
}

// A library that is no longer open, or that gets a password, loses its notes, even when
// its first pass never ended; the file is compacted so no old page still holds them.
TEST_F(LearnIndexPasses, ALibraryGoneOrProtectedLosesItsNotesFromTheFile) {
    // The first round offers no library at all, the second the same library with a password. Both
    // must clean the index in the same way.
    for (const bool protect : {false, true}) {
        LibraryTempDir dir;
        GameLibrary other{dir.path() / "khac.tsb", 6};
        std::optional<GameLibrary> protected_copy;
        LearnLibraries with{dir.path(), &other.lib, {}};
        LearnContext ctx;
        reload_learn_context(ctx, {}, with);
        EXPECT_EQ(update_learn_index(ctx, with), std::nullopt);  // four of six: the pass is not over
        ASSERT_EQ(live_entries(*ctx.index, kLearnGamesTree), 4u);
        struct stat before {};
        // The inode number is noted now and compared after the cleaning.
        ASSERT_EQ(::stat((dir.path() / "learn-index.tsb").c_str(), &before), 0);
        ctx.index_finished = false;
        // Declared outside the `if`, because `without.active` may point to it until the round
        // ends.
        tsb::TsbLibrary locked_copy;
        LearnLibraries without{dir.path(), nullptr, {}};
        if (protect) {
            auto storage = tsb::open_file_storage(dir.path() / "khac-locked.tsb", true);
            ASSERT_TRUE(storage);
            auto copy = tsb::compact_tsb_library_rekeyed(other.lib, std::move(*storage),
                                                         tsb::KeySlotSpec::with_password("mật khẩu"));
            ASSERT_TRUE(copy) << tsb::to_text(copy.error());
            // The index knows a library by this id. Were the copy given a new one, the round would
            // test a library gone and not one that became protected.
            ASSERT_EQ(copy->container.header.file_id, other.lib.container.header.file_id);
            locked_copy = std::move(*copy);
            without.active = &locked_copy;
        }
        EXPECT_EQ(update_learn_index(ctx, without), std::nullopt) << protect;
        EXPECT_EQ(live_entries(*ctx.index, kLearnGamesTree), 0u);
        EXPECT_EQ(live_entries(*ctx.index, kLearnNotesTree), 0u);
        // The cursor and the pass marker must go along with the notes; if they stayed, the
        // half-finished pass would leave traces of a library that is no longer indexed.
        EXPECT_EQ(meta_value(*ctx.index, "cursor:" + other.id()), "");
        EXPECT_EQ(meta_value(*ctx.index, "pass:" + other.id()), "");
        // A fresh copy now stands under the name (its pages are compressed, so the old
        // bytes cannot simply be searched for).
        struct stat after {};
        ASSERT_EQ(::stat((dir.path() / "learn-index.tsb").c_str(), &after), 0);
        // A different inode shows that a new file took over the name, and not that the old one was
        // changed in place.
        EXPECT_NE(after.st_ino, before.st_ino);
        // And the index still opens and works.
        ctx = LearnContext{};
        // The context was emptied first, so this opens the compacted file from disk and does not
        // reuse the handle that wrote it.
        reload_learn_context(ctx, {}, with);
        ASSERT_TRUE(ctx.index) << ctx.open_error.value_or("");
    }
}

// A failed update leaves nothing of its writes behind for a later commit: the handle is
// dropped unsaved and the file opened again, so the next lesson's segments commit alone.
TEST_F(LearnIndexPasses, AFailedUpdateIsNotCommittedByALaterWrite) {
    const fs::path dir = tmp.path() / "index";
    ASSERT_TRUE(open_learn_index(dir));
    // A real, empty index serves as the content of the faulty storage, so opening succeeds and
    // only the later commit can fail.
    const std::string bytes = testing::read_file(dir / "learn-index.tsb");
    tsb::FaultStorage faulty(tsb::Bytes(bytes.begin(), bytes.end()));
    faulty.set_exclusive(true);
    // The first sync fails, so the update has made its writes by the time its commit breaks.
    faulty.arm({tsb::FaultOp::Sync, 1, tsb::FaultAction::Fail});
    // The library gets its own copy of the storage object, yet `faulty.fired()` reports the fault
    // further down: copies share their state.
    auto handle = tsb::open_tsb_library(std::make_unique<tsb::FaultStorage>(faulty), tsb::OpenCredentials(),
                                        tsb::OpenMode::Write, false);
    ASSERT_TRUE(handle);
    LearnContext ctx;
    ctx.index = std::move(*handle);
    // The context is put together by hand to bring in the faulty handle. The directory must be set
    // too, since that is where the update reopens the index.
    ctx.index_dir = dir;
    const LearnLibraries with{dir, &games.lib, {}};
    const auto message = update_learn_index(ctx, with);
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->starts_with("Không cập nhật được chỉ mục học liệu: TSB-E")) << *message;
    EXPECT_TRUE(faulty.fired());
    ASSERT_TRUE(ctx.index) << "opened again";
    // The handle is now the one on the real file, which never saw the games written to the faulty
    // storage.
    EXPECT_EQ(live_entries(*ctx.index, kLearnGamesTree), 0u);
    lesson::LessonBundle bundle;
    bundle.nodes = {{"r", std::string(kIndexStart), std::nullopt, std::nullopt, true}};
    bundle.node_index = {{"r", 0}};
    // This write commits through the reopened handle. Had the old handle been kept, its unsaved
    // game entries would go to disk together with the lesson.
    index_lesson_segments(ctx, with, LessonIndexJob{"bai", "", "", bundle});
    // Drops the context's handle before the file is opened once more, so the counts below come
    // from what was really saved.
    ctx = LearnContext{};
    auto reopened = open_learn_index(dir);
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_EQ(live_entries(*reopened, kLearnGamesTree), 0u);
    EXPECT_EQ(live_entries(*reopened, kLearnLessonsTree), 1u);
}

// --- the opening trees ------------------------------------------------------------------------

OpeningTree tree_of(std::string id, std::string title, const std::vector<std::vector<std::string>>& lines) {
    // Merges the lines into one tree: where a line starts like an earlier one, the existing nodes
    // are used. {h2e2, h9g7} and {h2e2, b9c7} give one h2e2 node with two children.
    OpeningTree t;
    t.id = std::move(id);
    t.record.start_fen = std::string(kIndexStart);
    t.record.meta.title = std::move(title);
    std::uint64_t n = 1;
    for (const auto& line : lines) {
        record::RecordNode* at = &t.record.root;
        for (const auto& m : line) {
            record::RecordNode* found = nullptr;
            for (auto& c : at->children)
                if (c.move_uci == m) found = &c;
            if (!found) {
                record::RecordNode c;
                c.id = record::node_id_from_number(n++);
                c.move_uci = m;
                at->children.push_back(std::move(c));
                // Taken after the push, because growing the list can move its nodes and make
                // earlier pointers to them invalid.
                found = &at->children.back();
            }
            at = found;
        }
    }
    return t;
}

// Plays the moves from the start position and brings the result into the normalized form used for
// lookups. Every move must be legal, as the results are used unchecked.
std::string fen_after(std::vector<std::string> moves) {
    std::string fen(kIndexStart);
    for (const auto& m : moves) fen = core::resolve_move_text(fen, m)->fen_after;
    return *core::normalize_fen(fen);
}

TEST(LearnTreeIndex, PositionsOfEveryResolvableBranch) {
    // The rook on a0 is blocked by the pawn on a3, so a0a5 cannot be resolved, and the h9g7 below
    // it has no position to start from.
    OpeningTree t = tree_of("t1", "Pháo đầu", {{"h2e2", "h9g7"}, {"h2e2", "b9c7"}, {"a0a5", "h9g7"}});
    t.record.root.comment_mine = " gốc ";
    t.record.root.children[0].move_san = "P2-5";
    t.record.root.children[0].comment_external = "pháo";
    const std::vector<OpeningTree> trees{t};
    const TreePositionIndex idx = build_tree_position_index(trees);
    ASSERT_EQ(idx.refs.size(), 4u);  // the root's note, h2e2 and its two replies; a0a5 left out with its child
    // The note was stored with blanks around it and comes back trimmed.
    EXPECT_EQ(idx.refs[0].note, "gốc");
    // No move leads to the root, so there is no position before it.
    EXPECT_FALSE(idx.refs[0].before);
    EXPECT_EQ(idx.refs[1].move_text, "P2-5");
    EXPECT_EQ(idx.refs[1].note, "pháo");
    EXPECT_EQ(idx.refs[1].uci, "h2e2");
    EXPECT_EQ(idx.refs[1].tree()->tree_title, "Pháo đầu");
    // The same position is found from two sides: `by_before` gives the moves that start there,
    // here the two replies to h2e2, and `by_after` the moves that lead to it.
    EXPECT_EQ(lookup_refs_by_position(idx.by_before, idx.refs, fen_after({"h2e2"})).size(), 2u);
    EXPECT_EQ(lookup_refs_by_position(idx.by_after, idx.refs, fen_after({"h2e2", "b9c7"})).size(), 1u);
    // A text that is no position gives an empty result, not an error.
    EXPECT_TRUE(lookup_refs_by_position(idx.by_after, idx.refs, "nowhere").empty());
}

TEST(LearnTreeIndex, LookupFiltersAndTheSourceMove) {
    const std::vector<OpeningTree> trees{tree_of("t1", "Cây A", {{"h2e2"}}), tree_of("t2", "Cây B", {{"c3c4"}})};
    LearnContext ctx;
    ctx.tree_index = build_tree_position_index(trees);
    // After the pushes below, `extra` holds the game with h2e2, the game with b2e2, the video with
    // b2e2 and the video with h2e2, in this order.
    std::vector<PositionRef> extra(2);
    for (std::size_t i = 0; i < 2; ++i) {
        extra[i].before = std::string(kIndexStart);
        extra[i].after = fen_after({i == 0 ? "h2e2" : "b2e2"});
        extra[i].uci = i == 0 ? "h2e2" : "b2e2";
        extra[i].kind = PositionRef::Game{"L", "G", "n", "game", 1, false};
    }
    PositionRef video;
    video.before = std::string(kIndexStart);
    video.uci = "b2e2";
    video.kind = PositionRef::Video{};
    extra.push_back(video);
    video.uci = "h2e2";
    extra.push_back(video);

    const auto match = learn_index_lookup_position(ctx.tree_index, std::string(kIndexStart) + " - - 0 1",
                                                   LookupFilter::match_move("h2e2"), extra);
    // The move filter applies to games only: tree B is kept although it plays c3c4.
    ASSERT_EQ(match.next.size(), 3u);  // both trees and the game that played h2e2
    // Results point into `extra` itself, so the list must not grow or go away while they are in
    // use.
    EXPECT_EQ(match.next[2], &extra[0]);
    EXPECT_EQ(match.skipped, 1u);  // the game that played b2e2
    // Videos are not filtered by the move but sorted by it: the h2e2 segment comes first although
    // it was added last.
    ASSERT_EQ(match.videos.size(), 2u);
    EXPECT_EQ(match.videos[0], &extra[3]);  // the segment of the move asked for first
    const auto count = learn_index_lookup_position(ctx.tree_index, kIndexStart, LookupFilter::count_only(), extra);
    EXPECT_TRUE(count.next.empty());
    // Two tree moves and two games are counted; the videos are not part of the number.
    EXPECT_EQ(count.skipped, 4u);
    const auto here = learn_index_lookup_position(ctx.tree_index, fen_after({"h2e2"}), LookupFilter::all(), extra);
    // These entries are found by the position they lead to, where the lookups before matched the
    // position they start from.
    ASSERT_EQ(here.here.size(), 2u);  // tree A's node, then the game reaching it
    EXPECT_TRUE(here.here[0]->tree());
    EXPECT_TRUE(learn_index_lookup_position(ctx.tree_index, "bad", LookupFilter::all(), extra).here.empty());

    // The tree's move first, then the book's first selected move, else none.
    const record::CanonicalRecord game = testing::line_record({});
    const LearnBookSource book = [](std::string_view) {
        // Each pair is a move and whether it is selected, so b2e2 is passed over and b0c2 is the
        // book's answer.
        return std::optional(std::vector<std::pair<std::string, bool>>{{"b2e2", false}, {"b0c2", true}});
    };
    // Both trees and the book know the start position. The trees are asked first, and the first
    // tree's move wins.
    EXPECT_EQ(learning_source_move(ctx, game, game.root.id, book), (SourceMove{"h2e2", "cây binh pháp"}));
    // No tree contains the position after g3g4, so the question goes on to the book.
    const record::CanonicalRecord deeper = testing::line_record({"g3g4"});
    EXPECT_EQ(learning_source_move(ctx, deeper, deeper.root.children[0].id, book),
              (SourceMove{"b0c2", "book khai cuộc"}));
    // An absent book source and, below, one that has nothing for the position both end in no move.
    EXPECT_EQ(learning_source_move(ctx, deeper, deeper.root.children[0].id, {}), std::nullopt);
    EXPECT_EQ(learning_source_move(ctx, deeper, deeper.root.children[0].id,
                                   [](std::string_view) { return std::optional<std::vector<std::pair<std::string, bool>>>{}; }),
              std::nullopt);
}

}  // namespace
}  // namespace velqa::app
