#include "velqa-app/library/library_import_folder.hpp"

#include "velqa-app/library/library_maintenance.hpp"
#include "velqa-base/text.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/record_identity.hpp"
#include "velqa-tsb/sources.hpp"
#include "velqa-tsb/text.hpp"
#include "velqa-tsb/write_record.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace velqa::app {

namespace {

std::string tsb_error_code(const tsb::TsbError& e) { return tsb::format_tsb_error_code(e); }

void problem(std::vector<ImportMessage>& list, std::string_view label, std::string text) {
    list.push_back({std::string(label), std::move(text), 0});
}

std::int64_t wall_clock_ms() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return ms.count() < 0 ? 0 : ms.count();
}

std::optional<std::string> trimmed_value(const FolderProvenance& p, std::string_view key) {
    auto it = p.find(std::string(key));
    if (it == p.end()) return std::nullopt;
    auto t = base::trim_white_space(it->second);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// Where one game is filed: the target collection itself, or the full path below the target
// made as needed, with provenance on new folders and a collection for CBL libraries.
// `strict` (flat games): any failure fails the game (none returned, problem added).
struct Filing {
    std::vector<std::uint32_t> folders;
    bool failed = false;
};

Filing file_game(tsb::TsbLibrary& lib, std::optional<std::uint32_t> target, const std::vector<std::string>& names,
                 const FolderProvenance& provenance, bool make_collection, std::int64_t now_ms, bool strict,
                 std::string_view label, std::vector<ImportMessage>& problems) {
    Filing out;
    auto fail = [&](const tsb::TsbError& e) {
        problem(problems, label, tsb_error_code(e));
        if (strict) out.failed = true;
    };
    std::vector<std::string> full;
    if (target) {
        const auto& folders = tsb::folder_cache(lib).folders;
        auto it = folders.find(*target);
        if (it != folders.end() && it->second.collection) {
            out.folders.push_back(*target);
            return out;
        }
        auto above = tsb::folder_path_names(lib, *target);
        if (!above) {
            fail(above.error());
            return out;
        }
        full = std::move(*above);
    }
    full.insert(full.end(), names.begin(), names.end());
    if (full.empty()) return out;

    std::size_t existing = 0;
    std::uint32_t parent = 0;
    for (const auto& name : full) {
        auto child = tsb::find_child_folder(lib, parent, name);
        if (!child || !*child) break;
        parent = **child;
        ++existing;
    }
    auto made = tsb::ensure_folder_path(lib, full);
    if (!made) {
        fail(made.error());
        return out;
    }
    const std::uint32_t final_id = *made;

    if (!strict) {
        if (auto format = provenance.find("src.format"); format != provenance.end() && existing + 1 < full.size()) {
            std::uint32_t at = 0;
            for (std::size_t level = 0; level + 1 < full.size(); ++level) {
                auto child = tsb::find_child_folder(lib, at, full[level]);
                if (!child || !*child) break;
                at = **child;
                if (level < existing) continue;
                std::map<std::string, std::string> stamp{{"src.format", format->second},
                                                         {"src.import_at", std::to_string(now_ms)}};
                if (auto set = tsb::update_folder_properties(lib, at, std::nullopt, stamp); !set) fail(set.error());
            }
        }
    }

    auto folder = tsb::get_library_folder(lib, final_id);
    if (!folder || !*folder) {
        if (!folder)
            fail(folder.error());
        else
            fail(tsb::TsbError::of(tsb::TsbErrorKind::NotFound));
        if (out.failed) return out;
        out.folders.push_back(final_id);
        return out;
    }
    if ((*folder)->provenance.empty() && !provenance.empty()) {
        std::map<std::string, std::string> given(provenance.begin(), provenance.end());
        std::optional<std::string> note;
        if (!strict) {
            given["src.import_at"] = std::to_string(now_ms);
            if (auto remark = provenance.find("src.remark"); remark != provenance.end()) note = remark->second;
        }
        if (auto set = tsb::update_folder_properties(lib, final_id, note, given); !set) {
            fail(set.error());
            if (out.failed) return out;
        }
    }
    if (make_collection && !(*folder)->collection) {
        std::optional<std::string> author;
        if (!strict) {
            author = trimmed_value(provenance, "src.creator");
            if (!author) author = trimmed_value(provenance, "src.from");
        }
        if (auto made_collection = tsb::make_collection_from_folder(lib, final_id); !made_collection) {
            fail(made_collection.error());
            if (out.failed) return out;
        } else if (author) {
            if (auto info = tsb::update_collection_info(lib, final_id, author, std::nullopt, std::nullopt); !info)
                fail(info.error());
        }
    }
    out.folders.push_back(final_id);
    return out;
}

// Whether filing a game under `names` below the target makes no new folder.
bool folders_exist(tsb::TsbLibrary& lib, std::optional<std::uint32_t> target, const std::vector<std::string>& names) {
    std::uint32_t at = target.value_or(0);
    for (const auto& name : names) {
        auto child = tsb::find_child_folder(lib, at, name);
        if (!child || !*child) return false;
        at = **child;
    }
    return true;
}

// A game the library already holds, by the id its kept source gives it (`key` not empty) or
// as an exact or content duplicate of `game` (when given).
bool stored_already(tsb::TsbLibrary& lib, const record::CanonicalRecord* game, std::string_view key,
                    std::uint64_t index) {
    if (!key.empty()) {
        auto id = tsb::derived_record_id(record::FlatRecord{}, key, index);
        if (!id) return false;
        auto found = tsb::resolve_stored_record(lib, tsb::uuid_to_text(*id));
        if (found && *found && !(*found)->purged) return true;
    }
    if (game == nullptr) return false;
    auto dup = tsb::find_stored_duplicate(lib, *game);
    return dup && *dup;
}

bool flat_stored_already(tsb::TsbLibrary& lib, const ImportedFlatRecord& flat, const record::FlatRecord& game) {
    auto tree = record::unflatten_record(game);
    return stored_already(lib, tree ? &*tree : nullptr, flat.source_digest, flat.index);
}

void count_outcome(ItemCounts& counts, const tsb::AddOutcome& outcome) {
    switch (outcome.kind) {
        case tsb::AddOutcome::Kind::Added: ++counts.added; break;
        case tsb::AddOutcome::Kind::AddedSuspect: ++counts.added, ++counts.suspected; break;
        case tsb::AddOutcome::Kind::Merged:
        case tsb::AddOutcome::Kind::DuplicateInTrash:
        case tsb::AddOutcome::Kind::RejectedSuspect: ++counts.duplicates; break;
    }
}

void commit_now(tsb::TsbLibrary& lib, std::vector<ImportMessage>& problems, const ImportCommitFn& commit) {
    auto committed = commit ? commit(lib) : tsb::commit_tsb_library(lib);
    if (!committed) problem(problems, kStoreLabel, tsb_error_code(committed.error()));
}

void count_pending(tsb::TsbLibrary& lib, std::uint32_t& pending, std::vector<ImportMessage>& problems,
                   const ImportCommitFn& commit) {
    if (++pending < kImportCommitEvery) return;
    pending = 0;
    commit_now(lib, problems, commit);
}

// A flat game without a kept source answers to an id derived from its content, which the
// import time stamped on it would change on every import: it is stored under the id of its
// content before the stamp, so importing the same file again finds it.
bool known_flat_game(tsb::TsbLibrary& lib, const ImportedFlatRecord& flat, record::FlatRecord& game) {
    if (!flat.source_digest.empty() || game.meta.import_at || game.game_id) return false;
    auto id = tsb::derived_record_id(game, "", flat.index);
    if (!id) return false;
    const std::string text = tsb::uuid_to_text(*id);
    auto found = tsb::resolve_stored_record(lib, text);
    if (found && *found && !(*found)->purged) return true;
    game.game_id = text;
    return false;
}

}  // namespace

std::uint64_t parse_record_index(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return 0;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10) return 0;
        v = v * 10 + d;
    }
    return v;
}

std::string import_summary_text(std::uint64_t added, std::uint64_t duplicates, std::uint64_t suspected,
                                std::uint64_t kept, std::uint64_t problems) {
    std::string out = fmt::format("{} ván đọc được", added > kept ? added - kept : 0);
    if (const auto k = std::min(added, kept); k != 0) out += fmt::format(" · {} ván giữ lại cần sửa", k);
    out += fmt::format(" · {} trùng", duplicates);
    if (problems != 0) out += fmt::format(" · {} không đọc được", problems);
    if (suspected != 0) out += fmt::format(" · {} nghi trùng (đã giữ cả hai)", suspected);
    return out;
}

// A tree game made ready on a helper thread while the games before it are written: unpacked,
// and its node tree's leaves compressed as the library writes them when the game is stored
// under the id its source gives it (compressing them was most of the writing thread's time).
struct PreparedGame {
    record::CanonicalRecord game;
    tsb::PreparedTreeAdd add;
    // The game's record file compressed, when the game is the first of it the helper met.
    std::optional<tsb::PackedSource> source;
};

namespace {

// A game's record file is kept once per import, before its first game goes in; a file that
// cannot be kept is one problem, and its games still go in, naming bytes the library lacks.
void keep_record_file(tsb::TsbLibrary& lib, KeptRecordFilePtr& source, std::set<std::string>& kept,
                      std::vector<ImportMessage>& problems, tsb::PackedSource* packed = nullptr) {
    if (!source) return;
    if (kept.insert(source->key).second) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(source->bytes.data());
        auto stored =
            tsb::store_kept_source(lib, source->name, source->family, {data, source->bytes.size()}, packed);
        if (stored)
            lib.changed = true;
        else
            problem(problems, source->name, tsb_error_code(stored.error()));
    }
    source.reset();
}

// The add of a game from a kept file made ready under the id add_tree_from_source gives it.
tsb::PreparedTreeAdd prepare_game_add(const record::CanonicalRecord& game, const tsb::LibraryInfo& info) {
    const auto& meta = game.meta.source_metadata;
    const auto digest = meta.find("source.sha256");
    if (digest == meta.end()) return {};
    const auto index_it = meta.find("source.record_index");
    const std::uint64_t index = index_it == meta.end() ? 0 : parse_record_index(index_it->second);
    std::optional<tsb::Uuid> id;
    if (game.game_id) {
        id = tsb::uuid_from_text(*game.game_id);
    } else if (auto derived = tsb::derived_record_id(record::FlatRecord{}, digest->second, index)) {
        id = *derived;
    }
    if (!id) return {};
    return tsb::prepare_tree_add(game, *id, info);
}

ItemCounts import_one_item(tsb::TsbLibrary& lib, ImportedRecord& item, std::optional<std::uint32_t> target,
                           std::int64_t now_ms, std::set<std::string>& kept, std::vector<ImportMessage>& problems,
                           PreparedGame* ready = nullptr) {
    ItemCounts counts;
    keep_record_file(lib, item.source, kept, problems, ready && ready->source ? &*ready->source : nullptr);
    // One game unpacked at a time; its packed bytes go as it is imported.
    record::CanonicalRecord game =
        ready ? std::move(ready->game) : std::exchange(item.record, PackedRecord()).unpack();
    const std::string label = game.meta.title;
    const auto& meta = game.meta.source_metadata;
    const auto digest = meta.find("source.sha256");
    const std::string key = digest == meta.end() ? std::string() : digest->second;
    const auto index_it = meta.find("source.record_index");
    const std::uint64_t index = index_it == meta.end() ? 0 : parse_record_index(index_it->second);
    if (!folders_exist(lib, target, item.folder_path) && stored_already(lib, &game, key, index)) {
        ++counts.duplicates;
        return counts;
    }
    const auto filing =
        file_game(lib, target, item.folder_path, item.provenance, item.from_cbl, now_ms, false, label, problems);
    if (!game.meta.import_at) game.meta.import_at = now_ms;
    tsb::AddOptions options;
    options.folders = filing.folders;
    options.leave_duplicates = true;
    if (ready) options.prepared = &ready->add;
    tsb::TsbResult<tsb::AddOutcome> outcome;
    if (digest != meta.end()) {
        outcome = tsb::add_tree_from_source(lib, std::move(game), key, index, options);
    } else {
        outcome = tsb::add_game_record(lib, std::move(game), options);
    }
    if (outcome)
        count_outcome(counts, *outcome);
    else
        problem(problems, label, tsb_error_code(outcome.error()));
    return counts;
}

ItemCounts import_one_flat(tsb::TsbLibrary& lib, ImportedFlatRecord& flat, std::optional<std::uint32_t> target,
                           std::int64_t now_ms, std::set<std::string>& kept, std::vector<ImportMessage>& problems) {
    ItemCounts counts;
    keep_record_file(lib, flat.source, kept, problems);
    record::FlatRecord game = std::exchange(flat.record, PackedFlatRecord()).unpack();
    // A flat game without a kept source is named by its title.
    const std::string label = flat.source_digest.empty() ? game.meta.title : flat.source_digest;
    if (known_flat_game(lib, flat, game) ||
        (!folders_exist(lib, target, flat.folder_path) && flat_stored_already(lib, flat, game))) {
        ++counts.duplicates;
        return counts;
    }
    const auto filing =
        file_game(lib, target, flat.folder_path, flat.provenance, flat.from_cbl, now_ms, true, label, problems);
    if (!filing.failed) {
        if (!game.meta.import_at) game.meta.import_at = now_ms;
        tsb::AddOptions options;
        options.folders = filing.folders;
        options.leave_duplicates = true;
        auto outcome = tsb::add_record_from_source(lib, std::move(game), flat.source_digest, flat.index, options);
        if (outcome)
            count_outcome(counts, *outcome);
        else
            problem(problems, label, tsb_error_code(outcome.error()));
    }
    return counts;
}

void add_counts(ImportRun& run, const ItemCounts& c) {
    run.added += c.added, run.duplicates += c.duplicates, run.suspected += c.suspected;
}

}  // namespace

// The prepared games of one chunk of the batch, and the job making the next one.
struct ImportAhead {
    std::size_t from = 0;  // the batch index of ready.front()
    std::vector<PreparedGame> ready;
    // The jobs making the chunks after it, in batch order, each from the end of the one before.
    struct Job {
        std::size_t from = 0, count = 0;
        std::future<std::vector<PreparedGame>> games;
    };
    std::deque<Job> jobs;
    std::set<std::string> packed_sources;  // the record files a job was given to compress
    tsb::LibraryInfo info;                 // the library's, as the jobs began
};

namespace {

constexpr std::size_t kPrepareChunk = 128;
// Two jobs at a time: once the walk is over, one alone falls behind the writing thread.
constexpr std::size_t kPrepareJobs = 2;

// The job owns the packed games it takes from the batch; the batch only grows meanwhile.
void start_prepare_job(ImportAhead& a, std::vector<ImportedRecord>& records, std::size_t from) {
    if (from >= records.size()) return;  // the batch has not reached it yet
    std::vector<PackedRecord> packed;
    std::vector<KeptRecordFilePtr> sources;  // the first game's of each record file not met before
    for (std::size_t j = from; j < records.size() && j < from + kPrepareChunk; ++j) {
        packed.push_back(std::exchange(records[j].record, PackedRecord()));
        const KeptRecordFilePtr& source = records[j].source;
        sources.push_back(source && a.packed_sources.insert(source->key).second ? source : nullptr);
    }
    const std::size_t packed_count = packed.size();
    auto work = [packed = std::move(packed), sources = std::move(sources), info = a.info] {
        std::vector<PreparedGame> out;
        out.reserve(packed.size());
        for (std::size_t i = 0; i < packed.size(); ++i) {
            PreparedGame g{packed[i].unpack(), {}, {}};
            g.add = prepare_game_add(g.game, info);
            if (const auto& file = sources[i])
                g.source = tsb::pack_source_chunks(
                    {reinterpret_cast<const std::uint8_t*>(file->bytes.data()), file->bytes.size()});
            out.push_back(std::move(g));
        }
        return out;
    };
    ImportAhead::Job job{from, packed_count, {}};
    try {
        job.games = std::async(std::launch::async, std::move(work));
    } catch (const std::system_error&) {
        job.games = std::async(std::launch::deferred, std::move(work));  // no thread to be had
    }
    a.jobs.push_back(std::move(job));
}

// The prepared form of the batch's game at next_record; the games are taken in order.
PreparedGame& take_prepared(ImportRun& run, const tsb::LibraryInfo& info) {
    if (!run.ahead) {
        run.ahead = std::make_shared<ImportAhead>();
        run.ahead->info = info;
    }
    ImportAhead& a = *run.ahead;
    auto& records = run.batch.records;
    const std::size_t i = run.next_record;
    if (i < a.from || i >= a.from + a.ready.size()) {
        // Jobs not starting here were started for another order of taking: none is used.
        if (!a.jobs.empty() && a.jobs.front().from != i) a.jobs.clear();
        if (a.jobs.empty()) start_prepare_job(a, records, i);
        a.ready = a.jobs.front().games.get();
        a.jobs.pop_front();
        a.from = i;
    }
    // The next chunks: as far as the batch has come, each after the last one started.
    while (a.jobs.size() < kPrepareJobs) {
        const std::size_t next = a.jobs.empty() ? a.from + a.ready.size() : a.jobs.back().from + a.jobs.back().count;
        const std::size_t before = a.jobs.size();
        start_prepare_job(a, records, next);
        if (a.jobs.size() == before) break;
    }
    return a.ready[i - a.from];
}

}  // namespace

ItemCounts import_items_into_library(tsb::TsbLibrary& lib, std::vector<ImportedRecord>& items,
                                     std::optional<std::uint32_t> target, std::int64_t now_ms, std::uint32_t& pending,
                                     std::vector<ImportMessage>& problems, const ImportCommitFn& commit) {
    ItemCounts counts;
    std::set<std::string> kept;
    for (auto& item : items) {
        const ItemCounts one = import_one_item(lib, item, target, now_ms, kept, problems);
        counts.added += one.added, counts.duplicates += one.duplicates, counts.suspected += one.suspected;
        count_pending(lib, pending, problems, commit);
    }
    return counts;
}

std::uint64_t import_run_total(const ImportRun& run) {
    return run.batch.records.size() + run.batch.flat_records.size();
}

std::uint64_t import_run_done(const ImportRun& run) { return run.next_record + run.next_flat; }

ImportRun begin_import_run(LibraryState& state, ImportBatch batch, std::optional<std::uint32_t> target,
                           ImportCommitFn commit, bool list_as_it_goes) {
    ImportRun run;
    run.commit = std::move(commit);
    if (!state.active_path) {
        problem(run.out.problems, kStoreLabel, state.open_error.value_or(std::string(kStoreNotOpen)));
        run.refused = true;
        return run;
    }
    if (target == 0) target.reset();
    if (target) {
        const auto& folders = tsb::folder_cache(state.active).folders;
        auto it = folders.find(*target);
        if (it == folders.end() || it->second.smart) {
            problem(run.out.problems, kTargetLabel, std::string(kBadTargetText));
            run.refused = true;
            return run;
        }
    }
    run.library_path = state.active_path;
    run.target = target;
    run.now_ms = wall_clock_ms();
    state.bulk_import = true;
    run.out.problems = std::move(batch.failures);
    run.batch = std::move(batch);
    // The postings of the whole import go into the position tree in one pass at the end;
    // the commits in between queue the records instead (see begin_position_hold). Unless the
    // window lists the games as they come, the records wait for that pass too: the commits
    // before it keep the kept files and folders, not the games.
    if (auto held = tsb::begin_position_hold(state.active, !list_as_it_goes, !list_as_it_goes); !held)
        problem(run.out.problems, kStoreLabel, tsb_error_code(held.error()));
    return run;
}

bool step_import_run(LibraryState& state, ImportRun& run, std::size_t games) {
    if (run.refused || run.cancelled || run.finished) return false;
    // Another library was opened meanwhile: this run's handle is gone with what it had not
    // committed; its commits keep their games (and their queued positions).
    if (state.active_path != run.library_path) {
        run.cancelled = run.library_lost = true;
        return false;
    }
    tsb::TsbLibrary& lib = state.active;
    for (; games != 0 && run.next_record < run.batch.records.size(); --games) {
        PreparedGame& ready = take_prepared(run, lib.info);
        add_counts(run, import_one_item(lib, run.batch.records[run.next_record++], run.target, run.now_ms,
                                        run.kept_sources, run.out.problems, &ready));
        count_pending(lib, run.pending, run.out.problems, run.commit);
    }
    for (; games != 0 && run.next_flat < run.batch.flat_records.size(); --games) {
        add_counts(run, import_one_flat(lib, run.batch.flat_records[run.next_flat++], run.target, run.now_ms,
                                        run.kept_sources, run.out.problems));
        count_pending(lib, run.pending, run.out.problems, run.commit);
    }
    return import_run_done(run) < import_run_total(run);
}

ImportSummary finish_import_run(LibraryState& state, ImportRun& run) {
    ImportSummary out = std::move(run.out);
    run.finished = true;
    if (run.refused) {
        out.summary = import_summary_text(0, 0, 0, 0, 1);
        return out;
    }
    if (run.library_lost) {
        out.summary = import_summary_text(run.added, run.duplicates, run.suspected, 0, out.problems.size());
        return out;
    }
    if (!run.cancelled) {
        auto add_copy = [&](const std::string& name, std::expected<CopyCounts, std::string> copied) {
            if (!copied) {
                problem(out.problems, name, copied.error());
                return;
            }
            run.added += copied->added, run.duplicates += copied->duplicates, run.suspected += copied->suspected;
        };
        for (auto& source : run.batch.library_sources) {
            tsb::Bytes bytes(source.bytes.begin(), source.bytes.end());
            source.bytes.clear();
            add_copy(source.name, copy_library_into_store(state, std::make_unique<tsb::MemoryStorage>(std::move(bytes)),
                                                          std::nullopt));
        }
        for (const auto& file : run.batch.library_files) {
            auto storage = open_library_file_read_only(file.path);
            if (!storage) {
                problem(out.problems, file.label, tsb_error_code(storage.error()));
                continue;
            }
            add_copy(file.label, copy_library_into_store(state, std::move(*storage), run.target));
        }
    }

    state.bulk_import = false;
    if (auto released = tsb::release_held_positions(state.active); !released)
        problem(out.problems, kStoreLabel, tsb_error_code(released.error()));
    commit_now(state.active, out.problems, run.commit);

    auto size = state.active.container.storage->len();
    if (size && store_worth_compacting(state.active.container.manifest.dead_bytes, *size))
        (void)optimize_library_file(state);
    refresh_library_game_list(state);

    // A cancelled run counts only the games it read; their kept notices went with the rest.
    const std::size_t kept = run.cancelled ? 0 : run.batch.notices.size();
    out.summary = import_summary_text(run.added, run.duplicates, run.suspected, kept, out.problems.size());
    if (!run.cancelled)
        out.problems.insert(out.problems.end(), std::make_move_iterator(run.batch.notices.begin()),
                            std::make_move_iterator(run.batch.notices.end()));
    return out;
}

ImportSummary import_records_into_folder(LibraryState& state, ImportBatch batch, std::optional<std::uint32_t> target,
                                         const ImportCommitFn& commit) {
    ImportRun run = begin_import_run(state, std::move(batch), target, commit);
    while (step_import_run(state, run, SIZE_MAX)) {
    }
    return finish_import_run(state, run);
}

struct ImportWalk {
    std::mutex m;
    std::condition_variable cv;
    std::vector<ImportedRecord> ready;
    std::optional<ImportBatch> rest;
    bool handed_rest = false;
    std::jthread walker;
};

void ImportWalkEnd::operator()(ImportWalk* walk) const {
    // The worker's thread is joined before the shared state goes; a walk still going stops
    // before its next entry.
    if (walk != nullptr && walk->walker.joinable()) {
        walk->walker.request_stop();
        walk->walker.join();
    }
    delete walk;
}

ImportWalkHandle start_import_walk(std::span<const std::filesystem::path> paths, const formats::ParseOptions& options,
                                   std::shared_ptr<std::atomic<std::uint64_t>> finished) {
    ImportWalkHandle h(new ImportWalk);
    ImportWalk* w = h.get();
    w->walker = std::jthread([w, paths = std::vector<std::filesystem::path>(paths.begin(), paths.end()), options,
                              finished = std::move(finished)](std::stop_token stop) {
        ImportBatch rest = run_import_walk_streamed(
            paths, options,
            [w](std::vector<ImportedRecord> part) {
                const std::lock_guard lock(w->m);
                w->ready.insert(w->ready.end(), std::make_move_iterator(part.begin()),
                                std::make_move_iterator(part.end()));
                w->cv.notify_one();
            },
            finished.get(), stop);
        const std::lock_guard lock(w->m);
        w->rest = std::move(rest);
        w->cv.notify_one();
    });
    return h;
}

void stop_import_walk(ImportWalk& walk) { walk.walker.request_stop(); }

bool import_walk_over(ImportWalk& walk) {
    const std::lock_guard lock(walk.m);
    return walk.rest.has_value();
}

bool feed_import_run(ImportWalk& walk, ImportRun& run, bool wait) {
    if (walk.handed_rest) return true;
    std::vector<ImportedRecord> part;
    bool walked = false;
    {
        std::unique_lock lock(walk.m);
        if (wait) walk.cv.wait(lock, [&walk] { return !walk.ready.empty() || walk.rest; });
        part.swap(walk.ready);
        walked = walk.rest.has_value();
    }
    auto& records = run.batch.records;
    records.insert(records.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    if (!walked) return false;
    if (walk.walker.joinable()) walk.walker.join();
    // The rest of the batch as the import of a whole batch has it: the walk's failures first
    // (a refused run lists only its refusal).
    ImportBatch& rest = *walk.rest;
    if (!run.refused)
        run.out.problems.insert(run.out.problems.begin(), rest.failures.begin(), rest.failures.end());
    run.batch.flat_records = std::move(rest.flat_records);
    run.batch.notices = std::move(rest.notices);
    run.batch.library_sources = std::move(rest.library_sources);
    run.batch.library_files = std::move(rest.library_files);
    walk.handed_rest = true;
    return true;
}

const std::vector<ImportMessage>& import_walk_failures(const ImportWalk& walk) {
    static const std::vector<ImportMessage> kNone;
    return walk.handed_rest ? walk.rest->failures : kNone;
}

ImportSummary import_paths_into_folder(LibraryState& state, std::span<const std::filesystem::path> paths,
                                       const formats::ParseOptions& options, std::optional<std::uint32_t> target,
                                       const ImportCommitFn& commit) {
    ImportWalkHandle walk = start_import_walk(paths, options);
    ImportRun run = begin_import_run(state, ImportBatch{}, target, commit);
    for (bool walked = false; !walked;) {
        walked = feed_import_run(*walk, run, true);
        step_import_run(state, run, SIZE_MAX);
    }
    while (step_import_run(state, run, SIZE_MAX)) {
    }
    return finish_import_run(state, run);
}

ImportSummary import_files_into_library(LibraryState& state, std::vector<ImportSource> sources) {
    return import_records_into_folder(state, import_sources(std::move(sources), formats::ParseOptions{}), std::nullopt);
}

}  // namespace velqa::app
