/*
 * Tests the atomic file write, the system error texts and the queued writer, using real files. The
 * fixture gives a test its own temporary folder and reads results back through plain streams, so
 * the code under test does not vouch for itself. The writer tests begin with the bare shared
 * queue, filled by hand and drained by a thread that the test starts, and go on to the class that
 * runs its own thread. A folder standing where a file should go serves to force a failed write.
 */
#include "velqa-base/atomic_file.hpp"
#include "velqa-base/file_io.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <ios>
#include <sstream>

namespace velqa::base {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // string; afterwards it holds the real folder name.
        std::string tmpl = (fs::temp_directory_path() / "velqa-atomic-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // The overload with an error code keeps a failed removal from throwing out of the
        // tear-down.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
    // closed before the caller goes on.
    static void put(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
    fs::path dir_;
};

TEST_F(AtomicFile, WritesThroughMissingFoldersAndLeavesNoTemporary) {
    fs::path target = dir_ / "a" / "b" / "settings.json";
    ASSERT_TRUE(write_file_atomic(target, "{\"v\":1}"));
    EXPECT_EQ(slurp(target), "{\"v\":1}");
    EXPECT_FALSE(fs::exists(dir_ / "a" / "b" / ".settings.json.tmp"));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);  // private to the user

    // Writing an empty text must leave an existing file of zero bytes, neither the old content nor
    // a missing file.
    ASSERT_TRUE(write_file_atomic(target, ""));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST_F(AtomicFile, StaleTemporaryIsReused) {
    // The leftover is far longer than the new text, so a write that reused it without truncating
    // would show up as trailing x characters.
    put(dir_ / ".session.json.tmp", std::string(10000, 'x'));
    put(dir_ / "session.json", "old");
    ASSERT_TRUE(write_file_atomic(dir_ / "session.json", "new"));
    EXPECT_EQ(slurp(dir_ / "session.json"), "new");
    EXPECT_FALSE(fs::exists(dir_ / ".session.json.tmp"));
}

TEST_F(AtomicFile, LinkPlantedAsTemporaryIsNotFollowed) {
    put(dir_ / "victim", "keep me");
    // Two things could go wrong with this link: writing through it would change the victim, and
    // renaming it into place would turn the target into a link. The checks below cover both.
    fs::create_symlink(dir_ / "victim", dir_ / ".settings.json.tmp");
    ASSERT_TRUE(write_file_atomic(dir_ / "settings.json", "new"));
    EXPECT_EQ(slurp(dir_ / "victim"), "keep me");
    EXPECT_EQ(slurp(dir_ / "settings.json"), "new");
    EXPECT_FALSE(fs::is_symlink(dir_ / "settings.json"));
    // symlink_status looks at the link itself; a plain exists on the path would follow it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / ".settings.json.tmp")));
}

TEST_F(AtomicFile, Refusals) {
    EXPECT_EQ(write_file_atomic("/", "x").error(), "Thiếu thư mục đích");
    EXPECT_EQ(write_file_atomic("", "x").error(), "Thiếu thư mục đích");
    // The path has a parent, but its last part is "..", which cannot name a file.
    EXPECT_EQ(write_file_atomic(dir_ / "a" / "..", "x").error(), "Tên tệp không hợp lệ");
    EXPECT_TRUE(fs::is_directory(dir_ / "a"));  // the folder step ran first
    // The byte 0xff cannot occur in UTF-8.
    EXPECT_EQ(write_file_atomic(dir_ / "bad\xff.json", "x").error(), "Tên tệp không hợp lệ");

    // A file where the folder should be: the system's text alone, in the interface's language.
    put(dir_ / "plain", "p");
    auto folder = write_file_atomic(dir_ / "plain" / "x.json", "x");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Một phần của đường dẫn không phải thư mục");
    // A folder where the file should be: the target and the text.
    fs::create_directory(dir_ / "taken");
    EXPECT_EQ(write_file_atomic(dir_ / "taken", "x").error(), (dir_ / "taken").string() + ": Đây là một thư mục");
}

TEST(SystemErrorText, CommonCausesAreWordedAndTheRestKeepTheNumber) {
    // EHOSTDOWN stands for the causes without a wording of their own; 112 is its number on Linux.
    // The case of -3 shows that the sign is kept too.
    const struct {
        int err;
        const char* text;
    } cases[] = {
        {ENOENT, "Không có tệp hoặc thư mục này"},
        {EACCES, "Không có quyền truy cập"},
        {ENOSPC, "Đĩa đã đầy"},
        {EROFS, "Hệ thống tệp chỉ cho đọc"},
        {EEXIST, "Tệp đã tồn tại"},
        {EISDIR, "Đây là một thư mục"},
        {ENAMETOOLONG, "Tên tệp quá dài"},
        {EMFILE, "Chương trình đang mở quá nhiều tệp"},
        {EIO, "Lỗi vào/ra"},
        {EHOSTDOWN, "Lỗi hệ thống (mã 112)"},
        {-3, "Lỗi hệ thống (mã -3)"},
    };
    for (const auto& c : cases) EXPECT_EQ(system_error_text(c.err), c.text) << c.err;
    EXPECT_EQ(system_error_text(std::error_code(ENOSPC, std::generic_category())), "Đĩa đã đầy");
    EXPECT_EQ(system_error_text(std::error_code(EACCES, std::system_category())), "Không có quyền truy cập");
    // Another category's own words stay.
    const auto other = std::make_error_code(std::io_errc::stream);
    EXPECT_EQ(system_error_text(other), other.message());
}

TEST_F(AtomicFile, FailedRenameNamesTargetAndKeepsIt) {
    fs::path target = dir_ / "taken";
    // A file cannot be renamed over a folder. The inner folder shows that the target was left as
    // it was, and the last check that the failed write removed its temporary.
    fs::create_directories(target / "inside");
    auto r = write_file_atomic(target, "x");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(target.string() + ": ")) << r.error();
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_FALSE(fs::exists(dir_ / ".taken.tmp"));
}

TEST(FsWriterKey, SamePathSpelledDifferently) {
    EXPECT_EQ(fs_writer_key("a//b"), fs_writer_key("a/b"));
    EXPECT_EQ(fs_writer_key("a/./b"), fs_writer_key("a/b"));
    EXPECT_EQ(fs_writer_key("/d/./s.json"), fs_writer_key("/d/s.json"));
    // The key does not resolve "..": if `a` is a symbolic link, a/../b may be another file than b,
    // and merging the two would lose a write.
    EXPECT_NE(fs_writer_key("a/../b"), fs_writer_key("b"));
}

TEST_F(AtomicFile, WriterCoalescesByPathInFirstQueuedOrder) {
    FsWriterShared shared;
    const fs::path a = dir_ / "a.json", b = dir_ / "b.json";
    queue_file_write(shared, a, "a1");
    queue_file_write(shared, b, "b1");
    // This spelling has the same key as `a`, so the three texts for that file share one entry: the
    // newest text wins, while the place in the queue stays that of the first, ahead of b.
    queue_file_write(shared, dir_ / "." / "a.json", "a2");
    queue_file_write(shared, a, "a3");
    ASSERT_EQ(shared.queue.size(), 2u);
    EXPECT_EQ(shared.queue.front(), fs_writer_key(a));
    EXPECT_EQ(shared.pending.at(fs_writer_key(a)), "a3");

    // A failure, then a success: the failure's text stays until taken.
    fs::create_directories(dir_ / "taken" / "inside");
    queue_file_write(shared, dir_ / "taken", "x");
    {
        // The closing brace joins the thread, which is why the shared fields can be read below
        // without a lock.
        std::jthread writer([&](std::stop_token stop) { run_fs_writer(shared, stop); });
        writer.request_stop();  // drains the queue, then ends
    }
    EXPECT_EQ(slurp(a), "a3");
    EXPECT_EQ(slurp(b), "b1");
    EXPECT_TRUE(shared.queue.empty());
    EXPECT_TRUE(shared.pending.empty());
    ASSERT_TRUE(shared.last_error);
    EXPECT_TRUE(shared.last_error->starts_with((dir_ / "taken").string() + ": "));
}

TEST_F(AtomicFile, WriterThreadWritesAndReportsLastError) {
    FsWriter writer;
    fs::create_directories(dir_ / "taken" / "inside");
    writer.queue_file_write(dir_ / "taken", "x");
    // Lets the failing write finish before the good one is queued, so that the later success is
    // seen not to wipe the stored error.
    writer.wait_idle();
    writer.queue_file_write(dir_ / "ok.json", "fine");
    writer.wait_idle();
    EXPECT_EQ(slurp(dir_ / "ok.json"), "fine");
    auto err = writer.take_last_error();
    ASSERT_TRUE(err);
    EXPECT_TRUE(err->starts_with((dir_ / "taken").string() + ": "));
    // Taking the error also clears it, so a second call finds none.
    EXPECT_FALSE(writer.take_last_error());
}

TEST_F(AtomicFile, WriterFinishesQueueBeforeItEnds) {
    {
        FsWriter writer;
        // The writer is dropped right after twenty writes were queued, so its destructor has to
        // finish them before it returns; otherwise the files read below would be missing or short.
        for (int i = 0; i < 20; ++i) writer.queue_file_write(dir_ / ("f" + std::to_string(i)), std::to_string(i));
    }
    for (int i = 0; i < 20; ++i) EXPECT_EQ(slurp(dir_ / ("f" + std::to_string(i))), std::to_string(i));
}

}  // namespace
}  // namespace velqa::base
