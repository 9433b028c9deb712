// Pages of records sorted by a field, counts, the cursor and summaries: the three ways of
// answering a page agree, empty values sort last, stale sort entries are passed over.
#include "velqa-tsb/library2.hpp"

#include "velqa-tsb/libinfo_format.hpp"
#include "velqa-tsb/query.hpp"
#include "velqa-tsb/query_eval.hpp"
#include "velqa-tsb/query_pages.hpp"

#include "library_fixtures.hpp"

#include <algorithm>
#include <random>

namespace velqa::tsb {
namespace {

using namespace testing;

// Each test starts with an empty library in memory and refers to records by small numbers: `add`
// gives out 1, 2, 3 and so on, and `page` turns the summaries back into those numbers. A test
// changes the library through `add` and `save`, picks the way of answering with `set_index`, and
// compares the resulting lists.
class Listing : public ::testing::Test {
public:
    // Declared before `lib`, which is built from it; members are initialised in order of
    // declaration, so the two must not be swapped.
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    // The number for the next record. It is a single byte, so a test can add at most 255 records
    // before the numbers wrap to 0 and ids repeat.
    std::uint8_t next = 1;

    // Writes a flat one-node record under the next number, then lets `change` adjust it before it
    // is saved again. The number is also the ordinal, which settles ties between equal sort
    // values, and the title is emptied so that a test sees only the titles it sets itself.
    StoredRecord add(auto change) {
        const std::uint8_t n = next++;
        StoredRecord e = store_flat_record(lib, test_game_id(n), wide_nodes(1));
        e.ordinal = std::to_string(n);
        e.meta.title = "";
        change(e);
        save(e);
        // The record order tree is filled here by hand, keyed by the same number as the ordinal;
        // `save` does not do it, so a later edit keeps the record's place in that tree.
        EXPECT_TRUE(paged_tree_put(lib.container, kRecordOrderTree, ordinal_key(n), *uuid_from_text(e.game_id)));
        // Only records that are neither trashed nor purged count as live. A later `save` that
        // trashes a record does not lower this number in the fixture.
        if (!e.trashed && !e.purged) ++lib.container.manifest.live_records;
        return e;
    }
    // The stored record and its query index entries are written by two separate calls. Both are
    // needed after an edit, or pages answered by the index would work from the record's earlier
    // values.
    void save(const StoredRecord& e) {
        EXPECT_TRUE(put_stored_record(lib.container, e));
        EXPECT_TRUE(update_record_query_index(lib, e));
    }
    // Stores one byte, 1 or 0, under `query_index` in the settings tree. The index trees are not
    // touched here, so a test can switch back and forth over the same data. The helper returns
    // void because a failed ASSERT leaves the function with a bare return.
    void set_index(bool on) {
        ASSERT_TRUE(paged_tree_put(lib.container, kSettingsTree, bytes_view("query_index"),
                                   Bytes{static_cast<std::uint8_t>(on ? 1 : 0)}));
    }
    // The empty name is there on purpose: about one field in five has no value, which exercises
    // the rule that empty values sort last.
    static constexpr const char* names[] = {"Lê", "Hồ", "", "Tôn", "Lại"};
    // Eighty records of random fields, names drawn from `names`.
    void add_random(std::mt19937_64& rng) {
        for (int i = 0; i < 80; ++i)
            add([&](StoredRecord& e) {
                // Five names over eighty records make many equal values, so the order of a page
                // depends heavily on the tie-break by ordinal.
                e.meta.title = names[rng() % 5];
                e.meta.red = names[rng() % 5];
                e.meta.black = names[rng() % 5];
                e.meta.event = names[rng() % 5];
                // One date in three is empty. The others run from 2020-01-01 to 2023-09-01: a year
                // draw of 2 and a month draw of 6 give "2022-07-01". The month stays between 1 and
                // 9, so the fixed "0" before it is right.
                e.meta.date = rng() % 3 ? "202" + std::to_string(rng() % 4) + "-0" + std::to_string(1 + rng() % 9) +
                                              "-01"
                                        : "";
                e.meta.result = static_cast<record::GameResult>(rng() % 4);
                e.meta.user_stars = static_cast<std::uint8_t>(rng() % 6);
                // Only the values "0" to "4" occur, so sorting by modification also meets many
                // ties.
                e.modified_at = std::to_string(rng() % 5);
                e.extra["tsb.ply_main"] = velqa::base::Json(rng() % 4);
                // About one record in seven is in the trash, which gives trash queries something
                // to find and other queries something to leave out.
                e.trashed = rng() % 7 == 0;
            });
    }
    // A query on one field, a sort and a window drawn at random, in one order of draws.
    struct RandomPage {
        Query q;
        SortField sort;
        bool desc;
        std::uint64_t off, lim;
    };
    static RandomPage random_page(std::mt19937_64& rng) {
        // One draw in four restricts the player, one the folder and one the stars; the default
        // case leaves the query empty, so it asks for the whole listing. The player may also be
        // drawn as the empty name.
        RandomPage r;
        switch (rng() % 4) {
            case 0: r.q.player = names[rng() % 5]; break;
            case 1: r.q.folder = FolderScope::trash(); break;
            case 2: r.q.min_stars = static_cast<std::uint8_t>(rng() % 6); break;
            default: break;
        }
        r.sort = static_cast<SortField>(rng() % kSortFieldCount);
        r.desc = rng() % 2;
        r.off = rng() % 20;
        // The limit may be 0, so empty pages are compared as well.
        r.lim = rng() % 30;
        return r;
    }
    // Runs a query and reduces the answer to record numbers, read from the last byte of each game
    // id. With `dense` set, the page is asked of the sort-order way directly; otherwise the
    // library chooses by the query and the index setting.
    std::vector<int> page(const Query& q, SortField f, bool desc, std::uint64_t off = 0, std::uint64_t lim = 100,
                          bool dense = false) {
        std::vector<int> out;
        for (const auto& s : dense ? query_records_page_dense(lib, q, f, desc, off, lim)
                                   : query_records_page(lib, q, f, desc, off, lim))
            out.push_back((*uuid_from_text(s.game_id))[15]);
        return out;
    }
};

TEST_F(Listing, EmptyValuesLastTiesByOrdinalStaleEntriesSkipped) {
    // Record 1 has event B and no title, 2 has only a title, 3 has event A and the same title as
    // 2, and 4 is trashed.
    add([](StoredRecord& e) { e.meta.event = "B"; });
    add([](StoredRecord& e) {
        e.meta.event = "";
        e.meta.title = "cùng";
    });
    add([](StoredRecord& e) {
        e.meta.event = "A";
        e.meta.title = "cùng";
    });
    add([](StoredRecord& e) {
        e.meta.event = "C";
        e.trashed = true;
    });
    // The same answers are expected with the index off and then on, over unchanged data.
    for (bool index : {false, true}) {
        SCOPED_TRACE(index);
        set_index(index);
        // Ascending by event gives A, B, then the empty one: 3, 1, 2. Descending swaps only the
        // filled values, 1, 3, 2, because the empty value stays last in both directions.
        EXPECT_EQ(page({}, SortField::Event, false), (std::vector<int>{3, 1, 2}));
        EXPECT_EQ(page({}, SortField::Event, true), (std::vector<int>{1, 3, 2}));
        // Records 2 and 3 share a title, and their order by ordinal is not reversed when the sort
        // is descending. Record 1 has no title and closes both lists.
        EXPECT_EQ(page({}, SortField::Title, false), (std::vector<int>{2, 3, 1}));
        EXPECT_EQ(page({}, SortField::Title, true), (std::vector<int>{2, 3, 1}));
        // An offset past the end and a limit of 0 both give an empty page, not an error.
        EXPECT_TRUE(page({}, SortField::Title, false, 10).empty());
        EXPECT_TRUE(page({}, SortField::Title, false, 0, 0).empty());
        Query trash_too;
        trash_too.folder = FolderScope::trash();
        EXPECT_EQ(page(trash_too, SortField::Event, false), std::vector<int>{4});
        EXPECT_EQ(count_library_records(lib, {}), 3u);
    }
    // Pages and counts come back as bare values, so an error kept on the library has to be looked
    // for separately.
    EXPECT_FALSE(tsb_library_last_error(lib));

    // A new title leaves its old sort entry behind; the listing passes over it.
    StoredRecord first = **get_stored_record(lib.container, test_game_id(1));
    // The new title starts with "a" and so sorts before "cùng"; record 1 moves from last place to
    // first and must appear once, not at both places.
    first.meta.title = "a trước";
    save(first);
    set_index(true);
    EXPECT_EQ(page({}, SortField::Title, false), (std::vector<int>{1, 2, 3}));
    set_index(false);
    EXPECT_EQ(page({}, SortField::Title, false), (std::vector<int>{1, 2, 3}));
}

// Counts the reads that touch any of the given byte ranges of the store.
class CountingStorage final : public ContainerStorage {
public:
    // The library takes ownership of its storage when it is opened, so the watched ranges and the
    // counter are shared pointers: the test keeps its own handles and can read or reset the
    // counter afterwards.
    CountingStorage(Bytes bytes, std::shared_ptr<std::vector<std::pair<std::uint64_t, std::uint64_t>>> watched,
                    std::shared_ptr<int> hits)
        : inner_(std::move(bytes)), watched_(std::move(watched)), hits_(std::move(hits)) {}
    TsbResult<std::uint64_t> len() override { return inner_.len(); }
    TsbStatus read_at(std::uint64_t offset, std::span<std::uint8_t> buf) override {
        // Ranges are half-open. For a range from 100 to 150, a read of 50 bytes at 50 ends at 100
        // and does not count, while one byte at 149 does. A read that spans two watched ranges
        // adds two.
        for (const auto& [from, to] : *watched_)
            if (offset < to && offset + buf.size() > from) ++*hits_;
        return inner_.read_at(offset, buf);
    }
    TsbResult<std::uint64_t> append(ByteView bytes) override { return inner_.append(bytes); }
    TsbStatus write_at(std::uint64_t offset, ByteView bytes) override { return inner_.write_at(offset, bytes); }
    TsbStatus set_len(std::uint64_t length) override { return inner_.set_len(length); }
    TsbStatus sync() override { return {}; }
    bool is_exclusive() override { return true; }

private:
    MemoryStorage inner_;
    std::shared_ptr<std::vector<std::pair<std::uint64_t, std::uint64_t>>> watched_;
    std::shared_ptr<int> hits_;
};

TEST_F(Listing, AFewCandidatesAreAnsweredWithoutTheSortTrees) {
    // Titles run backwards from "z", so records 1, 2 and 3, the only ones with the wanted player,
    // have the titles z, y and x. Ascending order is therefore 3, 2, 1.
    for (int i = 0; i < 10; ++i)
        add([&](StoredRecord& e) {
            e.meta.red = i < 3 ? "Lưu Văn Khải" : "Khác";
            e.meta.title = std::string(1, char('z' - i));
        });
    // The commit comes first because the offsets and frame lengths of the roots are taken from
    // their stored entries just below.
    ASSERT_TRUE(commit_tsb_library(lib));
    auto watched = std::make_shared<std::vector<std::pair<std::uint64_t, std::uint64_t>>>();
    auto hits = std::make_shared<int>(0);
    // Ten records: each sort tree is one page, its root frame.
    for (std::string_view tree : {kSortAscTree, kSortDescTree}) {
        const SegEntry& root = lib.container.roots.at(std::string(tree)).stored;
        watched->emplace_back(root.offset, root.offset + root.frame_len);
    }
    // The library is opened again on a copy of the bytes, behind the counter, so that nothing held
    // in memory by the first one can hide a read.
    auto opened = open_tsb_library(std::make_unique<CountingStorage>(storage.snapshot(), watched, hits),
                                   OpenCredentials(), OpenMode::Read, false, std::make_unique<SeededEntropy>(5));
    ASSERT_TRUE(opened) << to_text(opened.error());
    // Replacing the fixture's library lets `page` run against the counted storage. The counter is
    // then set back to 0, since opening may itself have read watched bytes.
    lib = std::move(*opened);
    *hits = 0;
    Query q;
    // Written without marks or capitals, the query still has to match the name given to the first
    // three records.
    q.player = "luu van";
    EXPECT_EQ(page(q, SortField::Title, false), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(page(q, SortField::Title, true), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(count_library_records(lib, q), 3u);
    EXPECT_EQ(*hits, 0);
    // All ten records are walked through the sort trees: the counter sees those reads.
    EXPECT_EQ(page({}, SortField::Title, false).size(), 10u);
    EXPECT_EQ(page({}, SortField::Title, true).size(), 10u);
    // Two full pages were asked for, one in each direction, so at least two reads are expected. It
    // is a lower bound, as the exact number of reads is not part of the rule.
    EXPECT_GE(*hits, 2);
}

TEST_F(Listing, SummariesAndTheCursor) {
    add([](StoredRecord& e) {
        e.meta.title = "Ván";
        e.meta.ecco = "C45";
        e.meta.date = "2023-07-01";
        e.meta.user_stars = 4;
        e.extra["tsb.ply_main"] = velqa::base::Json(61);
        e.extra["tsb.suspect"] = velqa::base::Json(true);
        // Numbers are stored as text here, and both signs must be read: "-5" becomes -5 and "+7"
        // becomes 7.
        e.modified_at = "-5";
        e.node_count = "+7";
        e.record_extra = record::JsonMap{
            {"i18n.src.meta", velqa::base::Json(velqa::base::JsonObject{{"red", velqa::base::Json("胡荣华")}})}};
    });
    auto s = library_record_summary(lib, test_game_id(1));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->ecco, "C45");
    // The date key is the date written as one number: 2023 * 10000 + 7 * 100 + 1 = 20230701.
    EXPECT_EQ(s->date_key, 20230701u);
    EXPECT_EQ(s->ply_main, 61u);
    EXPECT_EQ(s->modified_at, -5);
    EXPECT_EQ(s->node_count, 7u);
    EXPECT_TRUE(s->suspect);
    EXPECT_EQ(s->user_stars, 4);
    // A purged record gives no summary, just like id 9, which was never added.
    add([](StoredRecord& e) { e.purged = e.trashed = true; });
    EXPECT_FALSE(library_record_summary(lib, test_game_id(2)));
    EXPECT_FALSE(library_record_summary(lib, test_game_id(9)));

    for (bool index : {false, true}) {
        set_index(index);
        RecordCursor cur = open_record_cursor(lib);
        std::vector<int> seen;
        while (auto r = next_listed_record(cur)) seen.push_back((*uuid_from_text(r->game_id))[15]);
        // The cursor does return the purged record 2, unlike the summary call, so a caller of the
        // cursor cannot take a record to be live because it was listed.
        EXPECT_EQ(seen, (std::vector<int>{1, 2}));
        // An exhausted cursor can be asked again and still answers with nothing.
        EXPECT_FALSE(next_listed_record(cur));
    }
}

// Pages of more than 64 candidates come from the sort-tree scan or, when the library is
// large against the candidates, from each candidate's own key: both give the same pages,
// over stale entries and a header whose sort keys were never written.
TEST_F(Listing, KeyLookupsAndTheSortTreeScanGiveTheSamePages) {
    // The seed is fixed, so a failing case comes back on the next run.
    std::mt19937_64 rng(67);
    static const char* titles[] = {"Lê", "Hồ", "", "Tôn", "ấn"};
    for (int i = 0; i < 90; ++i)
        add([&](StoredRecord& e) {
            // `i % 9` is zero for ten of the ninety records, which leaves eighty with the player
            // "Mai", more than the 64 candidates at which the two ways begin to matter.
            e.meta.red = i % 9 ? "Mai" : "Khác";
            e.meta.title = titles[rng() % 5];
            e.meta.event = titles[rng() % 5];
            e.meta.date = rng() % 4 ? "20" + std::to_string(10 + rng() % 9) + "-01-01" : "";
            e.meta.user_stars = static_cast<std::uint8_t>(rng() % 6);
            e.trashed = rng() % 6 == 0;
        });
    StoredRecord renamed = **get_stored_record(lib.container, test_game_id(2));
    renamed.meta.title = "Đổi";
    save(renamed);  // its old title keys stay in the sort trees
    set_index(true);
    ASSERT_TRUE(commit_tsb_library(lib));  // stored roots: the reads are cached

    auto& m = lib.container.manifest;
    // These are copies, not references, so they still hold the true counts after `by` has
    // overwritten the manifest.
    const auto counts = std::pair(m.live_records, m.trashed_records);
    // Forces one way or the other by faking the size of the library. A billion live records make
    // eighty candidates look few, so their own keys are looked up; zero makes the scan of the sort
    // trees the cheaper choice. The true counts go back before returning, so nothing else sees the
    // false ones.
    auto by = [&](bool lookups, const Query& q, SortField f, bool desc, std::uint64_t off, std::uint64_t lim) {
        m.live_records = lookups ? 1'000'000'000 : 0;
        m.trashed_records = 0;
        auto out = page(q, f, desc, off, lim);
        std::tie(m.live_records, m.trashed_records) = counts;
        return out;
    };
    auto compare = [&](bool with_scan) {
        for (int i = 0; i < 120; ++i) {
            Query q;
            q.player = "mai";
            if (i % 3 == 0) q.folder = FolderScope::trash();
            const auto sort = static_cast<SortField>(rng() % kSortFieldCount);
            const bool desc = rng() % 2;
            // Offsets up to 69 reach near and past the end of the answer, where the two ways could
            // differ in when they stop.
            const std::uint64_t off = rng() % 70, lim = 1 + rng() % 40;
            const auto scanned = by(false, q, sort, desc, off, lim);
            ASSERT_EQ(by(true, q, sort, desc, off, lim), scanned)
                << write_query_json(q) << " sort " << int(sort) << " desc " << desc << " " << off << "+" << lim;
            if (!with_scan) continue;
            // The third way, the scan with the index off, is held against the same page. The index
            // is switched on again because the next round of `by` depends on it.
            set_index(false);
            ASSERT_EQ(page(q, sort, desc, off, lim), scanned) << write_query_json(q);
            set_index(true);
        }
    };
    compare(true);
    const Query mai{.player = "mai"};
    EXPECT_EQ(by(true, mai, SortField::Title, false, 0, 1000), by(false, mai, SortField::Title, false, 0, 1000));
    // Guards the comparison above against passing on two short or empty lists.
    EXPECT_GT(by(true, mai, SortField::Title, false, 0, 1000).size(), 50u);

    // A header newer than its sort keys is listed by neither.
    StoredRecord ahead = **get_stored_record(lib.container, test_game_id(3));
    ahead.meta.title = "Mới";
    // Only the query header is replaced; the stored record and the sort trees keep the old title.
    // The header's title thus has no key of its own, and the key still in the trees no longer
    // agrees with the header.
    auto blob = encode_stored_record(query_header_of(record_header_view(ahead)));
    ASSERT_TRUE(blob);
    ASSERT_TRUE(paged_tree_put(lib.container, kQueryHeadersTree, *uuid_from_text(ahead.game_id), *blob));
    ASSERT_TRUE(commit_tsb_library(lib));
    // The scan with the index off is left out this time, since the mismatch exists only between
    // the index's headers and its sort keys.
    compare(false);
    const auto all = by(true, mai, SortField::Title, false, 0, 1000);
    EXPECT_EQ(std::count(all.begin(), all.end(), 3), 0);
    EXPECT_FALSE(tsb_library_last_error(lib));
}

// The cached headers and sort keys of a committed library follow every edit: before the
// commit (the trees are changed in memory), after it and after reopening.
TEST_F(Listing, CachedReadsFollowEditsAndCommits) {
    for (int i = 0; i < 70; ++i)
        add([&](StoredRecord& e) {
            e.meta.red = "Mai";
            // The letter cycles every 26 records and the number keeps titles distinct: records 1,
            // 27 and 53 become a0, a26 and a52, followed by b1 and b27.
            e.meta.title = std::string(1, char('a' + i % 26)) + std::to_string(i);
        });
    set_index(true);
    ASSERT_TRUE(commit_tsb_library(lib));
    Query q;
    q.player = "mai";
    auto titles = [&] {
        std::vector<std::string> out;
        for (const auto& s : query_records_page(lib, q, SortField::Title, false, 0, 5)) out.push_back(s.title);
        return out;
    };
    EXPECT_EQ(titles(), (std::vector<std::string>{"a0", "a26", "a52", "b1", "b27"}));
    EXPECT_EQ(count_library_records(lib, q), 70u);
    // Answering the page and the count has filled the cache with one header for each of the
    // seventy records, so the edits below are made against cached data.
    ASSERT_TRUE(lib.query_header_cache);
    EXPECT_EQ(lib.query_header_cache->headers.size(), 70u);

    StoredRecord first = **get_stored_record(lib.container, test_game_id(1));  // "a0"
    first.meta.title = "zz";
    save(first);
    StoredRecord gone = **get_stored_record(lib.container, test_game_id(2));  // "b1"
    gone.trashed = true;
    save(gone);
    // With a0 renamed to zz and b1 trashed, the first page moves up by two and takes in b53 and
    // c2. The count falls only by one, since the renamed record is still there.
    const std::vector<std::string> now{"a26", "a52", "b27", "b53", "c2"};
    EXPECT_EQ(titles(), now);
    EXPECT_EQ(count_library_records(lib, q), 69u);
    ASSERT_TRUE(commit_tsb_library(lib));
    EXPECT_EQ(titles(), now);
    EXPECT_EQ(count_library_records(lib, q), 69u);
    auto reopened = reopen_library(storage.snapshot());
    ASSERT_TRUE(reopened);
    lib = std::move(*reopened);
    EXPECT_EQ(titles(), now);
    EXPECT_FALSE(tsb_library_last_error(lib));
}

// A folder's count, on a reopened library (headers read for their few facts), with some
// headers already decoded, and by the scan: postings left behind by records moved out of
// the folder, trashed or purged drop out.
TEST_F(Listing, AFolderCountPassesOverPostingsLeftBehind) {
    for (int i = 0; i < 90; ++i)
        add([&](StoredRecord& e) { e.folders = i % 3 ? std::vector<std::uint32_t>{5} : std::vector<std::uint32_t>{6, 5}; });
    set_index(true);
    std::uint64_t in_five = 0;
    for (int i = 0; i < 90; ++i) {
        StoredRecord e = **get_stored_record(lib.container, test_game_id(static_cast<std::uint8_t>(i + 1)));
        // The branches exclude one another: 23 records move to folder 6, 9 are trashed and 1 is
        // purged, so 90 - 33 = 57 remain in folder 5.
        if (i % 4 == 0) e.folders = {6};
        else if (i % 10 == 1) e.trashed = true;
        else if (i == 7) e.purged = true;
        else {
            // Unchanged records skip the save, so their index entries stay as first written.
            ++in_five;
            continue;
        }
        save(e);
    }
    ASSERT_TRUE(commit_tsb_library(lib));
    auto reopened = reopen_library(storage.snapshot());
    ASSERT_TRUE(reopened);
    lib = std::move(*reopened);
    Query q;
    q.folder = FolderScope::folder(5, false);
    EXPECT_EQ(count_library_records(lib, q), in_five);
    EXPECT_EQ(page(q, SortField::Title, false, 0, 20).size(), 20u);  // some headers now decoded
    EXPECT_EQ(count_library_records(lib, q), in_five);
    set_index(false);
    EXPECT_EQ(count_library_records(lib, q), in_five);
    EXPECT_FALSE(tsb_library_last_error(lib));
}

// Over one random library, pages by the index (candidates or sort trees) equal pages by
// the scan and by the sort order alone (a dense query's way), and counts equal the length of
// the whole answer.
TEST_F(Listing, TheThreeStrategiesAgree) {
    std::mt19937_64 rng(103);
    add_random(rng);
    for (int i = 0; i < 300; ++i) {
        const auto [q, sort, desc, off, lim] = random_page(rng);
        set_index(true);
        const auto indexed = page(q, sort, desc, off, lim);
        // Taken while the index is on, then checked against the length of the whole answer and
        // against the count with the index off. The limit of 1000 is well above the eighty
        // records, so that answer is not cut short.
        const auto count = count_library_records(lib, q);
        ASSERT_EQ(page(q, sort, desc, off, lim, true), indexed) << write_query_json(q) << " sort " << int(sort);
        set_index(false);
        const auto scanned = page(q, sort, desc, off, lim);
        ASSERT_EQ(indexed, scanned) << write_query_json(q) << " sort " << int(sort) << " desc " << desc << " " << off
                                    << "+" << lim;
        ASSERT_EQ(count, page(q, sort, desc, 0, 1000).size()) << write_query_json(q);
        ASSERT_EQ(count_library_records(lib, q), count);
    }
    // Texts, whose postings the dense way leaves unread: the same pages.
    static const char* texts[] = {"l", "lê", "h", "ô", "tôn", "lại", "x"};
    for (int i = 0; i < 100; ++i) {
        Query q;
        q.text = texts[rng() % std::size(texts)];
        if (rng() % 3 == 0) q.folder = FolderScope::trash();
        const auto sort = static_cast<SortField>(rng() % kSortFieldCount);
        const bool desc = rng() % 2;
        const std::uint64_t off = rng() % 20, lim = rng() % 30;
        set_index(true);
        const auto indexed = page(q, sort, desc, off, lim);
        ASSERT_EQ(page(q, sort, desc, off, lim, true), indexed) << write_query_json(q) << " sort " << int(sort);
        set_index(false);
        // The dense way is asked again with the index off, so it has to give the same page under
        // both settings.
        ASSERT_EQ(page(q, sort, desc, off, lim, true), indexed) << write_query_json(q) << " sort " << int(sort);
    }
    EXPECT_FALSE(tsb_library_last_error(lib));
}

// Pages ranked by keys known beforehand equal pages among the same candidates, over many
// queries; a known key gone stale (the record changed since) still gives the right page.
TEST_F(Listing, PagesByKnownKeysAgreeWithPagesAmongCandidates) {
    std::mt19937_64 rng(211);
    add_random(rng);
    set_index(true);
    CandidateSet all;
    // Relies on `add` numbering from 1 in a new fixture. Trashed records are among the candidates
    // too, so the query itself must still filter them.
    for (std::uint8_t n = 1; n <= 80; ++n) all.insert(*uuid_from_text(test_game_id(n)));
    // Computes each candidate's sort key from its indexed header, for one field and direction. The
    // pairs are passed on as they come, not sorted by key, and a record without a key is left out.
    auto keys_of = [&](SortField sort, bool desc) {
        std::vector<KeyedCandidate> keyed;
        for (const Uuid& id : all) {
            auto h = load_indexed_header(lib, id);
            EXPECT_TRUE(h && *h);
            if (auto k = record_sort_key(**h, sort, desc)) keyed.push_back({std::move(*k), id});
        }
        return keyed;
    };
    auto ids = [](const std::vector<RecordSummary>& rows) {
        std::vector<int> out;
        for (const auto& s : rows) out.push_back((*uuid_from_text(s.game_id))[15]);
        return out;
    };
    for (int i = 0; i < 200; ++i) {
        const auto [q, sort, desc, off, lim] = random_page(rng);
        ASSERT_EQ(ids(query_records_page_keyed(lib, q, keys_of(sort, desc), sort, desc, off, lim)),
                  ids(query_records_page_among(lib, q, all, sort, desc, off, lim)))
            << write_query_json(q) << " sort " << int(sort) << " desc " << desc << " " << off << "+" << lim;
    }
    // The newest record's known key is stale once it is edited to be the oldest.
    const auto stale = keys_of(SortField::Modified, true);
    // The first row in descending order of modification is the newest record; the keys collected
    // just before still hold that old value for it.
    const auto first = query_records_page_among(lib, {}, all, SortField::Modified, true, 0, 1);
    ASSERT_EQ(first.size(), 1u);
    auto whole = resolve_stored_record(lib, first[0].game_id);
    ASSERT_TRUE(whole && *whole);
    StoredRecord e = **whole;
    // "0" is the lowest value `add_random` draws, so the record drops from the front. The keyed
    // page must notice that the known key no longer fits and match the page worked out afresh.
    e.modified_at = "0";
    save(e);
    const auto fresh = ids(query_records_page_among(lib, {}, all, SortField::Modified, true, 0, 10));
    EXPECT_NE(fresh.front(), ids(first).front());
    EXPECT_EQ(ids(query_records_page_keyed(lib, {}, stale, SortField::Modified, true, 0, 10)), fresh);
    EXPECT_FALSE(tsb_library_last_error(lib));
}

}  // namespace
}  // namespace velqa::tsb
