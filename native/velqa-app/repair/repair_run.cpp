/*
 * Runs the repair of a whole library. It first asks whether a stored report still fits and can be
 * returned as it is; otherwise it groups the games by kept source, parses each source once with
 * the current readers and once for the baseline, and merges each game from these two and its
 * stored record. Each newly handled game is committed together with its state, which lets a later
 * run pass over it. Books, position index and final report follow in one last commit, so their
 * order after the games matters. Counts, conflicts and the pending flag are shared through one Run
 * object.
 */
#include "velqa-app/repair/repair_run.hpp"

#include "velqa-app/library/library_import.hpp"

#include "kifu-book-v2-before-fixes/legacy.hpp"
#include "velqa-app/repair/game_rebuild.hpp"
#include "velqa-app/repair/repair_candidates.hpp"
#include "velqa-app/repair/source_evidence.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/pos.hpp"
#include "velqa-tsb/sources.hpp"
#include "velqa-tsb/text.hpp"

#include <map>

namespace velqa::app {

namespace {

using Failure = std::unexpected<std::string>;

tsb::ByteView run_bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }
std::string_view text_of(const tsb::Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }
Failure code(const tsb::TsbError& e) { return Failure(tsb::format_tsb_error_code(e)); }

// Looks at the library's own flags, the container's dirty pages, and roots that do not yet point
// to stored data, since changes can show in one of these and not in the others.
bool has_uncommitted(const tsb::TsbLibrary& lib) {
    if (lib.changed || lib.info_dirty || lib.folders_dirty || !lib.container.dirty.pages.empty()) return true;
    for (const auto& [name, ref] : lib.container.roots)
        if (!ref.is_stored()) return true;
    return false;
}

// Every record that is not purged, in record order, pages of 1000 after the last ordinal.
template <class F>
std::expected<void, std::string> for_each_record(tsb::TsbLibrary& lib, F&& visit) {
    std::optional<std::uint64_t> after;
    for (;;) {
        auto page = tsb::list_records_in_order(lib.container, after, 1000);
        if (!page) return code(page.error());
        if (page->empty()) return {};
        for (const auto& r : *page) {
            auto ordinal = parse_unsigned_decimal(r.ordinal);
            if (!ordinal) return Failure("record ordinal");
            // Purged records move the cursor too, so a page full of them still leads on to the
            // next one.
            after = *ordinal;
            if (r.purged) continue;
            // An error from the visitor ends the walk at once and becomes its result, so a visitor
            // that wants to go on must return success.
            if (auto ok = visit(r); !ok) return ok;
        }
    }
}

// An empty result means the record carries no link to a kept source, which callers treat as a
// normal case and not as a failure.
std::optional<std::string> kept_source_of(const tsb::StoredRecord& r) {
    auto it = r.meta.source_metadata.find("source.sha256");
    if (it == r.meta.source_metadata.end()) return std::nullopt;
    return it->second;
}

// Two layers of result: the outer one fails when the tree cannot be read, the inner one is empty
// when there is no value. Callers have to test both before using the bytes.
std::expected<std::optional<tsb::Bytes>, std::string> named_value(tsb::TsbLibrary& lib, std::string_view tree,
                                                                  std::string_view key) {
    auto v = tsb::paged_tree_get_named(lib.container, tree, run_bytes(key));
    if (!v) return code(v.error());
    return std::move(*v);
}

base::Json book_report_entry(const RepairBookSource& entry) {
    base::JsonObject o;
    o.emplace("id", entry.id);
    o.emplace("supported", entry.supported);
    base::JsonArray diagnostics;
    for (const auto& d : entry.diagnostics) diagnostics.emplace_back(d);
    o.emplace("diagnostics", std::move(diagnostics));
    return o;
}

// With with_zero set to 1, the prefix must be followed by a zero byte: "CCBridge Record" has 15
// characters, so at least 16 bytes are needed and the one at offset 15 must be zero. With 0 the
// prefix alone decides.
bool starts_with_bytes(std::string_view bytes, std::string_view prefix, std::size_t with_zero = 0) {
    if (bytes.size() < prefix.size() + with_zero) return false;
    if (bytes.substr(0, prefix.size()) != prefix) return false;
    return with_zero == 0 || bytes[prefix.size()] == '\0';
}

// Chooses how the baseline is read, and the order of the tests counts: first a version 21 file by
// its header, then the other known signatures, then the rest. Only the rest depends on how the
// current readers fared.
std::vector<formats::RecordResult> baseline_parse(std::string_view name, std::string_view bytes,
                                                  const std::vector<formats::RecordResult>& current) {
    if (bytes.size() >= 12 && bytes.substr(0, 8) == "CCBridge") {
        std::uint32_t version = 0;
        // Reads four bytes from offset 8, lowest first, which is why 12 bytes are required. Bytes
        // 21, 0, 0, 0 give 21. The cast keeps a byte above 127 from being sign-extended.
        // "CCBridgeLibrary" passes the 8-byte test as well, but its letters here do not make 21,
        // so it falls through to the signatures below.
        for (int i = 3; i >= 0; --i) version = version << 8 | static_cast<std::uint8_t>(bytes[8 + i]);
        // A fixed name is passed, so the name the source was kept under has no say in how this
        // format is read.
        if (version == 21) return legacy::legacy_parse_by_format("source.cbl", bytes);
    }
    if (starts_with_bytes(bytes, "CCBridge Record", 1) || starts_with_bytes(bytes, "CCBridgeLibrary", 1) ||
        starts_with_bytes(bytes, "XQ"))
        return legacy::legacy_parse_by_format(name, bytes);
    // A single failed record among the current results is enough to take the skipped outcomes in
    // place of an earlier parse of the whole file.
    for (const auto& r : current)
        if (!r) return baseline_skipped_outcomes(current);
    return legacy::legacy_parse_by_format(name, bytes);
}

// Holds what one run gathers. The counts stay numbers while games are handled and become decimal
// text in the report only at the end.
struct Run {
    tsb::TsbLibrary& lib;
    const RepairServices& services;
    RepairReport report;
    std::uint64_t repaired = 0;
    std::uint64_t skipped = 0;
    // Something written since the run's last commit (a removed tree leaves no dirty page).
    bool pending = false;

    std::expected<std::optional<RepairReport>, std::string> reuse_check();
    std::expected<void, std::string> repair_group(const std::string& key, const std::vector<std::string>& games);
    std::expected<void, std::string> repair_game(const std::string& key, const std::string& game,
                                                 const std::string& source_name, const base::Json& options,
                                                 std::vector<ParsedSourceRecord>& current,
                                                 std::vector<ParsedSourceRecord>& baseline);
    std::expected<void, std::string> reimport_books();
    std::expected<RepairReport, std::string> run();
};

// Returns the stored report only if it is completed, each live game with a kept source has a state
// with the same options and source, the counts add up, and the books agree. Any mismatch gives an
// empty result, which means a full run; a report or evidence that cannot be read is an error.
std::expected<std::optional<RepairReport>, std::string> Run::reuse_check() {
    auto stored = named_value(lib, kRepairReportsTree, kRepairRevision);
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return std::nullopt;
    auto old = decode_repair_report(text_of(**stored));
    if (!old) return std::unexpected(old.error());
    std::uint64_t live = 0;
    bool all_match = true;
    const base::Json default_options = formats::parse_options_to_json_value({});
    std::map<std::string, base::Json, std::less<>> references;
    auto walked = for_each_record(lib, [&](const tsb::StoredRecord& r) -> std::expected<void, std::string> {
        // Counted before the source test, because games without a kept source are part of the
        // report's skipped count.
        ++live;
        auto key = kept_source_of(r);
        if (!key) return {};
        auto state = named_value(lib, kRepairStateTree, repair_state_key(r.game_id));
        if (!state) return std::unexpected(state.error());
        // One evidence read per source, however many games share it.
        auto cached = references.find(*key);
        if (cached == references.end()) {
            auto evidence = load_source_evidence(lib, *key);
            if (!evidence) return std::unexpected(evidence.error());
            // Default options stand where a source has no evidence, or its evidence yields no
            // options.
            base::Json reference = default_options;
            if (*evidence)
                if (auto options = options_from_evidence(**evidence)) reference = std::move(*options);
            cached = references.emplace(*key, std::move(reference)).first;
        }
        const base::Json& reference = cached->second;
        std::optional<base::Json> entry;
        if (*state) entry = parse_json_bytes(text_of(**state));
        const auto* o = entry ? entry->if_object() : nullptr;
        const bool match = o && o->contains("options") && o->at("options") == reference && o->contains("source") &&
                           o->at("source") == base::Json(*key);
        // The walk goes on after a mismatch, so read errors in later games still come out.
        all_match = all_match && match;
        return {};
    });
    if (!walked) return std::unexpected(walked.error());
    // An unreadable count is taken as 0. A report of 7 repaired and 3 skipped fits 10 live games;
    // after one more import there are 11, and the run is done afresh.
    const std::uint64_t done = parse_unsigned_decimal(old->repaired).value_or(0) +
                               parse_unsigned_decimal(old->skipped).value_or(0);
    auto books = services.list_book_sources(lib);
    if (!books) return std::unexpected(books.error());
    // Equal sizes are asked for besides the listing test, which takes the current books and looks
    // to the old report, so that a removed book is noticed too.
    if (old->completed && all_match && done == live && books->size() == old->books.size() &&
        all_book_sources_listed(*books, old->books))
        return std::move(*old);
    return std::nullopt;
}

// Handles one game in three ways: an earlier state that fits is only tallied, a game whose records
// cannot be claimed is retained, and the rest are merged and written. The last two end in a state
// entry and a commit of their own.
std::expected<void, std::string> Run::repair_game(const std::string& key, const std::string& game,
                                                  const std::string& source_name, const base::Json& options,
                                                  std::vector<ParsedSourceRecord>& current,
                                                  std::vector<ParsedSourceRecord>& baseline) {
    const std::string state_key = repair_state_key(game);
    auto state = named_value(lib, kRepairStateTree, state_key);
    if (!state) return std::unexpected(state.error());
    if (*state) {
        auto entry = base::parse_json(text_of(**state));
        if (!entry) return std::unexpected(entry.error().text());
        if (const auto* o = entry->if_object()) {
            auto opt = o->find("options");
            auto src = o->find("source");
            // The same options and source mean that this game was already handled, and its state
            // committed. Its count and conflicts are taken over, so the report of a resumed run
            // also covers the games finished before the stop. Changed options make the game go
            // through the merge again.
            if (opt != o->end() && opt->second == options && src != o->end() && src->second == base::Json(key)) {
                auto status = o->find("status");
                // Anything but "repaired" counts as skipped, including a state without a status.
                if (status != o->end() && status->second == base::Json("repaired"))
                    ++repaired;
                else
                    ++skipped;
                auto conflicts = o->find("conflicts");
                if (conflicts != o->end())
                    if (const auto* list = conflicts->second.if_array())
                        report.conflicts.insert(report.conflicts.end(), list->begin(), list->end());
                return {};
            }
        }
    }

    auto id = tsb::uuid_from_text(game);
    if (!id) return std::unexpected("game UUID");
    auto stored = services.read_repair_nodes(lib, *id);
    if (!stored) return code(stored.error());
    // Stays empty when the record has no index or one that is not a decimal number; the claims
    // below are then made without it.
    std::optional<std::uint64_t> index;
    if (auto it = stored->meta.source_metadata.find("source.record_index"); it != stored->meta.source_metadata.end())
        index = parse_unsigned_decimal(it->second);

    auto proposed = claim_source_record(current, index);
    auto base_record = claim_source_record(baseline, index);
    std::vector<base::Json> conflicts;
    std::string status;
    // The merge needs both sides: without the baseline there is no telling the user's edits from
    // differences between readers, and without the current reading there is nothing new to bring
    // in.
    if (!proposed || !base_record) {
        // A current reading that was claimed is still kept as a candidate beside the untouched
        // game.
        if (proposed)
            if (auto ok = write_repair_candidate(lib, state_key, *proposed); !ok) return ok;
        base::JsonObject c;
        c.emplace("game_id", game);
        c.emplace("reason", std::string(kOwnershipReason));
        // The side that was claimed shows null here, so the entry tells which of the two readings
        // failed.
        c.emplace("baseline_error", base_record ? base::Json() : base::Json(base_record.error()));
        c.emplace("new_error", proposed ? base::Json() : base::Json(proposed.error()));
        conflicts.emplace_back(std::move(c));
        // The game itself is not written, but its state is, so the next run with the same options
        // does not try again.
        status = "retained";
        ++skipped;
    } else {
        // Both readings get the same fallback path, so an empty path on both sides does not turn
        // into a difference in the merge.
        if (proposed->meta.source_path.empty()) proposed->meta.source_path = source_name;
        if (base_record->meta.source_path.empty()) base_record->meta.source_path = source_name;
        // The current reading had its moves marked in repair_group; the baseline gets the same
        // treatment here, so the marks do not set the two apart.
        services.mark_invalid_moves(*base_record);
        // Both parses are read as the import kept its games, without byte positions; and the
        // link to the kept source is the run's own, written again below: either left in would
        // read as the user's change of every imported game.
        strip_record_positions(*proposed);
        strip_record_positions(*base_record);
        stored->meta.source_metadata.erase("source.sha256");
        stored->meta.source_metadata.erase("source.record_index");
        auto merged = merge_repaired_record(*base_record, *stored, *proposed, services.mark_invalid_moves);
        if (!merged) return std::unexpected(merged.error());
        merged->record.meta.source_metadata["source.sha256"] = key;
        // The number is written in plain form, so "+3" comes back as "3". An index that did not
        // parse is not written back here.
        if (index) merged->record.meta.source_metadata["source.record_index"] = std::to_string(*index);
        // Merge conflicts are taken to be JSON objects. The game id is set over any value already
        // there, since the merge is not told which game it works on.
        for (auto& c : merged->conflicts) c.if_object()->insert_or_assign("game_id", game);
        conflicts = std::move(merged->conflicts);
        if (!conflicts.empty())
            if (auto ok = write_repair_candidate(lib, state_key, *proposed); !ok) return ok;
        if (auto ok = services.write_repaired_record(lib, *id, merged->record); !ok) return code(ok.error());
        status = "repaired";
        ++repaired;
    }

    base::JsonObject entry;
    entry.emplace("status", status);
    entry.emplace("source", key);
    entry.emplace("options", options);
    entry.emplace("conflicts", base::JsonArray(conflicts));
    // State and record go into the same commit, so a stop cannot leave a state that claims a
    // rewrite which never reached the library.
    if (auto ok = write_repair_state(lib, state_key, entry); !ok) return ok;
    report.conflicts.insert(report.conflicts.end(), conflicts.begin(), conflicts.end());
    if (auto ok = services.commit(lib); !ok) return code(ok.error());
    pending = false;
    return {};
}

// Prepares what the games of one source share: checked bytes, both parses, evidence and source
// report. Its own writes are not committed here but go along with the next commit, be it that of a
// game or the final one.
std::expected<void, std::string> Run::repair_group(const std::string& key, const std::vector<std::string>& games) {
    auto info = tsb::get_source_info(lib.container, key);
    if (!info) return code(info.error());
    if (!*info) {
        base::JsonObject c;
        c.emplace("source", key);
        c.emplace("reason", std::string(kSourceBytesMissingReason));
        report.conflicts.emplace_back(std::move(c));
        // One conflict stands for the whole group, but each game counts: three games of a missing
        // source add one entry and 3 to skipped. No state is written for them.
        skipped += games.size();
        return {};
    }
    auto bytes = services.read_book_source(lib, key);
    if (!bytes) return std::unexpected(bytes.error());
    // The key is the hash of the bytes, so a mismatch means they are not what the games were
    // imported from, and the run stops before anything is rebuilt from them.
    if (base::sha256_hex(*bytes) != key) return std::unexpected("Source SHA-256 mismatch");
    auto evidence = load_source_evidence(lib, key);
    if (!evidence) return std::unexpected(evidence.error());
    const formats::ParseOptions options = reparse_options(*evidence);
    const base::Json options_json = formats::parse_options_to_json_value(options);
    // Set ahead of the writes below, so a failure at any point before the next commit is known to
    // leave work behind.
    pending = true;

    formats::ImportArtifact artifact = formats::import_artifact((*info)->name, *bytes, options);
    for (std::size_t i = 0; i < artifact.records.size(); ++i) {
        auto& outcome = artifact.records[i];
        // A failed record is passed over but keeps its place, so the positions in the list still
        // agree with the record indexes stored in the games.
        if (!outcome) continue;
        services.mark_invalid_moves(*outcome);
        auto found = services.import_record_from_source(i, *outcome);
        // Added before the evidence and the source report are written, so both are made from the
        // full list of diagnostics.
        artifact.diagnostics.insert(artifact.diagnostics.end(), found.begin(), found.end());
    }
    std::vector<ParsedSourceRecord> baseline = baseline_parse((*info)->name, *bytes, artifact.records);
    if (auto ok = write_source_evidence(lib, key, artifact); !ok) return ok;

    auto old_report = named_value(lib, kSourceReportsTree, key);
    if (!old_report) return std::unexpected(old_report.error());
    // This is a view into old_report, which has to stay alive until the next report has been built
    // from it.
    std::optional<std::string_view> old_text;
    if (*old_report) old_text = text_of(**old_report);
    if (auto ok = write_source_report(lib, key, next_source_report(old_text, artifact.diagnostics)); !ok) return ok;

    if (artifact.expanded_body) {
        // The expanded form is kept as a source of its own, and the expansions tree leads from the
        // original key to the hash of that source.
        auto derived = tsb::store_derived_cbl21_source(lib, key + ".expanded", run_bytes(*artifact.expanded_body));
        if (!derived) return code(derived.error());
        if (auto ok = tsb::paged_tree_put(lib.container, kSourceExpansionsTree, run_bytes(key),
                                          run_bytes(derived->sha256));
            !ok)
            return code(ok.error());
    }

    // The records are moved out only now: the baseline and the evidence above still needed them
    // inside the artifact.
    std::vector<ParsedSourceRecord> current = std::move(artifact.records);
    for (const auto& game : games)
        if (auto ok = repair_game(key, game, (*info)->name, options_json, current, baseline); !ok) return ok;
    return {};
}

// Imports the kept books again into an emptied registry and carries the user's settings over.
// Nothing is committed here, so the removal and the new entries stand or fall together.
std::expected<void, std::string> Run::reimport_books() {
    auto books = services.list_book_sources(lib);
    if (!books) return std::unexpected(books.error());
    // Every kept book is read before the registry is cleared: a book that cannot be read
    // then ends the run with the old registry still in place.
    std::vector<std::string> kept;
    for (const auto& b : *books) {
        auto bytes = services.read_book_source(lib, b.source);
        if (!bytes) return std::unexpected(bytes.error());
        kept.push_back(std::move(*bytes));
    }
    pending = true;
    for (auto tree : {kBooksTree, kBookRowsTree, kBookinfoTree}) tsb::remove_tree(lib.container, tree);
    for (std::size_t i = 0; i < books->size(); ++i) {
        const auto& old = (*books)[i];
        // kept and books were filled in the same order, so index i names the same book in both.
        auto fresh = services.import_book_file(lib, old.name, kept[i], old.family, old.intella_flipped);
        if (!fresh) return std::unexpected(fresh.error());
        fresh->order = old.order;
        // A book the user had switched off stays off, and one that was on goes off if the new
        // import does not support it.
        fresh->enabled = old.enabled && fresh->supported;
        // Written after the import because order and enabled were set on the returned entry; the
        // key is the new id, which need not be the old one.
        if (auto ok = put_book_source(lib, fresh->id, *fresh); !ok) return ok;
        report.books.push_back(book_report_entry(*fresh));
    }
    return {};
}

std::expected<RepairReport, std::string> Run::run() {
    auto reused = reuse_check();
    if (!reused) return std::unexpected(reused.error());
    if (*reused) return std::move(**reused);

    report = RepairReport{std::string(kRepairRevision), "", "", {}, {}, false};
    // Grouping lets a source shared by many games be parsed once, and the sorted map makes the
    // sources come in key order in each run.
    std::map<std::string, std::vector<std::string>> groups;
    auto grouped = for_each_record(lib, [&](const tsb::StoredRecord& r) -> std::expected<void, std::string> {
        if (auto key = kept_source_of(r)) {
            groups[*key].push_back(r.game_id);
        } else {
            // Games without a kept source get a conflict and a count but no state, so each full
            // run lists them again.
            base::JsonObject c;
            c.emplace("game_id", r.game_id);
            c.emplace("reason", std::string(kNoKeptSourceReason));
            report.conflicts.emplace_back(std::move(c));
            ++skipped;
        }
        return {};
    });
    if (!grouped) return std::unexpected(grouped.error());
    for (const auto& [key, games] : groups)
        if (auto ok = repair_group(key, games); !ok) return std::unexpected(ok.error());
    if (auto ok = reimport_books(); !ok) return std::unexpected(ok.error());
    pending = true;
    // Comes after all games, so the index is built once from the final trees and not after each
    // game.
    if (auto ok = tsb::rebuild_position_index(lib); !ok) return code(ok.error());
    report.repaired = std::to_string(repaired);
    report.skipped = std::to_string(skipped);
    report.completed = true;
    // The completed report shares its commit with the books and the index, so it cannot be found
    // in a library where those were left half done.
    if (auto ok = write_repair_report(lib, report); !ok) return std::unexpected(ok.error());
    if (auto ok = services.commit(lib); !ok) return code(ok.error());
    return report;
}

}  // namespace

// Puts the entry without committing; the caller decides when it becomes lasting.
std::expected<void, std::string> put_book_source(tsb::TsbLibrary& lib, std::string_view id,
                                                 const RepairBookSource& entry) {
    const std::string text = book_source_json_text(entry);
    if (auto ok = tsb::paged_tree_put(lib.container, kBooksTree, run_bytes(id), run_bytes(text)); !ok)
        return code(ok.error());
    return {};
}

// After a failure the handle can come back read-only although earlier games were committed.
// Changes the caller had left uncommitted before the call count here as well.
std::expected<RepairReport, std::string> repair_library_games(tsb::TsbLibrary& lib, const RepairServices& services) {
    Run run{lib, services, {}};
    auto out = run.run();
    // What the failed game or book step left uncommitted must never reach the file.
    if (!out && (run.pending || has_uncommitted(lib))) lib.container.read_only = true;
    return out;
}

}  // namespace velqa::app
