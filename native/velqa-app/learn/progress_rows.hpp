// Lesson progress as the content service reports it: one row per lesson. A row is an object
// (keys in any order, unknown ones skipped, a repeated or missing one refused) or an array of
// the four values in field order. Any fault rejects the whole list: there is never a
// partial list.
#pragma once

#include "velqa-base/json.hpp"
#include "velqa-base/json_reader.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::app {

struct ProgressRow {
    std::string item_id;
    std::uint32_t position_ms = 0;
    bool completed = false;
    std::int64_t updated_ms = 0;  // the service's clock

    friend bool operator==(const ProgressRow&, const ProgressRow&) = default;
};

// The report that carries the rows.
struct ItemsWrap {
    std::vector<ProgressRow> items;
};

// One JSON array of rows at the reader's position.
std::expected<std::vector<ProgressRow>, base::JsonError> parse_progress_rows(base::JsonReader& r);

// A whole report: an object with "items" (other keys skipped) or an array whose one element
// is the rows; nothing but whitespace may follow.
std::expected<ItemsWrap, base::JsonError> parse_progress_report(std::string_view text);

}  // namespace velqa::app
