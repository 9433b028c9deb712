/*
 * Checks two filters on import paths: one judges a path by its name alone, the other picks from a
 * command line the arguments that pass and exist as files. The accepted extensions are also pinned
 * as one literal string, so a change to the list shows up here.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "test_dir.hpp"
#include "velqa-shell-desktop/library/import_paths.hpp"

namespace velqa::shell {
namespace {

TEST(ImportPaths, ImportableNames) {
    // Only the last extension counts, in either case. A leading dot alone starts a name, not an
    // extension, so ".pgn" fails while ".hidden.cbl" passes.
    const std::pair<const char*, bool> cases[] = {
        {"game.pgn", true},  {"GAME.PGN", true},      {"a/b/c.XqF", true}, {"lib.tsb", true},
        {"x.dhtmlxq", true}, {"page.htm", true},      {"notes.md", false}, {".pgn", false},
        {"..", false},       {"pgn", false},          {"a.b.ubb", true},   {".hidden.cbl", true},
        {"dir/", false},     {"game.pgn.bak", false}, {"game.", false},    {"", false},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(is_importable_record_path(path), want) << path;
}

TEST(ImportPaths, NoticeListsEveryExtension) {
    // The first extension has no dot because the dot belongs to the separator " .".
    EXPECT_EQ(import_extensions_joined(),
              "tsb .tsm .cbl .cbr .xqf .pgn .cbf .txt .json .mxq .che .ccm .html .htm .dhtml .dhtmlxq .ubb");
}

TEST(ImportPaths, CommandLineKeepsOnlyExistingRecordFiles) {
    TestDir dir;
    const auto record = dir.path / "game.PGN";
    std::ofstream(record) << "1. c4";
    std::ofstream(dir.path / "notes.md") << "x";
    std::filesystem::create_directory(dir.path / "folder.pgn");
    std::filesystem::create_symlink(record, dir.path / "link.xqf");
    const std::vector<std::string> args = {
        "/usr/bin/tarsu",
        record.string(),
        (dir.path / "folder.pgn").string(),
        (dir.path / "missing.pgn").string(),
        (dir.path / "notes.md").string(),
        (dir.path / "link.xqf").string(),
    };
    const auto got = command_line_record_paths(args, 1);
    // A directory with a good extension is dropped; a symlink to a file is kept under its own
    // name, not its target's.
    EXPECT_EQ(got, (std::vector<std::filesystem::path>{record, dir.path / "link.xqf"}));
    // The program's own path is skipped even when it would qualify.
    EXPECT_EQ(command_line_record_paths(std::vector<std::string>{record.string()}, 1).size(), 0u);
}

}  // namespace
}  // namespace velqa::shell
