/*
 * Exercises the step a save runs before it replaces a state file, against the three outcomes of a
 * load: loaded, corrupt and unreadable. The state is passed by reference: a corrupt one turns into
 * StateLoaded once its bytes are copied aside, and stays corrupt when the copy fails, so a later
 * call tries again. The tests work in a temporary directory and check the returned message, the
 * state and the files left on disk together.
 */
#include "velqa-base/state_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace velqa::base {
namespace {

namespace fs = std::filesystem;

class StateFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so it needs a writable string, and dir_
        // can take the name only after the call.
        std::string tmpl = (fs::temp_directory_path() / "velqa-state-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Binary mode and a whole-buffer copy keep NUL bytes, so the result can be compared byte for
    // byte.
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Counts whatever lies directly in dir_, so a leftover partial or temporary file would show up
    // as well.
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }
    fs::path dir_;
};

TEST_F(StateFile, LoadedFileNeedsNoCopy) {
    StateFileLoad state = StateLoaded{};
    ASSERT_TRUE(back_up_corrupt_before_write(state, dir_ / "missing", "learn-srs.json", "lịch ôn", 7));
    EXPECT_FALSE(fs::exists(dir_ / "missing"));  // the disk is not touched
}

TEST_F(StateFile, CorruptFileIsCopiedOnceByteForByte) {
    // The explicit length keeps the NUL at index 16; built from the bare literal, the string would
    // end before it.
    const std::string old = std::string("{\"cards\": [1, 2,\0\xff", 17);
    StateFileLoad state = StateCorrupt{old};
    ASSERT_TRUE(back_up_corrupt_before_write(state, dir_, "learn-srs.json", "lịch ôn", 1700000000));
    // This change of state is what makes the second call below a no-op.
    EXPECT_TRUE(std::holds_alternative<StateLoaded>(state));
    EXPECT_EQ(slurp(dir_ / "learn-srs.json.corrupt-1700000000"), old);

    // A second save of the same run copies nothing more.
    ASSERT_TRUE(back_up_corrupt_before_write(state, dir_, "learn-srs.json", "lịch ôn", 1700000001));
    EXPECT_EQ(entries(), 1u);

    // Another run meeting the same file within the same second takes the "-1" name.
    StateFileLoad again = StateCorrupt{"x"};
    ASSERT_TRUE(back_up_corrupt_before_write(again, dir_, "learn-srs.json", "lịch ôn", 1700000000));
    EXPECT_EQ(slurp(dir_ / "learn-srs.json.corrupt-1700000000-1"), "x");
    EXPECT_EQ(slurp(dir_ / "learn-srs.json.corrupt-1700000000"), old);  // never touched
}

TEST_F(StateFile, UnreadableFileRefusesEverySave) {
    StateFileLoad state = StateUnreadable{"Permission denied"};
    // The second round shows that a refusal does not use up the state: it stays unreadable and
    // refuses again.
    for (int i = 0; i < 2; ++i) {
        auto r = back_up_corrupt_before_write(state, dir_, "learn-drills.json", "thẻ ôn thế cờ", 5);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(),
                  "Không ghi thẻ ôn thế cờ vì tệp cũ chưa đọc được (Permission denied); dữ liệu cũ được giữ "
                  "nguyên, hãy sửa quyền/tệp rồi mở lại.");
        EXPECT_TRUE(std::holds_alternative<StateUnreadable>(state));
    }
    EXPECT_EQ(entries(), 0u);
}

TEST_F(StateFile, TooManyCopiesRefusesWithTheLabel) {
    const std::string base = "learn-profile.json.corrupt-9";
    // The plain name and all the numbered ones are taken in advance, so no name is left for the
    // copy. The 'a' shows later that the existing file was not overwritten.
    std::ofstream(dir_ / base).put('a');
    for (unsigned n = 1; n <= kCorruptCopyAlternatives; ++n) std::ofstream(dir_ / (base + "-" + std::to_string(n)));
    StateFileLoad state = StateCorrupt{"new bytes"};
    auto r = back_up_corrupt_before_write(state, dir_, "learn-profile.json", "hồ sơ điểm yếu", 9);
    ASSERT_FALSE(r);
    // The message gives the plain name, not the last numbered one.
    EXPECT_EQ(r.error(),
              "Không giữ được bản hồ sơ điểm yếu hỏng: " + (dir_ / base).string() + ": quá nhiều bản trùng tên");
    EXPECT_TRUE(std::holds_alternative<StateCorrupt>(state));
    EXPECT_EQ(slurp(dir_ / base), "a");
}

TEST_F(StateFile, NamesAndFoldersThatCannotHoldACopy) {
    StateFileLoad state = StateCorrupt{"x"};
    // An empty folder is an error of its own and is not read as the current directory.
    auto no_folder = back_up_corrupt_before_write(state, "", "learn-srs.json", "lịch ôn", 1);
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error(), "Không giữ được bản lịch ôn hỏng: Thiếu thư mục đích");

    auto bad_name = back_up_corrupt_before_write(state, dir_, "bad\xff", "lịch ôn", 1);
    ASSERT_FALSE(bad_name);
    EXPECT_EQ(bad_name.error(), "Không giữ được bản lịch ôn hỏng: Tên tệp không hợp lệ");

    std::ofstream(dir_ / "plain").put('p');  // a file where the folder should be
    auto blocked = back_up_corrupt_before_write(state, dir_ / "plain", "learn-srs.json", "lịch ôn", 1);
    ASSERT_FALSE(blocked);
    // Only the start is compared; the reason that follows the path is left open.
    EXPECT_TRUE(blocked.error().starts_with("Không giữ được bản lịch ôn hỏng: " + (dir_ / "plain").string() + ": "))
        << blocked.error();
    EXPECT_TRUE(std::holds_alternative<StateCorrupt>(state));
}

TEST_F(StateFile, CopyCutShortLeavesNothingBehind) {
    // A child limited to 4 KiB files fails the write part-way; the partial copy must go.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit is set in the child so the test process keeps its own. With SIGXFSZ ignored,
        // passing 4096 bytes makes the write fail instead of killing the child, and the 100000
        // bytes below are sure to pass it.
        rlimit lim{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        StateFileLoad state = StateCorrupt{std::string(100000, 'z')};
        auto r = back_up_corrupt_before_write(state, dir_, "learn-srs.json", "lịch ôn", 3);
        // A failed expectation in the child would not reach the parent's test result, so the
        // verdict travels as the exit status. _exit also skips the exit handlers inherited from
        // the parent.
        bool ok = !r &&
                  r.error().starts_with("Không giữ được bản lịch ôn hỏng: " +
                                        (dir_ / "learn-srs.json.corrupt-3").string()) &&
                  std::holds_alternative<StateCorrupt>(state);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // False if a signal ended the child, in which case there is no exit status to read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(entries(), 0u);
}

}  // namespace
}  // namespace velqa::base
