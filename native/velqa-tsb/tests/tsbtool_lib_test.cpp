// The library subcommands of the developer probe, run as a program on a library file.
#include "velqa-tsb/libinfo_format.hpp"
#include "velqa-tsb/pos.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/write_record.hpp"

#include "grec_test_writer.hpp"
#include "library_fixtures.hpp"
#include "v1_test_writer.hpp"

#include "velqa-record/tsm.hpp"

#include <filesystem>
#include <fstream>

namespace velqa::tsb {
namespace {

using namespace testing;

std::string tool_path() { return std::string(VELQA_BINARY_DIR) + "/tools/tsbtool/tsbtool"; }

TEST(LibTool, PrintsTheLibraryAndItsRecords) {
    // Without the built program the test is skipped, not failed; the skip returns from the test at
    // once.
    if (!std::filesystem::exists(tool_path())) GTEST_SKIP() << "tsbtool not built";
    TempDir dir;
    const std::string path = (dir / "kho.tsb").string();
    std::string small_id;
    {
        // The library is built in a block of its own, so the object is destroyed before the tool
        // opens the same path.
        auto s = open_file_storage(path, true);
        ASSERT_TRUE(s);
        auto c = create_container(std::move(*s), KeySlotSpec::none(), std::make_unique<SeededEntropy>(3));
        ASSERT_TRUE(c);
        auto lib = library_init_new(std::move(*c), library_info_new("Kho ván"));
        ASSERT_TRUE(lib) << to_text(lib.error());
        Folder top;
        top.id = 1;
        top.name = "Khai cuộc";
        top.order = 4;
        // Copied from top, so the collection also has order 4, as the expected lines below show
        // for both folders.
        Folder coll = top;
        coll.id = 2;
        coll.parent = 1;
        coll.name = "Tập hay";
        // The items list is left empty here. The one item goes into its own tree further down, and
        // the tool must join the two to print "collection of 1".
        coll.collection = Collection{"Tác giả", {"hay"}, 2, {{"Chương 1", 0}}, {}};
        for (const Folder& f : {top, coll})
            ASSERT_TRUE(paged_tree_put(lib->container, kFoldersTree, folder_key(f.id), *encode_folder_record(f)));
        // The folders were put straight into their tree, so the folder state is written by hand
        // too; its 3 comes back as next_folder_id, one past the highest id used.
        ASSERT_TRUE(
            paged_tree_put(lib->container, kSettingsTree, bytes_view("folder_state"), *encode_folder_state(3, 2)));
        auto written = write_record_v3(lib->container, sample_flat(), std::nullopt, 0);
        ASSERT_TRUE(written) << to_text(written.error());
        small_id = written->entry.game_id;
        // The 150 nodes make this record a paged one, unlike the small sample above, so the two
        // show both ways in which the tool prints a record.
        store_flat_record(*lib, test_game_id(9), wide_nodes(150), "100002");
        // The first four bytes are folder id 2, high byte first. The tool prints this single entry
        // as item 0, although the remaining eight bytes are not all zero.
        Bytes item_key{0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0};
        ASSERT_TRUE(paged_tree_put(lib->container, kFolderItemsTree, item_key, *uuid_from_text(test_game_id(9))));
        // The tool reads the file and not this object, so all of the above must be committed
        // first.
        ASSERT_TRUE(commit_tsb_library(*lib));
    }
    const std::string tool = tool_path() + " lib ";
    // The path is in single quotes because the command goes through a shell. Each command also
    // takes its input from /dev/null, so the tool can't wait on the terminal.
    const std::string file = " '" + path + "'";

    const auto info = run_command(tool + "info" + file + " </dev/null");
    ASSERT_EQ(info.status, 0) << info.out;
    // live_records is 1 although two records are stored: write_record_v3 raises the counter, and
    // store_flat_record leaves it alone.
    for (const char* line :
         {"format_version: 3\n", "name: Kho ván\n", "language: vi\n", "live_records: 1\n", "next_folder_id: 3\n",
          "folder 1 parent 0 order 4 folder Khai cuộc\n", "folder 2 parent 1 order 4 collection of 1 Tập hay\n"})
        EXPECT_NE(info.out.find(line), std::string::npos) << line << info.out;

    const auto folders = run_command(tool + "folders" + file + " </dev/null");
    ASSERT_EQ(folders.status, 0) << folders.out;
    // One unbroken string fixes the order and the indentation as well as the text: folder 2 is
    // printed inside folder 1, with its details one level deeper.
    EXPECT_NE(folders.out.find("1 order 4 folder Khai cuộc\n"
                               "  2 order 4 collection Tập hay\n"
                               "    author: Tác giả\n"
                               "    cover: 2\n"
                               "    tag: hay\n"
                               "    section 0 Chương 1\n"
                               "    item 0 " +
                               test_game_id(9) + "\n"),
              std::string::npos)
        << folders.out;

    const auto whole = run_command(tool + "record" + file + " " + small_id + " </dev/null");
    ASSERT_EQ(whole.status, 0) << whole.out;
    EXPECT_NE(whole.out.find("h2e2"), std::string::npos) << whole.out;
    // A small record is printed whole, so the mark of a paged view must not appear.
    EXPECT_EQ(whole.out.find("tsb.paged"), std::string::npos) << whole.out;

    // 150 is "46" in base 36: the view holds it after the root's first 100 children.
    const auto view = run_command(tool + "record" + file + " " + test_game_id(9) + " --node 46 </dev/null");
    ASSERT_EQ(view.status, 0) << view.out;
    EXPECT_NE(view.out.find("\"tsb.paged\": true"), std::string::npos) << view.out;
    // The node was asked for as 46 and comes back padded to eight digits; 4 * 36 + 6 = 150.
    EXPECT_NE(view.out.find("\"tsb.current\": \"00000046\""), std::string::npos) << view.out;

    // Errors go to the error stream, so it is merged into the output before looking for the code.
    const auto missing = run_command(tool + "record" + file + " " + test_game_id(8) + " 2>&1 </dev/null");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("TSB-E02"), std::string::npos) << missing.out;
    // The exclamation mark is no base 36 digit. The quotes hand it to the tool unchanged by the
    // shell.
    const auto bad_node = run_command(tool + "record" + file + " " + test_game_id(9) + " --node 'z!' 2>&1 </dev/null");
    EXPECT_EQ(bad_node.status, 1);
    EXPECT_NE(bad_node.out.find("TSB-E16"), std::string::npos) << bad_node.out;
    const auto not_lib = run_command(tool + "info '" + (dir / "none.tsb").string() + "' 2>&1 </dev/null");
    EXPECT_EQ(not_lib.status, 1);
}

TEST(LibTool, CreatesQueriesAndSearchesPositions) {
    if (!std::filesystem::exists(tool_path())) GTEST_SKIP() << "tsbtool not built";
    TempDir dir;
    const std::string path = (dir / "moi.tsb").string();
    const std::string tool = tool_path() + " lib ";
    const std::string file = " '" + path + "'";
    const auto made = run_command(tool + "create" + file + " </dev/null");
    ASSERT_EQ(made.status, 0) << made.out;
    EXPECT_NE(run_command(tool + "create" + file + " </dev/null 2>&1").status, 0);  // never over a file

    std::vector<std::string> ids;
    {
        // The file exists by now, so the flag is false, where the first test passed true to make a
        // new one.
        auto s = open_file_storage(path, false);
        ASSERT_TRUE(s);
        auto lib = open_tsb_library(std::move(*s), OpenCredentials(), OpenMode::Write, false);
        ASSERT_TRUE(lib) << to_text(lib.error());
        // The tool was given no name, so the library takes that of the file, moi.tsb without its
        // ending.
        EXPECT_EQ(lib->info.name, "moi");
        for (int i = 0; i < 3; ++i) {
            record::CanonicalRecord r = sample_record();
            r.meta.title = "Ván " + std::to_string(i);
            // The three games differ in title, and only the last has another red player. That lets
            // the filters below pick out ids[2] alone.
            r.meta.red = i == 2 ? "Lê Văn" : "Hồ";
            r.root.children[0].ext.clear();  // the sample marks its first move blocked
            auto w = write_record_v3(lib->container, record::flatten_record_tree(r), std::nullopt, i);
            ASSERT_TRUE(w) << to_text(w.error());
            StoredRecord e = w->entry;
            // The hash is set on a copy of the entry, and that same copy goes to the store and to
            // both indexes, so that they agree.
            e.extra["tsb.record_hash"] = velqa::base::Json(std::string(32, 'a'));
            ASSERT_TRUE(put_stored_record(lib->container, e));
            ASSERT_TRUE(update_record_query_index(*lib, e));
            ASSERT_TRUE(index_record_positions(*lib, e, r));
            ids.push_back(e.game_id);
        }
        ASSERT_TRUE(commit_tsb_library(*lib));
    }
    // An empty filter matches all three records.
    const auto all = run_command(tool + "query" + file + " '{}' </dev/null");
    ASSERT_EQ(all.status, 0) << all.out;
    EXPECT_NE(all.out.find(ids[0] + "\tVán 0\n"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("count: 3\n"), std::string::npos) << all.out;
    const auto le = run_command(tool + "query" + file + " '{\"red\":\"le\"}' </dev/null");
    ASSERT_EQ(le.status, 0) << le.out;
    // "le" finds "Lê Văn", so the match ignores case and accents and accepts part of a name. The
    // count directly after the row shows that nothing else matched.
    EXPECT_NE(le.out.find(ids[2] + "\tVán 2\ncount: 1\n"), std::string::npos) << le.out;
    // A number where text is expected is refused, with status 1.
    EXPECT_EQ(run_command(tool + "query" + file + " '{\"red\":1}' 2>&1 </dev/null").status, 1);

    const std::string start = "'rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1'";
    const auto pos = run_command(tool + "positions" + file + " " + start + " </dev/null");
    ASSERT_EQ(pos.status, 0) << pos.out;
    // The sample has a second move at its root beside the main one, so side lines are counted as
    // well as main lines, each in three games.
    EXPECT_NE(pos.out.find("move b0c2 games 3\n"), std::string::npos) << pos.out;
    EXPECT_NE(pos.out.find("move h2e2 games 3\n"), std::string::npos) << pos.out;
    EXPECT_NE(pos.out.find(ids[1] + " Hồ date 20240501 main result 1\n"), std::string::npos) << pos.out;
    const auto only = run_command(tool + "positions" + file + " " + start + " --player 'Lê Văn' </dev/null");
    ASSERT_EQ(only.status, 0) << only.out;
    // The player filter brings the count for the move from 3 down to 1, and the game listed under
    // it must be that player's.
    EXPECT_NE(only.out.find("move h2e2 games 1\n  " + ids[2]), std::string::npos) << only.out;
    EXPECT_NE(run_command(tool + "positions" + file + " 'x' 2>&1 </dev/null").out.find("TSB-E16"), std::string::npos);

    const auto list = run_command(tool + "list" + file + " --sort title --desc --limit 2 </dev/null");
    ASSERT_EQ(list.status, 0) << list.out;
    EXPECT_NE(list.out.find(ids[2] + "\tVán 2\tLê Văn\t"), std::string::npos) << list.out;
    // Titles in falling order with a limit of 2 give Ván 2 and Ván 1, so Ván 0 is cut off. The
    // count is still 3: it tells how many match, not how many are printed.
    EXPECT_EQ(list.out.find("Ván 0"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("count: 3\n"), std::string::npos) << list.out;

    EXPECT_EQ(run_command(tool + "purge" + file + " " + ids[0] + " 2>&1 </dev/null").status, 1);  // not in the trash
    const auto trash = run_command(tool + "trash" + file + " " + ids[0] + " " + ids[1] + " </dev/null");
    ASSERT_EQ(trash.status, 0) << trash.out;
    // Three live records less two trashed in one call leave 1 and 2.
    EXPECT_NE(trash.out.find("live 1 trashed 2"), std::string::npos) << trash.out;
    ASSERT_EQ(run_command(tool + "restore" + file + " " + ids[1] + " </dev/null").status, 0);
    const auto purge = run_command(tool + "purge" + file + " " + ids[0] + " </dev/null");
    // Restoring ids[1] made it 2 live and 1 trashed. The purge takes ids[0] out of the trashed
    // count without adding it to the live one.
    EXPECT_NE(purge.out.find("live 2 trashed 0"), std::string::npos) << purge.out;
    const auto in_trash = run_command(tool + "list" + file +
                                      " --query '{\"folder\":{\"scope\":\"trash\"}}' </dev/null");
    // A purged record is no longer found in the trash, so nothing is left there.
    EXPECT_NE(in_trash.out.find("count: 0\n"), std::string::npos) << in_trash.out;
    const auto live = run_command(tool + "list" + file + " --sort date </dev/null");
    EXPECT_NE(live.out.find("count: 2\n"), std::string::npos) << live.out;
    // An unknown sort name is a mistake in the command line and exits with 2, whereas a refused
    // request or value, as with the query above, exits with 1.
    EXPECT_EQ(run_command(tool + "list" + file + " --sort colour </dev/null 2>&1").status, 2);

    // Several fields can be changed in one call. Each is a name=value argument, quoted where the
    // value has a space.
    const auto meta = run_command(tool + "meta" + file + " " + ids[1] +
                                  " 'title=Tên mới' 'event=Giải' stars=4 </dev/null");
    ASSERT_EQ(meta.status, 0) << meta.out;
    // The row has the new title but still the old red player, so fields that were not named keep
    // their values.
    EXPECT_NE(meta.out.find(ids[1] + "\tTên mới\tHồ\t"), std::string::npos) << meta.out;
    EXPECT_NE(meta.out.find("\tGiải\tstars 4\n"), std::string::npos) << meta.out;
    // 4 was accepted above and 6 is refused as a value, with status 1. The unknown field name
    // below is a usage error, with status 2.
    const auto stars = run_command(tool + "meta" + file + " " + ids[1] + " stars=6 2>&1 </dev/null");
    EXPECT_EQ(stars.status, 1);
    EXPECT_NE(stars.out.find("TSB-E16"), std::string::npos) << stars.out;
    EXPECT_EQ(run_command(tool + "meta" + file + " " + ids[1] + " colour=x 2>&1 </dev/null").status, 2);
}

TEST(LibTool, AddsGamesIntoAFolderPath) {
    if (!std::filesystem::exists(tool_path())) GTEST_SKIP() << "tsbtool not built";
    TempDir dir;
    const std::string path = (dir / "them.tsb").string();
    const std::string tool = tool_path() + " lib ";
    const std::string file = " '" + path + "'";
    ASSERT_EQ(run_command(tool + "create" + file + " </dev/null").status, 0);
    auto write_game = [&](const std::string& name, const record::CanonicalRecord& r) {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before the tool reads it. The record must encode, since the result is
        // dereferenced unchecked.
        std::ofstream(dir / name, std::ios::binary) << *record::encode_tsm_record(r);
        // The leading space and the quotes let callers join the results straight onto a command
        // line.
        return " '" + (dir / name).string() + "'";
    };
    record::CanonicalRecord a = sample_record();
    // Without an id of its own in the file, a game added again can only be recognised by its
    // contents.
    a.game_id.reset();
    a.root.children[0].ext.clear();
    record::CanonicalRecord b = a;
    b.root.children[1].move_uci = "b0a2";  // same main line
    // a.tsm is named twice on purpose, so the third game repeats the first within a single run.
    const std::string games = write_game("a.tsm", a) + write_game("b.tsm", b) + write_game("a.tsm", a);
    // A lone brace is not a complete record, which gives the second run one file that can't be
    // read.
    std::ofstream(dir / "hong.tsm") << "{";
    // The slash separates levels, so this names a folder inside a folder.
    const std::string folder = " --folder 'Khai cuộc/Pháo đầu'";

    const auto first = run_command(tool + "add" + file + games + folder + " </dev/null");
    ASSERT_EQ(first.status, 0) << first.out;
    const auto lines = [](const std::string& out) {
        std::vector<std::vector<std::string>> rows;
        std::istringstream in(out);
        // Splits the output into lines and each line at its tabs. An empty cell after a last tab
        // is dropped, and an empty line gives a row with no cells.
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> cells;
            std::istringstream cs(line);
            for (std::string c; std::getline(cs, c, '\t');) cells.push_back(c);
            rows.push_back(cells);
        }
        return rows;
    };
    const auto rows = lines(first.out);
    // One row for each of the three games and a closing row with the live count.
    ASSERT_EQ(rows.size(), 4u) << first.out;
    EXPECT_EQ(rows[0][1], "added");
    // b differs from a only off the main line, so it is added as a record of its own but marked as
    // suspect; its fourth cell names the record it resembles, the one made from a.
    EXPECT_EQ(rows[1][1], "added-suspect");
    EXPECT_EQ(rows[1][3], rows[0][2]);
    // The repeated file adds nothing: its row gives the id of the first record and says that
    // record was not changed. Hence 2 live records from three games.
    EXPECT_EQ(rows[2], (std::vector<std::string>{rows[0][0], "merged", rows[0][2], "unchanged"}));
    EXPECT_EQ(rows[3][0], "live 2");

    const auto again = run_command(tool + "add" + file + games + " '" + (dir / "hong.tsm").string() + "'" + folder +
                                   " </dev/null");
    // One unreadable file makes the status 1, but the other games are still handled and get their
    // rows.
    EXPECT_EQ(again.status, 1) << again.out;  // the broken file
    const auto rows2 = lines(again.out);
    ASSERT_EQ(rows2.size(), 5u) << again.out;
    // b is merged this time as well, since its own record is now in the library.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rows2[i][1], "merged") << again.out;
    EXPECT_EQ(rows2[3][1], "lỗi");
    EXPECT_EQ(rows2[4][0], "live 2");
    const auto folders = run_command(tool + "folders" + file + " </dev/null");
    EXPECT_NE(folders.out.find("1 order 0 folder Khai cuộc\n  2 order 0 folder Pháo đầu\n"), std::string::npos)
        << folders.out;
    // Two runs with the same path must leave two folders; a third would mean that the path was
    // made again instead of found.
    EXPECT_EQ(folders.out.find(" 3 order"), std::string::npos) << folders.out;
}

Bytes file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // Reads the file to its end. A file that can't be opened gives empty bytes rather than an
    // error.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& p, const Bytes& b) {
    // Replaces whatever the file held; the temporary stream closes, and so flushes, at the end of
    // the statement.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
}

TEST(LibTool, ImportsOneLibraryIntoAnother) {
    if (!std::filesystem::exists(tool_path())) GTEST_SKIP() << "tsbtool not built";
    TempDir dir;
    const std::string tool = tool_path() + " lib ";
    const std::string to = " '" + (dir / "dich.tsb").string() + "'", from = " '" + (dir / "nguon.tsb").string() + "'";
    ASSERT_EQ(run_command(tool + "create" + to + " </dev/null").status, 0);
    ASSERT_EQ(run_command(tool + "create" + from + " </dev/null").status, 0);
    record::CanonicalRecord a = sample_record();
    // The source game is written without an id, so the library it is added to must give it one.
    a.game_id.reset();
    a.root.children[0].ext.clear();
    std::ofstream(dir / "a.tsm", std::ios::binary) << *record::encode_tsm_record(a);
    ASSERT_EQ(
        run_command(tool + "add" + from + " '" + (dir / "a.tsm").string() + "' --folder 'Khai cuộc' </dev/null").status,
        0);
    const auto first = run_command(tool + "import" + to + from + " --path 'Nhập' </dev/null");
    ASSERT_EQ(first.status, 0) << first.out;
    // The two folders are the one named by --path and, under it, the source's own folder.
    EXPECT_EQ(first.out, "added 1\nmerged 0\nsuspects 0\nskipped 0\nmerged_changed 0\nfolders_created 2\n");
    const auto second = run_command(tool + "import" + to + from + " --path 'Nhập' </dev/null");
    // Repeating the import must change nothing: the game is found and merged, and both folders are
    // reused.
    EXPECT_EQ(second.out, "added 0\nmerged 1\nsuspects 0\nskipped 0\nmerged_changed 0\nfolders_created 0\n");
    const auto folders = run_command(tool + "folders" + to + " </dev/null");
    EXPECT_NE(folders.out.find("folder Nhập\n  2 order 0 folder Khai cuộc\n"), std::string::npos) << folders.out;
}

TEST(LibTool, MigratesVersion1And2LibrariesAndLeavesTheOriginal) {
    if (!std::filesystem::exists(tool_path())) GTEST_SKIP() << "tsbtool not built";
    TempDir dir;
    const std::string tool = tool_path() + " lib migrate ";
    TopLevelFile v1(1);
    v1.add(FrameKind::LibInfo, encode_libinfo(library_info_new("cũ")));
    v1.add(FrameKind::Folders, folders_payload({}));
    // The segment id is taken before the frame is added, because the META row further down has to
    // name the frame that holds its game.
    const std::uint64_t games = v1.next_seg_id();
    GrecNode root;
    root.children.push_back({mv("h2e2"), 0, {}, {}});
    v1.add(FrameKind::Games, games_payload({{0, grec_record(root, {text_field(40, "Đỏ")}), {}}}));
    V1MetaRow row;
    row.game_id = test_record_id();
    row.games_frame = games;
    v1.add(FrameKind::Meta, meta_payload({row}));
    // The game has ordinal 0, and the next free ordinal must lie above each one in use, so 1 is
    // the lowest value that works.
    v1.manifest.next_game_ord = 1;
    v1.commit();
    write_file(dir / "v1.tsb", v1.bytes());
    {
        // The stored sample is copied into the temporary directory, so the tool never works on the
        // test data itself.
        std::ifstream in(std::string(VELQA_TEST_DATA) + "/v2_records.tsb", std::ios::binary);
        write_file(dir / "v2.tsb", Bytes(std::istreambuf_iterator<char>(in), {}));
    }
    Bytes damaged = v1.bytes();
    // Flips one bit 200 bytes before the end, which is enough for the migration to refuse the
    // file.
    damaged[damaged.size() - 200] ^= 0x40;
    write_file(dir / "hong.tsb", damaged);
    // Each case gives the old file, the exit status and the exact text expected on standard
    // output.
    struct Case {
        const char* old;
        int status;
        const char* out;
    };
    const Case cases[] = {
        {"v1.tsb", 0, "migrated version 1: 1 records, live 1 trashed 0\n"},
        {"v2.tsb", 0, "migrated version 2: live 2 trashed 1\n"},
        {"hong.tsb", 1, ""},
    };
    for (const Case& k : cases) {
        const Bytes before = file_bytes(dir / k.old);
        const auto fresh = dir / (std::string("moi-") + k.old);
        // Error text is thrown away, so that r.out can be compared exactly; for the damaged file
        // it must be empty.
        const auto r = run_command(tool + "'" + (dir / k.old).string() + "' '" + fresh.string() +
                                   "' </dev/null 2>/dev/null");
        EXPECT_EQ(r.status, k.status) << k.old << ": " << r.out;
        EXPECT_EQ(r.out, k.out) << k.old;
        // The old library must stay the same byte for byte, whether the migration succeeds or
        // fails.
        EXPECT_EQ(file_bytes(dir / k.old), before) << k.old;
        // A new file exists only after a success; a failed migration must not leave a partial one
        // behind.
        EXPECT_EQ(std::filesystem::exists(fresh), k.status == 0) << k.old;
        if (k.status == 0) {
            // The result must also open as a library, not merely exist.
            const auto listed = run_command(tool_path() + " lib list '" + fresh.string() + "' </dev/null");
            EXPECT_EQ(listed.status, 0) << listed.out;
            EXPECT_NE(
                run_command(tool + "'" + (dir / k.old).string() + "' '" + fresh.string() + "' </dev/null 2>&1").status,
                0);  // never over a file
        }
    }
}

}  // namespace
}  // namespace velqa::tsb
