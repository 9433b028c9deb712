// Which files the program imports as game records: the importable extensions
// shared by dropped files, files opened by the system, command-line files and
// the import dialog's filter, and the command-line selection itself.
#pragma once

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::shell {

// The first two are the program's own library container and single-record formats.
inline constexpr std::array<std::string_view, 17> IMPORT_EXTENSIONS = {
    "tsb", "tsm", "cbl", "cbr",  "xqf", "pgn",   "cbf",     "txt", "json",
    "mxq", "che", "ccm", "html", "htm", "dhtml", "dhtmlxq", "ubb",
};

// True when the last component is a normal name whose extension (after its last
// '.', lower-cased in ASCII) is importable. ".pgn", ".." and names without a '.'
// are not.
bool is_importable_record_path(const std::filesystem::path& path);

// The extensions as a notice lists them: "tsb .tsm .cbl ..." (the caller writes
// the first dot).
std::string import_extensions_joined();

// The arguments after the first `skip` that name an existing regular file
// (symbolic links followed) with an importable extension, in order. Folders,
// missing paths and other files are passed over silently.
std::vector<std::filesystem::path> command_line_record_paths(std::span<const std::string> arguments, std::size_t skip);

}  // namespace velqa::shell
