// Opening web links in the system browser, only those on the allow-list, and
// bringing the window to the front.
//
// The allow-list is a build setting (hosts compared exactly with the host
// part, whole links compared with the entire link). The browser is started
// through xdg-open with the link as its only argument: no shell, streams on
// /dev/null, and the child is reaped on a detached thread so no zombie stays.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

struct SDL_Window;

namespace velqa::shell {

struct LinkAllowList {
    std::span<const std::string_view> hosts;
    std::span<const std::string_view> whole_links;
};

// The build's list.
LinkAllowList default_link_allow_list();

inline constexpr std::string_view kLinkRefused = "Liên kết không nằm trong danh sách được phép mở";

// The text after "https://" up to the first '/', '?' or '#'.
std::string_view link_host(std::string_view link);

// Empty when the link may be opened, else the refusal text.
std::expected<void, std::string> check_outside_link(std::string_view link, const LinkAllowList& allow);

// Checks the link, then starts `opener` (xdg-open by default, looked up on PATH)
// with it. "Không mở được liên kết: <reason>" when it cannot be started.
std::expected<void, std::string> open_outside_link(std::string_view link, const LinkAllowList& allow,
                                                   const char* opener = "xdg-open");
std::expected<void, std::string> open_outside_link(std::string_view link);

// Raises a shown, unminimised window; a hidden or minimised one is left alone.
// The window calls run on the main thread: from another thread the work is
// handed to the event loop, and the caller waits until it has run.
void bring_window_to_front(SDL_Window* window);
bool window_can_come_to_front(std::uint32_t sdl_window_flags);

}  // namespace velqa::shell
