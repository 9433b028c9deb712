// What record repair asks of its neighbours, as one table of calls: the library database's
// repair storage, the import's move validation, and the book registry. A run takes the table
// by value, so tests swap one call (a failing commit after game k, a counting write) and
// keep the others.
//
// default_repair_services() binds each call to its real implementation; a call whose
// implementation is not in this build fails with kServiceUnavailable, so a run stops
// instead of writing guesses.
#pragma once

#include "velqa-formats/artifact.hpp"
#include "velqa-record/flat.hpp"
#include "velqa-tsb/entropy.hpp"
#include "velqa-tsb/error.hpp"
#include "velqa-tsb/library_info.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::app {

inline constexpr std::string_view kServiceUnavailable = "dịch vụ chưa có trong bản dựng này";

// A registered opening book as the repair reads and rewrites it.
struct RepairBookSource {
    std::string id;
    std::string source;  // key of the kept book file
    std::string name;
    std::string family;
    bool enabled = false;
    std::string order;  // signed decimal text
    std::optional<bool> intella_flipped;
    std::string row_count;  // decimal text
    std::vector<std::string> diagnostics;
    bool supported = false;
    friend bool operator==(const RepairBookSource&, const RepairBookSource&) = default;
};

struct RepairServices {
    std::function<tsb::TsbResult<record::FlatRecord>(tsb::TsbLibrary&, const tsb::Uuid&)> read_repair_nodes;
    std::function<tsb::TsbStatus(tsb::TsbLibrary&, const tsb::Uuid&, const record::FlatRecord&)> write_repaired_record;
    std::function<void(record::FlatRecord&)> mark_invalid_moves;
    std::function<std::vector<formats::ImportDiagnostic>(std::uint64_t, const record::FlatRecord&)>
        import_record_from_source;
    std::function<std::expected<std::vector<RepairBookSource>, std::string>(tsb::TsbLibrary&)> list_book_sources;
    // The whole kept source under a key (books and imported games alike).
    std::function<std::expected<std::string, std::string>(tsb::TsbLibrary&, std::string_view)> read_book_source;
    std::function<std::expected<RepairBookSource, std::string>(tsb::TsbLibrary&, std::string_view name,
                                                               std::string_view bytes, std::string_view family,
                                                               std::optional<bool> intella_flipped)>
        import_book_file;
    // The compact JSON text stored in "books" for an entry.
    std::function<std::string(const RepairBookSource&)> book_source_json_text;
    std::function<tsb::TsbResult<std::uint64_t>(tsb::TsbLibrary&)> commit;
};

RepairServices default_repair_services();

// Kept bytes of a source read in 4 MiB steps: "Nguồn book bị thiếu" without SourceInfo,
// "Độ dài nguồn book" when the pieces do not add up to its length.
std::expected<std::string, std::string> read_kept_source_bytes(tsb::TsbLibrary& lib, std::string_view key);

// The JSON object of a book entry ("id", "source", "name", "family", "enabled", "order",
// "intella_flipped", "row_count", "diagnostics", "supported").
base::Json repair_book_source_to_json(const RepairBookSource& entry);

}  // namespace velqa::app
