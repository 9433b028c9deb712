// The account's store state as one JSON document: the held catalog, lesson progress, offline
// copies and pending replacements. There is one snapshot per owner of store state; which
// files hold it is the callers' business (the profiles of the service client).
//
// The writer gives one exact byte form for one state: compact, members in declaration order,
// maps in ascending byte order of their keys, so saving the same state twice gives the same
// bytes. The reader is strict where the writer is exact (every member present, each once,
// integers in range, 127 levels at most, nothing after the document) and lenient where older
// or newer files may differ (unknown members skipped, member order free, a repeated map key
// keeping its later value). Both are pure functions of their input.
#pragma once

#include "velqa-base/json.hpp"
#include "velqa-store/catalog.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::store {

// The saved progress of one lesson. `position_ms`, `completed` and `updated_ms` are what the
// progress upload sends; the other three exist only on this machine.
struct StoreProgress {
    std::uint32_t position_ms = 0;
    std::uint32_t duration_ms = 0;
    bool completed = false;
    std::uint64_t updated_ms = 0;
    bool dirty = false;
    std::uint64_t last_put_ms = 0;

    friend bool operator==(const StoreProgress&, const StoreProgress&) = default;
};

// The state of one offline copy: `paths` in the order given (repeats kept), `stored` a set.
struct StoreOffline {
    std::vector<std::string> paths;
    std::set<std::string, std::less<>> stored;
    bool complete = false;

    friend bool operator==(const StoreOffline&, const StoreOffline&) = default;
};

// The empty state is the default: revision 0, store off, refresh 0, every map empty.
struct StoreSnapshot {
    std::uint64_t rev = 0;
    bool store_enabled = false;
    std::uint32_t refresh_minutes = 0;
    std::map<std::string, CatalogItem, std::less<>> items;  // by item_id
    std::map<std::string, StoreProgress, std::less<>> progress;  // by lesson item_id
    std::map<std::string, StoreOffline, std::less<>> offline;
    std::map<std::string, std::string, std::less<>> pending_replace;

    friend bool operator==(const StoreSnapshot&, const StoreSnapshot&) = default;
};

// The document's bytes. Fails only for scene data holding a number JSON cannot write
// (infinite or NaN), which no reader produces.
std::expected<std::string, std::string> serialize_store_state(const StoreSnapshot& snapshot);

// The whole document or the first fault ("duplicate field", "missing field", type and range
// errors, "trailing characters", invalid UTF-8, "recursion limit exceeded") with its line and
// column; never part of a snapshot.
std::expected<StoreSnapshot, base::JsonError> parse_store_snapshot(std::string_view bytes);

}  // namespace velqa::store
