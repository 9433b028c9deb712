/*
 * Builds a zenity command line from a request, runs it as a child process and turns its standard
 * output into paths. The zenity dialog passes through zenity_arguments, run_program and
 * zenity_paths in that order, and blocks its caller until the child has closed its output and
 * exited. run_file_dialog wraps whichever dialog it is given, so the focus return also covers
 * scripted ones. The owner window is the one piece of state kept between calls.
 */
#include "velqa-shell-desktop/platform/file_dialog.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>

#include <cerrno>
#include <cstdio>

extern char** environ;

namespace velqa::shell {
namespace {

SDL_Window* g_dialog_owner = nullptr;  // main thread only, like the dialogs

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

}  // namespace

std::vector<std::string> zenity_arguments(const FileDialogRequest& r) {
    std::vector<std::string> a{"zenity", "--file-selection", "--title=" + r.title};
    switch (r.kind) {
        case FileDialogRequest::Kind::Open:
            if (r.multiple) {
                a.push_back("--multiple");
                // The separator is a real newline because zenity_paths splits on it.
                a.push_back("--separator=\n");
            }
            break;
        case FileDialogRequest::Kind::Save:
            a.push_back("--save");
            a.push_back("--confirm-overwrite");
            if (!r.proposed_name.empty()) a.push_back("--filename=" + r.proposed_name);
            break;
        case FileDialogRequest::Kind::Folder: a.push_back("--directory"); break;
    }
    if (!r.extensions.empty()) {
        // GTK's patterns are case-sensitive: each extension in both cases.
        std::string filter = (r.filter_name.empty() ? std::string("Tệp") : r.filter_name) + " |";
        for (const std::string& e : r.extensions) {
            filter += " *." + e;
            // An extension with no lowercase letter adds one pattern only. With no filter name,
            // "pgn" gives "Tệp | *.pgn *.PGN".
            if (const std::string up = upper_ascii(e); up != e) filter += " *." + up;
        }
        a.push_back("--file-filter=" + filter);
    }
    return a;
}

std::vector<std::filesystem::path> zenity_paths(std::string_view out) {
    std::vector<std::filesystem::path> paths;
    std::size_t start = 0;
    // Empty pieces are skipped, so a trailing newline adds no path: "/a\n/b\n" yields /a and /b,
    // then an empty piece at 6, and start becomes 7, past the size of 6.
    while (start <= out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string_view::npos) end = out.size();
        if (end > start) paths.emplace_back(std::string(out.substr(start, end - start)));
        start = end + 1;
    }
    return paths;
}

std::optional<ProgramRun> run_program(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::nullopt;
    int fds[2];
    // Both ends close on exec; the copy that dup2 makes on standard output does not, so the child
    // keeps that one alone.
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> args;
    // The pointers borrow argv's strings, which must outlive the spawn call.
    for (const std::string& s : argv) args.push_back(const_cast<char*>(s.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go before reading, or read would never report end of file.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return std::nullopt;
    }
    ProgramRun run;
    char buf[4096];
    // The pipe is drained before waitpid: a child blocked on a full pipe would never exit.
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0)
            run.out.append(buf, std::size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A child ended by a signal gives -1, so callers testing for 0 treat it as a failure.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

void set_file_dialog_owner(SDL_Window* window) { g_dialog_owner = window; }

std::vector<std::filesystem::path> run_file_dialog(const FileDialog& dialog, const FileDialogRequest& request) {
    if (!dialog) return {};
    std::vector<std::filesystem::path> chosen = dialog(request);
    if (g_dialog_owner) {
        SDL_RaiseWindow(g_dialog_owner);
        SDL_SetWindowInputFocus(g_dialog_owner);
    }
    return chosen;
}

std::vector<std::filesystem::path> zenity_file_dialog(const FileDialogRequest& request) {
    const auto run = run_program(zenity_arguments(request));
    if (!run) {
        std::fprintf(stderr, "[shell] không mở được hộp thoại chọn tệp (zenity)\n");
        return {};
    }
    if (run->status != 0) return {};  // cancelled (1) or failed
    return zenity_paths(run->out);
}

engine::OpenFileDialog engine_file_dialog(FileDialog dialog) {
    return [dialog = std::move(dialog)](const engine::OpenFileRequest& r) {
        FileDialogRequest req;
        req.title = r.title;
        if (!r.extension.empty()) {
            req.extensions = {r.extension};
            req.filter_name = r.extension;
        }
        std::vector<std::filesystem::path> chosen = run_file_dialog(dialog, req);
        // The request asks for a single file, but a supplied dialog may still return several; the
        // first is kept.
        if (chosen.size() > 1) chosen.resize(1);
        return chosen;
    };
}

}  // namespace velqa::shell
