// The few members of a query header that counts and shelves need (id, ordinal, folders,
// trash state, time, tags, searched texts, result, stars, the suspect mark, and the index
// generation and record hash a position search checks), read straight from the TBV bytes without
// building the whole record: a walk over every header then costs the page reads and little
// more.
//
// The quick reader checks the encoding of the whole value, the members the full reader
// requires and the types of the members it takes; whenever anything is not as our writer leaves it, the full decoder answers instead,
// so a damaged header gives the same error as before.
#pragma once

#include "velqa-tsb/library_info.hpp"
#include "velqa-tsb/page.hpp"
#include "velqa-tsb/stored_record.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velqa::tsb {

struct HeaderFacts {
    std::string game_id, ordinal, modified_at;
    std::vector<std::uint32_t> folders;
    std::vector<std::string> tags;
    // Read only when asked: the texts a search looks in: title, red, black, red_team,
    // black_team, event, site, then the source-language texts ("i18n.src." entries of
    // source_metadata) in key order.
    std::vector<std::string> texts;
    record::GameResult result = record::RecordMeta{}.result;
    std::uint8_t user_stars = record::RecordMeta{}.user_stars;
    bool trashed = false, purged = false;
    bool suspect = false;  // extra "tsb.suspect" is the JSON value true
    // What a position search checks its postings against: extra "tsb.index_gen" (as
    // record_index_gen reads it) and whether "tsb.record_hash" reads as 16 bytes.
    std::uint64_t index_gen = 0;
    bool record_hash = false;
    bool live() const { return !trashed && !purged; }
    bool operator==(const HeaderFacts&) const = default;
};

// The searched texts and tags, each folded as a text query folds its needle, joined by the
// separator; `odd` is set when a text holds the separator itself (a joined search could then
// reach across two texts).
inline constexpr char kSearchTextSeparator = '\x1F';
std::string joined_search_texts(const HeaderFacts& facts, bool& odd);

HeaderFacts header_facts_of(const StoredRecord& record, bool with_texts = false);
// None when the bytes are not a plain TBV header the quick reader is sure of.
std::optional<HeaderFacts> read_header_facts_quick(ByteView blob, bool with_texts = false);
// The quick reader, else the full decoder (whose error is returned).
TsbResult<HeaderFacts> decode_header_facts(ByteView blob, bool with_texts = false);

// Every non-empty entry of "query_headers" in key order, as next_listed_record lists them.
// Stops at the first error and returns it; what was visited before stays visited.
TsbStatus for_each_header_facts(TsbLibrary& lib, bool with_texts,
                                const std::function<void(const Key&, HeaderFacts&&)>& each);
// The header under one game id; none when the tree or the entry is missing or empty.
TsbResult<std::optional<HeaderFacts>> load_header_facts(TsbLibrary& lib, const Uuid& id, bool with_texts = false);

}  // namespace velqa::tsb
