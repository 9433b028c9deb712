// libmpv, opened on the first video instead of at the program's start (with ffmpeg it brings
// over two hundred libraries the loader would map and relocate in every process). The
// functions the player calls, taken from the library by name; mpv's headers give their types.
#pragma once

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>

#include <expected>
#include <string>

namespace velqa::player {

inline constexpr const char* kMpvLibraryFile = "libmpv.so.2";

struct MpvLibrary {
    decltype(&::mpv_create) mpv_create = nullptr;
    decltype(&::mpv_initialize) mpv_initialize = nullptr;
    decltype(&::mpv_set_option_string) mpv_set_option_string = nullptr;
    decltype(&::mpv_set_property) mpv_set_property = nullptr;
    decltype(&::mpv_set_property_string) mpv_set_property_string = nullptr;
    decltype(&::mpv_get_property) mpv_get_property = nullptr;
    decltype(&::mpv_command) mpv_command = nullptr;
    decltype(&::mpv_command_async) mpv_command_async = nullptr;
    decltype(&::mpv_wait_event) mpv_wait_event = nullptr;
    decltype(&::mpv_set_wakeup_callback) mpv_set_wakeup_callback = nullptr;
    decltype(&::mpv_terminate_destroy) mpv_terminate_destroy = nullptr;
    decltype(&::mpv_render_context_create) mpv_render_context_create = nullptr;
    decltype(&::mpv_render_context_free) mpv_render_context_free = nullptr;
    decltype(&::mpv_render_context_update) mpv_render_context_update = nullptr;
    decltype(&::mpv_render_context_render) mpv_render_context_render = nullptr;
    decltype(&::mpv_render_context_set_update_callback) mpv_render_context_set_update_callback = nullptr;
};

// Opens that file and takes every function; the error names the file or the missing function.
std::expected<MpvLibrary, std::string> load_mpv_library(const std::string& file_name);

// libmpv.so.2, opened by the first call of any thread (the others wait for it) and kept for the
// process; a failure is kept too, and given to every later call.
const std::expected<MpvLibrary, std::string>& mpv_library();

}  // namespace velqa::player
