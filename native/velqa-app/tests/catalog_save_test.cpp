/*
 * Checks that a catalog of libraries is written only over the content it was loaded from, only
 * under a lock that is never waited for, and through a flushed temporary file and a rename. A
 * CatalogFile carries in its source what the load found, so the tests load, change and save it, or
 * pass a stale or unread source on purpose, and then look at the folder. Each CatalogSave test has
 * a temporary folder of its own. Two of them start other programs: flock as a rival lock holder,
 * and strace around this same test binary.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include "velqa-app/library/catalog.hpp"

extern char** environ;

namespace velqa::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBusy = "Catalog đang bận hoặc hệ thống không hỗ trợ khóa; chưa đổi tệp đang dùng.";
constexpr const char* kChanged = "Catalog vừa thay đổi; mở lại thư viện trước khi thử tiếp. Tệp gốc được giữ nguyên.";

class CatalogSave : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "velqa-catsave-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable string, and tmpl
        // holds the real folder name only after the call.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code form does not throw, so a folder that cannot be removed does not fail the
        // test.
        fs::remove_all(dir_, ec);
    }
    // A missing file reads as an empty string here, so tests that care about absence ask
    // fs::exists instead.
    std::string disk() const {
        std::ifstream in(dir_ / "catalog.json", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
        // Directory iteration has no fixed order; sorting makes the comparison with a list
        // possible.
        std::sort(out.begin(), out.end());
        return out;
    }
    static CatalogFile one_library() {
        CatalogFile c;
        // The name holds quotes and Vietnamese letters, so a save followed by a load also
        // exercises the escaping.
        c.libraries.push_back(
            {"0123abcd-0000-4000-8000-000000000001", "personal.tsb", "Kho \"của\" tôi", "default", true, "app"});
        return c;
    }
    fs::path dir_;
};

TEST(CatalogText, GoldenLayout) {
    CatalogFile c;
    c.libraries.push_back({"0123abcd-0000-4000-8000-000000000001", "personal.tsb", "Kho", "default", true, "app"});
    EXPECT_EQ(catalog_file_to_json(c),
              "{\n"
              "  \"version\": 1,\n"
              "  \"libraries\": [\n"
              "    {\n"
              "      \"uuid\": \"0123abcd-0000-4000-8000-000000000001\",\n"
              "      \"file\": \"personal.tsb\",\n"
              "      \"name\": \"Kho\",\n"
              "      \"role\": \"default\",\n"
              "      \"suggest\": true,\n"
              "      \"open_with\": \"app\"\n"
              "    }\n"
              "  ],\n"
              "  \"migrations\": {}\n"
              "}");
    CatalogFile empty;
    // Given as z, then a, but written in key order. An empty library list stays on one line as [].
    empty.migrations = {{"z", "1"}, {"a", "done"}};
    EXPECT_EQ(catalog_file_to_json(empty),
              "{\n  \"version\": 1,\n  \"libraries\": [],\n  \"migrations\": {\n    \"a\": \"done\",\n"
              "    \"z\": \"1\"\n  }\n}");
}

TEST_F(CatalogSave, SavesOnlyOverWhatWasLoaded) {
    // Loaded with no file: saving creates it, leaving only the catalog and the lock.
    auto absent = load_catalog(dir_);
    ASSERT_TRUE(absent);
    CatalogFile first = one_library();
    // The catalog is built by hand, so it has to take over the loaded source; that is what the
    // save compares with the folder's state.
    first.source = absent->source;
    ASSERT_TRUE(save_catalog_file(dir_, first));
    EXPECT_EQ(names(), (std::vector<std::string>{".catalog.lock", "catalog.json"}));
    EXPECT_EQ(fs::status(dir_ / ".catalog.lock").permissions() & fs::perms::group_all, fs::perms::none);
    auto loaded = load_catalog(dir_);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->libraries, first.libraries);

    // The same stale "absent" catalog is now refused: another writer created the file.
    EXPECT_EQ(save_catalog_file(dir_, first).error(), kChanged);

    // Rewritten with the same bytes by someone else: still what we loaded.
    const std::string bytes = disk();
    // The unnamed stream closes at the end of the statement, so the bytes are in the file before
    // the save reads it. The comparison goes by content, and a rewrite alone does not count as a
    // change.
    std::ofstream(dir_ / "catalog.json", std::ios::binary | std::ios::trunc) << bytes;
    loaded->migrations["tsm_folder"] = "done";
    ASSERT_TRUE(save_catalog_file(dir_, *loaded));

    // One byte of white space changed: refused, file untouched.
    auto again = load_catalog(dir_);
    ASSERT_TRUE(again);
    const std::string saved = disk();
    std::ofstream(dir_ / "catalog.json", std::ios::binary | std::ios::trunc) << saved << ' ';
    EXPECT_EQ(save_catalog_file(dir_, *again).error(), kChanged);
    EXPECT_EQ(disk(), saved + " ");
}

TEST_F(CatalogSave, AnUnreadCatalogNeverSaves) {
    // Not having read the catalog differs from having found none: the first must never save, as it
    // could replace a file nobody looked at.
    CatalogFile placeholder;
    placeholder.source = CatalogNotRead{};
    EXPECT_EQ(save_catalog_file(dir_, placeholder).error(), "Catalog chưa đọc được; giữ nguyên nguồn.");
    EXPECT_FALSE(fs::exists(dir_ / "catalog.json"));  // even though no file is there now

    std::ofstream(dir_ / "catalog.json") << "{broken";
    CatalogFile c;
    // The broken file on disk decides the message here: it is reported as damaged, not as changed
    // since loading.
    EXPECT_EQ(save_catalog_file(dir_, c).error(), "Catalog hỏng hoặc có trường chưa hỗ trợ; giữ nguyên nguồn.");
    EXPECT_EQ(disk(), "{broken");
}

TEST_F(CatalogSave, LockIsExclusiveAndNeverWaitedFor) {
    // held stays alive to the end of the test. save_catalog_file takes the lock itself and so is
    // refused even in the same process, while write_catalog_guarded uses the lock it is handed.
    auto held = lock_catalog(dir_);
    ASSERT_TRUE(held) << held.error();
    EXPECT_EQ(lock_catalog(dir_).error(), kBusy);
    EXPECT_EQ(save_catalog_file(dir_, CatalogFile{}).error(), kBusy);
    // The holder itself may write; a lock for another folder may not.
    EXPECT_TRUE(write_catalog_guarded(dir_ / ".", CatalogFile{}, *held));
    EXPECT_EQ(write_catalog_guarded(dir_ / "other", CatalogFile{}, *held).error(), "Catalog guard không khớp thư mục");
}

TEST_F(CatalogSave, LockHeldByAnotherProcess) {
    // flock(1) holds the lock while it sleeps; our save must fail at once, not wait.
    const std::string lock = (dir_ / ".catalog.lock").string();
    const char* argv[] = {"flock", lock.c_str(), "sleep", "5", nullptr};
    // flock and its sleep in a group of their own, stopped together: a sleep left behind would
    // hold the test's output open to its end.
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    // Process group 0 makes the child's pid its group id, which is what lets the later kill with a
    // negative pid reach both flock and its sleep.
    const int spawned = ::posix_spawnp(&pid, "flock", nullptr, &attr, const_cast<char**>(argv), environ);
    ::posix_spawnattr_destroy(&attr);
    ASSERT_EQ(spawned, 0);
    // Tries for about two seconds, 200 times 10 ms. A try that gets the lock drops it at once, so
    // the waiting flock can take it.
    for (int i = 0; i < 200; ++i) {  // until the child holds it
        if (!lock_catalog(dir_)) break;
        ::usleep(10000);
    }
    auto busy = lock_catalog(dir_);
    ::kill(-pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    // Checked only after the child is stopped and reaped, because a failed ASSERT leaves the test
    // at once and would leave the child running.
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(), kBusy);
    EXPECT_FALSE(fs::exists(dir_ / "catalog.json"));
}

TEST_F(CatalogSave, LockPathMustBeARegularFile) {
    const std::string not_regular = "Đường thư viện/catalog không phải tệp thường; giữ nguyên nguồn.";
    // The link's target is an ordinary file, so following the link would succeed; the refusal
    // shows that the link itself is what counts.
    std::ofstream(dir_ / "elsewhere");
    fs::create_symlink(dir_ / "elsewhere", dir_ / ".catalog.lock");
    EXPECT_EQ(save_catalog_file(dir_, CatalogFile{}).error(), not_regular);
    fs::remove(dir_ / ".catalog.lock");
    fs::create_directory(dir_ / ".catalog.lock");
    EXPECT_EQ(save_catalog_file(dir_, CatalogFile{}).error(), not_regular);
    EXPECT_FALSE(fs::exists(dir_ / "catalog.json"));
}

TEST_F(CatalogSave, FolderFlushFailureStillCountsAsWritten) {
    auto lock = lock_catalog(dir_);
    ASSERT_TRUE(lock);
    CatalogWriteIo io;
    // Replaces only the folder flush. By that point the rename has happened and the new catalog is
    // in place, so the error is reported on stderr and the write still succeeds.
    io.flush_folder = [](const fs::path&) { return EIO; };
    ::testing::internal::CaptureStderr();
    auto r = write_catalog_guarded(dir_, one_library(), *lock, io);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(err.starts_with("[library] ")) << err;
    EXPECT_EQ(load_catalog(dir_)->libraries, one_library().libraries);
}

TEST_F(CatalogSave, SyncsTheTemporaryThenRenamesThenSyncsTheFolder) {
    // Re-run this test alone under strace and read the order of the three calls.
    if (std::getenv("VELQA_CATALOG_STRACE_CHILD")) {
        // The traced child takes this branch, does a single save and returns. Without it the child
        // would start strace on itself again.
        ASSERT_TRUE(save_catalog_file(dir_, CatalogFile{}));
        return;
    }
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    const std::string out = (dir_ / "trace.txt").string();
    const std::string folder_env = "VELQA_CATALOG_STRACE_CHILD=1";
    const char* argv[] = {
        "strace", "-f",        "-e",        "trace=fsync,rename,openat",
        "-o",     out.c_str(), exe.c_str(), "--gtest_filter=CatalogSave.SyncsTheTemporaryThenRenamesThenSyncsTheFolder",
        nullptr};
    // LeakSanitizer's check at exit attaches to the process as a tracer, which a traced child cannot.
    std::string asan_env = "ASAN_OPTIONS=detect_leaks=0";
    // Copies the environment but extends an existing ASAN_OPTIONS instead of adding a second one:
    // "ASAN_OPTIONS=a=1" becomes "ASAN_OPTIONS=a=1:detect_leaks=0".
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        if (std::string_view(*e).starts_with("ASAN_OPTIONS="))
            asan_env = std::string(*e) + ":detect_leaks=0";
        else
            env.push_back(*e);
    }
    // The pointer is taken only after the loop, since the assignment inside it can move the
    // string's storage.
    env.push_back(asan_env.data());
    env.push_back(const_cast<char*>(folder_env.c_str()));
    env.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "strace", nullptr, nullptr, const_cast<char**>(argv), env.data()) != 0)
        GTEST_SKIP() << "strace is not installed";
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) GTEST_SKIP() << "strace cannot trace here";
    std::ifstream in(out);
    std::string line, order;
    // An openat line ends in "= 5", so the text after the last "= " is the descriptor. A number
    // opened again for a tracked path takes the new name.
    std::map<std::string, std::string> fd_names;  // descriptor -> what it opened
    while (std::getline(in, line)) {
        if (line.find("openat(") != std::string::npos && line.find(".catalog.json.") != std::string::npos &&
            line.find(".tmp") != std::string::npos)
            fd_names[line.substr(line.rfind("= ") + 2)] = "tmp";
        else if (line.find("openat(") != std::string::npos && line.find("O_DIRECTORY") != std::string::npos &&
                 line.find("velqa-catsave-") != std::string::npos)
            fd_names[line.substr(line.rfind("= ") + 2)] = "dir";
        else if (line.find("fsync(") != std::string::npos) {
            // Skips the six characters of "fsync(" and reads up to the bracket, so "fsync(5)"
            // gives "5". Descriptors that were not recorded are ignored.
            auto open = line.find("fsync(") + 6;
            std::string fd = line.substr(open, line.find(')', open) - open);
            if (fd_names.contains(fd)) order += "fsync-" + fd_names[fd] + " ";
        } else if (line.find("rename(") != std::string::npos && line.find("catalog.json\"") != std::string::npos)
            order += "rename ";
    }
    // The contents must be on disk before the name points to them, and the folder is flushed last
    // so that the rename itself lasts. Each step adds a space, hence the one at the end.
    EXPECT_EQ(order, "fsync-tmp rename fsync-dir ");
}

}  // namespace
}  // namespace velqa::app
