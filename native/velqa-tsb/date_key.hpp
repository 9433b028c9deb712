// Sortable date keys: a record's free-text date turned into a normalised text and a
// number year*10000 + month*100 + day (0 = no usable date). Year always comes first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velqa::tsb {

struct DateSortKey {
    std::string date_text;  // "2024.03.15", "2024.03", "2024", or the trimmed input when unusable
    std::uint32_t date_key = 0;
    bool operator==(const DateSortKey&) const = default;
};

// Never fails; a text without a usable date gives itself (trimmed) and key 0.
DateSortKey parse_date_sort_key(std::string_view text);

}  // namespace velqa::tsb
