/*
 * Decides whether a web link may leave the program and starts the opener for it. The check comes
 * before any process is made: scheme, then every character, then the allow-list, by exact host or
 * by entire link. Only a failed start is reported, since the opener's exit status is collected on
 * another thread and dropped. The window helpers at the end read SDL's window flags before
 * raising.
 */
#include "velqa-shell-desktop/platform/links.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

#include <SDL.h>

#include "velqa-shell-desktop/platform/event_loop.hpp"
#include "velqa-base/file_io.hpp"

#ifndef VELQA_LINK_HOSTS
// Placeholders until the release build names the real sites.
#define VELQA_LINK_HOSTS "www.videos.test", "m.videos.test", "vid.test", "trs.test"
#endif
#ifndef VELQA_LINK_WHOLE
#define VELQA_LINK_WHOLE "https://engine.test/", "https://code.test/engine-projects/engine-nnue/releases"
#endif

extern char** environ;

namespace velqa::shell {
namespace {

constexpr std::string_view kHosts[] = {VELQA_LINK_HOSTS};
constexpr std::string_view kWhole[] = {VELQA_LINK_WHOLE};

// The code points of Unicode's White_Space property, not only the ASCII ones.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// False on any byte sequence that is not UTF-8, so nothing undecodable is passed on.
bool all_chars_allowed(std::string_view s) {
    // Decodes one code point per turn. For example E2 80 A8 gives 0x02, then 0x80, then 0x2028, a
    // line separator, so the link is refused.
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        char32_t c = 0;
        std::size_t n = 0;
        if (b < 0x80) {
            c = b;
            n = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            n = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            n = 4;
        } else
            return false;
        if (i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            const auto cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80) return false;
            c = (c << 6) | (cb & 0x3F);
        }
        // The smallest value that needs n bytes. An overlong form falls below it: C0 AF decodes to
        // 0x2F, under 0x80. The next line also drops surrogates and values past 0x10FFFF, which
        // the lead-byte masks let through.
        const char32_t min = n == 1 ? 0 : n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (is_white_space(c) || is_control(c)) return false;
        i += n;
    }
    return true;
}

}  // namespace

// The spans point at constant arrays of static lifetime, so the list can be copied and kept.
LinkAllowList default_link_allow_list() { return {kHosts, kWhole}; }

std::string_view link_host(std::string_view link) {
    constexpr std::string_view prefix = "https://";
    if (!link.starts_with(prefix)) return {};
    link.remove_prefix(prefix.size());
    return link.substr(0, link.find_first_of("/?#"));
}

std::expected<void, std::string> check_outside_link(std::string_view link, const LinkAllowList& allow) {
    const auto refused = std::unexpected(std::string(kLinkRefused));
    if (!link.starts_with("https://")) return refused;
    if (!all_chars_allowed(link)) return refused;
    const std::string_view host = link_host(link);
    for (std::string_view h : allow.hosts) {
        if (!h.empty() && h == host) return {};
    }
    for (std::string_view w : allow.whole_links) {
        if (!w.empty() && w == link) return {};
    }
    return refused;
}

std::expected<void, std::string> open_outside_link(std::string_view link, const LinkAllowList& allow,
                                                   const char* opener) {
    if (auto ok = check_outside_link(link, allow); !ok) return ok;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // argv needs writable, NUL-terminated strings, which a string_view does not promise. The check
    // has refused control characters, so no NUL inside the link can cut the argument short.
    std::string arg(link);
    std::string prog(opener);
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, opener, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so rc and not errno goes into the text.
    if (rc != 0) return std::unexpected("Không mở được liên kết: " + base::system_error_text(rc));
    // The caller does not wait; a detached reaper keeps the child from lingering.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
    return {};
}

std::expected<void, std::string> open_outside_link(std::string_view link) {
    return open_outside_link(link, default_link_allow_list());
}

bool window_can_come_to_front(std::uint32_t flags) {
    return (flags & SDL_WINDOW_SHOWN) != 0 && (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

void bring_window_to_front(SDL_Window* window) {
    if (window == nullptr) return;
    // The flags are read inside the task, so the decision uses the window's state at the moment it
    // would be raised.
    run_on_main_thread([window] {
        if (window_can_come_to_front(SDL_GetWindowFlags(window))) SDL_RaiseWindow(window);
    });
}

}  // namespace velqa::shell
