// The library subcommands of the developer probe, run as a program on a library file.
#include "velqa-tsb/libinfo_format.hpp"
#include "velqa-tsb/write_record.hpp"

#include "library_fixtures.hpp"

#include <filesystem>

namespace velqa::tsb {
namespace {

using namespace testing;

std::string tool_path() { return std::string(VELQA_BINARY_DIR) + "/tools/tsbtool/tsbtool"; }

TEST(LibTool, PrintsTheLibraryAndItsRecords) {
    if (!std::filesystem::exists(tool_path())) GTEST_SKIP() << "tsbtool not built";
    TempDir dir;
    const std::string path = (dir / "kho.tsb").string();
    std::string small_id;
    {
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
        Folder coll = top;
        coll.id = 2;
        coll.parent = 1;
        coll.name = "Tập hay";
        coll.collection = Collection{"Tác giả", {"hay"}, 2, {{"Chương 1", 0}}, {}};
        for (const Folder& f : {top, coll})
            ASSERT_TRUE(paged_tree_put(lib->container, kFoldersTree, folder_key(f.id), *encode_folder_record(f)));
        ASSERT_TRUE(paged_tree_put(lib->container, kSettingsTree, bytes_view("folder_state"), *encode_folder_state(3, 2)));
        auto written = write_record_v3(lib->container, sample_flat(), std::nullopt, 0);
        ASSERT_TRUE(written) << to_text(written.error());
        small_id = written->entry.game_id;
        store_flat_record(*lib, test_game_id(9), wide_nodes(150), "100002");
        Bytes item_key{0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0};
        ASSERT_TRUE(paged_tree_put(lib->container, kFolderItemsTree, item_key, *uuid_from_text(test_game_id(9))));
        ASSERT_TRUE(commit_tsb_library(*lib));
        drop_library_handle(std::move(*lib));
    }
    const std::string tool = tool_path() + " lib ";
    const std::string file = " '" + path + "'";

    const auto info = run_command(tool + "info" + file + " </dev/null");
    ASSERT_EQ(info.status, 0) << info.out;
    for (const char* line : {"format_version: 3\n", "name: Kho ván\n", "language: vi\n", "live_records: 1\n",
                             "next_folder_id: 3\n", "folder 1 parent 0 order 4 folder Khai cuộc\n",
                             "folder 2 parent 1 order 4 collection of 1 Tập hay\n"})
        EXPECT_NE(info.out.find(line), std::string::npos) << line << info.out;

    const auto folders = run_command(tool + "folders" + file + " </dev/null");
    ASSERT_EQ(folders.status, 0) << folders.out;
    EXPECT_NE(folders.out.find("1 order 4 folder Khai cuộc\n"
                               "  2 order 4 collection Tập hay\n"
                               "    author: Tác giả\n"
                               "    cover: 2\n"
                               "    tag: hay\n"
                               "    section 0 Chương 1\n"
                               "    item 0 " + test_game_id(9) + "\n"),
              std::string::npos)
        << folders.out;

    const auto whole = run_command(tool + "record" + file + " " + small_id + " </dev/null");
    ASSERT_EQ(whole.status, 0) << whole.out;
    EXPECT_NE(whole.out.find("h2e2"), std::string::npos) << whole.out;
    EXPECT_EQ(whole.out.find("tsb.paged"), std::string::npos) << whole.out;

    // 150 is "46" in base 36: the view holds it after the root's first 100 children.
    const auto view = run_command(tool + "record" + file + " " + test_game_id(9) + " --node 46 </dev/null");
    ASSERT_EQ(view.status, 0) << view.out;
    EXPECT_NE(view.out.find("\"tsb.paged\": true"), std::string::npos) << view.out;
    EXPECT_NE(view.out.find("\"tsb.current\": \"00000046\""), std::string::npos) << view.out;

    const auto missing = run_command(tool + "record" + file + " " + test_game_id(8) + " 2>&1 </dev/null");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("TSB-E02"), std::string::npos) << missing.out;
    const auto bad_node = run_command(tool + "record" + file + " " + test_game_id(9) + " --node 'z!' 2>&1 </dev/null");
    EXPECT_EQ(bad_node.status, 1);
    EXPECT_NE(bad_node.out.find("TSB-E16"), std::string::npos) << bad_node.out;
    const auto not_lib = run_command(tool + "info '" + (dir / "none.tsb").string() + "' 2>&1 </dev/null");
    EXPECT_EQ(not_lib.status, 1);
}

}  // namespace
}  // namespace velqa::tsb
