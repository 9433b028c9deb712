// The library's record filter and the JSON text a smart folder stores it as.
// An absent list filters nothing; a present empty one matches no record.
#pragma once

#include "velqa-record/record.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::tsb {

struct FolderScope {
    enum class Kind : std::uint8_t { All = 0, Unfiled = 1, Trash = 2, Folder = 3 };
    Kind kind = Kind::All;
    std::uint32_t id = 0;    // Folder only
    bool recursive = false;  // Folder only: the folders below it too

    static FolderScope all() { return {}; }
    static FolderScope unfiled() { return {Kind::Unfiled, 0, false}; }
    static FolderScope trash() { return {Kind::Trash, 0, false}; }
    static FolderScope folder(std::uint32_t id, bool recursive) { return {Kind::Folder, id, recursive}; }
    bool operator==(const FolderScope&) const = default;
};

struct Query {
    std::optional<std::string> text;
    std::optional<std::string> player;
    std::optional<std::string> red;
    std::optional<std::string> black;
    std::optional<std::string> event;
    std::optional<std::string> team;
    std::optional<std::vector<record::GameResult>> result;
    std::optional<std::uint32_t> date_from;  // YYYYMMDD, 00 for a missing part
    std::optional<std::uint32_t> date_to;
    std::optional<std::string> ecco_prefix;
    std::optional<std::vector<std::uint8_t>> record_type;
    std::vector<std::string> tags_all;
    std::optional<FolderScope> folder;  // none behaves like All
    std::optional<std::uint8_t> min_stars;
    std::optional<std::vector<record::SourceFormat>> source_format;
    bool suspect_dup_only = false;

    bool operator==(const Query&) const = default;
};

// Compact text, members in declaration order, only those present ("{}" for the empty query).
std::string write_query_json(const Query& q);
// Object form (unknown members skipped, repeats refused) or array form (members in order,
// at most 16); the reader's message with its position on failure.
std::expected<Query, std::string> parse_query_json(std::string_view text);

}  // namespace velqa::tsb
