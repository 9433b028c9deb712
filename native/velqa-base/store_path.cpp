/*
 * Checks the file name byte by byte and, if it passes, joins the parts into a path.
 */
#include "velqa-base/store_path.hpp"

#include <string>

namespace velqa::base {

std::optional<std::filesystem::path> join_store_path(const std::filesystem::path& root, std::string_view item_id,
                                                     std::uint32_t revision, std::string_view name) {
    // The search for ".." covers the whole name, not just whole path parts, so "a..b" is refused
    // as well as "a/../b", while "a/b.json" passes.
    if (name.empty() || name.size() > 80 || name.front() == '/' || name.find("..") != std::string_view::npos)
        return std::nullopt;
    for (unsigned char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '/';
        if (!ok) return std::nullopt;
    }
    return root / "store" / std::string(item_id) / std::to_string(revision) / std::string(name);
}

}  // namespace velqa::base
