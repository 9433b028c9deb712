// The import walk on generated trees and source parsing on fixture files of the real readers.
#include "velqa-app/library/library_import.hpp"
#include "velqa-app/library/fsutil.hpp"

#include "velqa-base/json.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-formats/cbl.hpp"
#include "velqa-formats/cbr.hpp"
#include "velqa-record/flat.hpp"
#include "velqa-record/tsm.hpp"
#include "writers.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace velqa;
using namespace velqa::app;

namespace {

// Owns a new directory under /tmp for one test and deletes it at scope end. Tests take permissions
// away from folders in it, so the destructor gives them back to the owner first: remove_all cannot
// list or empty a folder whose mode is none.
struct ImportDir {
    fs::path path;
    ImportDir() {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/velqa-import-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~ImportDir() {
        // The error_code overloads report failures without throwing; an exception leaving a
        // destructor would end the whole test program.
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, ec);
        // The iterator enters a folder on increment, after the loop body has seen it, so a locked
        // folder gets its permissions back just before the walk descends into it. is_directory
        // follows links, hence the is_symlink check: without it the mode of a link's target,
        // perhaps outside this tree, would change.
        for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, ec);
        fs::remove_all(path, ec);
    }
};

// Creates the missing parent folders, so tests can name a deep path directly. The length is passed
// explicitly, so NUL bytes in the content are written too.
void write_import_file(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A parser double that records the names it is given and returns no records.
struct CountingParsers {
    // Names in the order the walk hands them over; tests compare this order as well as the
    // content.
    std::vector<std::string> names;
    SourceParsers parsers() {
        SourceParsers p;
        // The lambda holds a pointer to this object, so the CountingParsers must outlive the
        // SourceParsers it returned and any walk that uses them.
        p.import_artifact = [this](std::string_view name, std::string_view, const formats::ParseOptions&) {
            names.emplace_back(name);
            return formats::ImportArtifact{};
        };
        return p;
    }
};

// Stands for one import run: the given paths share one batch and one entry counter, which starts
// at zero and is handed on from path to path. The limit on entries therefore applies to the run
// and not to each path.
ImportBatch walk(const std::vector<fs::path>& paths, const SourceParsers& parsers,
                 std::uint64_t* counter_out = nullptr) {
    ImportBatch batch;
    std::uint64_t counter = 0;
    for (const auto& p : paths) collect_import_sources(p, import_label(p), batch, {}, counter, parsers);
    if (counter_out) *counter_out = counter;
    return batch;
}

std::string fmt_name(int i) { return "f" + std::to_string(i) + ".pgn"; }

// Ends after its last header line without a blank one; pgn_game adds the newline that separates
// headers from moves.
constexpr std::string_view kPgnHeader = "[Event \"Giải\"]\n[Red \"A\"]\n[Black \"B\"]\n";

// The closing "*" is PGN's marker for a game without a result, and the blank line after it lets
// several results be joined into one file of several games.
std::string pgn_game(std::string_view headers, std::string_view moves) {
    return std::string(headers) + "\n" + std::string(moves) + " *\n\n";
}

// Runs a single source held in memory through import_sources. With the default, empty parsers the
// real readers do the work; a test passes its own to count calls, throw or force a road.
ImportBatch parse_one(std::string name, std::string bytes, const formats::ParseOptions& options = {},
                      const SourceParsers& parsers = {}) {
    std::vector<ImportSource> sources;
    sources.push_back({std::move(name), std::move(bytes)});
    return import_sources(std::move(sources), options, parsers);
}

// Flattens messages to "label | text" so that a failed comparison prints readable lines. The third
// member of ImportMessage is left out, so tests that care about it compare the messages
// themselves.
std::vector<std::string> texts(const std::vector<ImportMessage>& list) {
    std::vector<std::string> out;
    for (const auto& m : list) out.push_back(m.label + " | " + m.text);
    return out;
}

}  // namespace

// --- the walk --------------------------------------------------------------------------------

TEST(ImportWalk, TenThousandEntriesPerRunSharedByGivenPaths) {
    ImportDir tmp;
    fs::create_directories(tmp.path / "A");
    fs::create_directories(tmp.path / "B");
    for (int i = 0; i < 10'000; ++i) {
        const int fd = ::open((tmp.path / "A" / fmt_name(i)).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    write_import_file(tmp.path / "B" / "x.pgn", "");
    CountingParsers counting;
    std::uint64_t counter = 0;
    // Folder A takes the first entry itself and leaves 9,999 for its files, so its last file is
    // refused and A gets the message about files. B then meets a counter already at 10,000 and is
    // refused as a whole, with the message about entries; the refusals leave the counter where it
    // was.
    const auto batch = walk({tmp.path / "A", tmp.path / "B"}, counting.parsers(), &counter);
    EXPECT_EQ(counting.names.size(), 9'999u);
    EXPECT_EQ(counter, 10'000u);
    ASSERT_EQ(batch.failures.size(), 2u);
    EXPECT_EQ(batch.failures[0], (ImportMessage{"A", std::string(kTooManyFilesText), 0}));
    EXPECT_EQ(batch.failures[1], (ImportMessage{"B", std::string(kTooManyEntriesText), 0}));
}

TEST(ImportWalk, SixtyThreeLevelsVisitedSixtyFourRefusedWithoutAnEntry) {
    ImportDir tmp;
    fs::path deep = tmp.path / "R";
    for (int i = 0; i < 63; ++i) deep /= "d";
    // R/d.../d (63 folders below R): a file in the 62nd has 63 "/" in its label.
    fs::path at62 = tmp.path / "R";
    for (int i = 0; i < 62; ++i) at62 /= "d";
    write_import_file(at62 / "ok.pgn", "");
    // One folder further down: "R/", 63 times "d/" and the name give 64 slashes, the first depth
    // that is refused. The 63rd folder itself is still visited and takes an entry.
    write_import_file(deep / "deep.pgn", "");
    CountingParsers counting;
    std::uint64_t counter = 0;
    const auto batch = walk({tmp.path / "R"}, counting.parsers(), &counter);
    ASSERT_EQ(counting.names.size(), 1u);
    EXPECT_EQ(std::count(counting.names[0].begin(), counting.names[0].end(), '/'), 63);
    ASSERT_EQ(batch.failures.size(), 1u);
    EXPECT_EQ(batch.failures[0].text, kTooDeepText);
    EXPECT_EQ(std::count(batch.failures[0].label.begin(), batch.failures[0].label.end(), '/'), 64);
    // R, 63 folders, ok.pgn: the refused deep.pgn used no entry.
    EXPECT_EQ(counter, 1u + 63u + 1u);
}

TEST(ImportWalk, NamesExtensionsLibrariesAndByteOrder) {
    ImportDir tmp;
    const fs::path d = tmp.path / "Giải 2019";
    for (auto name : {"b.pgn", "B.pgn", "a.pgn", "GAME.PGN", "Ván.PGN", ".pgn", "x.tar.pgn", "noext", "x.", "y.doc",
                      "Kho.TSB", "c.Cbl", "d.dhtmlxq"})
        write_import_file(d / name, "");
    write_import_file(d / "Vòng 1" / "ván 3.pgn", "");
    fs::create_directories(d / "empty" / "inner");
    write_import_file(d / "empty" / "inner" / "readme.md", "");
    CountingParsers counting;
    const auto batch = walk({d}, counting.parsers());
    // Order is by bytes, so capitals come before small letters and "B.pgn" before "a.pgn". The
    // folder "Vòng 1" is sorted in among the files: it follows "Ván.PGN" because both begin V, C3
    // and then A1 is less than B2. Extensions match in either case and just the last one counts,
    // as in "x.tar.pgn". A bare ".pgn", "noext", "x." and foreign extensions are passed over
    // without a message.
    EXPECT_EQ(counting.names,
              (std::vector<std::string>{"Giải 2019/B.pgn", "Giải 2019/GAME.PGN", "Giải 2019/Ván.PGN",
                                        "Giải 2019/Vòng 1/ván 3.pgn", "Giải 2019/a.pgn", "Giải 2019/b.pgn",
                                        "Giải 2019/c.Cbl", "Giải 2019/d.dhtmlxq", "Giải 2019/x.tar.pgn"}));
    // A library file is listed by label and path and never reaches the record parser, which is why
    // "Kho.TSB" is absent from the names above.
    ASSERT_EQ(batch.library_files.size(), 1u);
    EXPECT_EQ(batch.library_files[0].label, "Giải 2019/Kho.TSB");
    EXPECT_EQ(batch.library_files[0].path, d / "Kho.TSB");
    EXPECT_TRUE(batch.failures.empty()) << ::testing::PrintToString(texts(batch.failures));
}

TEST(ImportWalk, SizeLimitOnRecordFilesOnlyMeasuredBeforeReading) {
    ImportDir tmp;
    // ftruncate sets a file's length without writing content, so files at and above the limit are
    // made quickly and take next to no disk space.
    auto sparse = [&](const char* name, off_t size) {
        const int fd = ::open((tmp.path / name).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    };
    sparse("exact.pgn", static_cast<off_t>(kImportMaxRecordFileBytes));
    sparse("over.pgn", static_cast<off_t>(kImportMaxRecordFileBytes + 1));
    sparse("big.tsb", static_cast<off_t>(kImportMaxRecordFileBytes * 4));
    std::vector<std::size_t> sizes;
    SourceParsers p;
    p.import_artifact = [&](std::string_view, std::string_view bytes, const formats::ParseOptions&) {
        sizes.push_back(bytes.size());
        return formats::ImportArtifact{};
    };
    const auto batch = walk({tmp.path / "exact.pgn", tmp.path / "over.pgn", tmp.path / "big.tsb"}, p);
    // The limit is inclusive: a file of exactly the maximum is parsed, one byte more gives a
    // failure and the parser is not called for it. The library is four times the limit and is
    // still listed, because the limit does not apply to it.
    EXPECT_EQ(sizes, std::vector<std::size_t>{kImportMaxRecordFileBytes});
    ASSERT_EQ(batch.failures.size(), 1u);
    EXPECT_EQ(batch.failures[0], (ImportMessage{"over.pgn", std::string(kTooLargeText), 0}));
    ASSERT_EQ(batch.library_files.size(), 1u);
    EXPECT_EQ(batch.library_files[0].label, "big.tsb");
}

TEST(ImportWalk, LinksPassedOverSilentlyMissingPathsGiveTheSystemText) {
    ImportDir tmp;
    write_import_file(tmp.path / "real" / "g.pgn", "");
    fs::create_symlink(tmp.path / "real" / "g.pgn", tmp.path / "link.pgn");
    fs::create_symlink(tmp.path / "real", tmp.path / "linkdir");
    fs::create_directories(tmp.path / "holder");
    fs::create_symlink(tmp.path / "real", tmp.path / "holder" / "inner");
    CountingParsers counting;
    // Four cases in one run: a link to a file, a link to a folder, a real folder holding a link,
    // and a path that does not exist. The links leave neither a name nor a message, so the one
    // failure belongs to the missing path.
    const auto batch = walk({tmp.path / "link.pgn", tmp.path / "linkdir", tmp.path / "holder", tmp.path / "gone.pgn"},
                            counting.parsers());
    EXPECT_TRUE(counting.names.empty());
    ASSERT_EQ(batch.failures.size(), 1u);
    EXPECT_EQ(batch.failures[0], (ImportMessage{"gone.pgn", io_error_text(ENOENT), 0}));
}

TEST(ImportWalk, LabelsOfGivenPaths) {
    EXPECT_EQ(import_label("/"), "");
    // A trailing slash is ignored, so a folder given as "/a/b/" has the same label as "/a/b"; the
    // root has no name to show and gives an empty label.
    EXPECT_EQ(import_label("/a/b/"), "b");
    EXPECT_EQ(import_label("/a/V\xC3\xA1n.pgn"), "Ván.pgn");
    // FF can never occur in UTF-8, so the label shows the replacement character U+FFFD, bytes EF
    // BF BD, in its place and stays valid text.
    EXPECT_EQ(import_label("/a/bad\xFF.pgn"), "bad\xEF\xBF\xBD.pgn");
}

TEST(ImportWalk, FolderUnreadableToAnUnprivilegedUserCostsOnlyItself) {
    // Root reads folders whatever their mode bits say, so the refusal can be seen only from
    // another user, and only root can switch to one.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
    ImportDir tmp;
    // mkdtemp makes the directory for its owner alone; without read and search rights for others
    // the child process could not even reach "top".
    fs::permissions(tmp.path, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    write_import_file(tmp.path / "top" / "a.pgn", "");
    write_import_file(tmp.path / "top" / "locked" / "b.pgn", "");
    write_import_file(tmp.path / "top" / "z.pgn", "");
    // Modes are set explicitly here and not left to the umask, so that the locked folder is the
    // one obstacle the child meets.
    for (auto p : {tmp.path / "top", tmp.path / "top" / "locked"})
        fs::permissions(p, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    for (auto p : {tmp.path / "top" / "a.pgn", tmp.path / "top" / "z.pgn"})
        fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    // Has to come last, once the file inside has been written and the modes around it are settled.
    fs::permissions(tmp.path / "top" / "locked", fs::perms::none);

    // The child works on a copy of this process's memory, so its results have to come back through
    // a pipe; expectations checked in the child would not be counted here.
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child ends by _exit on each path, so neither the rest of the test nor ImportDir's
    // destructor runs in it. A normal return would have it delete the tree as well, and report a
    // second set of test results.
    if (pid == 0) {
        ::close(pipefd[0]);
        // The group goes first: once setuid has given up root, the process may no longer change
        // its group. Exit code 2 tells the parent that the switch failed.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        CountingParsers counting;
        const auto batch = walk({tmp.path / "top"}, counting.parsers());
        std::string out;
        for (const auto& n : counting.names) out += "parsed " + n + "\n";
        for (const auto& f : batch.failures) out += "failed " + f.label + " " + f.text + "\n";
        (void)!::write(pipefd[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(pipefd[1]);
    std::string got;
    char buf[4096];
    // Reads until end of file, which comes when no write end is open any more; the parent has
    // therefore closed its own above. Reading before waitpid keeps the child from blocking on a
    // full pipe while the parent waits for it.
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The locked folder costs one message under its own label, and "z.pgn", which sorts after it,
    // is still parsed. The names come before the failure because the child writes its two lists
    // one after the other.
    EXPECT_EQ(got, "parsed top/a.pgn\nparsed top/z.pgn\nfailed top/locked " + io_error_text(EACCES) + "\n");
}

// --- source parsing --------------------------------------------------------------------------

namespace {

// Returns a pointer into the node's own map, or null when the key is absent. It is valid as long
// as the node lives, so callers keep the unpacked record in a variable instead of passing a node
// of a temporary.
const std::string* ext_of(const record::FlatNode& n, std::string_view key) {
    auto it = n.value.ext.find(key);
    return it == n.value.ext.end() ? nullptr : &it->second;
}

// Parents are named by ordinal, not by index or pointer, and nullopt marks the root. A test can
// thus also name a parent that does not exist.
record::FlatNode flat_node(std::uint64_t ordinal, std::optional<std::uint64_t> parent, std::string move) {
    record::FlatNode n;
    n.ordinal = ordinal;
    n.parent = parent;
    n.value.move_uci = std::move(move);
    return n;
}

// The usual opening position of xiangqi with red to move. Reading the ranks from 9 down to 0,
// red's cannons stand on b2 and h2, which is why h2e2 is legal as a first move.
constexpr std::string_view kImportStartFen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";

// Every key, member and diagnostic offset that names a place in the source.
void expect_no_source_positions(const std::string& json, const std::string& where) {
    // Searching the written JSON finds a key at whatever depth it sits. The quotes narrow the
    // match: "span" is matched as a whole key, and the closing quote after cbl.slot keeps a longer
    // key with the same beginning from counting.
    for (auto bad : {"source.offset", "source.span", "source.comment_span", "source.decoded_offset", "\"span\"",
                     "cbl.source_offset", "cbl.slot\""})
        EXPECT_EQ(json.find(bad), std::string::npos) << where << " keeps " << bad << ": " << json.substr(0, 400);
}

// Each game names its file's bytes and its place among the file's records.
void expect_linked(const record::RecordMeta& meta, const KeptRecordFilePtr& source, std::optional<std::uint64_t> index,
                   const std::string& where) {
    // ASSERT leaves just this helper, which is enough to keep the lines below from dereferencing a
    // null source. The test itself goes on.
    ASSERT_TRUE(source) << where;
    EXPECT_EQ(source->key, base::sha256_hex(source->bytes)) << where;
    EXPECT_TRUE(source->family.starts_with("record:")) << where;
    EXPECT_EQ(meta.source_metadata.at("source.sha256"), source->key) << where;
    const auto& at = meta.source_metadata.at("source.record_index");
    // Tree records reach this helper without an index of their own. For them the key must still be
    // present, since at() throws otherwise, but its value is not compared.
    if (index) {
        EXPECT_EQ(at, std::to_string(*index)) << where;
    }
}

// Checks the games as they come out of their packed form. Flat games are searched in their flat
// JSON and trees in their TSM text, so each is tested in a form that shows its metadata and nodes
// together.
void expect_clean(const ImportBatch& b, const std::string& where) {
    for (const auto& f : b.flat_records) {
        const auto game = f.record.unpack();
        expect_no_source_positions(record::write_flat_record_json(game), where);
        expect_linked(game.meta, f.source, f.index, where);
        EXPECT_EQ(f.source_digest, f.source->key) << where;
        // The list of forbidden keys has no entry for a plain offset, so the diagnostics of the
        // record and of its nodes are checked member by member.
        for (const auto& d : game.diagnostics) EXPECT_FALSE(d.offset) << where;
        for (const auto& n : game.nodes)
            for (const auto& d : n.diagnostics) EXPECT_FALSE(d.offset) << where;
    }
    for (const auto& r : b.records) {
        const auto game = r.record.unpack();
        auto json = record::write_tsm_json(game);
        ASSERT_TRUE(json) << where;
        expect_no_source_positions(*json, where);
        expect_linked(game.meta, r.source, std::nullopt, where);
    }
}

}  // namespace

TEST(ImportSources, FolderPathsFromSourceNames) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"ván.pgn", {}},
        {"Bộ sưu tập/2020/ván.pgn", {"Bộ sưu tập", "2020"}},
        {"a//b.pgn", {"a"}},
        {"  /x\\ y /  \t/z.pgn", {"x", "y"}},
        {"Giải 2019/Vòng 1/ván 3.pgn", {"Giải 2019", "Vòng 1"}},
    };
    // Both slashes separate folders, names are trimmed and empty ones dropped. The fourth name
    // splits into blanks, "x", " y ", blanks and the file, which leaves x and y; the doubled slash
    // in the third adds no level.
    for (const auto& [name, path] : cases) {
        auto b = parse_one(name, pgn_game(kPgnHeader, "1. h2e2 h9g7"));
        ASSERT_EQ(b.records.size(), 1u) << name;
        EXPECT_EQ(b.records[0].folder_path, path) << name;
        EXPECT_FALSE(b.records[0].from_cbl);
        EXPECT_TRUE(b.records[0].provenance.empty());
    }
    // The stem starts after the last separator of either kind and loses the last extension only,
    // so "x.tar.pgn" keeps "x.tar". A name that ends in a slash has no file part and gives an
    // empty stem.
    EXPECT_EQ(file_stem_of("a/b\\Giải.CBL"), "Giải");
    EXPECT_EQ(file_stem_of("x.tar.pgn"), "x.tar");
    EXPECT_EQ(file_stem_of("dir/"), "");
    EXPECT_EQ(file_stem_of("noext"), "noext");
}

TEST(ImportSources, CblLibraryGetsAFolderOfItsOwnWithProvenance) {
    testw::CblLibrary lib;
    lib.name = "Giải Hà Nội";
    lib.from = "Hội cờ";
    lib.remark = "Ghi chú";
    lib.guid[0] = 0xAB;
    const std::string named = testw::cbl_v3(lib, {{7, 0, 1, testw::small_cbr()}, {7, 1, 1, testw::small_cbr()}});
    auto b = parse_one("Bộ/Giải.CBL", named);
    ASSERT_EQ(b.records.size(), 2u) << ::testing::PrintToString(texts(b.failures));
    for (const auto& r : b.records) {
        EXPECT_TRUE(r.from_cbl);
        // The path of the source comes first and the library's own name is added as the last
        // folder, so two libraries in the same folder do not mix their games when their names
        // differ.
        EXPECT_EQ(r.folder_path, (std::vector<std::string>{"Bộ", "Giải Hà Nội"}));
        EXPECT_EQ(r.provenance.at("src.format"), "cbl");
        EXPECT_EQ(r.provenance.at("src.file_name"), "Giải");
        EXPECT_EQ(r.provenance.at("src.lib_name"), "Giải Hà Nội");
        EXPECT_EQ(r.provenance.at("src.from"), "Hội cờ");
        EXPECT_EQ(r.provenance.at("src.remark"), "Ghi chú");
        // The first GUID byte was set to AB above; the text form is lower-case hex and begins with
        // that byte.
        EXPECT_TRUE(r.provenance.at("src.lib_guid").starts_with("ab"));
        // A library member that was left unset yields no key at all, rather than a key with an
        // empty text.
        EXPECT_FALSE(r.provenance.contains("src.creator"));
        EXPECT_FALSE(r.record.unpack().meta.source_metadata.contains("cbl.slot"));
    }
    expect_clean(b, "cbl");

    // A name of nothing but blanks counts as no name: the file's stem takes its place, both as the
    // folder and as src.lib_name.
    lib.name = "   ";
    auto blank = parse_one("Giải.CBL", testw::cbl_v3(lib, {{7, 0, 1, testw::small_cbr()}}));
    ASSERT_EQ(blank.records.size(), 1u);
    EXPECT_EQ(blank.records[0].folder_path, std::vector<std::string>{"Giải"});
    EXPECT_EQ(blank.records[0].provenance.at("src.lib_name"), "Giải");
}

TEST(ImportSources, CblLibraryEntriesAreNoGamesAndStayWithTheFolder) {
    // A library's own entries: an empty board without moves, a title and an introduction.
    auto entry = [](std::string title, std::string intro) {
        testw::CbrHeader h;
        h.title = std::move(title);
        testw::CbrRecord root;
        root.flags = intro.empty() ? 1 : 5;
        root.comment = !intro.empty();
        // Writes each character as two bytes, low byte first, which is UTF-16LE as long as the
        // text is ASCII; "Intro" becomes ten bytes.
        for (char c : intro) root.comment_bytes += std::string{c, '\0'};
        return testw::cbr_file(h, {root});
    };
    testw::CblLibrary lib;
    lib.name = "Giải 35 ván";
    lib.remark = "Sách";
    // Entries stand at places 0 and 3 and games at 1, 2 and 4, so the numbering by file differs
    // from a count of games or of entries alone.
    const std::string bytes = testw::cbl_v3(lib, {{7, 0, 1, entry("Bảng nam", "Intro")},
                                                  {7, 1, 1, testw::small_cbr()},
                                                  {7, 2, 1, testw::small_cbr(1, 7, 4, 7)},
                                                  {7, 3, 1, entry("Bảng nữ", "")},
                                                  {7, 4, 1, testw::small_cbr(7, 9, 6, 7)}});
    // The reader keeps every record, so record indexes stay those of the file.
    const auto artifact = formats::import_artifact("Giải.CBL", bytes, {});
    ASSERT_EQ(artifact.records.size(), 5u);
    std::vector<bool> entries;
    for (const auto& r : artifact.records) entries.push_back(r && formats::is_cbl_library_entry(*r));
    EXPECT_EQ(entries, (std::vector<bool>{true, false, false, true, false}));

    auto b = parse_one("Giải.CBL", bytes);
    ASSERT_EQ(b.records.size(), 3u) << ::testing::PrintToString(texts(b.failures));
    EXPECT_TRUE(b.flat_records.empty() && b.failures.empty() && b.notices.empty());
    for (const auto& r : b.records) {
        EXPECT_FALSE(r.record.unpack().root.children.empty());
        EXPECT_EQ(r.folder_path, std::vector<std::string>{"Giải 35 ván"});
        EXPECT_EQ(r.provenance.at("src.lib_name"), "Giải 35 ván");
        EXPECT_EQ(r.provenance.at("src.remark"), "Sách");
        // The number in the key is the entry's place in the file: the second entry appears as 3,
        // not 1. Each game of the library carries the texts of both entries, and an entry without
        // an introduction gets no comment key.
        EXPECT_EQ(r.provenance.at("src.entry.0.title"), "Bảng nam");
        EXPECT_EQ(r.provenance.at("src.entry.0.comment"), "Intro");
        EXPECT_EQ(r.provenance.at("src.entry.3.title"), "Bảng nữ");
        EXPECT_FALSE(r.provenance.contains("src.entry.3.comment"));
    }
    // An empty board is a game's own when the game has moves, and outside a library.
    testw::CbrHeader h;
    auto with_move = formats::parse_cbr_record(testw::cbr_file(h, {{0, 0, 0, 0}, {1, 0, 0, 1}}), false);
    ASSERT_TRUE(with_move.has_value()) << with_move.error();
    // Makes the record look as if it came from a library, so that its move is the remaining reason
    // for it not to be an entry. The record after it tests the other half: no moves, but read as a
    // file of its own.
    with_move->meta.source_format = record::SourceFormat::Cbl;
    EXPECT_FALSE(formats::is_cbl_library_entry(*with_move));
    auto alone = formats::parse_cbr_record(entry("Một", ""), false);
    ASSERT_TRUE(alone.has_value());
    EXPECT_FALSE(formats::is_cbl_library_entry(*alone));
}

TEST(ImportSources, LibrarySourcesAreOnlyListed) {
    // The content is deliberately no library. No failure appears, which shows that the extension
    // alone decides and that the bytes are handed on unread for a later step.
    auto b = parse_one("Kho.TSB", "not a library at all");
    ASSERT_EQ(b.library_sources.size(), 1u);
    EXPECT_EQ(b.library_sources[0].name, "Kho.TSB");
    EXPECT_EQ(b.library_sources[0].bytes, "not a library at all");
    EXPECT_TRUE(b.records.empty() && b.flat_records.empty() && b.failures.empty());
}

TEST(ImportSources, IllegalThirdMoveKeptFlatForRepairWithBlockedDescendants) {
    // The third ply, R1.2, would take the chariot from i0 to h0, where red's own horse still
    // stands. The two plies before it are legal and the two after it depend on it.
    auto b = parse_one("x.pgn", pgn_game(kPgnHeader, "1. C2.5 H8+7 2. R1.2 C8.5 3. H2+3"));
    ASSERT_TRUE(b.records.empty());
    ASSERT_EQ(b.flat_records.size(), 1u);
    const auto r = b.flat_records[0].record.unpack();
    EXPECT_EQ(b.flat_records[0].index, 0u);
    // Six nodes: the root and five plies, so an illegal move removes nothing. Nodes 1 and 2 are
    // rewritten as coordinates, while node 3 keeps its written text so that it can be repaired.
    ASSERT_EQ(r.nodes.size(), 6u);
    EXPECT_EQ(r.nodes[1].value.move_uci, "h2e2");
    EXPECT_EQ(r.nodes[2].value.move_uci, "h9g7");
    for (int i : {1, 2}) EXPECT_EQ(ext_of(r.nodes[i], "validation.errors"), nullptr);
    ASSERT_NE(ext_of(r.nodes[3], "validation.errors"), nullptr);
    const std::string error = *ext_of(r.nodes[3], "validation.errors");
    ASSERT_EQ(r.nodes[3].diagnostics.size(), 1u);
    EXPECT_EQ(r.nodes[3].diagnostics[0], (record::Diagnostic{"illegal-move", error, 3, std::nullopt}));
    EXPECT_EQ(r.nodes[3].value.move_uci, "R1.2");
    for (int i : {4, 5}) {
        ASSERT_NE(ext_of(r.nodes[i], "validation.blocked"), nullptr);
        EXPECT_EQ(*ext_of(r.nodes[i], "validation.blocked"), "ancestor has invalid move");
    }
    // The notice counts games from 1 for the reader, although the record's index above is 0.
    EXPECT_EQ(texts(b.notices),
              std::vector<std::string>{"x.pgn | Đã giữ ván 1 để sửa — từ chỗ lỗi trở đi các nước bị khóa: " + error});
    EXPECT_TRUE(b.failures.empty());

    // The first argument appears in the message as the record number. One diagnostic comes back,
    // for the illegal move itself; the blocked descendants add none.
    const auto diags = import_record_from_source(4, r);
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_EQ(diags[0].code, "illegal-move");
    EXPECT_EQ(diags[0].message, "record 4: " + error);
    EXPECT_EQ(diags[0].field, "move");
    EXPECT_EQ(diags[0].node, "3");
}

TEST(ImportSources, DamageCheckTable) {
    struct Case {
        const char* what;
        std::string headers;
        std::string moves;
        // True when the damaged game is worth repairing: it comes back flat with a notice. False
        // means that it is dropped with a failure. One legal move or one header with more than
        // white space is enough to keep it.
        bool kept;
        // How the detail begins after the ": ". A bad start position is reported as JSON text, so
        // its detail opens with a quotation mark.
        const char* detail_prefix;
    };
    const std::vector<Case> cases = {
        {"illegal first move, nothing else", "", "1. R1.2 h9g7", false, "Ký pháp"},
        {"illegal first move, a title", "[Title \"Ván hay\"]\n", "1. R1.2", true, "Ký pháp"},
        {"illegal first move, a date", "[Date \"2020.01.01\"]\n", "1. R1.2", true, "Ký pháp"},
        {"illegal first move, white-space header", "[Event \"  \"]\n", "1. R1.2", false, "Ký pháp"},
        {"illegal second move", "", "1. h2e2 R1.2", true, "Ký pháp"},
        {"bad start position, nothing else", "[FEN \"bad\"]\n", "1. h2e2", false, "\"FEN: "},
        {"bad start position, players", "[FEN \"bad\"]\n[Red \"A\"]\n", "1. h2e2", true, "\"FEN: "},
    };
    for (const auto& c : cases) {
        auto b = parse_one("g.pgn", pgn_game(c.headers, c.moves));
        ASSERT_TRUE(b.records.empty()) << c.what;
        if (c.kept) {
            ASSERT_EQ(b.flat_records.size(), 1u) << c.what;
            ASSERT_EQ(b.notices.size(), 1u) << c.what;
            // Only the start of the detail is compared, together with the ": " in front of it, so
            // the exact wording that follows may change without breaking the table.
            EXPECT_NE(b.notices[0].text.find(std::string(": ") + c.detail_prefix), std::string::npos) << c.what;
            EXPECT_TRUE(b.failures.empty()) << c.what;
        } else {
            EXPECT_TRUE(b.flat_records.empty()) << c.what;
            ASSERT_EQ(b.failures.size(), 1u) << c.what;
            EXPECT_TRUE(b.failures[0].text.starts_with(
                "Không đọc được ván 1: không có nước đi hợp lệ hay thông tin ván nào (tệp có thể không phải kỳ "
                "phổ). Chi tiết: " +
                std::string(c.detail_prefix)))
                << c.what << ": " << b.failures[0].text;
        }
    }
    // A bad start position leaves the moves untried and names the root in the diagnostics.
    auto b = parse_one("g.pgn", pgn_game("[FEN \"bad\"]\n[Red \"A\"]\n", "1. h2e2"));
    ASSERT_EQ(b.flat_records.size(), 1u);
    const auto r = b.flat_records[0].record.unpack();
    ASSERT_TRUE(r.extra.contains("validation.root_error"));
    // With no valid position to play from, no move is converted, marked as wrong or marked as
    // blocked, so the nodes carry neither a notation nor a validation key.
    for (const auto& n : r.nodes) EXPECT_TRUE(n.value.ext.empty());
    const auto diags = import_record_from_source(0, r);
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_EQ(diags[0].code, "invalid-root");
    EXPECT_EQ(diags[0].message, "record 0: " + base::write_json(r.extra.at("validation.root_error")));
    EXPECT_EQ(diags[0].field, "fen");
    EXPECT_EQ(diags[0].node, "0");
    EXPECT_FALSE(diags[0].span);
}

TEST(ImportSources, OtherNotationsBecomeCoordinatesAndTrees) {
    // Full-width WXF as some databases write it reads as its ASCII twin.
    for (auto moves : {"1. C2.5 H8+7 2. H2+3 R9.8", "1. 炮二平五 马8进7 2. 马二进三 车9平8",
                       "1. Ｃ２＝５ Ｈ８＋７ 2. Ｈ２＋３ Ｒ９＝８"}) {
        auto b = parse_one("x.pgn", pgn_game(kPgnHeader, moves));
        ASSERT_TRUE(b.flat_records.empty()) << moves;
        ASSERT_EQ(b.records.size(), 1u) << moves;
        EXPECT_TRUE(b.notices.empty() && b.failures.empty());
        std::vector<std::string> line;
        std::vector<std::string> written;
        const auto game = b.records[0].record.unpack();
        // Follows the first child from the root down, which is the main line. The loop reads the
        // child's move and not the node's own, because the root has none.
        for (const auto* n = &game.root; !n->children.empty(); n = &n->children[0]) {
            line.push_back(n->children[0].move_uci);
            auto it = n->children[0].ext.find("source.notation");
            ASSERT_NE(it, n->children[0].ext.end());
            // The text as written survives next to the coordinates. A move already written in
            // coordinates gets no such key, so at this point the test proves that the conversion
            // took place.
            written.push_back(it->second);
        }
        EXPECT_EQ(line, (std::vector<std::string>{"h2e2", "h9g7", "h0g2", "i9h9"})) << moves;
        EXPECT_EQ(written.size(), 4u);
        expect_clean(b, moves);
    }
}

TEST(ImportSources, FrontAndRearMovesInThreeNotationsImportAsTheSameMainLine) {
    // Red's cannons share file h and the front one moves; then the rooks share it, front and rear.
    const std::vector<std::string> coordinates = {"h2h4", "h9g7", "b2h2", "b9c7", "h4f4", "i9h9", "h2e2",
                                                  "a9b9", "i0i1", "g6g5", "i1h1", "c6c5", "h1h6", "b7a7",
                                                  "a0a1", "h7i7", "a1h1", "h9h8", "h6h7", "b9b8", "h1h2"};
    const std::string_view writings[] = {
        "1. Ｃ２＋２ Ｈ８＋７ 2. Ｃ８＝２ Ｈ２＋３ 3. ＋Ｃ＝４ Ｒ９＝８ 4. Ｃ２＝５ Ｒ１＝２ 5. Ｒ１＋１ Ｐ７＋１ "
        "6. Ｒ１＝２ Ｐ３＋１ 7. Ｒ２＋５ Ｃ２＝１ 8. Ｒ９＋１ Ｃ８＝９ 9. Ｒ９＝２ Ｒ８＋１ 10. ＋Ｒ＋１ Ｒ２＋１ "
        "11. －Ｒ＋１",
        "1. 炮二进二 马8进7 2. 炮八平二 马2进3 3. 前炮平四 车9平8 4. 炮二平五 车1平2 5. 车一进一 卒7进1 "
        "6. 车一平二 卒3进1 7. 车二进五 炮2平1 8. 车九进一 炮8平9 9. 车九平二 车8进1 10. 前车进一 车2进1 "
        "11. 后车进一",
        "1. h2h4 h9g7 2. b2h2 b9c7 3. h4f4 i9h9 4. h2e2 a9b9 5. i0i1 g6g5 6. i1h1 c6c5 7. h1h6 b7a7 "
        "8. a0a1 h7i7 9. a1h1 h9h8 10. h6h7 b9b8 11. h1h2",
    };
    for (const auto moves : writings) {
        auto b = parse_one("x.pgn", pgn_game(kPgnHeader, moves));
        ASSERT_TRUE(b.flat_records.empty()) << moves;  // a move left as text keeps a game flat
        ASSERT_EQ(b.records.size(), 1u) << moves;
        EXPECT_TRUE(b.notices.empty() && b.failures.empty()) << ::testing::PrintToString(texts(b.notices));
        std::vector<std::string> line;
        const auto game = b.records[0].record.unpack();
        for (const auto* n = &game.root; !n->children.empty(); n = &n->children[0])
            line.push_back(n->children[0].move_uci);
        EXPECT_EQ(line, coordinates) << moves;
    }
}

TEST(ImportSources, MarkInvalidMovesTriesSiblingsOfAnIllegalMove) {
    // Built by hand as a small tree: node 1 has the children 2 and 4, 3 hangs under 2, 5 under 4,
    // and 6 names a parent that is not there.
    record::FlatRecord r;
    r.start_fen = std::string(kImportStartFen);
    r.nodes.push_back(flat_node(0, std::nullopt, ""));
    r.nodes.push_back(flat_node(1, 0, "h2e2"));
    r.nodes.push_back(flat_node(2, 1, "a9a5"));  // the chariot cannot pass its own soldier
    r.nodes.push_back(flat_node(3, 2, "h0g2"));
    r.nodes.push_back(flat_node(4, 1, "H8+7"));  // a side line of the illegal move
    r.nodes.push_back(flat_node(5, 4, "h0g2"));
    r.nodes.push_back(flat_node(6, 99, "h0g2"));  // parent not on the walk
    // Offsets are kept as text in the node; the check turns this one into the number 120 in the
    // diagnostic it writes.
    r.nodes[2].value.ext["source.offset"] = "120";
    mark_invalid_moves(r);
    // The move was already in coordinates, so nothing was rewritten and no written form needs to
    // be kept.
    EXPECT_EQ(ext_of(r.nodes[1], "source.notation"), nullptr);
    ASSERT_NE(ext_of(r.nodes[2], "validation.errors"), nullptr);
    ASSERT_EQ(r.nodes[2].diagnostics.size(), 1u);
    EXPECT_EQ(r.nodes[2].diagnostics[0].offset, 120u);
    EXPECT_NE(ext_of(r.nodes[3], "validation.blocked"), nullptr);
    // Tried in the position after node 1, its own parent, so the failure of node 2 does not reach
    // it. H8+7 is legal there, becomes h9g7, and node 5 below it stays free of marks.
    EXPECT_EQ(r.nodes[4].value.move_uci, "h9g7");
    ASSERT_NE(ext_of(r.nodes[4], "source.notation"), nullptr);
    EXPECT_EQ(*ext_of(r.nodes[4], "source.notation"), "H8+7");
    EXPECT_TRUE(r.nodes[5].value.ext.empty());
    // A node whose parent cannot be found has no position to be tried in, and is blocked in the
    // same way as a descendant of an illegal move.
    EXPECT_NE(ext_of(r.nodes[6], "validation.blocked"), nullptr);
}

TEST(ImportSources, StripSourcePositionsMovesFieldsAndDropsSpans) {
    record::JsonMap map;
    for (auto key : {"source.sha256", "source.record_index", "source.span", "source.comment_span", "source.offset",
                     "source.decoded_offset"})
        map[key] = base::Json("x");
    map["source.kept"] = base::Json("stays");
    base::JsonObject field;
    field["name"] = base::Json("title");
    field["span"] = base::Json(base::JsonObject{});
    field["raw_hex"] = base::Json("00");
    // An array with two kinds of element: the object loses span and raw_hex, while the plain text
    // must pass through unchanged. The whole list moves from source.fields to import.fields.
    map["source.fields"] = base::Json(base::JsonArray{base::Json(field), base::Json("plain")});
    strip_source_positions(map);
    base::JsonObject kept_field;
    kept_field["name"] = base::Json("title");
    record::JsonMap want;
    want["source.kept"] = base::Json("stays");
    want["import.fields"] = base::Json(base::JsonArray{base::Json(kept_field), base::Json("plain")});
    EXPECT_EQ(base::write_json(base::Json(map)), base::write_json(base::Json(want)));
}

// A file the reader refuses is listed in the import dialog with the Vietnamese sentence, not the
// reader's own English text.
TEST(ImportSources, RefusedFilesAreExplainedInVietnamese) {
    const struct {
        const char* name;
        // A counted string and not a char pointer, because the CBR case has a NUL as its sixteenth
        // byte; read up to the first NUL, the file would lose its end.
        std::string bytes;
        const char* text;
    } cases[] = {
        {"ngoặc.pgn", "1. h2e2 ) *\n", "Tệp PGN có dấu \")\" không khớp với nhánh biến nào."},
        {"rỗng.pgn", "", "Tệp PGN trống."},
        {"rác.xqf", "junk", "Tệp không có phần đầu XQF hợp lệ."},
        {"cụt.cbr", std::string("CCBridge Record\0", 16) + "\x01", "Tệp CBR bị cắt cụt trước số phiên bản."},
    };
    for (const auto& c : cases) {
        const auto b = parse_one(c.name, c.bytes);
        // Compares the complete list, so a second message or the reader's English text beside the
        // Vietnamese one would fail as well.
        EXPECT_EQ(texts(b.failures), std::vector<std::string>{std::string(c.name) + " | " + c.text}) << c.name;
    }
}

TEST(ImportSources, ThrowingParserCostsOnlyItsFile) {
    int calls = 0;
    SourceParsers p;
    p.import_artifact = [&](std::string_view name, std::string_view bytes, const formats::ParseOptions& o) {
        ++calls;
        if (name == "a.pgn") throw std::runtime_error("boom");
        // Not derived from std::exception, so there is no what() to quote and the parentheses in
        // the message stay empty. Catching just the standard exceptions would let this one end the
        // whole import.
        if (name == "b.pgn") throw 42;
        return formats::import_artifact(name, bytes, o);
    };
    std::vector<ImportSource> sources;
    sources.push_back({"a.pgn", pgn_game(kPgnHeader, "1. h2e2")});
    sources.push_back({"b.pgn", pgn_game(kPgnHeader, "1. h2e2")});
    sources.push_back({"c.pgn", pgn_game(kPgnHeader, "1. h2e2")});
    auto b = import_sources(std::move(sources), {}, p);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(texts(b.failures), (std::vector<std::string>{"a.pgn | Parser gặp lỗi nội bộ — tệp bị bỏ qua (boom)",
                                                           "b.pgn | Parser gặp lỗi nội bộ — tệp bị bỏ qua ()"}));
    ASSERT_EQ(b.records.size(), 1u);
    EXPECT_EQ(b.records[0].record.unpack().meta.red, "A");
}

TEST(ImportSources, LargeCbrRecordGoesStraightToTheCbrReader) {
    testw::CbrHeader h;
    h.version = 2;
    h.board = testw::standard_cbr_board();
    h.title = "Dài";
    testw::CbrRecord root{testw::CbrRecord{4, 0, 0, 0}};
    root.comment = true;
    // 9 << 20 is 9,437,184 bytes, enough to take the file over kDirectCbrBytes by its comment
    // alone. Setting each second byte to "a" leaves a NUL after it, which makes 4,718,592
    // characters of UTF-16LE text.
    root.comment_bytes = std::string(9u << 20, '\0');
    for (std::size_t i = 0; i < root.comment_bytes.size(); i += 2) root.comment_bytes[i] = 'a';
    const std::string big = testw::cbr_file(h, {root, {1, 0, testw::cbr_square(2, 7, 7), testw::cbr_square(2, 4, 7)}});
    ASSERT_GT(big.size(), kDirectCbrBytes);

    // Counts calls of the general entry and is not reset between the three imports, so the
    // expected values run 0, 1, 2.
    int general = 0;
    SourceParsers p;
    p.import_artifact = [&](std::string_view name, std::string_view bytes, const formats::ParseOptions& o) {
        ++general;
        return formats::import_artifact(name, bytes, o);
    };
    auto direct = parse_one("big.cbr", big, {}, p);
    EXPECT_EQ(general, 0);
    // Whether the game comes back as a tree or flat does not matter here; that exactly one comes
    // back does.
    ASSERT_EQ(direct.records.size() + direct.flat_records.size(), 1u)
        << ::testing::PrintToString(texts(direct.failures));
    expect_clean(direct, "big cbr");

    formats::ParseOptions ranged;
    // The same large bytes, but now with a record range. That sends them through the general
    // entry, so size alone does not decide for the direct road.
    ranged.record_range = std::pair{1ull, 1ull};
    auto through = parse_one("big.cbr", big, ranged, p);
    EXPECT_EQ(general, 1);

    // A small one goes through the general entry.
    auto small = parse_one("small.cbr", testw::small_cbr(), {}, p);
    EXPECT_EQ(general, 2);
    EXPECT_EQ(small.records.size(), 1u);
}

TEST(ImportSources, NoSourcePositionsRemainOnAnyFixture) {
    const fs::path seeds = fs::path(VELQA_SOURCE_DIR) / "native/velqa-formats/fuzz/seeds";
    std::size_t games = 0;
    for (const auto& entry : fs::directory_iterator(seeds)) {
        const std::string file = entry.path().filename().string();
        // Seed files carry their extension after the last underscore. Without an underscore, rfind
        // gives npos, adding 1 wraps to 0 and the whole name is taken.
        const std::string ext = file.substr(file.rfind('_') + 1);
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.empty()) continue;
        bytes.erase(0, 1);  // the fuzz target's choice byte
        auto b = parse_one("dir/x." + ext, bytes);
        games += b.records.size() + b.flat_records.size();

        expect_clean(b, file);
    }
    // Keeps the check from passing on nothing, for example when the seeds yield no games at all.
    EXPECT_GT(games, 30u);
}

// Seeded byte edits of a fixture of every extension: source parsing must end with games
// free of source positions, or messages, never a crash.
namespace {

// The record formats' fuzz seeds as files named "<folder>/x.<extension>", without the fuzz
// target's choice byte.
std::vector<std::pair<std::string, std::string>> seed_fixtures(std::string_view folder) {
    const fs::path seeds = fs::path(VELQA_SOURCE_DIR) / "native/velqa-formats/fuzz/seeds";
    // A list of pairs and not a map, because several seeds of one format share the same name. The
    // order is whatever the directory gives, so callers sort before they draw random edits.
    std::vector<std::pair<std::string, std::string>> fixtures;
    for (const auto& entry : fs::directory_iterator(seeds)) {
        const std::string file = entry.path().filename().string();
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.empty()) continue;
        fixtures.emplace_back(fmt::format("{}/x.{}", folder, file.substr(file.rfind('_') + 1)), bytes.substr(1));
    }
    return fixtures;
}

}  // namespace

TEST(ImportSourcesMutationSlow, SeededEditsOfEveryExtension) {
    std::vector<std::pair<std::string, std::string>> fixtures = seed_fixtures("m");
    for (auto ext : {"json", "ubb", "dhtml", "dhtmlxq", "htm"})
        fixtures.emplace_back(std::string("m/x.") + ext,
                              "[DhtmlXQ][DhtmlXQ_movelist]77477062[/DhtmlXQ_movelist][/DhtmlXQ]");
    // The edits are drawn from one sequence across the fixtures, so their order decides which file
    // gets which edit. Sorting makes a run repeatable.
    std::sort(fixtures.begin(), fixtures.end());
    // The standard fixes this generator's output, and the values are reduced by remainder instead
    // of a library distribution, so the same edits come up with each standard library.
    std::mt19937_64 rng(20261216);
    std::size_t games = 0, messages = 0;
    for (int round = 0; round < 60; ++round) {
        for (const auto& [name, original] : fixtures) {
            std::string bytes = original;
            const int edits = 1 + static_cast<int>(rng() % 8);
            // Deleting or cutting can leave no bytes, and the remainder by a size of zero below
            // would be undefined, so the loop stops as soon as the text is empty.
            for (int e = 0; e < edits && !bytes.empty(); ++e) {
                const std::size_t at = rng() % bytes.size();
                // Four kinds of damage: overwrite a byte, delete one, insert one, or cut the file
                // off at this place.
                switch (rng() % 4) {
                    case 0: bytes[at] = static_cast<char>(rng()); break;
                    case 1: bytes.erase(at, 1); break;
                    case 2: bytes.insert(at, 1, static_cast<char>(rng())); break;
                    default: bytes.resize(at); break;
                }
            }
            auto b = parse_one(name, bytes);
            games += b.records.size() + b.flat_records.size();
            messages += b.failures.size() + b.notices.size();
            expect_clean(b, name);
            // Assertions inside expect_clean end only that helper. Returning here stops at the
            // first bad input, instead of repeating its failures for the rounds that follow.
            if (HasFailure()) return;
        }
    }
    // Both outcomes have to occur at least once; edits that never broke anything, or broke each
    // file, would test just half of the road.
    EXPECT_GT(games, 0u);
    EXPECT_GT(messages, 0u);
}

// Games read as trees go in without their flat form unless the move check marks them: the
// batch must be the one the flat road gives (the readers' artifact, marked, stripped and
// built again), for every fixture, tricky PGN and TSM inputs and seeded edits of them all.
TEST(ImportSources, TreeGamesGoInAsTheFlatRoadMakesThem) {
    SourceParsers flat_road;
    // Forwards to the same reader, so a difference between the two batches comes from the road
    // inside import_sources and not from the reading.
    flat_road.import_artifact = [](std::string_view name, std::string_view bytes, const formats::ParseOptions& o) {
        return formats::import_artifact(name, bytes, o);
    };
    std::vector<std::pair<std::string, std::string>> inputs = seed_fixtures("d");
    std::sort(inputs.begin(), inputs.end());
    // Ends up as the last .tsm seed in sorted order; the altered TSM inputs below are made from
    // it.
    std::string tsm;
    for (const auto& [name, bytes] : inputs)
        if (name.ends_with(".tsm")) tsm = bytes;
    std::string deep;  // 514 plies: deeper than a tree may be
    // Four plies bring both horses out and home again, so the position repeats and the line can be
    // made as long as needed without an illegal move.
    for (int i = 0; i < 514; ++i) deep += i % 4 == 0 ? "h0g2 " : i % 4 == 1 ? "h9g7 " : i % 4 == 2 ? "g2h0 " : "g7h9 ";
    // Beside ordinary lines these hold illegal moves in the main line and in a variation, a start
    // position that cannot be read, and several games in one file. The move d0e0 would leave the
    // two generals facing each other on an open file, which xiangqi forbids.
    const std::vector<std::string> pgn = {
        pgn_game(kPgnHeader, "1. h2e2 {trung pháo} h9g7 (1... b9c7 2. h0g2 (2. b0c2) i9h9) 2. h0g2 {} i9h9 *"),
        pgn_game(kPgnHeader, "1. C2.5 H8+7 2. H2+3 R9.8 3. R1.2 C8+4"),
        pgn_game(kPgnHeader, "1. 炮二平五 马8进7 2. 马二进三 车9平8"),
        pgn_game(kPgnHeader, "1. h2e2 h9g7 (1... a9a5 2. h0g2) 2. h0g2 a9a5 (2... i9h9) 3. b0c2"),
        pgn_game("[FEN \"4k4/9/9/9/9/9/9/9/9/4K4 w - - 0 1\"]\n", "1. e0d0 e9f9 2. d0d1"),
        pgn_game("[FEN \"4k4/9/9/9/9/9/9/9/9/3K5 w - - 0 1\"]\n[Red \"A\"]\n", "1. d0e0"),
        pgn_game("[FEN \"không phải\"]\n[Red \"A\"]\n", "1. h2e2"),
        pgn_game(kPgnHeader, deep),
        pgn_game(kPgnHeader, "1. h2e2 h9g7") + pgn_game(kPgnHeader, "1. R1.2") + pgn_game("", "1. h2e2 ??"),
    };
    for (std::size_t i = 0; i < pgn.size(); ++i) inputs.emplace_back(fmt::format("p/{}.pgn", i), pgn[i]);
    // A TSM tree that carries the check's own marks, or source positions, from where it was made.
    ASSERT_FALSE(tsm.empty());
    // Inserts text behind the first place where the given text occurs. If it does not occur, the
    // test fails but the bytes come back unchanged, since inserting at npos would throw.
    auto with = [&](std::string_view after, std::string_view insert) {
        std::string t = tsm;
        const auto at = t.find(after);
        EXPECT_NE(at, std::string::npos) << after;
        if (at != std::string::npos) t.insert(at + after.size(), insert);
        return t;
    };
    inputs.emplace_back("t/errors.tsm", with("\"move_uci\": \"h9g7\",", "\"ext\": {\"validation.errors\": \"cũ\"},"));
    inputs.emplace_back("t/blocked.tsm", with("\"move_uci\": \"h9g7\",", "\"ext\": {\"validation.blocked\": \"x\"},"));
    inputs.emplace_back("t/offset.tsm", with("\"move_uci\": \"h2e2\",", "\"ext\": {\"source.offset\": \"12\"},"));
    std::string v1 = tsm;
    // 16 is the length of the replaced text, quotes and space included, so just the version digit
    // changes.
    v1.replace(v1.find("\"tsm_version\": 2"), 16, "\"tsm_version\": 1");
    inputs.emplace_back("t/version.tsm", v1);

    auto same = [](const ImportBatch& a, const ImportBatch& b, const std::string& where) {
        EXPECT_EQ(texts(a.failures), texts(b.failures)) << where;
        EXPECT_EQ(texts(a.notices), texts(b.notices)) << where;
        // ASSERT and not EXPECT, because the loop below indexes both lists by the size of the
        // first.
        ASSERT_EQ(a.records.size(), b.records.size()) << where;
        for (std::size_t i = 0; i < a.records.size(); ++i) {
            EXPECT_EQ(a.records[i].record.unpack(), b.records[i].record.unpack()) << where << " game " << i;
            EXPECT_EQ(a.records[i].folder_path, b.records[i].folder_path) << where;
            EXPECT_EQ(a.records[i].provenance, b.records[i].provenance) << where;
            EXPECT_EQ(a.records[i].from_cbl, b.records[i].from_cbl) << where;
        }
        ASSERT_EQ(a.flat_records.size(), b.flat_records.size()) << where;
        for (std::size_t i = 0; i < a.flat_records.size(); ++i) {
            // Compared after unpacking, so the nodes, their marks and their diagnostics are
            // covered, not merely the number of games kept for repair.
            EXPECT_EQ(a.flat_records[i].record.unpack(), b.flat_records[i].record.unpack()) << where << " flat " << i;
            EXPECT_EQ(a.flat_records[i].index, b.flat_records[i].index) << where;
            EXPECT_EQ(a.flat_records[i].provenance, b.flat_records[i].provenance) << where;
        }
    };
    std::mt19937_64 rng(20261231);
    std::size_t trees = 0;
    for (const auto& [name, original] : inputs) {
        for (int round = 0; round < 12; ++round) {
            std::string bytes = original;
            // Round 0 leaves the input as it is and draws no random numbers. In the other rounds
            // the bound is drawn again before each edit: the first always takes place, and there
            // can be at most four.
            for (int e = 0; round != 0 && e < 1 + static_cast<int>(rng() % 4) && !bytes.empty(); ++e) {
                const std::size_t at = rng() % bytes.size();
                if (rng() % 2 == 0)
                    bytes[at] = static_cast<char>(rng());
                else
                    bytes.erase(at, 1);
            }
            // Without a hook, games the reader gives as trees may skip the flat form. The same
            // bytes then go through the flat road, and the two batches must agree in messages as
            // well as games.
            const auto lane = parse_one(name, bytes);
            same(lane, parse_one(name, bytes, {}, flat_road), fmt::format("{} round {}", name, round));
            trees += lane.records.size();
            if (HasFailure()) return;
        }
    }
    // Two batches without any trees would also be equal, so this makes sure that the shorter road
    // was really taken often.
    EXPECT_GT(trees, 100u);
}
