#pragma once
// First-in-process figures: the benchmark starts itself again for one sample, so each is
// taken in fresh memory, and reads back what that run printed.

#include <benchmark/benchmark.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velqa::bench {

inline constexpr std::string_view kFirstInProcessFlag = "--first-in-process=";

// What `<this program> --first-in-process=<step>` printed, or nothing if it did not start
// or did not exit with 0.
inline std::optional<std::string> output_of_fresh_process(std::string_view step) {
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::string exe = "/proc/self/exe";
    std::string flag = std::string(kFirstInProcessFlag) + std::string(step);
    char* argv[] = {exe.data(), flag.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; spawned == 0 && (n = ::read(out[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

// Asks the kernel to forget the cached pages of every file in `folder`, as after other
// programs have pushed them out of memory.
inline void forget_cached_pages(const std::filesystem::path& folder) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const int fd = ::open(e.path().c_str(), O_RDONLY);
        if (fd < 0) continue;
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// A benchmark program's main: started with the flag, it takes the one sample asked for;
// otherwise it runs its benchmarks.
inline int main_with_fresh_samples(int argc, char** argv, int (*one_sample)(std::string_view step)) {
    if (argc == 2 && std::string_view(argv[1]).starts_with(kFirstInProcessFlag))
        return one_sample(std::string_view(argv[1]).substr(kFirstInProcessFlag.size()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace velqa::bench
