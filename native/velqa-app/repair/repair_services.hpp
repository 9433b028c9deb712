// What record repair asks of its neighbours, as one table of calls: the library database's
// repair storage, the import's move validation, and the book registry. A run takes the table
// by value, so tests swap one call (a failing commit after game k, a counting write) and
// keep the others.
//
// default_repair_services() binds each call to its real implementation.
#pragma once

#include "velqa-app/books/book_sources.hpp"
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

// A registered opening book as the repair reads and rewrites it.
using RepairBookSource = BookEntry;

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
                                                               std::string_view bytes, books::BookKind family,
                                                               std::optional<bool> intella_flipped)>
        import_book_file;
    std::function<tsb::TsbResult<std::uint64_t>(tsb::TsbLibrary&)> commit;
};

RepairServices default_repair_services();

}  // namespace velqa::app
