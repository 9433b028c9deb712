// Where a stored file of the content store lies: root/store/<item id>/<revision>/<name>.
// Pure; reads nothing from disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace velqa::base {

// `name`: 1 to 80 bytes of ASCII letters, digits, "." and "/", no "..", not beginning with
// "/"; anything else gives none. No rule applies to `item_id`.
std::optional<std::filesystem::path> join_store_path(const std::filesystem::path& root, std::string_view item_id,
                                                     std::uint32_t revision, std::string_view name);

}  // namespace velqa::base
