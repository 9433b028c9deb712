/*
 * Extensions are compared without their dot and in lower case against one shared table, which the
 * path test, the joined text and the command-line selection all read.
 */
#include "velqa-shell-desktop/library/import_paths.hpp"

#include <algorithm>
#include <system_error>

namespace velqa::shell {

bool is_importable_record_path(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return false;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string ext = name.substr(dot + 1);
    // Only A to Z change, whatever the locale, so "Game.PGN" gives "pgn" while other bytes stay as
    // they are. A name ending in a dot leaves an empty extension, which matches no entry.
    std::ranges::transform(ext, ext.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return std::ranges::find(IMPORT_EXTENSIONS, ext) != IMPORT_EXTENSIONS.end();
}

std::string import_extensions_joined() {
    std::string out;
    for (std::string_view ext : IMPORT_EXTENSIONS) {
        if (!out.empty()) out += " .";
        out += ext;
    }
    return out;
}

std::vector<std::filesystem::path> command_line_record_paths(std::span<const std::string> arguments, std::size_t skip) {
    std::vector<std::filesystem::path> out;
    for (std::size_t i = skip; i < arguments.size(); ++i) {
        const std::filesystem::path path(arguments[i]);
        std::error_code ec;
        // With the error code, a path that can't be examined is skipped instead of throwing.
        if (!std::filesystem::is_regular_file(path, ec) || ec) continue;
        if (is_importable_record_path(path)) out.push_back(path);
    }
    return out;
}

}  // namespace velqa::shell
