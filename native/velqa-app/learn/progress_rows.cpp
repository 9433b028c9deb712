/*
 * Turns JSON text into progress rows by way of the shared struct and sequence readers, which call
 * back here with the index of the member to read. One `JsonReader` goes through all levels, so
 * each callback must consume exactly its member's value for the next to start in the right place.
 * The first error is passed up unchanged and what was read so far is dropped.
 */
#include "velqa-app/learn/progress_rows.hpp"

#include "velqa-record/json_struct.hpp"

#include <array>
#include <bitset>
#include <limits>

namespace velqa::app {

namespace {

using base::JsonError;
using base::JsonReader;
using record::StructRead;

std::expected<ProgressRow, JsonError> read_progress_row(JsonReader& r) {
    static constexpr std::array<std::string_view, 4> kKeys = {"item_id", "position_ms", "completed", "updated_ms"};
    ProgressRow row;
    // The mask has one bit per entry of `kKeys`, 0xf for four. A new member needs a key, a wider
    // mask and its own case, since `default` takes whatever index is not named.
    auto ok = record::read_struct(r, "struct ProgressRow", kKeys, 4, std::bitset<record::kMaxStructMembers>(0xf),
                                  [&](std::size_t i) -> StructRead {
                                      switch (i) {
                                      case 0: return record::assign(r.read_string(), row.item_id);
                                      case 1: {
                                          // The reader gets the 32-bit limit, so the cast below
                                          // can't cut a value: 4294967296 is an error, not 0.
                                          auto v = r.read_uint(std::numeric_limits<std::uint32_t>::max(), "u32");
                                          if (!v) return std::unexpected(v.error());
                                          row.position_ms = static_cast<std::uint32_t>(*v);
                                          return std::monostate{};
                                      }
                                      case 2: return record::assign(r.read_bool(), row.completed);
                                      default:
                                          return record::assign(
                                              r.read_int(std::numeric_limits<std::int64_t>::min(),
                                                         std::numeric_limits<std::int64_t>::max(), "i64"),
                                              row.updated_ms);
                                      }
                                  });
    if (!ok) return std::unexpected(ok.error());
    return row;
}

}  // namespace

std::expected<std::vector<ProgressRow>, JsonError> parse_progress_rows(JsonReader& r) {
    return record::read_sequence(r, read_progress_row);
}

std::expected<ItemsWrap, JsonError> parse_progress_report(std::string_view text) {
    static constexpr std::array<std::string_view, 1> kKeys = {"items"};
    JsonReader r(text);
    ItemsWrap wrap;
    auto ok = record::read_struct(r, "struct ItemsWrap", kKeys, 1, std::bitset<record::kMaxStructMembers>(0x1),
                                  [&](std::size_t) { return record::assign(parse_progress_rows(r), wrap.items); });
    if (!ok) return std::unexpected(ok.error());
    // Only here is the end of the text demanded; `parse_progress_rows` also runs in the middle of
    // a report.
    if (auto end = r.finish(); !end) return std::unexpected(end.error());
    return wrap;
}

}  // namespace velqa::app
