/*
 * Parses the opening-tree catalog from JSON text into plain structs, stopping at the first error.
 * Each object reader gives record::read_struct a key list and a callback, and the callback
 * switches on the index of a key in that list to fill one field of a local value. The readers nest
 * as the data does: catalog, then trees and battle settings, then their members. Inside the
 * anonymous namespace errors travel as JsonError and become text at the public entry point. The
 * large-stack entry point runs that same read on another stack and adds one failure of its own.
 */
#include "velqa-app/study/opening_store.hpp"

#include <array>

#include "velqa-base/large_stack.hpp"
#include "velqa-record/json_struct.hpp"
#include "velqa-record/record_json_util.hpp"
#include "velqa-record/tsm.hpp"

namespace velqa::app {
namespace {

using base::JsonError;
using base::JsonReader;
using record::StructRead;
template <class T>
using Read = std::expected<T, JsonError>;

// Positions in these key lists are the case numbers in the readers below, so reordering a list
// means reordering its switch too.
constexpr std::array<std::string_view, 3> kCatalogKeys = {"version", "trees", "battle"};
constexpr std::array<std::string_view, 5> kTreeKeys = {"id", "description", "human_red", "level", "record"};
constexpr std::array<std::string_view, 3> kBattleKeys = {"enabled", "mode", "selected"};
// The index found here is cast straight to BattleMode, so the names must stay in the enum's order:
// "All" is index 1 and becomes BattleMode::All.
constexpr std::array<std::string_view, 3> kModeNames = {"Single", "All", "Merged"};

// Builds a mask with the low N bits set, one for each key index: all_of<3>() sets bits 0, 1 and 2.
// N must match the length of the key list it is used with, and bits.set throws if N exceeds
// kMaxStructMembers.
template <std::size_t N>
constexpr std::bitset<record::kMaxStructMembers> all_of() {
    std::bitset<record::kMaxStructMembers> bits;
    for (std::size_t i = 0; i < N; ++i) bits.set(i);
    return bits;
}

Read<BattleMode> read_battle_mode(JsonReader& r) {
    auto i = record::detail::read_enum_index(r, kModeNames);
    if (!i) return std::unexpected(i.error());
    return static_cast<BattleMode>(*i);
}

Read<std::vector<std::string>> read_strings(JsonReader& r) {
    return record::read_sequence(r, [](JsonReader& in) { return in.read_string(); });
}

Read<BattleSettings> read_battle_settings(JsonReader& r) {
    BattleSettings b;
    auto ok = record::read_struct(r, "struct BattleSettings", kBattleKeys, kBattleKeys.size(), all_of<3>(),
                                  [&](std::size_t i) -> StructRead {
                                      switch (i) {
                                          case 0: return record::assign(r.read_bool(), b.enabled);
                                          case 1: return record::assign(read_battle_mode(r), b.mode);
                                          default: return record::assign(read_strings(r), b.selected);
                                      }
                                  });
    if (!ok) return std::unexpected(ok.error());
    return b;
}

Read<OpeningTree> read_opening_tree(JsonReader& r) {
    OpeningTree t;
    auto ok = record::read_struct(r, "struct OpeningTree", kTreeKeys, kTreeKeys.size(), all_of<5>(),
                                  [&](std::size_t i) -> StructRead {
                                      switch (i) {
                                          case 0: return record::assign(r.read_string(), t.id);
                                          case 1: return record::assign(r.read_string(), t.description);
                                          case 2: return record::assign(r.read_bool(), t.human_red);
                                          case 3: {
                                              // The reader is given 255 as the upper bound, so the
                                              // narrowing to a byte below cannot lose bits.
                                              auto v = r.read_uint(255, "u8");
                                              if (!v) return std::unexpected(v.error());
                                              t.level = static_cast<std::uint8_t>(*v);
                                              return std::monostate{};
                                          }
                                          default: return record::assign(record::read_canonical_record(r), t.record);
                                      }
                                  });
    if (!ok) return std::unexpected(ok.error());
    return t;
}

Read<std::vector<OpeningTree>> read_opening_trees(JsonReader& r) { return record::read_sequence(r, read_opening_tree); }

Read<Catalog> read_catalog(JsonReader& r) {
    // Input that holds no value is answered here with its own end-of-input message, before
    // read_struct looks for an object.
    if (r.peek() == JsonReader::Next::End) return std::unexpected(r.error("EOF while parsing a value"));
    Catalog c;
    auto ok = record::read_struct(r, "struct Catalog", kCatalogKeys, kCatalogKeys.size(), all_of<3>(),
                                  [&](std::size_t i) -> StructRead {
                                      switch (i) {
                                          case 0: {
                                              auto v = r.read_uint(UINT32_MAX, "u32");
                                              if (!v) return std::unexpected(v.error());
                                              c.version = static_cast<std::uint32_t>(*v);
                                              return std::monostate{};
                                          }
                                          case 1: return record::assign(read_opening_trees(r), c.trees);
                                          default: return record::assign(read_battle_settings(r), c.battle);
                                      }
                                  });
    if (!ok) return std::unexpected(ok.error());
    // A complete object is not enough: the reader must also accept the end of the input, or the
    // filled catalog is discarded.
    if (auto end = r.finish(); !end) return std::unexpected(end.error());
    return c;
}

}  // namespace

std::expected<Catalog, std::string> read_opening_catalog(std::string_view bytes) {
    base::JsonReadOptions options;
    options.max_depth = std::nullopt;
    JsonReader r(bytes, options);
    auto c = read_catalog(r);
    if (!c) return std::unexpected(c.error().text());
    return std::move(*c);
}

std::expected<Catalog, std::string> read_opening_catalog_on_large_stack(std::string_view bytes) {
    // Two results are nested here. The outer one fails when the read could not be run and gets the
    // prefix below; the inner one is the read's own result, so a JSON error passes through the
    // final return unchanged.
    auto result = base::run_on_large_stack(base::kLargeStackBytes, [&] { return read_opening_catalog(bytes); });
    if (!result) return std::unexpected("không mở được luồng đọc: " + result.error().message());
    return std::move(*result);
}

}  // namespace velqa::app
