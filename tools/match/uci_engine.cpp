/*
 * Runs a UCI engine as a child process and talks to it in lines over two pipes. start() spawns it
 * and does the handshake, new_game() revives it if needed and waits until it is ready, and
 * best_move() sends the whole game and reads until the answer. They share the process id, the two
 * pipe ends and a buffer of unread output; a pid of 0 or less means no engine is running. Writing
 * goes through send() and reading through read_line(), which turn a dead or silent engine into an
 * error text.
 */
#include "uci_engine.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

namespace velqa::match {
namespace {

using Clock = std::chrono::steady_clock;

// Ranks as digits: "a10" reads as rank 10.
bool split_move(std::string_view t, char& f1, int& r1, char& f2, int& r2) {
    // Both squares advance this one position, so they must be read in order, and the text has to
    // be used up: a trailing character makes the move invalid.
    std::size_t i = 0;
    auto square = [&](char& f, int& r) {
        if (i >= t.size() || t[i] < 'a' || t[i] > 'i') return false;
        f = t[i++];
        if (i >= t.size() || t[i] < '0' || t[i] > '9') return false;
        r = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') r = r * 10 + (t[i++] - '0');
        return true;
    };
    return square(f1, r1) && square(f2, r2) && i == t.size();
}

// The limits are those of the notation produced. "a9a8" shifted by 1 becomes "a10a9"; "a0a1"
// shifted by -1 would need rank -1 and gives an empty text.
std::string shifted(std::string_view t, int by, int low, int high) {
    char f1, f2;
    int r1, r2;
    if (!split_move(t, f1, r1, f2, r2)) return {};
    r1 += by;
    r2 += by;
    if (r1 < low || r1 > high || r2 < low || r2 > high) return {};
    return std::string(1, f1) + std::to_string(r1) + f2 + std::to_string(r2);
}

std::string fmt_error(const std::string& what, int err) { return what + ": " + std::strerror(err); }

}  // namespace

std::string to_ranks_from_one(std::string_view ours) { return shifted(ours, 1, 1, 10); }
std::string from_ranks_from_one(std::string_view theirs) { return shifted(theirs, -1, 0, 9); }

std::expected<void, std::string> UciEngine::start() {
    // Ends a former process and closes its pipes before the members are overwritten.
    stop();
    std::vector<std::string> args;
    // Splits at white space only; quotes have no meaning here.
    std::istringstream in(config_.command);
    for (std::string a; in >> a;) args.push_back(a);
    if (args.empty()) return std::unexpected("empty engine command");
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole word is the
    // name.
    name_ = args[0].substr(args[0].find_last_of('/') + 1);

    int to[2], from[2];
    // Close-on-exec keeps these ends out of child processes. An engine holding a copy of another's
    // write end would hide that one's end of output. The copies made on 0 and 1 below do not carry
    // the flag.
    if (pipe2(to, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    if (pipe2(from, O_CLOEXEC) != 0) {
        close(to[0]);
        close(to[1]);
        return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, to[0], 0);
    posix_spawn_file_actions_adddup2(&fa, from[1], 1);
    // The pointers refer to the strings in args, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The child's ends are closed here, or reading would never see the end of output after the
    // engine dies.
    close(to[0]);
    close(from[1]);
    // Stored before the result is checked, so that stop() can close them if the spawn failed.
    to_fd_ = to[1];
    from_fd_ = from[0];
    if (rc != 0) {
        // With no child to wait for, stop() must skip its process part.
        pid_ = -1;
        stop();
        return std::unexpected(fmt_error("spawn " + name_, rc));
    }
    // Output left over from a former process must not answer this handshake.
    buffer_.clear();
    if (auto r = send("uci"); !r) return r;
    // Engines load their networks before they answer: a slow, busy machine needs time.
    if (auto r = wait_for("uciok", std::chrono::seconds(60)); !r) return r;
    for (const std::string& line : config_.setoptions)
        if (auto r = send(line); !r) return r;
    return {};
}

std::expected<void, std::string> UciEngine::new_game() {
    // Collects an engine that died since the last game. The pid is cleared first, as a collected
    // pid must not be waited for or signalled again; stop() then only closes the pipes.
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        stop();
    }
    if (pid_ <= 0)
        if (auto r = start(); !r) return r;
    if (auto r = send("ucinewgame"); !r) return r;
    // The reply comes once the engine has worked through the lines before it, options included.
    if (auto r = send("isready"); !r) return r;
    return wait_for("readyok", std::chrono::seconds(10));
}

std::expected<std::string, std::string> UciEngine::best_move(std::span<const std::string> moves,
                                                             const MoveRequest& request) {
    if (pid_ <= 0) return std::unexpected("engine not running");
    std::string pos = "position startpos";
    if (!moves.empty()) pos += " moves";
    for (const std::string& m : moves) pos += ' ' + (config_.ranks_from_one ? to_ranks_from_one(m) : m);
    if (auto r = send(pos); !r) return std::unexpected(r.error());
    std::string go = "go ";
    if (request.depth) go += "depth " + std::to_string(*request.depth) + ' ';
    go += "movetime " + std::to_string(request.movetime_ms);
    std::int64_t think_ms = request.movetime_ms;
    // Clocks replace the whole command, so depth and movetime are not sent with them.
    if (const auto& c = request.clock) {
        auto clamp = [](std::int64_t v) { return std::to_string(std::max<std::int64_t>(v, 0)); };
        go = "go wtime " + clamp(c->red_ms) + " btime " + clamp(c->black_ms) + " winc " + clamp(c->red_inc_ms) +
             " binc " + clamp(c->black_inc_ms);
        // The request does not say whose turn it is, so the larger clock bounds the wait: 990 and
        // 1030 ms give 6030 with the slack.
        think_ms = std::max(c->red_ms, c->black_ms);
    }
    if (auto r = send(go); !r) return std::unexpected(r.error());
    // Generous slack: a loaded machine should not lose games by a fixed movetime; on a
    // clock the game judges the time used.
    const auto deadline = Clock::now() + std::chrono::milliseconds(think_ms) + std::chrono::seconds(5);
    while (true) {
        auto line = read_line(deadline);
        if (!line) {
            // A hung engine is replaced for the next game rather than trusted again.
            stop();
            return std::unexpected(line.error());
        }
        // Search information before the answer is skipped.
        if (!line->starts_with("bestmove")) continue;
        std::istringstream in(*line);
        std::string word, move;
        in >> word >> move;
        // Only the second word counts, so a ponder move after it is ignored. With ranks from one,
        // an unreadable move becomes an empty text.
        return config_.ranks_from_one ? from_ranks_from_one(move) : move;
    }
}

std::expected<void, std::string> UciEngine::send(std::string_view line) {
    std::string out(line);
    out += '\n';
    // A dead engine must show as a failed write, not kill us with SIGPIPE:
    // block it for this thread and swallow the one the write raised.
    sigset_t pipe_set, old_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    std::size_t done = 0;
    bool broken = false;
    while (done < out.size() && !broken) {
        // A pipe may take only part of the line, so the loop goes on from what was written.
        const ssize_t n = write(to_fd_, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            broken = true;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    if (broken) {
        const timespec zero{0, 0};
        // The raised signal is still pending and must be taken before the old mask returns, or it
        // would be delivered then. The zero timeout keeps this from waiting.
        while (sigtimedwait(&pipe_set, nullptr, &zero) == SIGPIPE) {}
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    if (broken) return std::unexpected("engine closed its input");
    return {};
}

std::expected<std::string, std::string> UciEngine::read_line(Clock::time_point deadline) {
    while (true) {
        // Buffered lines are handed out before the deadline is looked at, so output already
        // received is not lost to a timeout.
        if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::unexpected("engine timed out");
        pollfd pfd{from_fd_, POLLIN, 0};
        const int r = poll(&pfd, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) return std::unexpected("engine timed out");
        char chunk[4096];
        const ssize_t n = read(from_fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes is the end of the pipe: the engine has gone, and an unfinished last line is
        // dropped.
        if (n <= 0) return std::unexpected("engine died");
        // A chunk can hold half a line or several, so what follows the first newline stays for
        // later calls.
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::expected<void, std::string> UciEngine::wait_for(std::string_view token, std::chrono::milliseconds limit) {
    // One deadline covers the whole wait, so an engine that keeps printing other lines cannot
    // extend it.
    const auto deadline = Clock::now() + limit;
    while (true) {
        auto line = read_line(deadline);
        if (!line) return std::unexpected(line.error());
        if (*line == token) return {};
    }
}

// May be called repeatedly and with no process, since each handle is reset to -1 once released.
void UciEngine::stop() {
    if (pid_ > 0) {
        (void)send("quit");
        close(to_fd_);
        to_fd_ = -1;
        bool gone = false;
        // Up to 50 tries 20 ms apart give the engine about a second to leave by itself.
        for (int i = 0; i < 50 && !gone; ++i) {
            gone = waitpid(pid_, nullptr, WNOHANG) == pid_;
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!gone) {
            kill(pid_, SIGKILL);
            // SIGKILL cannot be ignored, so this wait may block; it also keeps a zombie from
            // staying behind.
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    // Reached with open pipes but no process after a failed spawn, or when new_game() has
    // collected a dead engine.
    if (to_fd_ >= 0) close(to_fd_);
    if (from_fd_ >= 0) close(from_fd_);
    to_fd_ = from_fd_ = -1;
}

}  // namespace velqa::match
