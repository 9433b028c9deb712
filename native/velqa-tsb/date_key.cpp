/*
 * Turns free text into a sortable date by trimming it, cutting off a time part when a date seems
 * to stand before it, and reading up to three number groups in the order year, month, day. Text
 * that does not fit is kept as it is, with key 0.
 */
#include "velqa-tsb/date_key.hpp"

#include <fmt/format.h>

#include "velqa-base/text.hpp"

#include <array>
#include <optional>

namespace velqa::tsb {
namespace {

// Length of the separator at the start of `s`, 0 when there is none.
std::size_t separator_len(std::string_view s) {
    // Reads s[0] unchecked, so `s` must not be empty; parse_groups calls it only while characters
    // remain.
    if (s[0] == '-' || s[0] == '.' || s[0] == '/') return 1;
    for (std::string_view sep : {std::string_view{"年"}, std::string_view{"月"}, std::string_view{"日"}}) {
        if (s.starts_with(sep)) return sep.size();
    }
    return 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<DateSortKey> parse_groups(std::string_view part) {
    std::array<std::uint32_t, 3> groups{};
    std::size_t count = 0;
    std::uint32_t value = 0;
    int digits = 0;
    // Ends the current group. It fails on an empty group, which rejects a leading or doubled
    // separator, and on a fourth group.
    auto close = [&]() -> bool {
        if (digits < 1 || digits > 4 || count == groups.size()) return false;
        groups[count++] = value;
        value = 0;
        digits = 0;
        return true;
    };
    std::size_t i = 0;
    while (i < part.size()) {
        if (is_digit(part[i])) {
            // A fifth digit in a row fails, so "20240315" without separators is not read as a
            // date.
            if (++digits > 4) return std::nullopt;
            value = value * 10 + static_cast<std::uint32_t>(part[i] - '0');
            ++i;
            continue;
        }
        const std::size_t sep = separator_len(part.substr(i));
        if (sep == 0 || !close()) return std::nullopt;
        i += sep;
    }
    // No open group is fine here: "2024年3月15日" ends in a separator that has already closed the
    // day.
    if (digits > 0 && !close()) return std::nullopt;

    const std::uint32_t y = groups[0], m = groups[1], d = groups[2];
    if (count == 0 || y < 1000 || y > 2999) return std::nullopt;
    if (count >= 2 && (m < 1 || m > 12)) return std::nullopt;
    if (count == 3 && (d < 1 || d > 31)) return std::nullopt;
    switch (count) {
        // Missing parts count as 0, so a year sorts before its months and a month before its days:
        // 20240000, 20240300, 20240315.
        case 1: return DateSortKey{fmt::format("{}", y), y * 10000};
        case 2: return DateSortKey{fmt::format("{}.{:02}", y, m), y * 10000 + m * 100};
        default: return DateSortKey{fmt::format("{}.{:02}.{:02}", y, m, d), y * 10000 + m * 100 + d};
    }
}

}  // namespace

DateSortKey parse_date_sort_key(std::string_view text) {
    const std::string_view trimmed = base::trim_white_space(text);
    std::string_view part = trimmed;
    if (const auto cut = trimmed.find_first_of("T "); cut != std::string_view::npos) {
        std::size_t digits = 0;
        for (char c : trimmed.substr(0, cut)) digits += is_digit(c) ? 1 : 0;
        // Six digits are the least for a full year and month or a short full date such as
        // "2024-3-5". "2024-03-15T10:30" has 8 before the T and is cut there; "2024 03" has 4,
        // stays whole and fails on the space.
        if (digits >= 6) part = trimmed.substr(0, cut);
    }
    if (auto key = parse_groups(part)) return *std::move(key);
    return DateSortKey{std::string(trimmed), 0};
}

}  // namespace velqa::tsb
