// The built program from the outside: its threads, its lines and its exit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "test_dir.hpp"

extern char** environ;

namespace velqa::shell {
namespace {

const std::filesystem::path kProgram = std::filesystem::path(VELQA_BINARY_DIR) / "native/velqa-shell-desktop/tarsu";

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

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

pid_t start(const std::vector<std::string>& env_extra, const std::filesystem::path& out) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view v(*e);
        if (!v.starts_with("VELQA_TEST=") && !v.starts_with("TARSU_")) env.emplace_back(v);
    }
    env.insert(env.end(), env_extra.begin(), env_extra.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::string prog = kProgram.string();
    char* argv[] = {prog.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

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
    const pid_t pid = start({"TARSU_DATA_DIR=" + (dir.path / "data").string(), "SDL_AUDIODRIVER=none-here"}, out);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(eventually([&] { return slurp(out).find("[shell] audio:") != std::string::npos; }));
    // Each thread names itself once it runs, which a loaded machine can delay.
    EXPECT_TRUE(eventually([&] { return thread_names(pid).contains("tarsu-engine"); }));
    EXPECT_TRUE(eventually([&] { return thread_names(pid).contains("tarsu-covers"); }));
    EXPECT_TRUE(eventually([&] { return !thread_names(pid).contains("audio-decode"); }));
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // With a display the window's own lines follow (its tests check them).
    EXPECT_TRUE(
        slurp(out).starts_with("[shell] khởi động…\n"
                               "[shell] audio: SilentSink (không mở được thiết bị) — im lặng\n"))
        << slurp(out);
}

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
    EXPECT_GT(std::filesystem::file_size(shots / "01-Menu.png"), 1000u);
    EXPECT_GT(std::filesystem::file_size(shots / "02-Setup.png"), 1000u);
}

TEST(ProgramSlow, AudioDumpEndsWithoutAWindow) {
    TestDir dir;
    const auto out = dir.path / "out.txt";
    const pid_t pid = start({"VELQA_TEST=audio_dump", "TARSU_DATA_DIR=" + (dir.path / "data").string()}, out);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(slurp(out), "[shell] khởi động…\n[shell] audio_dump → /tmp/tarsu_clink.wav + /tmp/tarsu_impact.wav\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path / "data"));  // no App was built
}

}  // namespace
}  // namespace velqa::shell
