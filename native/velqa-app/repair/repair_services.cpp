#include "velqa-app/repair/repair_services.hpp"

#include "velqa-app/library_import.hpp"
#include "velqa-tsb/library2.hpp"

#include "velqa-base/json_writer.hpp"
#include "velqa-tsb/sources.hpp"

namespace velqa::app {

namespace {

tsb::TsbError unavailable() { return tsb::TsbError::bad_schema(std::string(kServiceUnavailable)); }

}  // namespace

std::expected<std::string, std::string> read_kept_source_bytes(tsb::TsbLibrary& lib, std::string_view key) {
    auto info = tsb::get_source_info(lib.container, key);
    if (!info) return std::unexpected(tsb::format_tsb_error_code(info.error()));
    if (!*info) return std::unexpected("Nguồn book bị thiếu");
    auto length = tsb::parse_source_length((*info)->length);
    if (!length) return std::unexpected("Độ dài nguồn book");
    std::string out;
    std::uint64_t at = 0;
    while (at < *length) {
        const std::uint64_t step = std::min<std::uint64_t>(tsb::kSourceReadMax, *length - at);
        auto piece = tsb::read_source_bytes(lib.container, key, at, step);
        if (!piece) return std::unexpected(tsb::format_tsb_error_code(piece.error()));
        // A short or empty piece would never reach the length.
        if (piece->size() != step) return std::unexpected("Độ dài nguồn book");
        out.append(reinterpret_cast<const char*>(piece->data()), piece->size());
        at += step;
    }
    return out;
}

base::Json repair_book_source_to_json(const RepairBookSource& e) {
    base::JsonObject o;
    o.emplace("id", e.id);
    o.emplace("source", e.source);
    o.emplace("name", e.name);
    o.emplace("family", e.family);
    o.emplace("enabled", e.enabled);
    o.emplace("order", e.order);
    o.emplace("intella_flipped", e.intella_flipped ? base::Json(*e.intella_flipped) : base::Json());
    o.emplace("row_count", e.row_count);
    base::JsonArray d;
    for (const auto& line : e.diagnostics) d.emplace_back(line);
    o.emplace("diagnostics", std::move(d));
    o.emplace("supported", e.supported);
    return o;
}

namespace {

// Members in the registry's declared order.
std::string book_text(const RepairBookSource& e) {
    base::JsonWriter w;
    w.begin_object();
    w.key("id"), w.string(e.id);
    w.key("source"), w.string(e.source);
    w.key("name"), w.string(e.name);
    w.key("family"), w.string(e.family);
    w.key("enabled"), w.boolean(e.enabled);
    w.key("order"), w.string(e.order);
    w.key("intella_flipped");
    if (e.intella_flipped) w.boolean(*e.intella_flipped);
    else w.null();
    w.key("row_count"), w.string(e.row_count);
    w.key("diagnostics");
    w.begin_array();
    for (const auto& line : e.diagnostics) w.string(line);
    w.end_array();
    w.key("supported"), w.boolean(e.supported);
    w.end_object();
    return w.take();
}

}  // namespace

RepairServices default_repair_services() {
    RepairServices s;
    s.read_repair_nodes = [](tsb::TsbLibrary& lib, const tsb::Uuid& id) { return tsb::read_repair_nodes(lib, id); };
    s.write_repaired_record = [](tsb::TsbLibrary& lib, const tsb::Uuid& id, const record::FlatRecord& r) {
        return tsb::write_repaired_record(lib, id, r);
    };
    s.mark_invalid_moves = [](record::FlatRecord& r) { mark_invalid_moves(r); };
    s.import_record_from_source = [](std::uint64_t i, const record::FlatRecord& r) {
        return import_record_from_source(i, r);
    };
    s.list_book_sources = [](tsb::TsbLibrary& lib) -> std::expected<std::vector<RepairBookSource>, std::string> {
        if (!lib.container.roots.contains("books")) return std::vector<RepairBookSource>{};
        return std::unexpected(std::string(kServiceUnavailable));
    };
    s.read_book_source = read_kept_source_bytes;
    s.import_book_file = [](tsb::TsbLibrary&, std::string_view, std::string_view, std::string_view,
                            std::optional<bool>) -> std::expected<RepairBookSource, std::string> {
        return std::unexpected(std::string(kServiceUnavailable));
    };
    s.book_source_json_text = book_text;
    s.commit = [](tsb::TsbLibrary& lib) { return tsb::commit_tsb_library(lib); };
    return s;
}

}  // namespace velqa::app
