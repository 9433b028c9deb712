#include "velqa-app/learn/learn_search.hpp"

#include "velqa-base/text.hpp"
#include "velqa-base/utf8.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace velqa::app {
namespace search_test {

using store::CatalogItem;
using store::Discovery;

TEST(LearnSearch, FoldingTable) {
    struct Case {
        std::string_view in, folded;
    };
    const Case cases[] = {
        {"", ""},
        {"  !?  ", ""},
        {"CƠ BẢN!", "co ban"},
        {"Khai cuộc", "khai cuoc"},
        {"Khai cuo\xCC\x9B\xCC\x81" "c", "khai cuoc"},  // decomposed marks are dropped, not spaces
        {"ĐẠI  Đội\t\n1-2", "dai doi 1 2"},
        {"Mới bắt đầu", "moi bat dau"},
        {"pháo_đầu/mã", "phao dau ma"},
        {"x²½", "x²½"},          // numeric from U+00B2 on stays
        {"ªº", "ªº"},            // alphabetic from U+00AA on stays
        {"a\u00B7b", "a b"},     // the middle dot is punctuation
        {"ÑANDÜ Ärger", "ñandü ärger"},  // only the Vietnamese letters lose their marks
        {"İstanbul", "istanbul"},        // its full lower case brings a combining dot, dropped
        {"ΣΟΦΟΣ", "σοφοσ"},              // lower case character by character
        {"象棋 中炮", "象棋 中炮"},
        {"\xFF" "abc", "abc"},           // a bad byte reads as U+FFFD, a symbol
        {"a\u200Bb", "a b"},
    };
    for (const Case& c : cases) EXPECT_EQ(fold_search_text(c.in), c.folded) << c.in;
}

// Every Vietnamese letter, lower and upper case, precomposed and decomposed, folds as
// python3's unicodedata says: NFD, U+0300..U+036F dropped, đ to d, lower case.
TEST(LearnSearch, FoldingAgreesWithPythonOnEveryVietnameseLetter) {
    const std::string letters[] = {
        "aàáâãăạảấầẩẫậắằẳẵặeèéêẹẻẽếềểễệiìíĩỉịoòóôõơọỏốồổỗộớờởỡợuùúũưụủứừửữựyýỳỵỷỹdđ",
        "AÀÁÂÃĂẠẢẤẦẨẪẬẮẰẲẴẶEÈÉÊẸẺẼẾỀỂỄỆIÌÍĨỈỊOÒÓÔÕƠỌỎỐỒỔỖỘỚỜỞỠỢUÙÚŨƯỤỦỨỪỬỮỰYÝỲỴỶỸDĐ",
    };
    std::vector<std::string> words;
    for (const std::string& all : letters)
        for (std::size_t i = 0; i < all.size();) {
            const std::size_t start = i;
            (void)base::next_char(all, i);
            const std::string ch = all.substr(start, i - start);
            words.push_back(ch);
            words.push_back(base::nfd(ch));
        }
    const auto dir = std::filesystem::temp_directory_path() / ("learn_fold_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto in = dir / "in.txt", out = dir / "out.txt";
    {
        std::ofstream f(in, std::ios::binary);
        for (const std::string& w : words) f << w << '\n';
    }
    const std::string script =
        "import sys,unicodedata\n"
        "def fold(s):\n"
        "  s=unicodedata.normalize('NFD',s)\n"
        "  s=''.join(c for c in s if not 0x300<=ord(c)<=0x36f)\n"
        "  return s.lower().replace('\\u0111','d')\n"
        "src=open(sys.argv[1],encoding='utf-8').read().split('\\n')[:-1]\n"
        "open(sys.argv[2],'w',encoding='utf-8').write(''.join(fold(w)+'\\n' for w in src))\n";
    const std::string cmd = "python3 -c \"$VELQA_FOLD_SCRIPT\" '" + in.string() + "' '" + out.string() + "'";
    ASSERT_EQ(::setenv("VELQA_FOLD_SCRIPT", script.c_str(), 1), 0);
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream f(out, std::ios::binary);
    std::string want;
    std::size_t n = 0;
    for (; std::getline(f, want); ++n) {
        ASSERT_LT(n, words.size());
        EXPECT_EQ(fold_search_text(words[n]), want) << words[n];
        EXPECT_EQ(want.size(), 1u) << words[n];  // every one is a plain ASCII letter
    }
    EXPECT_EQ(n, words.size());
    EXPECT_EQ(n, 4u * 74u);
    std::filesystem::remove_all(dir);
}

struct Fixture {
    StoreView view;
    CatalogListing listing;
    std::vector<CatalogEntryRef> entries;
};

Fixture make_fixture() {
    Fixture f;
    auto add = [&](std::string id, std::string kind, std::string title, std::optional<Discovery> d,
                   std::uint64_t rev = 0, std::optional<std::string> summary = {}) {
        CatalogItem it;
        it.item_id = id;
        it.kind = kind;
        it.title = title;
        it.discovery = std::move(d);
        it.rev = rev;
        it.summary = std::move(summary);
        f.view.items.insert_or_assign(id, it);
    };
    add("A", "course", "Pháo đầu căn bản", Discovery{.players = {"Hồ Vinh Hoa"}, .phases = {"opening"}}, 3,
        "Những thế trận đầu tiên");
    add("B", "course", "Tàn cuộc xe pháo", Discovery{.topics = {"xe"}, .phases = {"endgame"}, .level = "advanced"}, 9);
    add("C", "video_book", "Người mới", Discovery{.level = "beginner", .goals = {"khai cuoc"}});
    add("D", "record_pack", "Khai cuộc", std::nullopt, 1);
    add("E", "course", "Trung cuộc", Discovery{.phases = {"middlegame"}, .aliases = {"Giữa ván"}});
    f.listing = build_catalog_listing(f.view);
    // E, A, B, C, D: a deliberate order that is not the catalog's.
    f.entries = {&f.listing.courses[2], &f.listing.courses[0], &f.listing.courses[1], &f.listing.video_books[0],
                 &f.listing.record_packs[0]};
    return f;
}

std::vector<std::string> ids(const std::vector<CatalogEntryRef>& refs) {
    std::vector<std::string> out;
    for (const auto& r : refs) out.push_back(std::visit([](const auto* p) { return p->item_id; }, r));
    return out;
}

TEST(LearnSearch, RanksFromTitleToEveryWordAnywhere) {
    const Fixture f = make_fixture();
    struct Case {
        std::string_view query;
        std::vector<std::pair<std::string, int>> ranks;  // kept entries and their ranks
    };
    const Case cases[] = {
        {"", {{"E", 0}, {"A", 0}, {"B", 0}, {"C", 0}, {"D", 0}}},
        {"KHAI CUỘC", {{"A", 1}, {"D", 0}}},  // A by its phase's label; D by its title; C's goal is no term
        {"khai cuoc", {{"A", 1}, {"D", 0}}},
        {"CƠ BẢN!", {{"C", 1}}},  // by its level's label; A's "căn bản" is no match
        {"moi bat dau", {{"C", 1}}},
        {"beginner", {{"C", 1}}},
        {"nang cao", {{"B", 1}}},
        {"giua van", {{"E", 1}}},
        {"opening", {{"A", 1}}},
        {"tarsu", {{"E", 1}, {"A", 1}, {"B", 1}, {"C", 1}, {"D", 1}}},  // the author credit, even on D
        {"phao", {{"A", 2}, {"B", 2}}},
        {"phao vinh", {{"A", 3}}},        // one word in the title, one in a player's name
        {"the tran hoa", {{"A", 3}}},     // the summary takes part
        {"phao zzz", {}},
        {"xe tan", {{"B", 3}}},
    };
    for (const Case& c : cases) {
        const auto got = search_catalog_entries(f.listing, f.entries, c.query, {}, CatalogSortOrder::Relevance);
        std::vector<std::pair<std::string, int>> ranks;
        for (const auto& e : got) {
            const auto r = catalog_match_rank(f.listing, e, fold_search_text(c.query));
            ranks.emplace_back(std::visit([](const auto* p) { return p->item_id; }, e), r ? *r : -1);
        }
        auto want = c.ranks;
        std::ranges::stable_sort(want, {}, &std::pair<std::string, int>::second);
        EXPECT_EQ(ranks, want) << c.query;
    }
}

TEST(LearnSearch, FacetFilter) {
    const Discovery d{.topics = {"xe", "mã"}, .phases = {"opening"}, .level = "beginner"};
    struct Case {
        const char* name;
        CatalogFacetFilter filter;
        bool with_tags, without_tags;
    };
    const Case cases[] = {
        {"no selection", {}, true, true},
        {"empty sets select nothing", {{0, {}}, {5, {}}}, true, true},
        {"one phase", {{0, {"opening"}}}, true, false},
        {"or within a facet", {{1, {"pháo", "mã"}}}, true, false},
        {"and across facets", {{0, {"opening"}}, {5, {"advanced"}}}, false, false},
        {"both facets hold", {{0, {"opening"}}, {5, {"beginner", "mixed"}}}, true, false},
        {"exact bytes", {{0, {"Opening"}}}, false, false},
        {"level under another number", {{9, {"beginner"}}}, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(catalog_facet_filter_passes(c.filter, &d), c.with_tags) << c.name;
        EXPECT_EQ(catalog_facet_filter_passes(c.filter, nullptr), c.without_tags) << c.name;
    }

    const Fixture f = make_fixture();
    EXPECT_EQ(ids(search_catalog_entries(f.listing, f.entries, "", {{0, {"opening", "endgame"}}},
                                         CatalogSortOrder::Relevance)),
              (std::vector<std::string>{"A", "B"}));
    // The record pack has no tags of its own, but the listing indexes it with the credit.
    EXPECT_EQ(ids(search_catalog_entries(f.listing, f.entries, "", {{2, {std::string(listing_author_name)}}},
                                         CatalogSortOrder::Relevance)),
              (std::vector<std::string>{"E", "A", "B", "C", "D"}));
    // An entry the listing did not index has no tags: dropped once phases are selected.
    CatalogCourseEntry stray{"X", "Khai cuộc ngoài", {}, {}, {}};
    const std::vector<CatalogEntryRef> with_stray = {&stray, f.entries[1]};
    EXPECT_EQ(ids(search_catalog_entries(f.listing, with_stray, "", {{0, {"opening"}}}, CatalogSortOrder::Relevance)),
              std::vector<std::string>{"A"});
    EXPECT_EQ(ids(search_catalog_entries(f.listing, with_stray, "", {}, CatalogSortOrder::Relevance)),
              (std::vector<std::string>{"X", "A"}));
}

TEST(LearnSearch, Orders) {
    const Fixture f = make_fixture();
    using V = std::vector<std::string>;
    // Revisions: B 9, A 3, D 1, C and E 0 (all top-level items have one).
    EXPECT_EQ(ids(search_catalog_entries(f.listing, f.entries, "", {}, CatalogSortOrder::RecentlyUpdated)),
              (V{"B", "A", "D", "E", "C"}));
    EXPECT_EQ(ids(search_catalog_entries(f.listing, f.entries, "", {}, CatalogSortOrder::Title)),
              (V{"D", "C", "A", "B", "E"}));
    EXPECT_EQ(ids(search_catalog_entries(f.listing, f.entries, "khai cuoc", {}, CatalogSortOrder::Relevance)),
              (V{"D", "A"}));

    // Entries without a revision follow in input order; titles a prefix first.
    CatalogListing l;
    l.rev_by_item = {{"r9", 9}, {"r3", 3}};
    CatalogCourseEntry none1{"n1", "ab", {}, {}, {}}, r3{"r3", "a", {}, {}, {}}, none2{"n2", "Ab", {}, {}, {}},
        r9{"r9", "b", {}, {}, {}};
    const std::vector<CatalogEntryRef> in = {&none1, &r3, &none2, &r9};
    EXPECT_EQ(ids(search_catalog_entries(l, in, "", {}, CatalogSortOrder::RecentlyUpdated)), (V{"r9", "r3", "n1", "n2"}));
    EXPECT_EQ(ids(search_catalog_entries(l, in, "", {}, CatalogSortOrder::Title)), (V{"r3", "n1", "n2", "r9"}));
    EXPECT_EQ(ids(search_catalog_entries(l, in, "", {}, CatalogSortOrder::Relevance)), (V{"n1", "r3", "n2", "r9"}));
}

}  // namespace search_test
}  // namespace velqa::app

namespace velqa::app {
namespace search_test {

TEST(LearnSearch, KindEntriesKeepWhatTheCatalogPageCanShow) {
    CatalogListing l;
    l.load_state = CatalogLoadState::Ready;
    const CatalogLessonRow video{"l1", "Bài 1", "", std::string("v1"), 1, 0, false, 0};
    const CatalogLessonRow scene{"l2", "Bài 2", "", std::nullopt, 0, 0, true, 0};
    const CatalogLessonRow broken{"l3", "Bài 3", "", std::nullopt, 0, 0, false, 0};
    l.courses = {{"c1", "Khóa một", {video, scene}, "Tóm tắt", "https://x/c1.webp"},
                 {"c2", "Khóa hai", {video, broken}, "Tóm tắt", "https://x/c2.webp"},
                 {"c3", "Khóa ba", {video}, " ", "https://x/c3.webp"},
                 {"c4", "Khóa bốn", {}, "Tóm tắt", "https://x/c4.webp"}};
    l.video_books = {{"b1", "Sách", {video}, "Tóm tắt", "https://x/b1.webp"}};
    l.record_packs = {{"p1", "Gói", "Tóm tắt", "https://x/p1.webp", std::string("lib"), 1},
                      {"p2", "Gói hai", "Tóm tắt", "https://x/p2.webp", std::nullopt, 0},
                      {"p3", "  ", "Tóm tắt", "https://x/p3.webp", std::string("lib"), 1},
                      {"p4", "Gói bốn", "Tóm tắt", std::nullopt, std::string("lib"), 1}};
    auto kind_ids = [&](CatalogKind k) {
        std::vector<std::string> out;
        for (const CatalogEntryRef& e : catalog_kind_entries(l, k)) out.emplace_back(catalog_entry_id(e));
        return out;
    };
    EXPECT_EQ(kind_ids(CatalogKind::VideoCourse), std::vector<std::string>{"c1"});
    EXPECT_EQ(kind_ids(CatalogKind::VideoBook), std::vector<std::string>{"b1"});
    EXPECT_EQ(kind_ids(CatalogKind::RecordPack), std::vector<std::string>{"p1"});
    // A pack readable in the collection viewer needs no library; hidden ids are not listed.
    l.record_packs[1].readable_collection = true;
    l.store_excluded_ids = {"p1", "b1"};
    EXPECT_EQ(kind_ids(CatalogKind::RecordPack), std::vector<std::string>{"p2"});
    EXPECT_TRUE(kind_ids(CatalogKind::VideoBook).empty());
    // Nothing at all while the store page is not offered.
    l.load_state = CatalogLoadState::Loading;
    EXPECT_TRUE(kind_ids(CatalogKind::VideoCourse).empty());
    EXPECT_TRUE(kind_ids(CatalogKind::RecordPack).empty());
    // The carousel's two kinds keep their bytes.
    EXPECT_EQ(static_cast<int>(CatalogKind::VideoCourse), 1);
    EXPECT_EQ(static_cast<int>(CatalogKind::VideoBook), 2);
}

TEST(LearnSearch, SetFacetValueUndoneComparesEqual) {
    CatalogFacetFilter f;
    set_facet_value(f, 3, "Hồ Vinh Hoa", true);
    set_facet_value(f, 3, "Hồ Vinh Hoa", true);
    set_facet_value(f, 0, "opening", true);
    EXPECT_EQ(f, (CatalogFacetFilter{{0, {"opening"}}, {3, {"Hồ Vinh Hoa"}}}));
    set_facet_value(f, 3, "Lữ Khâm", false);  // absent: nothing changes
    set_facet_value(f, 5, "mixed", false);
    EXPECT_EQ(f.size(), 2u);
    set_facet_value(f, 3, "Hồ Vinh Hoa", false);
    set_facet_value(f, 0, "opening", false);
    EXPECT_EQ(f, CatalogFacetFilter{});
}

}  // namespace search_test
}  // namespace velqa::app
