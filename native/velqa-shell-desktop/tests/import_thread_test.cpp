/*
 * Drives record imports on a worker thread, the library file commands, the zenity dialog and the
 * library's own import walk. In the fixture for imports, a fake collector blocks on a gate, which
 * fixes the order: start, inspect the state, release, then poll until a result arrives. The
 * command tests set an outcome and the dialog's answer, run the step, then look at recorded calls,
 * the pending book question and the returned text. Later ones replace most fakes with the real
 * workspace services over a temporary directory, and the dialog is run against a script placed on
 * PATH.
 */
#include "velqa-shell-desktop/library/import_thread.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "velqa-app/books/book_sources.hpp"
#include "velqa-app/library/library.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/storage.hpp"
#include "velqa-shell-desktop/platform/file_dialog.hpp"
#include "velqa-shell-desktop/library/import_work.hpp"
#include "velqa-shell-desktop/library/library_commands.hpp"
#include "velqa-shell-desktop/tests/test_dir.hpp"

namespace velqa::shell {
namespace {

namespace fs = std::filesystem;

// Nothing needs to exist at these paths, since the fake collector uses only the name it is handed.
// paths(2) gives /data/p0.pgn and /data/p1.pgn.
std::vector<fs::path> paths(int n, std::string_view stem = "p") {
    std::vector<fs::path> out;
    for (int i = 0; i < n; ++i) out.emplace_back(fmt::format("/data/{}{}.pgn", stem, i));
    return out;
}

// A collector that waits at a gate, so a run can be held open while more paths arrive.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    // Goes to true once and is never reset, so after release() the later runs pass straight
    // through.
    bool open = false;
    void release() {
        {
            // Setting the flag under the mutex keeps a waiter from testing it, missing the notify
            // and then sleeping for good. The notify comes after the lock is dropped, so a woken
            // thread need not block on it.
            std::lock_guard l(m);
            open = true;
        }
        cv.notify_all();
    }
    void wait() {
        std::unique_lock l(m);
        // The predicate covers spurious wakeups and also a release() that came before the wait,
        // which then returns at once.
        cv.wait(l, [&] { return open; });
    }
};

struct Imports : ::testing::Test {
    LibraryImportState state;
    std::vector<std::string> logs;
    // The collector captures its own reference, so the gate lives as long as any copy of that
    // function and not just as long as the fixture.
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    Imports() {
        state.log = [this](std::string_view l) { logs.emplace_back(l); };
        // The type stored here must be the one the collector casts to, otherwise std::any_cast
        // throws on the first path.
        state.work.new_batch = [] { return std::any(std::vector<std::string>{}); };
        state.work.collect = [g = gate](const fs::path&, const std::string& name, std::any& batch,
                                        const ImportOptions& o) {
            g->wait();
            // An entry is the name, "#" and the encoding's number, with 0 for none, so the batch
            // shows which options the run saw: "p0.pgn#2" means Big5.
            std::any_cast<std::vector<std::string>&>(batch).push_back(name + "#" + std::to_string(o.parse.encoding ? int(*o.parse.encoding) : 0));
        };
    }
    // Runs before the members are destroyed, so a test that left early through a failed ASSERT
    // does not leave a worker blocked at the gate.
    ~Imports() override { gate->release(); }
    ImportRunResult wait_result() {
        // Up to 2000 polls with a 2 ms sleep after each give a slow worker at least 4 seconds
        // before the test is failed.
        for (int i = 0; i < 2000; ++i) {
            if (auto r = poll_library_import(state)) return *r;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "no result";
        return {};
    }
};

TEST_F(Imports, NoPathsNoRun) {
    // An empty list must leave the state as it was: no log line, no receiver and no run counted.
    start_library_import(state, {});
    EXPECT_TRUE(logs.empty());
    EXPECT_FALSE(state.import_receiver.has_value());
    EXPECT_EQ(state.runs_started, 0u);
}

TEST_F(Imports, DropsDuringARunQueueAndStartNoThread) {
    // The gate is still closed, so the worker stops at its first path and the run stays open
    // through the checks that follow.
    start_library_import(state, paths(20));
    ASSERT_TRUE(state.import_receiver.has_value());
    EXPECT_EQ(state.import_total, 20u);
    EXPECT_EQ(logs, std::vector<std::string>{"[library] nhập 20 file"});
    // With a run open, these paths go to the pending list and neither add to import_total nor log
    // a second line here.
    start_library_import(state, paths(5, "drop"));
    EXPECT_EQ(state.runs_started, 1u);
    EXPECT_EQ(state.pending_import_paths.size(), 5u);
    EXPECT_EQ(poll_library_import(state), std::nullopt);  // still running

    gate->release();
    // Polling out the first result also starts the queued run, which is why the counters below
    // have already moved on when this returns.
    const ImportRunResult first = wait_result();
    const auto& names = std::any_cast<const std::vector<std::string>&>(first.batch);
    ASSERT_EQ(names.size(), 20u);
    EXPECT_EQ(names.front(), "p0.pgn#0");
    // The queued paths became the next run.
    EXPECT_EQ(state.runs_started, 2u);
    EXPECT_EQ(state.import_total, 5u);
    EXPECT_TRUE(state.pending_import_paths.empty());
    const ImportRunResult second = wait_result();
    EXPECT_EQ(std::any_cast<const std::vector<std::string>&>(second.batch).size(), 5u);
    // Progress counts within one run: 5 here, not 25 for both.
    EXPECT_EQ(state.import_progress->load(), 5u);
    // With nothing left in the queue, taking the last result clears the receiver, the sign used
    // here that no run is open.
    EXPECT_FALSE(state.import_receiver.has_value());
}

TEST_F(Imports, OptionsAreCopiedWhenTheRunStarts) {
    state.import_options.parse.encoding = formats::SourceTextEncoding::Big5;
    start_library_import(state, paths(1));
    // The worker is held at the gate or has not reached it yet. Had it read this live field
    // instead of its own copy, the entry would not end in Big5's 2, and the read would race with
    // this write.
    state.import_options.parse.encoding = formats::SourceTextEncoding::Utf16Be;
    gate->release();
    const ImportRunResult r = wait_result();
    EXPECT_EQ(std::any_cast<const std::vector<std::string>&>(r.batch), std::vector<std::string>{"p0.pgn#2"});
}

TEST_F(Imports, AClosedReceiverDropsTheResult) {
    auto channel = std::make_shared<ImportChannel>();
    // The receiver is destroyed at the closing brace, which closes the channel before the run
    // begins.
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    { ImportReceiver gone(channel); }
    // The run below is called on the test's own thread, so the gate has to be open first or the
    // collector would wait forever.
    gate->release();
    library_import_thread(paths(2), channel, progress, {}, state.work);
    // Both paths are still walked although nobody will take the result.
    EXPECT_EQ(progress->load(), 2u);
    ImportRunResult nothing;
    // Disconnected sets a closed channel apart from one that is merely empty for now.
    EXPECT_EQ(channel->try_receive(nothing), base::ReceiveStatus::Disconnected);
}

TEST(ImportFileName, LastComponentAsText) {
    EXPECT_EQ(import_file_name("/a/b/ván.pgn"), "ván.pgn");
    // The root has no last component, so the whole path stands in for the name.
    EXPECT_EQ(import_file_name("/"), "/");
    // The byte 0xFF can't occur in UTF-8; it becomes U+FFFD, whose three bytes are EF BF BD, and
    // the rest of the name is kept.
    EXPECT_EQ(import_file_name(fs::path(std::string("/x/bad\xff.pgn"))), "bad\xEF\xBF\xBD.pgn");
}

// ---- the library file commands ----

std::optional<std::string> text_of(const std::expected<std::optional<std::string>, std::string>& r) {
    // The message is streamed only when the check fails, which is also the only case where error()
    // may be read.
    EXPECT_TRUE(r.has_value()) << r.error();
    // A marker text keeps an error from passing as the empty optional, which means a step that
    // succeeded with nothing to say.
    return r ? *r : std::optional<std::string>("<error>");
}

struct FileCommands : ::testing::Test {
    TestDir dir;
    LibraryFileState state;
    LibraryFileServices sv;
    // Returned by the fake handler whatever command it gets, so a test picks the branch by setting
    // this before run().
    LibraryOutcome outcome;
    std::vector<FileDialogRequest> asked;
    // What the fake dialog returns; an empty list is a cancelled dialog.
    std::vector<fs::path> answer;
    std::vector<std::string> calls;
    std::map<fs::path, std::string> files;

    FileCommands() {
        state.import.log = [](std::string_view) {};
        sv.handle_library_command = [this](const LibraryCommand&) -> screens::LibraryResult { return outcome; };
        sv.dialog = [this](const FileDialogRequest& r) {
            asked.push_back(r);
            return answer;
        };
        sv.read_file = [this](const fs::path& p) -> std::expected<std::string, std::string> {
            // Contents come from the map alone, so leaving a path out of it makes that file
            // unreadable.
            if (auto it = files.find(p); it != files.end()) return it->second;
            return std::unexpected("không đọc được " + p.string());
        };
        sv.install_private_book = [this](const fs::path& p) {
            calls.push_back("private " + p.filename().string());
            return "riêng " + p.filename().string();
        };
        sv.detect_book_kind = [](std::string_view, std::string_view bytes) {
            std::vector<std::uint8_t> kinds;
            // Each content byte is a digit naming one detected kind: "52" gives {5, 2}, "1" gives
            // {1} and an empty file gives no kind.
            for (char c : bytes) kinds.push_back(std::uint8_t(c - '0'));
            return kinds;
        };
        sv.import_book_with_report = [this](std::string_view name, std::string_view, std::optional<std::uint8_t> k) {
            // A -1 in the record means the importer was given no kind, which keeps that case apart
            // from kind 0.
            calls.push_back(fmt::format("book {} {}", name, k ? int(*k) : -1));
            return fmt::format("đã nhập {}", name);
        };
    }
    std::expected<std::optional<std::string>, std::string> run() {
        return run_library_file_command(state, LibraryCommand{}, sv);
    }
};

TEST_F(FileCommands, ImportRecordsAsksWithTheSeventeenExtensions) {
    outcome = LibraryOutcome::ImportGames{};
    answer = {};
    EXPECT_EQ(text_of(run()), std::optional<std::string>{});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Nhập kỳ phổ");
    EXPECT_TRUE(asked[0].multiple);
    EXPECT_EQ(asked[0].filter_name, "Tệp");
    ASSERT_EQ(asked[0].extensions.size(), 17u);
    EXPECT_EQ(asked[0].extensions.front(), "tsb");
    EXPECT_EQ(asked[0].extensions.back(), "ubb");
    EXPECT_FALSE(state.import.import_receiver.has_value());  // cancelled: nothing starts
}

TEST_F(FileCommands, BooksByExtensionThenByContent) {
    outcome = LibraryOutcome::ImportBook{};
    files = {{"/b/one.bin", "1"}, {"/b/many.obk", "52"}, {"/b/none.dat", ""}};
    // One answer takes four routes. X.TBK is installed by its extension, in any case, and never
    // read, as it has no entry in the map. one.bin has one kind and is imported as 1. many.obk has
    // two and is held back as a question. none.dat has none and goes to the importer without a
    // kind. The question does not stop the files after it.
    answer = {"/b/X.TBK", "/b/one.bin", "/b/many.obk", "/b/none.dat"};
    EXPECT_EQ(text_of(run()), std::optional<std::string>("đã nhập none.dat"));  // the last report
    EXPECT_EQ(asked[0].title, "Nhập book khai cuộc");
    EXPECT_TRUE(asked[0].extensions.empty());
    EXPECT_EQ(calls, (std::vector<std::string>{"private X.TBK", "book one.bin 1", "book none.dat -1"}));
    ASSERT_TRUE(state.book_question.has_value());
    // The question carries the bytes and the kinds in detection order, with index 0 selected.
    EXPECT_EQ(*state.book_question, (BookQuestion{"many.obk", "52", {5, 2}, 0}));
    EXPECT_EQ(state.book_status, "đã nhập none.dat");
}

TEST_F(FileCommands, ARequestedBookKindSkipsDetection) {
    outcome = LibraryOutcome::ImportBook{4};
    // These bytes would raise a question if detected; the kind 4 in the outcome goes to the
    // importer instead.
    files = {{"/b/many.obk", "52"}};
    answer = {"/b/many.obk"};
    EXPECT_TRUE(run().has_value());
    EXPECT_EQ(calls, std::vector<std::string>{"book many.obk 4"});
    EXPECT_FALSE(state.book_question.has_value());
}

TEST_F(FileCommands, AnUnreadableBookEndsTheStep) {
    outcome = LibraryOutcome::ImportBook{0};
    files = {{"/b/a.dat", "x"}};
    // The repeated last path is a probe: had the step gone on after the failure, a second "book
    // a.dat 0" would be recorded.
    answer = {"/b/a.dat", "/b/gone.dat", "/b/a.dat"};
    const auto r = run();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "không đọc được /b/gone.dat");
    EXPECT_EQ(calls, std::vector<std::string>{"book a.dat 0"});  // the file before it stays imported
}

TEST_F(FileCommands, Exports) {
    bool exported = false;
    std::optional<std::string> given;
    sv.export_library_to_tsb = [&](const fs::path&,
                                   const std::optional<std::string>& pw) -> std::expected<std::uint64_t, std::string> {
        exported = true;
        given = pw;
        return 12u;
    };
    outcome = LibraryOutcome::ExportStore{};
    answer = {};
    EXPECT_EQ(text_of(run()), std::optional<std::string>{});  // cancelled
    // The target is asked for first, so a cancelled dialog must end the step before the exporter
    // is called.
    EXPECT_FALSE(exported);
    EXPECT_EQ(asked[0].kind, FileDialogRequest::Kind::Save);
    EXPECT_EQ(asked[0].proposed_name, "Kho cá nhân.tsb");
    answer = {dir.path / "k.tsb"};
    outcome = LibraryOutcome::ExportStore{"mật khẩu"};
    EXPECT_EQ(text_of(run()), std::optional<std::string>("Đã xuất 12 kỳ phổ → " + (dir.path / "k.tsb").string()));
    EXPECT_EQ(given, std::optional<std::string>("mật khẩu"));  // the export dialog's password reaches the export

    outcome = LibraryOutcome::SaveExport{"ky-pho.pgn", "1. C2=5"};
    answer = {};
    EXPECT_EQ(text_of(run()), std::optional<std::string>{});
    EXPECT_FALSE(fs::exists(dir.path / "ky-pho.pgn"));
    EXPECT_EQ(asked.back().title, "Xuất ván");
    answer = {dir.path / "ky-pho.pgn"};
    EXPECT_EQ(text_of(run()), std::optional<std::string>("Đã xuất " + (dir.path / "ky-pho.pgn").string()));
    std::ifstream in(dir.path / "ky-pho.pgn");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "1. C2=5");
    std::ofstream(dir.path / "plain") << "x";
    // No file can be created below a regular file, so the write fails whatever the user's rights.
    answer = {dir.path / "plain" / "x.pgn"};  // a file where a folder should be
    const auto refused = run();
    ASSERT_FALSE(refused.has_value());
    // Only the start is compared: the target path and the advice are fixed, and what may follow is
    // left open.
    EXPECT_TRUE(refused.error().starts_with("Không xuất được vào " + (dir.path / "plain" / "x.pgn").string() +
                                            ". Chọn thư mục ghi được rồi thử lại."))
        << refused.error();
}

TEST_F(FileCommands, MessageEncodingOpenGameAndDone) {
    bool closed = false;
    sv.close_source_view = [&] { closed = true; };
    outcome = LibraryOutcome::Message{"Đã xóa"};
    EXPECT_EQ(text_of(run()), std::optional<std::string>("Đã xóa"));
    EXPECT_TRUE(closed);
    // The outcome carries a plain number; 2 selects Big5, and leaving it out, as further down,
    // clears the choice.
    outcome = LibraryOutcome::SetImportEncoding{2};
    EXPECT_TRUE(run().has_value());
    EXPECT_EQ(state.import.import_options.parse.encoding, formats::SourceTextEncoding::Big5);
    outcome = LibraryOutcome::SetImportEncoding{};
    EXPECT_TRUE(run().has_value());
    EXPECT_FALSE(state.import.import_options.parse.encoding.has_value());  // automatic again
    std::vector<std::pair<std::string, bool>> opened;
    sv.open_game = [&](std::string_view key, bool edit) { opened.emplace_back(std::string(key), edit); };
    outcome = LibraryOutcome::OpenGame{"lib/ván", true};
    EXPECT_EQ(text_of(run()), std::optional<std::string>{});
    EXPECT_EQ(opened, (std::vector<std::pair<std::string, bool>>{{"lib/ván", true}}));
    outcome = LibraryOutcome::Done{};
    EXPECT_EQ(text_of(run()), std::optional<std::string>{});
    sv.handle_library_command = [](const LibraryCommand&) -> screens::LibraryResult {
        return std::unexpected(std::string("lỗi kho"));
    };
    // An error from the command handler comes back from the step unchanged.
    EXPECT_EQ(run().error(), "lỗi kho");
}

// ---- zenity ----

// The same steps over the real library workspace and opening books.
TEST_F(FileCommands, BooksThroughTheLibraryWorkspace) {
    app::LibraryState library = app::open_library_workspace(dir.path);
    LibraryFileServices real = workspace_file_services(library, std::nullopt);
    // Just the handler and the dialog stay fake; reading, detection, install and import are the
    // workspace's own.
    real.handle_library_command = sv.handle_library_command;
    real.dialog = sv.dialog;
    // Seven 8-byte entries: a layout both DAT and BIN Intella read.
    std::string two_layouts(56, '\0');
    // Writes 1 to 7 into the first byte of each entry, at offsets 0, 8 and so on to 48, so no two
    // entries are equal.
    for (int i = 0; i < 7; ++i) two_layouts[std::size_t(8 * i)] = char(i + 1);
    // Same bytes, two names: under .txt both layouts stay possible and a question is raised, while
    // .dat settles on one kind.
    for (const char* name : {"many.txt", "one.dat"}) std::ofstream(dir.path / name, std::ios::binary) << two_layouts;
    std::ofstream(dir.path / "X.TBK", std::ios::binary) << "không phải book";
    outcome = LibraryOutcome::ImportBook{};
    answer = {dir.path / "X.TBK"};
    // A refused install is still a completed step; the reason lands in book_status and not in the
    // error.
    EXPECT_TRUE(run_library_file_command(state, LibraryCommand{}, real).has_value());
    // Installed as a private book, which this file is not: the install's own refusal.
    EXPECT_NE(state.book_status.find("không phải book riêng"), std::string::npos) << state.book_status;
    EXPECT_FALSE(fs::exists(dir.path / "private-books" / "X.tbk"));
    answer = {dir.path / "many.txt", dir.path / "one.dat"};
    EXPECT_TRUE(run_library_file_command(state, LibraryCommand{}, real).has_value());
    ASSERT_TRUE(state.book_question.has_value());
    EXPECT_EQ(state.book_question->name, "many.txt");
    EXPECT_EQ(state.book_question->kinds, (std::vector<std::uint8_t>{0, 1}));
    EXPECT_EQ(state.book_question->selected, 0u);
    EXPECT_EQ(state.book_status, "Đã giữ nguồn book one.dat · 7 hàng");  // imported as the kind detected
    // A file that is no book: the refusal is the step's text, for the window to show.
    std::ofstream(dir.path / "hỏng.dat", std::ios::binary) << "\x01\x02\x03";
    answer = {dir.path / "hỏng.dat"};
    const auto refused = run_library_file_command(state, LibraryCommand{}, real);
    // Content that is refused comes back as text in a success value, unlike a file that can't be
    // read, which ends the step with an error.
    ASSERT_TRUE(refused.has_value() && refused->has_value());
    EXPECT_TRUE(refused->value().starts_with("Không nhận ra định dạng book “hỏng.dat”.")) << refused->value();
    auto sources = app::list_book_sources(library.active);
    ASSERT_TRUE(sources);
    EXPECT_EQ(sources->size(), 1u);  // the ambiguous file is not imported
}

TEST_F(FileCommands, ExportThroughTheLibraryWorkspace) {
    app::LibraryState library = app::open_library_workspace(dir.path);
    LibraryFileServices real = workspace_file_services(library, std::nullopt);
    real.handle_library_command = sv.handle_library_command;
    real.dialog = sv.dialog;
    outcome = LibraryOutcome::ExportStore{};
    const fs::path target = dir.path / "bản sao.tsb";
    answer = {target};
    // An empty library still exports: the count is 0 and the file is written.
    EXPECT_EQ(text_of(run_library_file_command(state, LibraryCommand{}, real)),
              std::optional<std::string>("Đã xuất 0 kỳ phổ → " + target.string()));
    EXPECT_TRUE(fs::exists(target));
    // With the dialog's password the new file opens only with it.
    outcome = LibraryOutcome::ExportStore{"bí mật"};
    const fs::path locked = dir.path / "khóa.tsb";
    answer = {locked};
    EXPECT_TRUE(run_library_file_command(state, LibraryCommand{}, real).has_value());
    // Both openings are needed: failure without the password alone could also mean a broken file,
    // and success with it alone would not show that the file is locked.
    auto refused = tsb::open_tsb_library(*tsb::open_file_storage(locked, false), tsb::OpenCredentials(),
                                         tsb::OpenMode::Read, false);
    EXPECT_FALSE(refused.has_value());
    auto opened = tsb::open_tsb_library(*tsb::open_file_storage(locked, false), tsb::OpenCredentials("bí mật"),
                                        tsb::OpenMode::Read, false);
    EXPECT_TRUE(opened.has_value());
    // Into a folder that is not there: where it went wrong, then why.
    outcome = LibraryOutcome::ExportStore{};
    const fs::path nowhere = dir.path / "thiếu" / "k.tsb";
    answer = {nowhere};
    const auto failed = run_library_file_command(state, LibraryCommand{}, real);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "Không xuất được vào " + nowhere.string() + ": Không có tệp hoặc thư mục này");
}

TEST(FileDialog, ZenityArguments) {
    FileDialogRequest open;
    open.title = "Nhập kỳ phổ";
    open.multiple = true;
    open.filter_name = "Tệp";
    open.extensions = {"pgn", "xqf"};
    // An extension becomes two patterns, lower and upper case: "pgn" gives *.pgn *.PGN. The
    // separator is a newline because zenity's default, "|", may occur in a file name.
    EXPECT_EQ(zenity_arguments(open),
              (std::vector<std::string>{"zenity", "--file-selection", "--title=Nhập kỳ phổ", "--multiple",
                                        "--separator=\n", "--file-filter=Tệp | *.pgn *.PGN *.xqf *.XQF"}));
    FileDialogRequest save;
    save.kind = FileDialogRequest::Kind::Save;
    save.title = "Xuất ván";
    save.proposed_name = "ky-pho.pgn";
    // A save request gets no --multiple, separator or filter here, as those fields were left at
    // their defaults.
    EXPECT_EQ(zenity_arguments(save),
              (std::vector<std::string>{"zenity", "--file-selection", "--title=Xuất ván", "--save",
                                        "--confirm-overwrite", "--filename=ky-pho.pgn"}));
    FileDialogRequest folder;
    folder.kind = FileDialogRequest::Kind::Folder;
    folder.title = "Nhập thư mục kỳ phổ";
    EXPECT_EQ(zenity_arguments(folder).back(), "--directory");
    // Splitting on newlines alone keeps spaces and "|" inside a path, and the final newline adds
    // no empty entry.
    EXPECT_EQ(zenity_paths("/a b/c.pgn\n/d|e.xqf\n"), (std::vector<fs::path>{"/a b/c.pgn", "/d|e.xqf"}));
    EXPECT_TRUE(zenity_paths("").empty());
}

// A stand-in zenity on PATH: prints its answer file, exits with its status file; the
// arguments it got are written beside them, one per line.
TEST(FileDialog, ZenityRunWithoutAShell) {
    TestDir dir;
    const fs::path bin = dir.path / "bin";
    fs::create_directories(bin);
    {
        // The enclosing block closes the stream, so the script is complete on disk before it runs;
        // Linux also refuses to execute a file that is still open for writing.
        std::ofstream s(bin / "zenity");
        s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << (dir.path / "args").string()
          << "\"\ncat \"" << (dir.path / "answer").string() << "\"\nexit $(cat \"" << (dir.path / "status").string()
          << "\")\n";
    }
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    // The temporary stream closes at the end of the statement, so the new text is on disk before
    // the next dialog runs; each call replaces the old content.
    auto write = [&](std::string_view name, std::string_view text) { std::ofstream(dir.path / name) << text; };

    FileDialogRequest r;
    r.title = "x; rm -rf $HOME";  // handed over as one argument, never read by a shell
    r.multiple = true;
    write("answer", "/tmp/a.pgn\n/tmp/b c.xqf\n");
    write("status", "0");
    EXPECT_EQ(zenity_file_dialog(r), (std::vector<fs::path>{"/tmp/a.pgn", "/tmp/b c.xqf"}));
    std::ifstream args(dir.path / "args");
    std::string first, second, third;
    // "$@" leaves out the program's name, so the first line is --file-selection and the title is
    // the second.
    std::getline(args, first);
    std::getline(args, second);
    EXPECT_EQ(second, "--title=x; rm -rf $HOME");
    write("status", "1");  // cancelled
    // The answer file still holds two paths, so the empty result can only come from the exit
    // status.
    EXPECT_TRUE(zenity_file_dialog(r).empty());

    const auto engine_dialog = engine_file_dialog();
    write("status", "0");
    // Two paths are still printed, but the engine dialog hands back just the first.
    EXPECT_EQ(engine_dialog({"Chọn tệp mạng NNUE", "nnue"}), std::vector<fs::path>{"/tmp/a.pgn"});
    // The environment belongs to the whole process, so the old PATH is put back for the tests that
    // run after this one.
    setenv("PATH", old_path.c_str(), 1);
    // A program that can't be started gives no result at all, which differs from one that ran and
    // printed nothing.
    EXPECT_EQ(run_program({"/nonexistent/zenity"}), std::nullopt);
}

}  // namespace
}  // namespace velqa::shell

namespace velqa::shell {
namespace {

TEST(ImportWork, TheLibraryWalkFillsOneBatchPerRun) {
    TestDir dir;
    auto channel = std::make_shared<ImportChannel>();
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    // Called directly and not on a thread, so the result is already in the channel on return and a
    // single try_receive is enough.
    library_import_thread({dir.path / "missing.pgn", dir.path / "also-missing.xqf"}, channel, progress, {},
                          library_import_work());
    auto result = channel->try_receive();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(progress->load(), 2u);
    // The pointer form of any_cast gives null on a wrong type instead of throwing, so the next
    // check can report it.
    const auto* run = std::any_cast<ImportRunBatch>(&result->batch);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->batch.failures.size(), 2u);  // a path that cannot be read is recorded, the run goes on
    EXPECT_EQ(import_result_line(*result), "[library] nhập xong: 0 ván, 0 ván phẳng, 2 lỗi");
    // A result without a batch has nothing to sum up, so there is no line to log.
    EXPECT_EQ(import_result_line(ImportRunResult{}), std::nullopt);
}

}  // namespace
}  // namespace velqa::shell
