#include "velqa-screens/library/library_view.hpp"

#include "velqa-app/library/library_maintenance.hpp"
#include "velqa-app/library/shelf.hpp"
#include "velqa-base/text.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-tsb/entropy.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/pos.hpp"
#include "velqa-tsb/query_eval.hpp"
#include "velqa-tsb/query_facts.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/text.hpp"

#include <algorithm>
#include <charconv>
#include <deque>
#include <functional>
#include <span>
#include <map>
#include <thread>
#include <unordered_set>

namespace velqa::screens {

// One record's share of the counts, from its query header. Its lists and texts point into
// the shared header table or the tally's own copies of records read since.
struct TalliedRecord {
    tsb::Uuid key{};  // its key in "query_headers"
    std::span<const std::uint32_t> folders;  // each once, ascending
    std::span<const std::string_view> tags;
    std::uint64_t ordinal = 0, modified = 0;
    tsb::Uuid id{};
    record::GameResult result = record::GameResult::Unknown;
    std::uint8_t stars = 0;
    std::uint64_t index_gen = 0;  // what its current position postings carry
    bool trashed = false, purged = false, suspect = false;
    bool record_hash = false;  // its record hash reads: a position search lists it
    bool listable = false;  // its ordinal and game id read; the counting queries fail on one that does not
    bool gone = false;      // its header is no longer stored
    bool odd_text = false;  // a searched text holds the separator itself
    // The searched texts and tags, folded and joined by the separator.
    std::string_view texts;
};

inline constexpr char kTextSeparator = tsb::kSearchTextSeparator;

namespace {

tsb::Uuid key_of(std::string_view key) {
    tsb::Uuid k{};
    if (key.size() == k.size()) std::copy(key.begin(), key.end(), k.begin());
    return k;
}

// A record's result, stars and state, from a table row or from facts read since, which name them alike.
template <class Facts>
void tally_state(TalliedRecord& t, const Facts& f) {
    t.result = f.result;
    t.stars = f.user_stars;
    t.trashed = f.trashed;
    t.purged = f.purged;
    t.suspect = f.suspect;
    t.index_gen = f.index_gen;
    t.record_hash = f.record_hash;
}

// A row of the shared table as the tally reads it, its folders already ascending; its key is
// left out (set where it is asked for), being read from the cache file's bytes, which a walk of
// every row would otherwise touch again.
TalliedRecord of_table(const app::HeaderRow& row) {
    TalliedRecord t;
    t.folders = row.folders;
    t.tags = row.tags;
    t.texts = row.search_texts;
    t.odd_text = row.odd_texts;
    t.modified = row.modified_number;
    t.ordinal = row.ordinal_number;
    t.id = row.id;
    t.listable = row.listable;
    tally_state(t, row);
    return t;
}

}  // namespace

// Every query header of the library, in step with the record journal: the shared table's rows
// read where they are (a copy of a large library's rows is mostly the kernel clearing fresh
// pages for it), and the records read since, each in place of its table row or after them.
struct LibraryRecordTally {
    std::string library_id;
    std::shared_ptr<const app::HeaderTable> table;
    std::span<const app::HeaderRow> base;  // the table's rows: key order, 16-byte keys, folders ascending
    std::vector<std::uint32_t> replaced;    // per base row, 1 + its place in `rows` once read again
    std::vector<TalliedRecord> rows;        // the records read since
    std::unordered_map<tsb::Uuid, std::size_t, tsb::UuidHash> added;  // those not in `base`
    // What the rows read since the table point into (never moved: a deque).
    struct Owned {
        std::vector<std::uint32_t> folders;
        std::vector<std::string> tag_texts;
        std::vector<std::string_view> tags;
        std::string texts;
    };
    std::deque<Owned> owned;
    std::weak_ptr<const tsb::RecordJournal> journal;
    std::uint64_t journal_pos = 0;
    bool walk_failed = false;  // the listing stopped on an error: counts as the queries gave them
    bool texts_ready = false;
    std::uint64_t odd_texts = 0;  // records whose texts a joined search cannot tell apart
    // Answers by query (its JSON form) while the records stay as they are: the count, and the
    // matching ids when they are few enough to narrow a page by.
    struct Answer {
        std::uint64_t count = 0;
        std::optional<tsb::CandidateSet> few;
    };
    std::unordered_map<std::string, std::optional<Answer>> answers;

    // The base row holding a key, else base.size().
    std::size_t base_place(const tsb::Uuid& key) const {
        const std::string_view k(reinterpret_cast<const char*>(key.data()), key.size());
        const auto at = std::lower_bound(base.begin(), base.end(), k,
                                         [](const app::HeaderRow& r, std::string_view k) { return r.key() < k; });
        return at != base.end() && at->key() == k ? static_cast<std::size_t>(at - base.begin()) : base.size();
    }
    bool is_replaced(std::size_t b) const { return !replaced.empty() && replaced[b] != 0; }
    std::optional<TalliedRecord> get(const tsb::Uuid& key) const {
        if (const std::size_t b = base_place(key); b < base.size()) {
            if (is_replaced(b)) return rows[replaced[b] - 1];
            TalliedRecord r = of_table(base[b]);
            r.key = key;
            return r;
        }
        const auto more = added.find(key);
        if (more == added.end()) return std::nullopt;
        return rows[more->second];
    }
    // Each record once, `f(part, record, place)`, with a place `at` reads it by until the tally
    // changes: a large table's second half as part 1 on a thread of its own, the rest as part
    // 0 on this one.
    template <class F>
    void each_in_two(F&& f) const {
        auto walk = [&](std::size_t from, std::size_t to, int part) {
            for (std::size_t b = from; b < to; ++b)
                if (!is_replaced(b)) f(part, of_table(base[b]), b);
        };
        const std::size_t half = base.size() < kTwoPartsFrom ? base.size() : base.size() / 2;
        {
            std::jthread second;
            if (half < base.size()) second = std::jthread([&] { walk(half, base.size(), 1); });
            walk(0, half, 0);
        }
        for (std::size_t i = 0; i < rows.size(); ++i) f(0, rows[i], base.size() + i);
    }
    // Below this, a second thread costs more than the half of the walk it takes.
    static constexpr std::size_t kTwoPartsFrom = 16384;
    tsb::Uuid key_at(std::size_t place) const {
        return place < base.size() ? key_of(base[place].key()) : rows[place - base.size()].key;
    }
    TalliedRecord at(std::size_t place) const {
        return place < base.size() ? of_table(base[place]) : rows[place - base.size()];
    }
    std::size_t size() const { return base.size() + rows.size(); }
    // The record to change in place: a table row is copied into `rows` first.
    TalliedRecord* writable(const tsb::Uuid& key) {
        if (const std::size_t b = base_place(key); b < base.size()) {
            if (replaced.empty()) replaced.resize(base.size());
            if (!replaced[b]) {
                rows.push_back(of_table(base[b]));
                rows.back().key = key;
                replaced[b] = static_cast<std::uint32_t>(rows.size());
            }
            return &rows[replaced[b] - 1];
        }
        const auto more = added.find(key);
        return more == added.end() ? nullptr : &rows[more->second];
    }
    void put(const tsb::Uuid& key, TalliedRecord&& r) {
        r.key = key;
        if (r.odd_text) ++odd_texts;
        if (TalliedRecord* at = writable(key)) {
            if (at->odd_text) --odd_texts;
            *at = std::move(r);
            return;
        }
        added.emplace(key, rows.size());
        rows.push_back(std::move(r));
    }
    void drop(const tsb::Uuid& key) {
        TalliedRecord* r = writable(key);
        if (!r || r->gone) return;
        if (r->odd_text) --odd_texts;
        *r = TalliedRecord{};
        r->key = key;
        r->gone = true;
    }
};

// Pages of at most this many matches are narrowed by the tally's ids instead of a sort-tree scan.
inline constexpr std::size_t kTallyNarrowsUpTo = 32768;
inline constexpr std::size_t kRankedUpTo = 1024;

namespace {

std::optional<std::string> trimmed_or_none(std::string_view text) {
    const std::string_view t = base::trim_white_space(text);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// Folder lookups go through the cache when it is loaded, else to the table.
std::optional<tsb::Folder> folder_of(tsb::TsbLibrary& lib, std::uint32_t id) {
    if (lib.folders) {
        auto it = lib.folders->folders.find(id);
        if (it == lib.folders->folders.end()) return std::nullopt;
        return it->second;
    }
    auto f = tsb::get_library_folder(lib, id);
    if (!f) return std::nullopt;
    return *f;
}

void open_path_to_folder(LibraryViewState& state, tsb::TsbLibrary& lib, std::uint32_t folder) {
    std::optional<tsb::Folder> at = folder_of(lib, folder);
    // The chain is bounded so a damaged table with a cycle cannot hold the frame.
    for (int steps = 0; at && at->parent != 0 && steps < 256; ++steps) {
        state.expanded_folders.insert(at->parent);
        at = folder_of(lib, at->parent);
    }
}

void read_counts_and_tags(LibraryViewCache& cache, tsb::TsbLibrary& lib) {
    cache.folder_counts.clear();
    cache.tags.clear();
    ++cache.builds;
    tsb::RecordCursor cursor = tsb::open_record_cursor(lib);
    while (auto rec = tsb::next_listed_record(cursor)) {
        if (rec->trashed || rec->purged) continue;
        std::vector<std::uint32_t> folders = rec->folders;
        std::sort(folders.begin(), folders.end());
        folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
        for (std::uint32_t f : folders) ++cache.folder_counts[f];
    }
    tsb::Query all;
    const auto sample = tsb::query_records_page(lib, all, tsb::SortField::Modified, true, 0, kTagSampleRecords);
    std::map<std::string, std::uint64_t> counts;
    for (const auto& s : sample)
        for (const auto& t : s.tags) ++counts[t];
    cache.tags.assign(counts.begin(), counts.end());
    tsb::Query unfiled;
    unfiled.folder = tsb::FolderScope::unfiled();
    cache.count_unfiled = tsb::count_library_records(lib, unfiled);
    tsb::Query suspected;
    suspected.suspect_dup_only = true;
    cache.count_suspected = tsb::count_library_records(lib, suspected);
    std::stable_sort(cache.tags.begin(), cache.tags.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
}

std::string searched_texts(const tsb::HeaderFacts& f, bool& odd) { return tsb::joined_search_texts(f, odd); }

// The facts every record's share needs, whatever holds its texts and lists.
void tally_facts(TalliedRecord& t, std::string_view ordinal_text, std::string_view modified_at,
                 std::string_view game_id) {
    t.modified = tsb::parse_node_count(modified_at).value_or(0);
    const auto ordinal = tsb::parse_node_count(ordinal_text);
    const auto id = tsb::uuid_from_text(game_id);
    t.listable = ordinal && id;
    if (ordinal) t.ordinal = *ordinal;
    if (id) t.id = *id;
}

// A record read since the table: its texts and lists copied into the tally.
TalliedRecord tallied(LibraryRecordTally& tally, tsb::HeaderFacts&& f, bool with_texts) {
    LibraryRecordTally::Owned& own = tally.owned.emplace_back();
    TalliedRecord t;
    if (with_texts) own.texts = searched_texts(f, t.odd_text);
    own.folders = std::move(f.folders);
    std::sort(own.folders.begin(), own.folders.end());
    own.folders.erase(std::unique(own.folders.begin(), own.folders.end()), own.folders.end());
    own.tag_texts = std::move(f.tags);
    own.tags.assign(own.tag_texts.begin(), own.tag_texts.end());
    t.folders = own.folders;
    t.tags = own.tags;
    t.texts = own.texts;
    tally_facts(t, f.ordinal, f.modified_at, f.game_id);
    tally_state(t, f);
    return t;
}

// A record of the shared table: nothing copied unless its folders need sorting.
TalliedRecord tallied(LibraryRecordTally& tally, const app::HeaderRow& row) {
    TalliedRecord t = of_table(row);
    if (!row.folders_ascending) {
        LibraryRecordTally::Owned& own = tally.owned.emplace_back();
        own.folders.assign(row.folders.begin(), row.folders.end());
        std::sort(own.folders.begin(), own.folders.end());
        own.folders.erase(std::unique(own.folders.begin(), own.folders.end()), own.folders.end());
        t.folders = own.folders;
    }
    return t;
}

tsb::Uuid key_of(const tsb::Key& key) {
    return key_of(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

bool tally_follows(const LibraryRecordTally& t, const std::shared_ptr<tsb::RecordJournal>& journal) {
    return journal && !t.journal.expired() && !t.journal.owner_before(journal) && !journal.owner_before(t.journal) &&
           t.journal_pos >= journal->base && t.journal_pos <= journal->end();
}

void walk_all_headers(LibraryViewCache& cache, tsb::TsbLibrary& lib, const std::string& id,
                      app::HeaderCacheMark* header_cache) {
    ++cache.builds;
    auto t = std::make_shared<LibraryRecordTally>();
    t->library_id = id;
    t->journal = lib.container.record_journal;
    t->journal_pos = lib.container.record_journal ? lib.container.record_journal->end() : 0;
    // The texts come with the facts (the table holds them), so a first search reads nothing.
    app::HeaderTableRead read = app::read_header_table(lib, header_cache);
    const app::HeaderTable& table = *read.table;
    const std::vector<app::HeaderRow>& rows = table.rows;
    if (table.keys_16) {
        t->base = rows;
        t->odd_texts = table.odd_rows;
        // Their folders sorted into rows of their own.
        for (std::size_t i : table.unsorted_folders) t->put(key_of(rows[i].key()), tallied(*t, rows[i]));
    } else {
        for (const app::HeaderRow& row : rows) t->put(key_of(row.key()), tallied(*t, row));
    }
    t->table = std::move(read.table);
    t->texts_ready = true;
    if (!read.status) {
        tsb::record_library_error(lib, read.status.error());
        t->walk_failed = true;
    }
    cache.tally = std::move(t);
}

// The tally of the library as it stands: the records written since the last look are read
// again; anything else (another library, a lost journal, a failed read) reads every header.
void sync_tally(LibraryViewCache& cache, tsb::TsbLibrary& lib, const std::string& id,
                app::HeaderCacheMark* header_cache) {
    const std::shared_ptr<tsb::RecordJournal>& journal = lib.container.record_journal;
    LibraryRecordTally* t = cache.tally.get();
    if (!t || t->library_id != id || t->walk_failed || !tally_follows(*t, journal))
        return walk_all_headers(cache, lib, id, header_cache);
    std::unordered_set<tsb::Uuid, tsb::UuidHash> seen;
    for (std::uint64_t p = t->journal_pos; p < journal->end(); ++p) {
        const tsb::Uuid& gid = journal->ids[std::size_t(p - journal->base)];
        if (!seen.insert(gid).second) continue;
        auto facts = tsb::load_header_facts(lib, gid, t->texts_ready);
        if (!facts) return walk_all_headers(cache, lib, id, header_cache);
        if (*facts)
            t->put(gid, tallied(*t, std::move(**facts), t->texts_ready));
        else
            t->drop(gid);
    }
    // Folder moves change what a folder scope holds without writing a record.
    t->answers.clear();
    t->journal_pos = journal->end();
}

// How many records a query matches, when its only members are ones the tally holds (text,
// folder scope, results, stars, the suspect mark); none otherwise. Matches the index's answer: a
// matching header whose ordinal or id does not read fails the count, which is then 0.
std::optional<LibraryRecordTally::Answer> tally_scan(LibraryRecordTally& t, tsb::TsbLibrary& lib,
                                                     const tsb::Query& query) {
    if (t.walk_failed) return std::nullopt;
    std::string needle;
    if (query.text) {
        needle = tsb::fold_name_key(*query.text);
        if (!t.texts_ready) {
            // The texts are read once, the first time a search asks for them.
            auto walked = tsb::for_each_header_facts(lib, true, [&](const tsb::Key& key, tsb::HeaderFacts&& f) {
                TalliedRecord* at = t.writable(key_of(key));
                if (!at || at->gone) return;
                TalliedRecord& r = *at;
                bool odd = false;
                r.texts = t.owned.emplace_back(LibraryRecordTally::Owned{{}, {}, {}, searched_texts(f, odd)}).texts;
                if (odd != r.odd_text) {
                    r.odd_text = odd;
                    odd ? ++t.odd_texts : --t.odd_texts;
                }
            });
            if (!walked) return std::nullopt;
            t.texts_ready = true;
        }
        if (t.odd_texts != 0 || needle.find(kTextSeparator) != std::string::npos) return std::nullopt;
    }
    tsb::Query rest = query;
    rest.text.reset();
    rest.folder.reset();
    rest.result.reset();
    rest.min_stars.reset();
    rest.suspect_dup_only = false;
    if (!(rest == tsb::Query{})) return std::nullopt;
    using Scope = tsb::CompiledQuery::Scope;
    std::optional<tsb::CompiledQuery> compiled;
    if (query.folder && query.folder->kind == tsb::FolderScope::Kind::Folder) {
        auto c = tsb::compile_query(lib, query);
        if (!c || c->scope != Scope::Folders) return std::nullopt;
        compiled = std::move(*c);
    }
    const tsb::FolderScope::Kind kind = query.folder ? query.folder->kind : tsb::FolderScope::Kind::All;
    // Each part's matches gathered as a list, made a set only when few enough to narrow a page by.
    struct Part {
        std::uint64_t count = 0;
        std::vector<tsb::Uuid> few;
        bool unlistable = false;
    };
    Part parts[2];
    t.each_in_two([&](int part, const TalliedRecord& r, std::size_t place) {
        Part& p = parts[part];
        if (p.unlistable || r.gone || r.purged) return;
        bool in = false;
        switch (kind) {
            case tsb::FolderScope::Kind::All: in = !r.trashed; break;
            case tsb::FolderScope::Kind::Trash: in = r.trashed; break;
            case tsb::FolderScope::Kind::Unfiled: in = !r.trashed && r.folders.empty(); break;
            case tsb::FolderScope::Kind::Folder:
                in = !r.trashed && std::any_of(r.folders.begin(), r.folders.end(),
                                               [&](std::uint32_t f) { return compiled->folders.contains(f); });
                break;
        }
        if (!in) return;
        if (query.result && std::find(query.result->begin(), query.result->end(), r.result) == query.result->end())
            return;
        if (query.min_stars && r.stars < *query.min_stars) return;
        if (query.suspect_dup_only && !r.suspect) return;
        // A text is found when one of the record's folded texts or tags holds it; a needle
        // without the separator cannot reach across two of them.
        if (!needle.empty() && !app::search_texts_hold(r.texts, needle)) return;
        if (!r.listable) {
            p.unlistable = true;
            return;
        }
        ++p.count;
        if (p.few.size() < kTallyNarrowsUpTo + 1) p.few.push_back(t.key_at(place));
    });
    // The index's count fails on an unlistable match: 0, nothing listed.
    if (parts[0].unlistable || parts[1].unlistable) return LibraryRecordTally::Answer{};
    LibraryRecordTally::Answer a;
    a.count = parts[0].count + parts[1].count;
    if (a.count <= kTallyNarrowsUpTo) {
        a.few.emplace(parts[0].few.begin(), parts[0].few.end());
        a.few->insert(parts[1].few.begin(), parts[1].few.end());
    }
    return a;
}

const std::optional<LibraryRecordTally::Answer>& tally_answer(LibraryRecordTally& t, tsb::TsbLibrary& lib,
                                                              const tsb::Query& query) {
    const std::string key = tsb::write_query_json(query);
    auto it = t.answers.find(key);
    if (it == t.answers.end()) {
        if (t.answers.size() >= 16) t.answers.clear();
        it = t.answers.emplace(key, tally_scan(t, lib, query)).first;
    }
    return it->second;
}

std::optional<std::uint64_t> tally_count(LibraryRecordTally& t, tsb::TsbLibrary& lib, const tsb::Query& query) {
    const auto& a = tally_answer(t, lib, query);
    if (!a) return std::nullopt;
    return a->count;
}

// Folder counts, the unfiled and suspected counts and the tag list from the tally in one
// pass; the tags from the newest live records, in the order the "modified" sort lists them.
void counts_from_tally(LibraryViewCache& cache) {
    LibraryRecordTally& t = *cache.tally;
    cache.folder_counts.clear();
    cache.tags.clear();
    // The order's keys and the place of each listable record (its id read only on a tie).
    struct Newest {
        std::uint64_t modified, ordinal;
        std::size_t place;
    };
    struct Part {
        std::unordered_map<std::uint32_t, std::uint64_t> folder_counts;
        std::vector<Newest> newest;
        std::uint64_t unfiled = 0, suspected = 0;
        bool unfiled_fails = false, suspected_fails = false;
    };
    Part parts[2];
    parts[0].newest.reserve(t.size());
    parts[1].newest.reserve(t.size() / 2 + 1);
    t.each_in_two([&](int part, const TalliedRecord& r, std::size_t place) {
        Part& p = parts[part];
        if (r.gone || r.trashed || r.purged) return;
        for (std::uint32_t f : r.folders) ++p.folder_counts[f];
        if (r.folders.empty()) {
            if (r.listable) ++p.unfiled; else p.unfiled_fails = true;
        }
        if (r.suspect) {
            if (r.listable) ++p.suspected; else p.suspected_fails = true;
        }
        if (r.listable) p.newest.push_back({r.modified, r.ordinal, place});
    });
    for (const Part& p : parts)
        for (const auto& [f, n] : p.folder_counts) cache.folder_counts[f] += n;
    const std::uint64_t unfiled = parts[0].unfiled + parts[1].unfiled;
    const std::uint64_t suspected = parts[0].suspected + parts[1].suspected;
    const bool unfiled_fails = parts[0].unfiled_fails || parts[1].unfiled_fails;
    const bool suspected_fails = parts[0].suspected_fails || parts[1].suspected_fails;
    std::vector<Newest>& newest = parts[0].newest;
    newest.insert(newest.end(), parts[1].newest.begin(), parts[1].newest.end());
    if (t.walk_failed) {
        // The listing stopped: the page of newest records and both counts failed with it.
        cache.count_unfiled = cache.count_suspected = 0;
        return;
    }
    cache.count_unfiled = unfiled_fails ? 0 : unfiled;
    cache.count_suspected = suspected_fails ? 0 : suspected;
    auto before = [&t](const Newest& a, const Newest& b) {
        if ((a.modified == 0) != (b.modified == 0)) return a.modified != 0;
        if (a.modified != b.modified) return a.modified > b.modified;
        if (a.ordinal != b.ordinal) return a.ordinal < b.ordinal;
        return t.at(a.place).id < t.at(b.place).id;
    };
    const std::size_t take = std::min<std::size_t>(newest.size(), kTagSampleRecords);
    // The order is total (ids differ), so selecting then sorting gives partial_sort's prefix
    // at a fraction of its heap work over a large library.
    const auto cut = newest.begin() + static_cast<std::ptrdiff_t>(take);
    if (cut != newest.end()) std::nth_element(newest.begin(), cut, newest.end(), before);
    std::sort(newest.begin(), cut, before);
    std::map<std::string, std::uint64_t> counts;
    for (std::size_t i = 0; i < take; ++i) {
        const TalliedRecord r = t.at(newest[i].place);
        for (const auto& tag : r.tags) ++counts[std::string(tag)];
    }
    cache.tags.assign(counts.begin(), counts.end());
    std::stable_sort(cache.tags.begin(), cache.tags.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
}

// The candidates' "modified" sort keys from the tally, in step with the headers; none when
// one of them is not there to rank.
std::optional<std::vector<tsb::KeyedCandidate>> modified_keys(LibraryRecordTally& t, const tsb::CandidateSet& ids,
                                                              bool descending) {
    std::vector<tsb::KeyedCandidate> out;
    out.reserve(ids.size());
    for (const tsb::Uuid& id : ids) {
        const std::optional<TalliedRecord> r = t.get(id);
        if (!r || !r->listable) return std::nullopt;
        out.push_back({tsb::number_sort_key(r->trashed, tsb::SortField::Modified, r->modified, r->ordinal, r->id,
                                            descending),
                       id});
    }
    return out;
}

void walk_folders(const LibraryViewState& state, tsb::TsbLibrary& lib, const LibraryViewCache& cache,
                  LibraryView& view) {
    struct Pending {
        tsb::Folder folder;
        std::uint32_t depth;
    };
    std::vector<Pending> stack;
    auto push_children = [&](std::uint32_t parent, std::uint32_t depth) {
        auto children = tsb::list_child_folders(lib, parent);
        if (!children) return;
        for (auto it = children->rbegin(); it != children->rend(); ++it) stack.push_back({std::move(*it), depth});
    };
    push_children(0, 0);
    // A damaged table could list a folder under itself; each folder is shown once.
    std::unordered_set<std::uint32_t> seen;
    while (!stack.empty()) {
        Pending p = std::move(stack.back());
        stack.pop_back();
        if (!seen.insert(p.folder.id).second) continue;
        FolderRow row;
        row.name = p.folder.name;
        row.depth = p.depth;
        row.id = p.folder.id;
        row.parent = p.folder.parent;
        row.smart = p.folder.smart;
        row.expanded = state.expanded_folders.contains(p.folder.id);
        auto kids = tsb::list_child_folders(lib, p.folder.id);
        row.has_children = kids && !kids->empty();
        if (p.folder.smart) {
            tsb::Query q;
            q.folder = tsb::FolderScope::folder(p.folder.id, false);
            row.count = tsb::count_library_records(lib, q);
            view.smart_folder_rows.push_back(std::move(row));
            continue;
        }
        auto c = cache.folder_counts.find(p.folder.id);
        row.count = c == cache.folder_counts.end() ? 0 : c->second;
        const bool expanded = row.expanded;
        view.folder_rows.push_back(std::move(row));
        if (expanded && kids)
            for (auto it = kids->rbegin(); it != kids->rend(); ++it) stack.push_back({std::move(*it), p.depth + 1});
    }
}

inline constexpr std::size_t kSourcesKept = 16384;

// The stored records of the rows about to be shown whose "Nguồn" is not known yet.
tsb::TreePrefetch sources_prefetch(tsb::TsbLibrary& lib, const LibraryViewCache& cache,
                                   std::vector<std::string> ids) {
    std::erase_if(ids, [&](const std::string& id) { return cache.has_source.contains(id); });
    return tsb::stored_records_prefetch(lib.container, ids);
}

GameRow game_row(tsb::TsbLibrary& lib, LibraryViewCache& cache, const tsb::RecordSummary& s) {
    GameRow row;
    row.key = s.game_id;
    row.title = s.title;
    row.red = s.red;
    row.black = s.black;
    row.date = app::list_date_text(s.date_key);
    row.tags = s.tags;
    row.folders = s.folders;
    row.plies = s.ply_main;
    row.suspected = s.suspect;
    row.in_trash = s.trashed;
    row.result = s.result;
    row.stars = s.user_stars;
    if (const auto known = cache.has_source.find(s.game_id); known != cache.has_source.end()) {
        row.has_source = known->second;
        return row;
    }
    auto stored = tsb::resolve_stored_record(lib, s.game_id);
    if (!stored) return row;
    if (*stored) {
        const tsb::StoredRecord& r = **stored;
        row.has_source = !r.sources.empty() || r.meta.extra.contains("source.sha256") ||
                         r.meta.source_metadata.contains("source.sha256");
    }
    if (cache.has_source.size() >= kSourcesKept) cache.has_source.clear();
    cache.has_source.emplace(s.game_id, row.has_source);
    return row;
}

// The games search_games_by_position finds for the view (trash left out, stale postings and
// games without a record hash skipped, the scope's folders), told by the tally's facts instead
// of each game's header; none when the tally cannot tell (a failed read, a smart or trash
// scope, a posting of the older form or one that does not read).
std::optional<std::vector<std::string>> position_games_from_tally(LibraryRecordTally& t, tsb::TsbLibrary& lib,
                                                                  std::string_view fen, const tsb::Query& query) {
    if (t.walk_failed) return std::nullopt;
    tsb::Query scope;
    scope.folder = query.folder;
    auto compiled = tsb::compile_query(lib, scope, 0);
    using Scope = tsb::CompiledQuery::Scope;
    if (!compiled) return std::nullopt;
    const Scope kind = compiled->scope;
    if (kind == Scope::Nothing) return std::vector<std::string>{};
    if (kind != Scope::Live && kind != Scope::Folders && kind != Scope::Unfiled) return std::nullopt;
    auto postings = tsb::position_postings(lib, fen);
    if (!postings) return std::nullopt;
    std::vector<tsb::Uuid> ids;
    for (const auto& [k, v] : *postings) {
        const tsb::Uuid g = key_of(std::string_view(reinterpret_cast<const char*>(k.data()) + 12, 16));
        const auto gen = tsb::posting_index_gen(v);
        if (!gen) return std::nullopt;
        const std::optional<TalliedRecord> r = t.get(g);
        if (!r || r->gone || r->trashed || r->purged || !r->record_hash || *gen != r->index_gen) continue;
        if (kind == Scope::Unfiled && !r->folders.empty()) continue;
        if (kind == Scope::Folders && std::none_of(r->folders.begin(), r->folders.end(), [&](std::uint32_t f) {
                return compiled->folders.contains(f);
            }))
            continue;
        ids.push_back(g);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // The texts are lowercase hex of the bytes in order, so they come out sorted as the ids.
    std::vector<std::string> out;
    out.reserve(ids.size());
    for (const tsb::Uuid& g : ids) out.push_back(tsb::uuid_to_text(g));
    return out;
}

// The games reaching the position in the filter's scope, each once, trash left out.
std::optional<std::vector<std::string>> position_games(tsb::TsbLibrary& lib, const LibraryFilter& filter,
                                                       const tsb::Query& query, LibraryRecordTally* tally) {
    const std::string_view fen = base::trim_white_space(filter.position);
    if (fen.empty() || !core::parse_fen_position(fen)) return std::nullopt;
    if (tally)
        if (auto held = position_games_from_tally(*tally, lib, fen, query)) return held;
    tsb::PositionFilter pf;
    pf.folder = query.folder;
    auto found = tsb::search_games_by_position(lib, fen, pf);
    if (!found) return std::vector<std::string>{};
    std::vector<std::string> ids;
    std::unordered_set<std::string> seen;
    for (const auto& move : *found)
        for (const auto& g : move.games) {
            std::string id = tsb::uuid_to_text(g.game_id);
            if (seen.insert(id).second) ids.push_back(std::move(id));
        }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Every game in the trash, whatever the filter: from the tally's ids when it holds them,
// else from the trash's query.
std::shared_ptr<const std::vector<std::string>> trash_game_keys(tsb::TsbLibrary& lib, LibraryRecordTally* tally) {
    tsb::Query q;
    q.folder = tsb::FolderScope::trash();
    auto keys = std::make_shared<std::vector<std::string>>();
    const std::optional<LibraryRecordTally::Answer>* known = tally ? &tally_answer(*tally, lib, q) : nullptr;
    if (known && *known && (*known)->few) {
        for (const tsb::Uuid& id : *(*known)->few) keys->push_back(tsb::uuid_to_text(id));
    } else {
        const std::uint64_t n = tsb::count_library_records(lib, q);
        for (const auto& s : tsb::query_records_page(lib, q, tsb::SortField::Modified, true, 0, n))
            keys->push_back(s.game_id);
    }
    std::sort(keys->begin(), keys->end());
    return keys;
}

}  // namespace

bool smart_folder_allowed(const LibraryFilter& filter) { return base::trim_white_space(filter.position).empty(); }

std::optional<std::uint32_t> parse_year(std::string_view text) {
    std::string_view t = base::trim_white_space(text);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : t)
        if (c < '0' || c > '9') return std::nullopt;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    if (v < 1 || v > 9999) return std::nullopt;
    return v;
}

tsb::Query view_to_query(const LibraryFilter& filter) {
    tsb::Query q;
    q.text = trimmed_or_none(filter.text);
    std::vector<record::GameResult> results;
    for (std::uint8_t i = 0; i < 4; ++i)
        if (filter.results[i]) results.push_back(record::GameResult(i));
    if (!results.empty()) q.result = std::move(results);
    if (auto ecco = trimmed_or_none(filter.ecco_prefix)) {
        for (char& c : *ecco)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        q.ecco_prefix = std::move(ecco);
    }
    if (auto y = parse_year(filter.date_from)) q.date_from = *y * 10000;
    if (auto y = parse_year(filter.date_to)) q.date_to = *y * 10000 + 1231;
    if (filter.record_type) q.record_type = std::vector<std::uint8_t>{*filter.record_type};
    switch (filter.scope.kind) {
        case 1: q.folder = tsb::FolderScope::unfiled(); break;
        case 2:
            q.folder = tsb::FolderScope::all();
            q.suspect_dup_only = true;
            break;
        case 3: q.folder = tsb::FolderScope::trash(); break;
        case 4: q.folder = tsb::FolderScope::folder(filter.scope.folder, true); break;
        default: q.folder = tsb::FolderScope::all(); break;
    }
    if (filter.min_stars != 0) q.min_stars = filter.min_stars;
    return q;
}

LibraryView library_view_build(LibraryViewState& state, app::LibraryState& library) {
    LibraryView view;
    tsb::TsbLibrary& lib = library.active;
    LibraryFilter& filter = state.filter;

    if (filter.scope.kind == 4) open_path_to_folder(state, lib, filter.scope.folder);

    LibraryViewCache& cache = state.cache;
    const std::string id = app::library_identity_text(lib);
    const auto stamp = app::library_change_stamp(lib);
    if (!cache.valid || cache.library_id != id || cache.stamp != stamp) {
        auto indexed = tsb::has_query_index(lib);
        if (indexed && *indexed) {
            sync_tally(cache, lib, id, app::header_cache_of(library));
            counts_from_tally(cache);
        } else {
            cache.tally.reset();
            read_counts_and_tags(cache, lib);
        }
        cache.totals.clear();
        cache.has_source.clear();
        cache.trash_keys.reset();
        cache.valid = true;
        cache.library_id = id;
        cache.stamp = stamp;
    }
    walk_folders(state, lib, cache, view);

    if (filter.scope.kind == 4) {
        if (!folder_of(lib, filter.scope.folder)) filter.scope = ListScope{};
    }

    const tsb::Query query = view_to_query(filter);
    const std::uint64_t page_size = std::max<std::uint64_t>(filter.page_size, 1);
    const auto by_position = position_games(lib, filter, query, cache.tally.get());
    if (by_position) {
        view.total = by_position->size();
    } else {
        const std::string counted = tsb::write_query_json(query);
        auto known = cache.totals.find(counted);
        if (known == cache.totals.end()) {
            if (cache.totals.size() >= 64) cache.totals.clear();
            std::optional<std::uint64_t> n;
            if (cache.tally) n = tally_count(*cache.tally, lib, query);
            if (!n) n = tsb::count_library_records(lib, query);
            known = cache.totals.emplace(counted, *n).first;
        }
        view.total = known->second;
    }
    view.page_count = view.total == 0 ? 1 : (view.total - 1) / page_size + 1;
    view.page = std::min(filter.page, view.page_count - 1);
    filter.page = view.page;
    const std::uint64_t offset = page_size * view.page;
    if (by_position) {
        const std::uint64_t end = std::min<std::uint64_t>(by_position->size(), offset + page_size);
        for (std::uint64_t i = offset; i < end; ++i)
            if (auto s = tsb::library_record_summary(lib, (*by_position)[i]); s && !s->trashed)
                view.rows.push_back(game_row(lib, cache, *s));
    } else {
        const auto sort = tsb::SortField(filter.sort_key % tsb::kSortFieldCount);
        const bool descending = filter.sort_descending != 0;
        const std::optional<LibraryRecordTally::Answer>* known =
            cache.tally ? &tally_answer(*cache.tally, lib, query) : nullptr;
        // Too many matches to narrow by are dense enough for the sort order to find a page soon.
        const bool dense = known && *known && !(*known)->few && (*known)->count >= kTallyNarrowsUpTo;
        std::optional<std::vector<tsb::KeyedCandidate>> keyed;
        // Ranking builds a key for every candidate: worth it over a few hundred, whose headers
        // would all be read, not over thousands, where the sort tree's scan reads less.
        if (known && *known && (*known)->few && (*known)->few->size() <= kRankedUpTo &&
            sort == tsb::SortField::Modified)
            keyed = modified_keys(*cache.tally, *(*known)->few, descending);
        const bool ranked = keyed.has_value();
        if (ranked) {
            // The page is the keys' window unless some are left out: its headers, sort entries
            // and records asked of the disk together, so that they wait for it about once.
            std::vector<const tsb::KeyedCandidate*> order;
            for (const auto& k : *keyed) order.push_back(&k);
            std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->key < b->key; });
            std::vector<tsb::Uuid> ids;
            std::vector<tsb::Bytes> keys;
            std::vector<std::string> texts;
            const std::size_t from = std::min<std::size_t>(offset, order.size());
            for (std::size_t i = from; i < order.size() && ids.size() < page_size; ++i) {
                ids.push_back(order[i]->id);
                keys.push_back(order[i]->key);
                texts.push_back(tsb::uuid_to_text(order[i]->id));
            }
            std::vector<tsb::TreePrefetch> wanted;
            wanted.push_back(tsb::indexed_headers_prefetch(lib, ids));
            wanted.push_back(tsb::sort_keys_prefetch(lib, descending ? tsb::kSortDescTree : tsb::kSortAscTree, keys));
            wanted.push_back(sources_prefetch(lib, cache, std::move(texts)));
            tsb::paged_trees_prefetch(lib.container, std::move(wanted));
        }
        const auto page = keyed ? tsb::query_records_page_keyed(lib, query, std::move(*keyed), sort, descending,
                                                                offset, page_size)
                          : known && *known && (*known)->few
                              ? tsb::query_records_page_among(lib, query, *(*known)->few, sort, descending, offset,
                                                              page_size)
                          : dense ? tsb::query_records_page_dense(lib, query, sort, descending, offset, page_size)
                                  : tsb::query_records_page(lib, query, sort, descending, offset, page_size);
        if (!ranked) {
            std::vector<std::string> shown;
            for (const auto& s : page) shown.push_back(s.game_id);
            std::vector<tsb::TreePrefetch> wanted;
            wanted.push_back(sources_prefetch(lib, cache, std::move(shown)));
            tsb::paged_trees_prefetch(lib.container, std::move(wanted));
        }
        view.rows.reserve(page.size());
        for (const auto& s : page) view.rows.push_back(game_row(lib, cache, s));
    }

    const tsb::KeySlotSummary slots = tsb::summarize_key_slots(lib.container.key_slots.slots);
    view.password_protected = slots.kind == tsb::KeySlotSummary::Kind::PasswordProtected;
    view.protection = view.password_protected ? "Mật khẩu" : "Không mã hóa";

    if (auto books = app::list_book_sources(lib)) view.books = std::move(*books);
    if (!library.libraries_dir.empty()) view.catalog_libraries = app::catalog_libraries(library.libraries_dir);
    view.catalog_hits = state.catalog_hits;
    view.library_name = lib.info.name;
    view.notice = state.notice;
    view.preview = state.preview;
    view.inspector = state.inspector;
    view.inspector_note = state.inspector_note;

    view.count_unfiled = cache.count_unfiled;
    view.count_suspected = cache.count_suspected;
    view.count_all = lib.container.manifest.live_records;
    view.count_trash = lib.container.manifest.trashed_records;
    if (filter.scope.kind == 3) {
        if (!cache.trash_keys) cache.trash_keys = trash_game_keys(lib, cache.tally.get());
        view.trash_keys = cache.trash_keys;
    }

    if (lib.container.storage)
        if (auto len = lib.container.storage->len()) view.file_size = *len;
    view.garbage_ratio = static_cast<float>(lib.container.manifest.dead_bytes) /
                         static_cast<float>(std::max<std::uint64_t>(view.file_size, 1));
    view.locked = library.needs_password;
    if (state.desktop_layout) view.tags = cache.tags;
    return view;
}

}  // namespace velqa::screens
