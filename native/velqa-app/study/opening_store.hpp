// Reading opening-trees.json, the user's opening trees and the settings for playing
// against them, into a Catalog. Only the reading rules live here: the study code checks
// the content (ids, levels, moves) and writes the file.
//
// Every declared member is required and null is refused; other members of the object form
// are skipped and dropped. Each object may also be an array of its values in declaration
// order. A tree's `record` follows the stored game-record rules (unknown members there go to
// `extra`). Errors are the reader's message with " at line L column C". The reader's own
// depth limit is off: the caller bounds the nesting first and reads deep documents through
// read_opening_catalog_on_large_stack. Pure; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-record/record.hpp"

namespace velqa::app {

enum class BattleMode : std::uint8_t { Single, All, Merged };

struct OpeningTree {
    std::string id;
    std::string description;
    bool human_red = true;
    std::uint8_t level = 0;
    record::CanonicalRecord record;
    friend bool operator==(const OpeningTree&, const OpeningTree&) = default;
};

struct BattleSettings {
    bool enabled = false;
    BattleMode mode = BattleMode::Single;
    std::vector<std::string> selected;  // tree ids; unknown ids are accepted here
    friend bool operator==(const BattleSettings&, const BattleSettings&) = default;
};

// The whole opening-tree store.
struct Catalog {
    std::uint32_t version = 0;
    std::vector<OpeningTree> trees;
    BattleSettings battle;
    friend bool operator==(const Catalog&, const Catalog&) = default;
};

std::expected<Catalog, std::string> read_opening_catalog(std::string_view bytes);

// The same read on a 64 MiB thread, for documents nesting 194 levels or more.
std::expected<Catalog, std::string> read_opening_catalog_on_large_stack(std::string_view bytes);

}  // namespace velqa::app
