/*
 * Opens the mpv library and fills a table of its functions by name. Loading either gives a
 * complete table or an error text. The shared accessor runs the load once and hands every caller
 * the same result.
 */
#include "velqa-player/mpv_library.hpp"

#include "velqa-base/shared_library.hpp"

namespace velqa::player {

std::expected<MpvLibrary, std::string> load_mpv_library(const std::string& file_name) {
    auto lib = base::SharedLibrary::open(file_name);
    if (!lib) return std::unexpected(std::move(lib.error()));
    MpvLibrary m;
    std::string error;
// One name serves as both the member and the symbol to look up, so the two cannot differ.
#define VELQA_TAKE_MPV(name) lib->take(m.name, #name, error)
    VELQA_TAKE_MPV(mpv_create);
    VELQA_TAKE_MPV(mpv_initialize);
    VELQA_TAKE_MPV(mpv_set_option_string);
    VELQA_TAKE_MPV(mpv_set_property);
    VELQA_TAKE_MPV(mpv_set_property_string);
    VELQA_TAKE_MPV(mpv_get_property);
    VELQA_TAKE_MPV(mpv_command);
    VELQA_TAKE_MPV(mpv_command_async);
    VELQA_TAKE_MPV(mpv_wait_event);
    VELQA_TAKE_MPV(mpv_set_wakeup_callback);
    VELQA_TAKE_MPV(mpv_terminate_destroy);
    VELQA_TAKE_MPV(mpv_render_context_create);
    VELQA_TAKE_MPV(mpv_render_context_free);
    VELQA_TAKE_MPV(mpv_render_context_update);
    VELQA_TAKE_MPV(mpv_render_context_render);
    VELQA_TAKE_MPV(mpv_render_context_set_update_callback);
#undef VELQA_TAKE_MPV
    // Looked at once, after all the lookups: a table with a function missing is not returned.
    if (!error.empty()) return std::unexpected(std::move(error));
    return m;
}

const std::expected<MpvLibrary, std::string>& mpv_library() {
    // A function-local static: its first initialisation runs once, other threads wait for it.
    static const std::expected<MpvLibrary, std::string> library = load_mpv_library(kMpvLibraryFile);
    return library;
}

}  // namespace velqa::player
