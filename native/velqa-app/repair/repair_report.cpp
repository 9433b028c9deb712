/*
 * Builds, stores and reads back the repair report, and writes the state entry of a single game.
 * Report and state are JSON texts put into named paged trees; the writers leave the commit to
 * their caller. The decoder accepts what the writer produces, and load_repair_report goes further:
 * it decodes the stored report, then walks the records and the kept sources to see that the
 * library still bears the report out. The first failure found ends that walk with its text as the
 * error.
 */
#include "velqa-app/repair/repair_report.hpp"

#include "velqa-app/repair/source_evidence.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-record/json_struct.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/sources.hpp"
#include "velqa-tsb/text.hpp"

#include <fmt/format.h>

namespace velqa::app {

namespace {

tsb::ByteView report_bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

std::expected<std::vector<base::Json>, base::JsonError> read_value_list(base::JsonReader& r) {
    return record::read_sequence(r, [](base::JsonReader& rr) { return rr.read_value(); });
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
    // One leading plus is dropped, so "+7" reads as 7; "+" alone is then empty and "++7" fails on
    // its second sign. A minus or a space is refused too.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so v never wraps. With v = 1844674407370955161 the digit 5
        // passes and gives UINT64_MAX, while the digit 6 lowers the bound to 1844674407370955160
        // and is refused.
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

std::string repair_report_text(const RepairReport& report) {
    base::JsonWriter w;
    w.begin_object();
    w.key("revision"), w.string(report.revision);
    w.key("repaired"), w.string(report.repaired);
    w.key("skipped"), w.string(report.skipped);
    w.key("conflicts");
    w.begin_array();
    for (const auto& c : report.conflicts) w.value(c);
    w.end_array();
    w.key("books");
    w.begin_array();
    for (const auto& b : report.books) w.value(b);
    w.end_array();
    w.key("completed"), w.boolean(report.completed);
    w.end_object();
    return w.take();
}

std::expected<RepairReport, std::string> decode_repair_report(std::string_view bytes) {
    // The order here is tied to the switch below, which picks the field by key position: a key
    // moved in one place must be moved in the other. The mask has one bit for each of the six
    // keys.
    static constexpr std::string_view kKeys[] = {"revision", "repaired", "skipped", "conflicts", "books", "completed"};
    base::JsonReader r(bytes);
    RepairReport out;
    auto ok = record::read_struct(r, "struct RepairReport", kKeys, 6, 0b111111,
                                  [&](std::size_t i) -> record::StructRead {
                                      switch (i) {
                                          case 0: return record::assign(r.read_string(), out.revision);
                                          case 1: return record::assign(r.read_string(), out.repaired);
                                          case 2: return record::assign(r.read_string(), out.skipped);
                                          case 3: return record::assign(read_value_list(r), out.conflicts);
                                          case 4: return record::assign(read_value_list(r), out.books);
                                          default: return record::assign(r.read_bool(), out.completed);
                                      }
                                  });
    if (!ok) return std::unexpected(ok.error().text());
    // The text must also end properly: an error from finish refuses the report even after its
    // fields were read.
    if (auto end = r.finish(); !end) return std::unexpected(end.error().text());
    return out;
}

// The revision is the key, so a later report of the same revision goes to the same place as the
// earlier one.
std::expected<void, std::string> write_repair_report(tsb::TsbLibrary& lib, const RepairReport& report) {
    const std::string text = repair_report_text(report);
    if (auto r = tsb::paged_tree_put(lib.container, kRepairReportsTree, report_bytes(kRepairRevision),
                                     report_bytes(text));
        !r)
        return std::unexpected(tsb::format_tsb_error_code(r.error()));
    return {};
}

// A game id "abc" under the revision "formats-v2.1" gives "formats-v2.1/abc", so states of another
// revision are not found by this key.
std::string repair_state_key(std::string_view game_id) {
    std::string key(kRepairRevision);
    key.push_back('/');
    key.append(game_id);
    return key;
}

std::expected<void, std::string> write_repair_state(tsb::TsbLibrary& lib, std::string_view key,
                                                    const base::Json& entry) {
    const std::string text = base::write_json(entry);
    if (auto r = tsb::paged_tree_put(lib.container, kRepairStateTree, report_bytes(key), report_bytes(text)); !r)
        return std::unexpected(tsb::format_tsb_error_code(r.error()));
    return {};
}

std::expected<RepairReport, std::string> load_repair_report(tsb::TsbLibrary& lib, const RepairServices& services) {
    // A library without the tree and a tree without this revision's entry give the same message,
    // as both mean that no report was stored.
    auto root = lib.container.roots.find(std::string(kRepairReportsTree));
    if (root == lib.container.roots.end()) return std::unexpected("repair report missing");
    auto stored = tsb::paged_tree_get(lib.container, root->second, report_bytes(kRepairRevision));
    if (!stored) return std::unexpected(tsb::format_tsb_error_code(stored.error()));
    if (!*stored) return std::unexpected("repair report missing");
    auto report = decode_repair_report(
        std::string_view(reinterpret_cast<const char*>((*stored)->data()), (*stored)->size()));
    if (!report) return std::unexpected(report.error());
    // The revision inside the text is compared as well as the key it was found under; an
    // unfinished report is refused before the costly walks start.
    if (!report->completed || report->revision != kRepairRevision) return std::unexpected("repair incomplete");

    std::optional<std::uint64_t> after;
    for (;;) {
        auto page = tsb::list_records_in_order(lib.container, after, 1000);
        if (!page) return std::unexpected(tsb::format_tsb_error_code(page.error()));
        if (page->empty()) break;
        for (const auto& rec : *page) {
            auto ordinal = parse_unsigned_decimal(rec.ordinal);
            if (!ordinal) return std::unexpected("record ordinal");
            // The cursor moves before the purged test. Were it moved after, a page holding only
            // purged records would be fetched again without end.
            after = *ordinal;
            if (rec.purged) continue;
            auto id = tsb::uuid_from_text(rec.game_id);
            if (!id) return std::unexpected("UUID");
            auto flat = services.read_repair_nodes(lib, *id);
            if (!flat) return std::unexpected(tsb::format_tsb_error_code(flat.error()));
            for (std::size_t p = 0; p < flat->nodes.size(); ++p) {
                const auto& n = flat->nodes[p];
                // Each node must sit at the position its ordinal names, and a parent must come
                // before its child, which rules out cycles. Node 2 may have parent 1 but not 2 or
                // 3, and node 0 can have no parent.
                if (n.ordinal != p || (n.parent && *n.parent >= n.ordinal))
                    return std::unexpected("repaired tree invariant");
            }
        }
    }

    std::optional<tsb::Key> key_after;
    for (;;) {
        auto page = tsb::paged_tree_scan_named(lib.container, "sources", {}, key_after, 100);
        if (!page) return std::unexpected(tsb::format_tsb_error_code(page.error()));
        if (page->empty()) break;
        for (const auto& [key, value] : *page) {
            std::string_view text(reinterpret_cast<const char*>(key.data()), key.size());
            // Source keys are raw bytes in the tree, so they are checked as UTF-8 before being
            // handed on as text.
            if (auto valid = base::validate_utf8(text); !valid) return std::unexpected(valid.error().message());
            if (auto v = tsb::verify_kept_source(lib.container, text); !v)
                return std::unexpected(tsb::format_tsb_error_code(v.error()));
        }
        // The next scan goes on after the last key of this page; back() is valid because an empty
        // page has already left the loop.
        key_after = page->back().first;
    }
    return std::move(*report);
}

}  // namespace velqa::app
