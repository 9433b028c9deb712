// Text functions used well beyond the container: names, search keys and ids.
// Unicode text itself is velqa-base/text.hpp. None of them fails.
#pragma once

#include "velqa-tsb/entropy.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::tsb {

// Search and name key: NFD, marks U+0300..U+036F dropped, Đ/đ to d, full lower case,
// White_Space runs collapsed to one space and trimmed.
std::string fold_search_key(std::string_view text);

// NFC form with White_Space runs collapsed to one space and trimmed.
std::string normalize_text_nfc(std::string_view text);

// 32 hex digits with any dashes anywhere; anything else gives no result.
std::optional<Uuid> uuid_from_text(std::string_view text);

using NameKeyMap = std::map<std::string, std::string, std::less<>>;

// The value under `key`, decoded lossily and split at every '\n'; absent gives an empty list.
std::vector<std::string> lookup_by_name_key(const NameKeyMap& map, std::string_view key);

}  // namespace velqa::tsb
