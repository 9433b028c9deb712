// The query index: sort keys, name ids and name folding, and the update that keeps the
// seven trees in step with a record while writing only what changed.
#include "velqa-tsb/query_pages.hpp"

#include "velqa-tsb/libinfo_format.hpp"

#include "library_fixtures.hpp"

#include "velqa-base/utf8.hpp"

#include <fstream>
#include <set>

namespace velqa::tsb {
namespace {

using namespace testing;

// The smallest record the index tests start from: title, names, tags and folders are left unset
// and the result is unknown. Its ordinal and id both come from n, so records with different n
// never share a key.
StoredRecord rec(std::uint8_t n = 1) {
    StoredRecord r;
    r.game_id = test_game_id(n);
    r.ordinal = std::to_string(n);
    r.start_fen = "x";
    r.node_count = "1";
    r.modified_at = "0";
    r.revision = "1";
    return r;
}

std::string id_hex(std::uint8_t n) { return hex(*uuid_from_text(test_game_id(n))); }

// A key is three lead bytes (trash, field, empty value), then the value, then the ordinal and id.
// Descending keys invert only the value bytes, so 61 becomes 9e. The lead bytes stay as they are,
// which keeps empty values last both ways, and the unchanged tail breaks ties in the same order.
TEST(QueryIndexKeys, SortKeysByHand) {
    const std::string tail = "0000000000000001" + id_hex(1);  // ordinal 1, then the id
    StoredRecord empty = rec();
    StoredRecord zero = rec();
    zero.meta.title = std::string("a\0b", 3);
    StoredRecord dated = rec();
    dated.meta.date = "2024-05-01";
    dated.trashed = true;
    struct Case {
        const char* name;
        // The cases refer to the records above instead of copying them, so those must stay alive
        // and unchanged while the table is used.
        const StoredRecord& r;
        SortField field;
        bool desc;
        std::string want;
    };
    // A title is written twice, each time ended by 0000. A 00 inside it becomes 00ff, so it can't
    // be taken for the end: a, 00, b gives 61 00ff 62 0000. A date becomes one number, year first:
    // 2024-05-01 is 20240501, or 0134d875 in hex.
    const Case cases[] = {
        {"empty title", empty, SortField::Title, false,
         "000001"
         "0000"
         "0000" +
             tail},
        {"empty title, descending", empty, SortField::Title, true,
         "000001"
         "ffff"
         "ffff" +
             tail},
        {"title holding 00", zero, SortField::Title, false,
         "000000"
         "6100ff620000"
         "6100ff620000" +
             tail},
        {"title holding 00, descending", zero, SortField::Title, true,
         "000000"
         "9eff009dffff"
         "9eff009dffff" +
             tail},
        {"date, in the trash", dated, SortField::Date, false,
         "010100"
         "000000000134d875" +
             tail},
        {"date, descending", dated, SortField::Date, true,
         "010100"
         "fffffffffecb278a" +
             tail},
        {"result unknown", empty, SortField::Result, false,
         "000501"
         "0000000000000000" +
             tail},
        {"result unknown, descending", empty, SortField::Result, true,
         "000501"
         "ffffffffffffffff" +
             tail},
    };
    for (const auto& c : cases) {
        auto k = record_sort_key(c.r, c.field, c.desc);
        ASSERT_TRUE(k) << c.name;
        EXPECT_EQ(hex(*k), c.want) << c.name;
    }
}

TEST(QueryIndexKeys, NumbersAndBadRecords) {
    // Only digits with an optional plus sign count as a number. Any other text here gives 0 and no
    // error, so a record with an odd time can still be sorted.
    const std::pair<const char*, std::uint64_t> modified[] = {{"+17", 17}, {"17", 17}, {"-17", 0},
                                                              {"", 0},     {"17a", 0}, {"+", 0}};
    for (const auto& [text, want] : modified) {
        StoredRecord r = rec();
        r.modified_at = text;
        auto k = record_sort_key(r, SortField::Modified, false);
        ASSERT_TRUE(k);
        // The number fills the eight bytes after the three lead bytes, highest byte first, so that
        // comparing bytes compares numbers.
        Bytes n(k->begin() + 3, k->begin() + 11);
        std::uint64_t v = 0;
        for (auto b : n) v = (v << 8) | b;
        EXPECT_EQ(v, want) << text;
        // Zero counts as an empty value and sets the third lead byte.
        EXPECT_EQ((*k)[2], want == 0 ? 1 : 0) << text;
    }
    // The ordinal and id are part of each key, so unlike a bad time they are refused. The record
    // is made afresh between the two checks so that each has a single bad field.
    StoredRecord r = rec();
    r.ordinal = "x";
    EXPECT_EQ(record_sort_key(r, SortField::Title, false).error(), TsbError::bad_schema("ordinal"));
    r = rec();
    r.game_id = "không";
    EXPECT_EQ(record_sort_key(r, SortField::Title, false).error(), TsbError::bad_schema("UUID"));

    // Results rank red, black, draw, and unknown last in both directions.
    std::vector<Bytes> asc, desc;
    // These records differ in nothing but the result, so the result bytes alone decide the order.
    // Indexes 0 to 3 are red, black, draw and unknown.
    for (auto res :
         {record::GameResult::Red, record::GameResult::Black, record::GameResult::Draw, record::GameResult::Unknown}) {
        StoredRecord x = rec();
        x.meta.result = res;
        asc.push_back(*record_sort_key(x, SortField::Result, false));
        desc.push_back(*record_sort_key(x, SortField::Result, true));
    }
    EXPECT_TRUE(std::is_sorted(asc.begin(), asc.end()));
    EXPECT_LT(desc[2], desc[1]);
    EXPECT_LT(desc[1], desc[0]);
    EXPECT_LT(desc[0], desc[3]);
}

// A name id is the first 16 bytes, 32 hex digits, of the BLAKE3 hash of the kind byte followed by
// the text. An outside tool does the hashing, so the test does not lean on the library's own code.
TEST(QueryIndexKeys, NameIdsMatchB3sum) {
    if (!have_tool("b3sum")) GTEST_SKIP() << "b3sum not installed";
    TempDir dir;
    for (const auto& [kind, text] :
         std::vector<std::pair<std::uint8_t, std::string>>{{1, "Lê Văn Tú"}, {5, "khai cuộc"}, {7, "胡荣华"}}) {
        const auto path = dir / "in";
        {
            // The inner block closes the stream, which flushes the bytes to disk before b3sum
            // reads them. Opening it again in the next turn empties the file first.
            std::ofstream out(path, std::ios::binary);
            out.put(static_cast<char>(kind));
            out << text;
        }
        const auto r = run_command("b3sum --no-names '" + path.string() + "'");
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(hex(name_id(kind, text)), r.out.substr(0, 32)) << text;
    }
}

TEST(QueryIndexKeys, NameFoldingMapsTraditionalToSimplified) {
    const std::string trad =
        "榮華許銀雲蔣鄭趙國呂欽劉張楊陳馬馮吳孫顏謝葉黃龍車東廣紅勝負賽會團隊棋譜臺灣漢萬鄉門長場學軍將帥後宮網書"
        "開關邊線盤歲屆於為樂風寶羅盧倫詩聯達堅強飛傑誠鋒奕濤華運體錦標訓練經典";
    const std::string simp =
        "荣华许银云蒋郑赵国吕钦刘张杨陈马冯吴孙颜谢叶黄龙车东广红胜负赛会团队棋谱台湾汉万乡门长场学军将帅后宫网书"
        "开关边线盘岁届于为乐风宝罗卢伦诗联达坚强飞杰诚锋奕涛华运体锦标训练经典";
    // The offsets i and j count bytes, and next_char moves each by one character. The two strings
    // must therefore list their characters in the same order, one for one.
    std::size_t i = 0, j = 0, pairs = 0;
    while (i < trad.size()) {
        std::size_t a = i, b = j;
        velqa::base::next_char(trad, i);
        velqa::base::next_char(simp, j);
        EXPECT_EQ(fold_name_key(trad.substr(a, i - a)), simp.substr(b, j - b)) << trad.substr(a, i - a);
        ++pairs;
    }
    EXPECT_EQ(pairs, 87u);
    for (const char* same : {"棋", "奕", "典"}) EXPECT_EQ(fold_name_key(same), same);
    EXPECT_EQ(fold_name_key("胡榮華"), fold_name_key("胡荣华"));
    // Folding also drops accents, turns Đ into d, lowers case, trims the ends and joins runs of
    // spaces.
    EXPECT_EQ(fold_name_key("  Đặng  Thị "), "dang thi");
}

// Counts of a player name: (red, black), or none when there is no entry.
std::optional<std::pair<std::uint64_t, std::uint64_t>> counts(TsbLibrary& lib, std::string_view name) {
    // The key is the player kind, 1, and then the 16-byte name id.
    Bytes key{1};
    const auto id = name_id(1, name);
    key.insert(key.end(), id.begin(), id.end());
    auto v = paged_tree_get_named(lib.container, kNameCountsTree, key);
    EXPECT_TRUE(v);
    // The outer result reports a failed read and the inner one a missing key; only the latter
    // means that there is no entry.
    if (!*v) return std::nullopt;
    // The value is two 8-byte numbers, highest byte first: red games, then black games.
    std::uint64_t r = 0, b = 0;
    for (int i = 0; i < 8; ++i) r = (r << 8) | (**v)[i];
    for (int i = 8; i < 16; ++i) b = (b << 8) | (**v)[i];
    return std::pair{r, b};
}

std::size_t tree_size(TsbLibrary& lib, std::string_view tree) {
    // The scan stops at 1000 entries, so the size is exact only for trees smaller than that.
    auto all = paged_tree_scan_named(lib.container, tree, {}, std::nullopt, 1000);
    EXPECT_TRUE(all);
    return all->size();
}

// Trees whose root changed between two states of the roots map.
std::set<std::string> changed_trees(const std::map<std::string, PageRef>& before,
                                    const std::map<std::string, PageRef>& after) {
    std::set<std::string> out;
    // Only trees in the later map are looked at: a new tree counts as changed, but one that has
    // gone is not reported.
    for (const auto& [name, root] : after) {
        auto it = before.find(name);
        if (it == before.end() || !(it->second == root)) out.insert(name);
    }
    return out;
}

class QueryIndexUpdate : public ::testing::Test {
public:
    // Storage is declared before the library because members are built in order and the library is
    // made from it. Each test gets a fresh pair.
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);

    void index(const StoredRecord& r) {
        auto s = update_record_query_index(lib, r);
        // A failed ASSERT here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(s) << to_text(s.error());
    }
};

TEST_F(QueryIndexUpdate, NamesKeysAndPostings) {
    StoredRecord r = rec();
    // One player on both sides must give one name and one posting, yet count once for red and once
    // for black. The repeated tag and the empty one likewise leave a single tag entry.
    r.meta.red = r.meta.black = "Lê Văn Tú";
    r.meta.tags = {"a", "a", ""};
    r.folders = {7};
    index(r);
    const auto id = name_id(1, "Lê Văn Tú");
    // A names key is the kind, the folded name, a 00 byte that ends it, and the id. Searching by
    // folded text finds each spelling, while the id, made from the exact text, keeps the spellings
    // apart.
    Bytes names_key{1};
    const std::string folded = "le van tu";
    names_key.insert(names_key.end(), folded.begin(), folded.end());
    names_key.push_back(0);
    names_key.insert(names_key.end(), id.begin(), id.end());
    auto names = paged_tree_get_named(lib.container, kNamesTree, names_key);
    ASSERT_TRUE(names && *names);
    EXPECT_EQ(text_of(**names), "Lê Văn Tú");
    Bytes game_key{1};
    game_key.insert(game_key.end(), id.begin(), id.end());
    const Uuid g = *uuid_from_text(r.game_id);
    game_key.insert(game_key.end(), g.begin(), g.end());
    auto posting = paged_tree_get_named(lib.container, kNameGamesTree, game_key);
    ASSERT_TRUE(posting && *posting);
    EXPECT_EQ(**posting, (Bytes{3, 0}));  // red and black, generation 0
    EXPECT_EQ(counts(lib, "Lê Văn Tú"), (std::pair<std::uint64_t, std::uint64_t>{1, 1}));
    EXPECT_EQ(tree_size(lib, kNamesTree), 2u);  // the player and tag "a"
    EXPECT_EQ(tree_size(lib, kFolderGamesTree), 1u);
    EXPECT_EQ(tree_size(lib, kSortAscTree), 9u);
    EXPECT_EQ(tree_size(lib, kSortDescTree), 9u);

    // Accents and case: equal folded parts, two entries.
    StoredRecord other = rec(2);
    other.meta.red = "LÊ VĂN TÚ";
    other.meta.black = "le van tu";
    index(other);
    // The scan takes keys that begin with these bytes: kind 1 and a folded name starting with
    // "le". It finds the first record's player and the two spellings just added.
    auto range = paged_tree_scan_named(lib.container, kNamesTree, Bytes{1, 'l', 'e'}, std::nullopt, 10);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->size(), 3u);
}

TEST_F(QueryIndexUpdate, ReindexingAnUnchangedRecordWritesOnlyItsHeader) {
    StoredRecord r = rec();
    r.meta.red = "A";
    r.meta.black = "B";
    r.meta.title = "ván";
    r.folders = {3, 4};
    r.extra["tsb.index_gen"] = velqa::base::Json(2);
    index(r);
    ASSERT_TRUE(commit_tsb_library(lib));
    // This is a copy of the roots, so later updates don't alter it and any difference comes from
    // the next call to index.
    const auto before = lib.container.roots;
    index(r);
    EXPECT_EQ(changed_trees(before, lib.container.roots), std::set<std::string>{"query_headers"});

    // A new generation rewrites the postings.
    r.extra["tsb.index_gen"] = velqa::base::Json(3);
    ASSERT_TRUE(commit_tsb_library(lib));
    const auto before_gen = lib.container.roots;
    index(r);
    // The names and name counts stay out of this set, since neither depends on the generation.
    EXPECT_EQ(changed_trees(before_gen, lib.container.roots),
              (std::set<std::string>{"folder_games", "name_games", "query_headers", "sort_asc", "sort_desc"}));
}

// An update takes off what the stored header says was counted before, then adds what the new
// record says. Only records outside the trash count, so trashing and restoring must move the
// numbers down and back by exactly one.
TEST_F(QueryIndexUpdate, PlayerCountsFollowRenamesAndTheTrash) {
    StoredRecord r = rec();
    r.meta.red = "A";
    r.meta.black = "C";
    index(r);
    r.meta.red = "B";
    index(r);
    // The count entry of A stays with two zeros; had it been removed, counts would return none.
    EXPECT_EQ(counts(lib, "A"), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
    EXPECT_EQ(counts(lib, "B"), (std::pair<std::uint64_t, std::uint64_t>{1, 0}));
    EXPECT_EQ(tree_size(lib, kNamesTree), 3u);  // A's entry stays

    r.trashed = true;
    index(r);
    EXPECT_EQ(counts(lib, "C"), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
    r.trashed = false;
    index(r);
    EXPECT_EQ(counts(lib, "B"), (std::pair<std::uint64_t, std::uint64_t>{1, 0}));
    EXPECT_EQ(counts(lib, "C"), (std::pair<std::uint64_t, std::uint64_t>{0, 1}));

    // Purging in the trash rewrites the header only.
    r.trashed = true;
    index(r);
    const std::size_t asc = tree_size(lib, kSortAscTree);
    ASSERT_TRUE(commit_tsb_library(lib));
    const auto before = lib.container.roots;
    r.purged = true;
    index(r);
    EXPECT_EQ(changed_trees(before, lib.container.roots), std::set<std::string>{"query_headers"});
    // Purging leaves the sort entries where they are, so the size must match the one taken before
    // it.
    EXPECT_EQ(tree_size(lib, kSortAscTree), asc);
}

TEST_F(QueryIndexUpdate, Refusals) {
    StoredRecord r = rec();
    r.game_id = "không phải id";
    EXPECT_EQ(update_record_query_index(lib, r).error(), TsbError::bad_schema("UUID"));
    // The id is checked before anything is written, so a bad one leaves no header behind.
    EXPECT_EQ(tree_size(lib, kQueryHeadersTree), 0u);

    r = rec();
    r.ordinal = "-1";
    EXPECT_EQ(update_record_query_index(lib, r).error(), TsbError::bad_schema("ordinal"));
    EXPECT_EQ(tree_size(lib, kQueryHeadersTree), 1u);  // written before the sort keys

    // A stored header says the player was counted, but no count exists.
    StoredRecord counted = rec(2);
    counted.meta.red = "X";
    // The header is put straight into its tree, past the update that would also have counted X.
    // Renaming X to Y then has to take one from a count that isn't there.
    ASSERT_TRUE(paged_tree_put(lib.container, kQueryHeadersTree, *uuid_from_text(counted.game_id),
                               *encode_stored_record(counted)));
    counted.meta.red = "Y";
    EXPECT_EQ(update_record_query_index(lib, counted).error(), TsbError::bad_schema("name counts underflow"));

    StoredRecord bad_counts = rec(3);
    bad_counts.meta.red = "Z";
    Bytes key{1};
    const auto id = name_id(1, "Z");
    key.insert(key.end(), id.begin(), id.end());
    // One byte short of the two 8-byte numbers, so the entry is refused instead of being read in
    // part.
    ASSERT_TRUE(paged_tree_put(lib.container, kNameCountsTree, key, Bytes(15, 0)));
    EXPECT_EQ(update_record_query_index(lib, bad_counts).error(), TsbError::bad_schema("name counts"));

    // The update needs the old header to know what to take away, so one it can't decode makes it
    // fail.
    ASSERT_TRUE(paged_tree_put(lib.container, kQueryHeadersTree, *uuid_from_text(test_game_id(4)), bytes_view("{")));
    EXPECT_FALSE(update_record_query_index(lib, rec(4)));
}

TEST_F(QueryIndexUpdate, EmptyTitlesSortLastAndFlagsSayWhetherThereIsAnIndex) {
    StoredRecord named_one = rec(1);
    named_one.meta.title = "zzz";
    StoredRecord empty = rec(2);
    index(named_one);
    index(empty);
    for (std::string_view tree : {kSortAscTree, kSortDescTree}) {
        // The prefix is the first two lead bytes, not in the trash and field title, so the other
        // sort fields are left out and each record gives one key.
        auto titles = paged_tree_scan_named(lib.container, tree, Bytes{0, 0}, std::nullopt, 10);
        ASSERT_TRUE(titles);
        ASSERT_EQ(titles->size(), 2u);
        EXPECT_EQ(titles->back().first[2], 1) << tree;  // the empty one comes last
    }

    EXPECT_EQ(has_query_index(lib), true);
    // Neither a zero byte nor a value of two bytes counts as an index being there.
    for (const Bytes& v : {Bytes{0}, Bytes{1, 1}}) {
        ASSERT_TRUE(paged_tree_put(lib.container, kSettingsTree, bytes_view("query_index"), v));
        EXPECT_EQ(has_query_index(lib), false);
    }
    // With the whole settings tree gone the answer is still false, not an error.
    remove_tree(lib.container, kSettingsTree);
    EXPECT_EQ(has_query_index(lib), false);
}

}  // namespace
}  // namespace velqa::tsb
