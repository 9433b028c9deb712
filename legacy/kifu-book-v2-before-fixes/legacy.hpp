// The earlier revision of the record readers, kept so that record repair can read a kept
// source exactly as the import of its time did (its baseline). No new import uses it.
//
// The readers are those of velqa-formats run with ReaderRevision::Earlier: one code path
// wherever the two revisions behave alike.
#pragma once

#include "velqa-record/flat.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::legacy {

using RecordResult = std::expected<record::FlatRecord, std::string>;

// XQ, CCBridge Record and CCBridgeLibrary by content (records as their readers made them),
// then the 64 MiB limit, then the extension table (records flattened anew). Never fails
// as a whole; pure, any thread.
std::vector<RecordResult> legacy_parse_by_format(std::string_view name, std::string_view bytes);

// The baseline text repair uses when it does not call the earlier readers.
inline constexpr std::string_view kBaselineNotInvoked = "source contains rejected text records; baseline not invoked";

// The baseline as repair takes it, given the source's name and bytes and what the current
// readers made of them: CBL 2.1 content is read under the name "source.cbl"; XQF, CBR
// and CBL content under its own name; any other source only when no current result is an
// error (otherwise one kBaselineNotInvoked error per current result).
std::vector<RecordResult> repair_baseline(std::string_view name, std::string_view bytes,
                                          const std::vector<RecordResult>& current);

struct Difference {
    std::string key;  // "meta.title", "start_fen", "node 3 ext source.offset", "error", ...
    std::string earlier, current;  // "(none)" when absent
};

// Per record index, the keys in which the two revisions differ.
struct RecordDifferences {
    std::size_t index = 0;
    std::vector<Difference> differences;
};

// Both revisions' records of a file compared per index (the current ones through the
// import entry), in index order; records that agree are left out.
std::vector<RecordDifferences> compare_revisions(std::string_view name, std::string_view bytes);
// The same over two lists already read.
std::vector<RecordDifferences> compare_results(const std::vector<RecordResult>& earlier,
                                               const std::vector<RecordResult>& current);

}  // namespace velqa::legacy
