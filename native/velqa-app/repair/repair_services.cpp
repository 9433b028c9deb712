/*
 * Fills the table of calls with small lambdas that keep no state and forward to the real
 * functions. The library is handed in at each call, so one table can serve several libraries.
 */
#include "velqa-app/repair/repair_services.hpp"

#include "velqa-app/library/library_import.hpp"
#include "velqa-tsb/library2.hpp"

namespace velqa::app {

RepairServices default_repair_services() {
    RepairServices s;
    s.read_repair_nodes = [](tsb::TsbLibrary& lib, const tsb::Uuid& id) { return tsb::read_repair_nodes(lib, id); };
    s.write_repaired_record = [](tsb::TsbLibrary& lib, const tsb::Uuid& id, const record::FlatRecord& r) {
        return tsb::write_repaired_record(lib, id, r);
    };
    // Inside the lambda the name means the free function, not the table member being set, so the
    // call does not come back to itself.
    s.mark_invalid_moves = [](record::FlatRecord& r) { mark_invalid_moves(r); };
    s.import_record_from_source = [](std::uint64_t i, const record::FlatRecord& r) {
        return import_record_from_source(i, r);
    };
    s.list_book_sources = [](tsb::TsbLibrary& lib) { return list_book_sources(lib); };
    s.read_book_source = [](tsb::TsbLibrary& lib, std::string_view key) -> std::expected<std::string, std::string> {
        auto bytes = read_book_source(lib, key);
        if (!bytes) return std::unexpected(bytes.error());
        // The bytes are copied into a string, the form the repair code hashes and parses.
        return std::string(bytes->begin(), bytes->end());
    };
    s.import_book_file = [](tsb::TsbLibrary& lib, std::string_view name, std::string_view bytes, books::BookKind kind,
                            std::optional<bool> flipped) {
        // The span only views the caller's text, which must outlive the call.
        return import_book_file(lib, name, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                kind, flipped);
    };
    s.commit = [](tsb::TsbLibrary& lib) { return tsb::commit_tsb_library(lib); };
    return s;
}

}  // namespace velqa::app
