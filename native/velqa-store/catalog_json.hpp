// The catalog records' JSON: the lenient readers of the content service's catalog reply and of
// the items the store state keeps, and the writer of those items.
//
// Reading: a record is an object (keys exact, each at most once, unknown ones skipped with
// their value however deep it nests, required ones checked in table order at the closing
// brace, absent ones given their defaults) or an array of its values in table order (the
// leading required ones present, absent trailing ones defaulted, no more than the table
// has). Null reads as none where a field admits it; `scene` keeps a present null. Arrays and
// objects taken in nest at most 127 levels over the whole document. The first error ends the
// document: no partial record is returned. Errors are the JSON reader's, with line and column.
//
// Writing: an item's keys in table order, null for a field that is none, no "scene" for an
// item without scene data, whose value is written back with sorted keys and shortest numbers.
#pragma once

#include "velqa-base/json_reader.hpp"
#include "velqa-store/catalog.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::store {

// One whole catalog reply: exactly one value, whitespace around it.
std::expected<CatalogResponse, base::JsonError> read_catalog_response(std::string_view text);

// At the reader's position.
std::expected<CatalogItem, base::JsonError> deserialize_catalog_item(base::JsonReader& r);
std::expected<std::vector<CatalogItem>, base::JsonError> deserialize_catalog_item_seq(base::JsonReader& r);
// Null gives none.
std::expected<std::optional<CatalogCursor>, base::JsonError> deserialize_catalog_cursor(base::JsonReader& r);
std::expected<std::vector<std::string>, base::JsonError> deserialize_discovery_string_list(base::JsonReader& r);

// Appends the item as compact JSON. False (with `out` as it was) when its scene data holds a
// number JSON cannot write (infinite or NaN), which no reader produces.
bool append_catalog_item(std::string& out, const CatalogItem& item);
// The reply as compact JSON in table order (`next` null when none); the same refusal.
std::optional<std::string> write_catalog_response(const CatalogResponse& response);

}  // namespace velqa::store
