// The built program from the outside: its threads, its lines and its exit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "test_dir.hpp"
#include "velqa-shell-desktop/platform/instance_socket.hpp"

// POSIX has the program declare this variable itself; start() walks it to copy the test run's
// environment.
extern char** environ;

namespace velqa::shell {
namespace {

const std::filesystem::path kProgram = std::filesystem::path(VELQA_BINARY_DIR) / "native/velqa-shell-desktop/tarsu";

// A file that cannot be opened gives an empty string, not an error. The polling loops count on
// that: they look for a text, don't find it, and ask again.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Reads the kernel's per-thread names under /proc, so it works on Linux only. A process that is
// gone gives an empty set, threads sharing a name count once, and a thread that ends between the
// listing and the read adds an empty name. The kernel keeps 15 characters of a name, enough for
// the ones looked up here.
std::set<std::string> thread_names(pid_t pid) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::string name = slurp(task.path() / "comm");
        while (!name.empty() && name.back() == '\n') name.pop_back();
        names.insert(name);
    }
    return names;
}

// Returns the child's pid, or -1 when it could not be spawned. The caller must wait for the pid,
// or the child stays a zombie.
pid_t start(const std::vector<std::string>& env_extra, const std::filesystem::path& out,
            std::vector<std::string> args = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view v(*e);
        // The program's own switches stay out, but for the test run's kept font bake.
        if (!v.starts_with("VELQA_TEST=") && (!v.starts_with("TARSU_") || v.starts_with("TARSU_FONT_CACHE=")))
            env.emplace_back(v);
    }
    env.insert(env.end(), env_extra.begin(), env_extra.end());
    // These pointers lead into the strings of `env`, so the vector has to be complete before this
    // loop; growing it later could move the strings and leave the pointers dangling.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's standard output goes straight into a file, which lets a test read the lines
    // while the program still runs. O_TRUNC starts it empty.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Error output is dropped, so the tests that compare the whole text see standard output alone.
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::string prog = kProgram.string();
    std::vector<char*> argv{prog.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawn returns the error number itself, and `pid` means something only when that is 0.
    // Callers must check for -1 before kill or waitpid, where -1 stands for many processes instead
    // of one.
    return rc == 0 ? pid : -1;
}

// Asks at once and then every 50 ms, 600 times: about 30 seconds plus the time `ok` itself takes.
// A condition that already holds costs no wait.
template <class F>
bool eventually(F&& ok) {
    for (int i = 0; i < 600; ++i) {
        if (ok()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(ProgramSlow, ThreadsLinesAndCleanExit) {
    ASSERT_TRUE(std::filesystem::exists(kProgram));
    TestDir dir;
    const auto out = dir.path / "out.txt";
    // No SDL audio driver has this name, so opening the device fails and the expected text is the
    // silent sink's line.
    const pid_t pid = start({"TARSU_DATA_DIR=" + (dir.path / "data").string(), "SDL_AUDIODRIVER=none-here"}, out);
    ASSERT_GT(pid, 0);
    // The audio line marks how far the start has come; the thread checks and the signal wait for
    // it.
    ASSERT_TRUE(eventually([&] { return slurp(out).find("[shell] audio:") != std::string::npos; }));
    // Each thread names itself once it runs, which a loaded machine can delay.
    EXPECT_TRUE(eventually([&] { return thread_names(pid).contains("tarsu-engine"); }));
    EXPECT_TRUE(eventually([&] { return thread_names(pid).contains("tarsu-covers"); }));
    // Satisfied by the first poll that lacks the name, so a thread called this may still have
    // lived for a moment.
    EXPECT_TRUE(eventually([&] { return !thread_names(pid).contains("audio-decode"); }));
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A process killed by an unhandled SIGTERM counts as signaled, not exited. This therefore
    // requires the program to catch the signal and end by itself.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // With a display the window's own lines follow (its tests check them).
    EXPECT_TRUE(
        slurp(out).starts_with("[shell] khởi động…\n"
                               "[shell] audio: SilentSink (không mở được thiết bị) — im lặng\n"))
        << slurp(out);
}

// No signal is sent here: the program has to end on its own after the last screen, and waitpid
// blocks until it does.
TEST(ProgramSlow, CaptureModeShootsEachListedScreenThenExits) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    TestDir dir;
    const auto out = dir.path / "out.txt", shots = dir.path / "shots";
    const pid_t pid = start({"TARSU_DATA_DIR=" + (dir.path / "data").string(), "SDL_AUDIODRIVER=none-here",
                             "TARSU_CAPTURE_DIR=" + shots.string(), "TARSU_CAPTURE_SCREENS=menu,setup"},
                            out);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(slurp(out).find("[capture] xong 2 màn\n"), std::string::npos) << slurp(out);
    // The number in a file name follows the order of TARSU_CAPTURE_SCREENS: menu is 01, setup is
    // 02. The size bound catches an empty or cut-off picture, and file_size throws, failing the
    // test, when the file is missing.
    EXPECT_GT(std::filesystem::file_size(shots / "01-Menu.png"), 1000u);
    EXPECT_GT(std::filesystem::file_size(shots / "02-Setup.png"), 1000u);
}

// The "[kifu-test] " lines the program prints with VELQA_TEST=kifu before `until` shows (in
// at most four minutes: frames are slow under a software renderer on a loaded machine).
std::vector<std::string> kifu_test_lines(const std::filesystem::path& dir, std::vector<std::string> args,
                                         std::string_view until) {
    const auto out = dir / "out.txt";
    const pid_t pid = start(
        {"VELQA_TEST=kifu", "TARSU_DATA_DIR=" + (dir / "data").string(), "SDL_AUDIODRIVER=none-here"}, out,
        std::move(args));
    EXPECT_GT(pid, 0);
    // The ASSERT macros need a function returning void, so the failure is recorded above and this
    // return keeps -1 away from kill and waitpid.
    if (pid <= 0) return {};
    bool reached = false;
    for (int i = 0; i < 2400 && !reached; ++i) {
        reached = slurp(out).find(until) != std::string::npos;
        if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    // Read again after the child has ended, so the checks below see its whole output, including
    // what it printed after `until`.
    const std::string text = slurp(out);
    EXPECT_TRUE(reached) << text;
    EXPECT_EQ(text.find("LỖI"), std::string::npos) << text;
    std::vector<std::string> lines;
    // The cut falls just before `until`, so that line itself is not returned. If it never came,
    // find gives npos and the whole text is kept.
    std::istringstream in(text.substr(0, text.find(until)));
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("[kifu-test] ")) lines.push_back(line);
    return lines;
}

// From frame 40, a step every 20 frames through the record screen, on a game imported from
// the command line, to the end.
TEST(ProgramSlow, RecordEditingSelfTestWalksAnImportedGame) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    TestDir dir;
    const auto pgn = dir.path / "thu.pgn";
    // The temporary stream closes at the end of this statement, so the game is on disk before the
    // program starts. It holds four plies, which is why the steps below stop at ply 4.
    std::ofstream(pgn) << "[Game \"Chinese Chess\"]\n[Event \"Thu\"]\n[Result \"*\"]\n[Format \"ICCS\"]\n\n"
                          "1. H2-E2 H9-G7 2. H0-G2 I9-H9 *\n";
    const std::vector<std::string> lines = kifu_test_lines(dir.path, {pgn.string()}, "[kifu-test] xong");
    // Each entry is looked for anywhere in the line of the same index, since parts such as the key
    // are not known beforehand. The move on the board follows ply 4 and so is number 5.
    const std::vector<std::string> parts = {
        "[kifu-test] Sửa ván đầu → ",
        "[kifu-test] mở: ",
        " → ply 1 · bàn ",
        " → ply 2 · bàn ",
        " → ply 3 · bàn ",
        " → ply 4 · bàn ",
        " → ply 4 · bàn ",
        " → ply 4 · bàn ",
        // The line ends at ply 4, where the first candidate the position takes is b0c2.
        "[kifu-test] đi trên bàn: b0c2 · nút 5 → 6 · nước 5 · dirty=true",
        "[kifu-test] lưu: notice=Đã lưu vào thư viện dirty=false key=",
        "[kifu-test] về thư viện: ",
        "[kifu-test] Mở xem lại → ",
        "[kifu-test] xem lại: edit=false title=Ván đã sửa trên desktop tags=desktop,thử nút=5 chú thích=true",
    };
    // Must stop the test on a mismatch, as the loop below indexes `lines` by the length of
    // `parts`.
    ASSERT_EQ(lines.size(), parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i)
        EXPECT_NE(lines[i].find(parts[i]), std::string::npos) << i << ": " << lines[i];
}

// With no file argument and a new data directory there is no game to edit, so each step prints the
// same line. Whole vectors are compared: one line too many or too few fails.
TEST(ProgramSlow, RecordEditingSelfTestStaysAtTheFirstStepOnAnEmptyLibrary) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    TestDir dir;
    // Frames 40, 60, 80, 100 and 120, the last just before that frame's perf line.
    EXPECT_EQ(kifu_test_lines(dir.path, {}, "[perf] frame#120 "), std::vector<std::string>(5, "[kifu-test] kho rỗng"));
}

TEST(ProgramSlow, AudioDumpEndsWithoutAWindow) {
    TestDir dir;
    const auto out = dir.path / "out.txt";
    const pid_t pid = start({"VELQA_TEST=audio_dump", "TARSU_DATA_DIR=" + (dir.path / "data").string()}, out);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Compared as a whole, so one more line, such as the audio one of a normal start, would fail.
    EXPECT_EQ(slurp(out), "[shell] khởi động…\n[shell] audio_dump → /tmp/tarsu_clink.wav + /tmp/tarsu_impact.wav\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path / "data"));  // no App was built
}

// A program already serves the data directory: the launch hands over its record files
// (made absolute, other arguments dropped) and ends before building anything.
TEST(ProgramSlow, SecondLaunchHandsItsFilesToTheRunningProgram) {
    TestDir dir;
    const auto run = dir.path / "run", data = dir.path / "data";
    std::filesystem::create_directory(run);
    // Mode 0700, which the XDG base directory specification requires of a runtime directory.
    std::filesystem::permissions(run, std::filesystem::perms::owner_all);
    // Built from the same two directories the child gets through its environment, so that both
    // sides arrive at the same socket.
    const auto socket = instance_socket_path(run.string(), data);
    ASSERT_TRUE(socket);
    // The callback may run on another thread than the test's, hence the lock around `got` on both
    // sides. Both are declared before the server, which is thus destroyed first and cannot call
    // into dead variables.
    std::mutex mutex;
    std::vector<std::filesystem::path> got;
    auto server = InstanceServer::start(*socket, [&](std::filesystem::path p) {
        std::lock_guard lock(mutex);
        got.push_back(std::move(p));
    });
    ASSERT_TRUE(server) << server.error();
    const auto game = dir.path / "ván.XQF";
    std::ofstream(game) << "XQ";
    const auto out = dir.path / "out.txt";
    // Of the three arguments, the second is a directory and the third does not exist, so one file
    // is handed over, as the count in the expected line says.
    const pid_t pid = start({"TARSU_DATA_DIR=" + data.string(), "XDG_RUNTIME_DIR=" + run.string()}, out,
                            {game.string(), dir.path.string(), (dir.path / "gone.pgn").string()});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(slurp(out), "[shell] khởi động…\n[shell] đã chuyển 1 tệp cho chương trình đang chạy\n");
    std::lock_guard lock(mutex);
    EXPECT_EQ(got, std::vector<std::filesystem::path>{game});
    EXPECT_FALSE(std::filesystem::exists(data));  // no App was built
}

}  // namespace
}  // namespace velqa::shell
