// The paged tree store: lookups and scans over trees written page by page, the cache's
// bounds, large values, stored values; then puts, batches, splits, flushes and the bulk
// builder, each checked against the tree checker.
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/page_format.hpp"
#include "velqa-tsb/segentry_json.hpp"
#include "velqa-tsb/tbv.hpp"

#include "container_support.hpp"
#include "tree_check.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <set>

namespace velqa::tsb {
namespace {

using testing::check_tree;
using testing::make_container;
using velqa::base::Json;

// Takes raw characters, so a view holding a zero byte or non-text bytes comes through whole.
Bytes pbytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Works below write_page: the page is encoded and framed as given, with no check of key order or
// children. The read tests use it to build trees of an exact shape.
SegEntry append_page(TsbContainer& c, const Page& p) {
    auto e = append_frame(c, static_cast<std::uint8_t>(FrameKind::Page), encode_page(p));
    EXPECT_TRUE(e);
    // aux_a counts the frame itself plus what it refers to. Here it is set to the frame's own
    // length alone, even for an internal page, which is enough for trees that are only read.
    e->aux_a = e->frame_len;
    return *e;
}

// Keys must be given in ascending byte order, since they are stored as listed. Each value is "v-"
// and its key, so a wrong hit shows in the value.
SegEntry leaf(TsbContainer& c, std::initializer_list<std::string_view> keys) {
    Page p;
    for (auto k : keys) p.entries.push_back({key_of(k), PageValue::of_inline(pbytes(fmt::format("v-{}", k)))});
    return append_page(c, p);
}

// The key beside each child must be the greatest key under it, and the children must be in order.
// A lookup takes the first child whose key is not below the wanted one: with "ab1" and "b", the
// key "abz" goes to the second.
PageRef internal(TsbContainer& c, std::initializer_list<std::pair<std::string_view, SegEntry>> kids) {
    Page p;
    for (auto [k, e] : kids) p.children.push_back({key_of(k), PageRef::of_stored(e)});
    return PageRef::of_stored(append_page(c, p));
}

// Reduces a scan to its keys. An error gives an empty list, just as a scan with no hits does, so
// failures are compared through error() instead.
std::vector<std::string> keys_of(const TsbResult<std::vector<KeyValue>>& r) {
    std::vector<std::string> out;
    if (r)
        for (const auto& [k, v] : *r) out.emplace_back(k.begin(), k.end());
    return out;
}

class PagedRead : public ::testing::Test {
protected:
    // Declared before c because members are initialised in order and the container is built on
    // this store.
    MemoryStorage mem;
    TsbContainer c = make_container(mem, false);
};

// The tree holds a, ab, ab1 in the first leaf and abz, b in the second. The cases cover the
// prefix, the exclusive start key, the entry limit and the byte budget.
TEST_F(PagedRead, ScanPrefixStartAfterAndLimits) {
    // Two levels: ab1 ends the first leaf, so the prefix scan crosses a page boundary.
    const PageRef root = internal(c, {{"ab1", leaf(c, {"a", "ab", "ab1"})}, {"b", leaf(c, {"abz", "b"})}});
    // The same root under a name, for the calls that look the tree up in c.roots.
    c.roots["t"] = root;
    const Bytes ab = pbytes("ab");
    using V = std::vector<std::string>;
    EXPECT_EQ(keys_of(paged_tree_scan(c, root, ab, std::nullopt, 10)), (V{"ab", "ab1", "abz"}));
    // The start key itself is left out. It is also the last key of the first leaf, so the scan has
    // to go on to the next leaf rather than stop there.
    EXPECT_EQ(keys_of(paged_tree_scan(c, root, ab, key_of("ab1"), 10)), (V{"abz"}));
    // Past abz comes b, which lacks the prefix, so the scan ends with nothing.
    EXPECT_EQ(keys_of(paged_tree_scan(c, root, ab, key_of("abz"), 10)), V{});
    EXPECT_EQ(keys_of(paged_tree_scan(c, root, {}, std::nullopt, 2)), (V{"a", "ab"}));
    EXPECT_EQ(keys_of(paged_tree_scan_named(c, "t", {}, std::nullopt, 1000)), (V{"a", "ab", "ab1", "abz", "b"}));
    for (std::size_t bad : {0u, 1001u})
        EXPECT_EQ(paged_tree_scan(c, root, {}, std::nullopt, bad).error(), TsbError::limit("page size 1..1000"));
    // A byte budget ends the page early, never before one entry ("v-a" and "v-ab": 3 + 4).
    EXPECT_EQ(keys_of(paged_tree_scan_bounded(c, root, {}, std::nullopt, 10, 7)), (V{"a", "ab"}));
    // The first value is 3 bytes, over the budget of 1, and is still returned. Otherwise a caller
    // paging through the tree would never get past a large entry.
    EXPECT_EQ(keys_of(paged_tree_scan_bounded(c, root, {}, std::nullopt, 10, 1)), (V{"a"}));
    auto v = paged_tree_scan(c, root, ab, std::nullopt, 1);
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)[0].second, pbytes("v-ab"));
    // An absent tree: no value, an empty list, and the limit is not looked at.
    EXPECT_EQ(*paged_tree_get_named(c, "none", pbytes("a")), std::nullopt);
    // A limit of 0 would be refused on a tree that exists.
    EXPECT_TRUE(paged_tree_scan_named(c, "none", {}, std::nullopt, 0)->empty());
}

// Covers hits and misses in a good tree, then the errors for a path that is too deep, a reference
// of the wrong kind and an unknown dirty page.
TEST_F(PagedRead, LookupsAndDepthGuards) {
    const PageRef root = internal(c, {{"ab1", leaf(c, {"a", "ab", "ab1"})}, {"b", leaf(c, {"abz", "b"})}});
    EXPECT_EQ(*paged_tree_get(c, root, pbytes("abz")), pbytes("v-abz"));
    // "ab0" sorts between "ab" and "ab1", so the first leaf is searched and has no such key.
    EXPECT_EQ(*paged_tree_get(c, root, pbytes("ab0")), std::nullopt);
    // Emptied so that the item count below reflects the next lookup alone.
    c.page_cache = {};
    // "c" is above the root's last child key, "b", so the root settles the answer and no leaf is
    // read.
    EXPECT_EQ(*paged_tree_get(c, root, pbytes("c")), std::nullopt);
    EXPECT_EQ(c.page_cache.items.size(), 1u);  // only the root was read
    EXPECT_EQ(*paged_tree_get(c, PageRef::empty(), pbytes("a")), std::nullopt);

    // 32 internal levels over one leaf: the lookup gives up, so does the scan.
    PageRef deep = PageRef::of_stored(leaf(c, {"k"}));
    // Each round wraps the tree in a one-child page, so the path ends up 33 pages long. A
    // reference cycle would run into the same depth guard, and without one it would never end.
    for (int i = 0; i < 32; ++i) deep = internal(c, {{"k", deep.stored}});
    EXPECT_EQ(paged_tree_get(c, deep, pbytes("k")).error(), TsbError::bad_schema("page tree cycle/depth"));
    EXPECT_EQ(paged_tree_scan(c, deep, {}, std::nullopt, 5).error(), TsbError::bad_schema("page cycle"));

    SegEntry wrong = leaf(c, {"x"});
    // Only the entry is altered and the stored frame is still a page, so the refusal rests on the
    // kind in the reference.
    wrong.kind = 11;
    EXPECT_EQ(read_page(c, PageRef::of_stored(wrong)).error(), TsbError::bad_schema("page kind"));
    // No dirty page was ever made here, so the id 77 is not in the table.
    EXPECT_EQ(read_page(c, PageRef::of_dirty(77)).error(), TsbError::bad_schema("trang bẩn mất"));
}

TEST_F(PagedRead, CacheDropsTheLeastRecentlyUsed) {
    std::vector<SegEntry> pages;
    // One page more than the 128 the cache holds. The three-digit keys only make the pages differ.
    for (int i = 0; i < 129; ++i) pages.push_back(leaf(c, {fmt::format("{:03}", i)}));
    // Fills the cache exactly, with page 0 the oldest. The items run from least to most recently
    // used.
    for (int i = 0; i < 128; ++i) ASSERT_TRUE(read_page(c, PageRef::of_stored(pages[i])));
    ASSERT_TRUE(read_page(c, PageRef::of_stored(pages[0])));  // now the most recent
    ASSERT_TRUE(read_page(c, PageRef::of_stored(pages[128])));
    ASSERT_EQ(c.page_cache.items.size(), 128u);
    // Reading page 0 again moved it to the back, leaving page 1 the oldest. Page 128 then pushed
    // page 1 out, so page 2 is now in front.
    EXPECT_EQ(c.page_cache.items.front().offset, pages[2].offset);  // page 1 was dropped
    EXPECT_EQ(c.page_cache.items.back().offset, pages[128].offset);
    EXPECT_FALSE(std::any_of(c.page_cache.items.begin(), c.page_cache.items.end(),
                             [&](const auto& it) { return it.offset == pages[1].offset; }));
    // A page above 16 MiB of estimate is returned but not cached: shown with a fake estimate bound.
    std::uint64_t sum = 0;
    for (const auto& it : c.page_cache.items) sum += it.estimate;
    // The byte total is kept beside the items, so it has to go down by the dropped page's estimate
    // as well as up by the new one's.
    EXPECT_EQ(c.page_cache.bytes, sum);
}

// A memory store that notes where each read and each hint of a read falls.
class ReadNotes final : public ContainerStorage {
public:
    // Held through a shared pointer because the store itself is handed over to the container,
    // while the test goes on reading and clearing the lists.
    struct Notes {
        std::vector<std::uint64_t> hinted, read;
    };
    explicit ReadNotes(std::shared_ptr<Notes> notes) : notes_(std::move(notes)) {}
    TsbResult<std::uint64_t> len() override { return mem_.len(); }
    TsbStatus read_at(std::uint64_t offset, std::span<std::uint8_t> buf) override {
        // Noted before the read is tried, so a failed read is listed too. Only the start offset is
        // kept.
        notes_->read.push_back(offset);
        return mem_.read_at(offset, buf);
    }
    TsbResult<std::uint64_t> append(ByteView bytes) override { return mem_.append(bytes); }
    TsbStatus write_at(std::uint64_t offset, ByteView bytes) override { return mem_.write_at(offset, bytes); }
    TsbStatus set_len(std::uint64_t length) override { return mem_.set_len(length); }
    TsbStatus sync() override { return {}; }
    bool is_exclusive() override { return true; }
    // A hint does no reading, so the hinted and read lists stay independent and can be compared.
    void will_read(std::uint64_t offset, std::uint64_t) override { notes_->hinted.push_back(offset); }

private:
    MemoryStorage mem_;
    std::shared_ptr<Notes> notes_;
};

// The hints name exactly the pages the lookups then read (the prefetch's own reads
// included), a level at a time, and nothing already cached.
// One tree's lookups asked for.
void paged_tree_prefetch(TsbContainer& c, const PageRef& root, std::vector<Key> keys) {
    std::vector<TreePrefetch> one;
    one.push_back({root, std::move(keys)});
    paged_trees_prefetch(c, std::move(one));
}

// Builds three levels: a root, two inner pages and four leaves, of which the third is never
// needed. Hints are compared in order, reads only as a set.
TEST(PagedPrefetch, AsksForThePagesTheLookupsReadAndNoOthers) {
    auto notes = std::make_shared<ReadNotes::Notes>();
    TsbContainer c = make_container(ReadNotes(notes), false);
    const SegEntry l1 = leaf(c, {"a", "b"}), l2 = leaf(c, {"c", "d"}), l3 = leaf(c, {"e", "f"}),
                   l4 = leaf(c, {"g", "h"});
    const PageRef i1 = internal(c, {{"b", l1}, {"d", l2}}), i2 = internal(c, {{"f", l3}, {"h", l4}});
    const PageRef root = internal(c, {{"d", i1.stored}, {"h", i2.stored}});
    // Present keys, one absent inside the second leaf, one past the last key, a repeat.
    const std::vector<std::string_view> wanted{"g", "a", "c0", "z", "b", "g"};
    std::vector<Key> keys;
    for (auto k : wanted) keys.push_back(key_of(k));
    // The cache and both lists start empty, so whatever is noted from here on comes from the
    // prefetch and the lookups.
    c.page_cache = {};
    notes->hinted.clear();
    notes->read.clear();
    paged_tree_prefetch(c, root, keys);
    // Hints follow tree order, not the order of the keys. "a" and "b" share the first leaf, "c0"
    // falls in the second and both "g" in the fourth. "z" is past the root's last key, "h", and
    // adds no page, and no key needs the third leaf.
    EXPECT_EQ(notes->hinted, (std::vector<std::uint64_t>{root.stored.offset, i1.stored.offset, i2.stored.offset,
                                                         l1.offset, l2.offset, l4.offset}));
    // Only success is checked here: "c0" and "z" succeed with no value.
    for (auto k : wanted) ASSERT_TRUE(paged_tree_get(c, root, key_of(k)));
    // A set, because the prefetch and the lookups may both read a page and the number of reads
    // does not matter here.
    std::set<std::uint64_t> read(notes->read.begin(), notes->read.end());
    EXPECT_EQ(read, std::set<std::uint64_t>(notes->hinted.begin(), notes->hinted.end()));
    // Everything is cached now: nothing to ask for.
    notes->hinted.clear();
    paged_tree_prefetch(c, root, keys);
    EXPECT_TRUE(notes->hinted.empty());
    // A tree of one leaf, an empty tree, no keys: the leaf alone, then nothing.
    const PageRef lone = PageRef::of_stored(leaf(c, {"k"}));
    paged_tree_prefetch(c, lone, {key_of("k")});
    paged_tree_prefetch(c, PageRef::empty(), {key_of("k")});
    paged_tree_prefetch(c, root, {});
    // The hint list was empty before these three calls, so its single entry comes from the first.
    // The empty tree has no page to name, and without keys not even the root is wanted.
    EXPECT_EQ(notes->hinted, std::vector<std::uint64_t>{lone.stored.offset});
    // Two trees in step: both roots are asked for before the deeper tree's next level.
    c.page_cache = {};
    notes->hinted.clear();
    std::vector<TreePrefetch> two;
    two.push_back({root, {key_of("a")}});
    two.push_back({lone, {key_of("k")}});
    paged_trees_prefetch(c, std::move(two));
    // The second tree is done after its single leaf, and the first goes on alone with its inner
    // page and then the leaf holding "a".
    EXPECT_EQ(notes->hinted,
              (std::vector<std::uint64_t>{root.stored.offset, lone.stored.offset, i1.stored.offset, l1.offset}));
}

// A large value carries its total length and a list of chunks. Reading joins the chunks in list
// order and holds them to that length.
TEST_F(PagedRead, LargeValues) {
    auto chunk = [&](std::string_view s) {
        auto e = append_frame(c, static_cast<std::uint8_t>(FrameKind::ValueChunk), pbytes(s));
        return *e;
    };
    const SegEntry one = chunk("hello "), two = chunk("world");
    // 6 bytes and 5 bytes make the stated 11. Below, 10 is passed by the second chunk and 12 is
    // never reached, and each gives its own error.
    EXPECT_EQ(*read_large_value(c, PageValue::of_large(11, {one, two})), pbytes("hello world"));
    // No chunks and a length of zero is a valid empty value, not a truncated one.
    EXPECT_EQ(*read_large_value(c, PageValue::of_large(0, {})), Bytes{});
    EXPECT_EQ(read_large_value(c, PageValue::of_large(10, {one, two})).error(),
              TsbError::bad_schema("large value overflow"));
    EXPECT_EQ(read_large_value(c, PageValue::of_large(12, {one, two})).error(),
              TsbError::bad_schema("large value truncated"));
    SegEntry page_kind = one;
    // 10 is the kind that page entries carry. The length of 6 does match the chunk, so the kind
    // alone is at fault.
    page_kind.kind = 10;
    EXPECT_EQ(read_large_value(c, PageValue::of_large(6, {page_kind})).error(),
              TsbError::bad_schema("large value kind"));
    // One byte above 256 MiB. The chunk list is empty, so the limit must be checked before the
    // chunks are counted, or this would come back as truncated.
    EXPECT_EQ(read_large_value(c, PageValue::of_large(268'435'457, {})).error(),
              TsbError::limit("annotation exceeds bounded editing view"));
}

TEST(StoredValue, TbvOrJsonText) {
    struct Case {
        std::string in;
        std::optional<Json> want;
    };
    // A leading space or a bare number gives no value, though both are valid JSON text, while a
    // trailing space is accepted. Cut-off input of either form gives no value as well, not an
    // error.
    const Case cases[] = {
        {"\xC5\x01", std::nullopt},
        {" {}", std::nullopt},
        {"[1] ", Json(Json::Array{Json(1)})},
        {"{\"a\":true}", Json(Json::Object{{"a", Json(true)}})},
        {"", std::nullopt},
        {"12", std::nullopt},
        {"[1", std::nullopt},
        {std::string("\xC5\x01\x03\x01", 4), Json(-1)},
    };
    for (const Case& k : cases) EXPECT_EQ(decode_stored_value(pbytes(k.in)), k.want) << k.in;
}

// --- writes ------------------------------------------------------------------------------

class PagedWrite : public ::testing::Test {
protected:
    // As in the read fixture, the store must be declared before the container built on it.
    MemoryStorage mem;
    TsbContainer c = make_container(mem, false);

    std::size_t leaf_count(const PageRef& root) {
        auto p = read_page(c, root);
        return p && !(*p)->is_leaf() ? (*p)->children.size() : 1;
    }
    // Entries per child where the children are leaves, otherwise children per child, so it
    // describes the level just below an internal root. The pages must be readable, as results are
    // not checked.
    std::vector<std::size_t> child_sizes(const PageRef& root) {
        std::vector<std::size_t> out;
        auto p = read_page(c, root);
        for (const auto& ch : (*p)->children) {
            auto q = read_page(c, ch.ref);
            out.push_back((*q)->is_leaf() ? (*q)->entries.size() : (*q)->children.size());
        }
        return out;
    }
};

// Follows one tree from its first key through a replacement and a split to a commit, watching the
// dirty table at each stage.
TEST_F(PagedWrite, PutCreatesReplacesAndSplits) {
    ASSERT_TRUE(paged_tree_put(c, "t", pbytes("k"), pbytes("1")));
    // A put into a name that does not exist creates the tree, and its root lives in the dirty
    // table until a commit or flush.
    ASSERT_EQ(c.roots.at("t").kind, PageRef::Kind::Dirty);
    ASSERT_TRUE(paged_tree_put(c, "t", pbytes("k"), pbytes("2")));
    EXPECT_EQ(*paged_tree_get_named(c, "t", pbytes("k")), pbytes("2"));
    EXPECT_EQ(c.dirty.pages.size(), 1u);  // the replaced page left the table
    // "k" and k00 to k62 make 64 keys, which still fit in one leaf.
    for (int i = 0; i < 63; ++i) ASSERT_TRUE(paged_tree_put(c, "t", pbytes(fmt::format("k{:02}", i)), pbytes("v")));
    EXPECT_TRUE(read_page(c, c.roots.at("t")).value()->is_leaf());
    ASSERT_TRUE(paged_tree_put(c, "t", pbytes("z"), pbytes("v")));  // the 65th key
    // The 65 entries are cut near the middle. A bulk build of 65 keys would give 64 and 1 instead.
    EXPECT_EQ(child_sizes(c.roots.at("t")), (std::vector<std::size_t>{33, 32}));
    auto chk = check_tree(c, c.roots.at("t"));
    EXPECT_EQ(chk.problem, "");
    EXPECT_EQ(chk.contents.size(), 65u);
    ASSERT_TRUE(commit_v3(c));
    // The commit writes the dirty pages, points the root at the stored frame, and leaves both the
    // table and its byte count empty.
    EXPECT_TRUE(c.roots.at("t").is_stored());
    EXPECT_TRUE(c.dirty.pages.empty());
    EXPECT_EQ(c.dirty.bytes, 0u);
    EXPECT_EQ(check_tree(c, c.roots.at("t")).problem, "");
}

// Calls the split functions directly and reads the new pages back out of the dirty table by id.
TEST_F(PagedWrite, SplitTables) {
    // Each size must be at least 10, for the two-digit key and the fixed 8. A size of 3,000 thus
    // gives a value of 2,990 bytes.
    auto entries = [](std::initializer_list<std::size_t> sizes) {
        std::vector<PageEntry> out;
        int i = 0;
        for (std::size_t s : sizes)  // split size = key 2 + value + 8
            out.push_back({pbytes(fmt::format("{:02}", i++)), PageValue::of_inline(Bytes(s - 10, 'x'))});
        return out;
    };
    auto sizes_of = [&](const std::vector<PageChild>& kids) {
        std::vector<std::size_t> out;
        for (const auto& k : kids) out.push_back(c.dirty.pages.at(k.ref.dirty_id)->entries.size());
        return out;
    };
    using S = std::vector<std::size_t>;
    // Ten times 3,000 is 30,000, cut into two leaves of 15,000.
    EXPECT_EQ(sizes_of(split_leaf_entries(c, entries({3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000}))),
              (S{5, 5}));
    // The first entry stands alone, and the other two, 20,000 together, are not put in one leaf
    // either.
    EXPECT_EQ(sizes_of(split_leaf_entries(c, entries({20000, 10000, 10000}))), (S{1, 1, 1}));
    std::vector<PageChild> kids(129);
    // The references are blank: parents are built from the keys and references alone, without
    // reading the children.
    for (std::size_t i = 0; i < kids.size(); ++i) kids[i] = {pbytes(fmt::format("{:03}", i)), PageRef::of_stored({})};
    std::vector<std::size_t> per;
    for (const auto& k : build_parent_pages(c, kids)) per.push_back(c.dirty.pages.at(k.ref.dirty_id)->children.size());
    // Two pages of 64 would hold only 128, so 129 children need three, and they are shared out
    // evenly. With 65 children two pages do, as 33 and 32.
    EXPECT_EQ(per, (S{43, 43, 43}));
    kids.resize(65);
    per.clear();
    for (const auto& k : build_parent_pages(c, kids)) per.push_back(c.dirty.pages.at(k.ref.dirty_id)->children.size());
    EXPECT_EQ(per, (S{33, 32}));
    // None of these pages belongs to a tree. Ending the edit with false drops them and takes their
    // sizes off the byte count.
    finish_dirty_edit(c, false);
    EXPECT_TRUE(c.dirty.pages.empty());
    EXPECT_EQ(c.dirty.bytes, 0u);
}

TEST_F(PagedWrite, BatchSortsKeepsTheLastAndReachesTheLastChild) {
    std::vector<KeyValue> first;
    // 7 and 200 share no factor, so i * 7 mod 200 gives each number from 0 to 199 once, out of
    // order: 0, 7, 14 and so on.
    for (int i = 0; i < 200; ++i) first.emplace_back(pbytes(fmt::format("a{:03}", (i * 7) % 200)), pbytes("x"));
    ASSERT_TRUE(paged_tree_put_batch(c, "t", first));
    // "dup" comes twice and the later value must win, so sorting may not change the order of equal
    // keys. The empty value of "b" is a real entry.
    ASSERT_TRUE(paged_tree_put_batch(c, "t", {{pbytes("dup"), pbytes("1")}, {pbytes("b"), pbytes("")}, {pbytes("dup"), pbytes("2")}}));
    EXPECT_EQ(*paged_tree_get_named(c, "t", pbytes("dup")), pbytes("2"));
    std::vector<KeyValue> tail;
    // These keys are above every key in the tree, so no child's key covers them. They must go to
    // the last child, whose key in the parent then has to rise.
    for (int i = 0; i < 30; ++i) tail.emplace_back(pbytes(fmt::format("z{:02}", i)), pbytes("y"));
    tail.emplace_back(pbytes("z05"), pbytes("last"));
    ASSERT_TRUE(paged_tree_put_batch(c, "t", tail));
    auto chk = check_tree(c, c.roots.at("t"));
    EXPECT_EQ(chk.problem, "");
    // 200 keys, then "b" and "dup", then 30 tail keys. The repeated z05 adds none.
    EXPECT_EQ(chk.contents.size(), 232u);
    EXPECT_EQ(chk.contents.at(pbytes("z05")), pbytes("last"));
    // An empty batch succeeds and is no error.
    ASSERT_TRUE(paged_tree_put_batch(c, "t", {}));
}

TEST_F(PagedWrite, RemoveTreeDiscardsItsDirtyPages) {
    ASSERT_TRUE(paged_tree_put(c, "keep", pbytes("a"), pbytes("1")));
    // The cost of the one page of "keep", which must be all that is left once the other tree is
    // gone.
    const std::uint64_t kept = c.dirty.bytes;
    std::vector<KeyValue> many;
    for (int i = 0; i < 500; ++i) many.emplace_back(pbytes(fmt::format("{:04}", i)), pbytes("v"));
    ASSERT_TRUE(paged_tree_put_batch(c, "gone", many));
    EXPECT_GT(c.dirty.bytes, kept);
    remove_tree(c, "gone");
    // Removing a name that does not exist does nothing.
    remove_tree(c, "absent");
    EXPECT_EQ(c.dirty.bytes, kept);
    EXPECT_EQ(c.dirty.pages.size(), 1u);
    EXPECT_FALSE(c.roots.contains("gone"));
}

TEST_F(PagedWrite, AFailedPutLeavesEveryDirtyPageInPlace) {
    // A dirty page of another tree, so that the test also covers pages the failing edit has no
    // part in.
    ASSERT_TRUE(paged_tree_put(c, "other", pbytes("x"), pbytes("1")));
    // A committed two-level tree whose second leaf is damaged on disk.
    BulkTreeBuilder bb;
    // 100 keys make two leaves, 000 to 063 and 064 to 099.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(bulk_tree_push(bb, c, pbytes(fmt::format("{:03}", i)), pbytes("v")));
    auto root = bulk_tree_finish(bb, c);
    // The builder only returns the entry of the root, within a result and an optional. The tree
    // gets a name only by this assignment.
    c.roots["t"] = PageRef::of_stored(**root);
    ASSERT_TRUE(paged_tree_put(c, "t", pbytes("000"), pbytes("changed")));  // the first leaf, now dirty
    ASSERT_TRUE(commit_v3(c));
    // Makes the root and the first leaf dirty again, while the second leaf is still referred to by
    // its stored entry, which is read just below.
    ASSERT_TRUE(paged_tree_put(c, "t", pbytes("001"), pbytes("again")));
    auto top = read_page(c, c.roots.at("t"));
    const SegEntry second = (*top)->children[1].ref.stored;
    // Exactly as long as the frame, so the neighbouring frames stay intact.
    Bytes junk(static_cast<std::size_t>(second.frame_len), 0xEE);
    ASSERT_TRUE(c.storage->write_at(second.offset, junk));
    // A cached copy of the second leaf would hide the damage.
    c.page_cache = {};
    // Taken after the setup, so the comparisons below cover just the two failing calls.
    const auto pages = c.dirty.pages;
    const std::uint64_t bytes = c.dirty.bytes;
    const auto roots = c.roots;
    EXPECT_FALSE(paged_tree_put(c, "t", pbytes("099"), pbytes("lost?")));
    // 000 lies in the good leaf and 099 in the damaged one. The batch must not keep its first
    // half.
    EXPECT_FALSE(paged_tree_put_batch(c, "t", {{pbytes("000"), pbytes("x")}, {pbytes("099"), pbytes("y")}}));
    EXPECT_EQ(c.dirty.pages, pages);
    EXPECT_EQ(c.dirty.bytes, bytes);
    EXPECT_EQ(c.roots, roots);
    EXPECT_EQ(*paged_tree_get_named(c, "t", pbytes("001")), pbytes("again"));
    // The commit can still go through because the damaged leaf is stored already and does not have
    // to be written again.
    ASSERT_TRUE(commit_v3(c));
    EXPECT_EQ(*paged_tree_get_named(c, "other", pbytes("x")), pbytes("1"));
    EXPECT_EQ(*paged_tree_get_named(c, "t", pbytes("000")), pbytes("changed"));
}

TEST_F(PagedWrite, VersionAndSizeRefusals) {
    // Set by hand on an otherwise current container, so the version alone causes the refusals.
    c.store_version = 2;
    const TsbError v2 = TsbError::bad_schema("thư viện v2 phải migrate sang v3 trước khi ghi");
    EXPECT_EQ(paged_tree_put(c, "t", pbytes("a"), pbytes("1")).error(), v2);
    EXPECT_EQ(paged_tree_put_batch(c, "t", {{pbytes("a"), pbytes("1")}}).error(), v2);
    EXPECT_EQ(commit_v3(c).error(), v2);
    // The refusal comes before the tree is created, so no empty root is left behind.
    EXPECT_TRUE(c.roots.empty());
}

using PagedWriteSlow = PagedWrite;

// The alias gives the tests with very large buffers a suite name of their own on the same fixture,
// so a filter can leave them out.
TEST_F(PagedWriteSlow, RefusesValuesAboveTheReadLimit) {
    Bytes huge(page_format::kMaxLargeValue + 1, 0);
    EXPECT_EQ(paged_tree_put(c, "t", pbytes("a"), huge).error(), TsbError::limit("large value"));
    std::vector<KeyValue> batch;
    // The buffer is moved to avoid a second huge copy, so this has to come after the single put
    // that also uses it.
    batch.emplace_back(pbytes("a"), std::move(huge));
    EXPECT_EQ(paged_tree_put_batch(c, "t", std::move(batch)).error(), TsbError::limit("large value"));
    EXPECT_TRUE(c.roots.empty());
}

// The caller hands over an inline value of any size, and write_page itself cuts it into chunk
// frames where needed.
TEST_F(PagedWrite, ValuesAboveTheInlineLimitBecomeChunks) {
    struct Case {
        std::size_t size;
        std::vector<std::uint64_t> chunks;  // payload sizes
    };
    // 65,536 bytes is the last inline size. Chunks hold at most 1 MiB, so 2,097,153 gives two full
    // ones and a single byte.
    const Case cases[] = {{65'536, {}}, {65'537, {65'537}}, {2'097'153, {1'048'576, 1'048'576, 1}}};
    for (const Case& k : cases) {
        Bytes v(k.size);
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i * 31 + k.size);
        Page p;
        p.entries.push_back({pbytes("k"), PageValue::of_inline(v)});
        auto w = write_page(c, p);
        ASSERT_TRUE(w);
        auto page = read_page(c, w->ref);
        ASSERT_TRUE(page);
        const PageValue& pv = (*page)->entries[0].value;
        std::vector<std::uint64_t> got;
        std::uint64_t reach = 0;
        for (const auto& ch : pv.chunks) {
            got.push_back(read_frame_at(c, ch)->payload.size());
            // A chunk refers to nothing else, so its count is just its own length.
            EXPECT_EQ(ch.aux_a, ch.frame_len);
            reach += ch.frame_len;
        }
        EXPECT_EQ(got, k.chunks) << k.size;
        EXPECT_EQ(pv.kind, k.chunks.empty() ? PageValue::Kind::Inline : PageValue::Kind::Large);
        // The page counts itself and its chunks, and for an inline value the reach is 0.
        EXPECT_EQ(w->ref.stored.aux_a, w->ref.stored.frame_len + reach);
        EXPECT_EQ(*read_large_value(c, pv), v);
    }
}

// Checks how a page's aux_a is summed from child pages and from references inside values, and
// which pages may not be written.
TEST_F(PagedWrite, ReachableBytesAndValueTags) {
    Page inner;
    inner.children.push_back({pbytes("a"), PageRef::of_stored({1, 10, 5000, 100, 500, 0})});
    inner.children.push_back({pbytes("b"), PageRef::of_stored({2, 10, 6000, 200, 150, 0})});
    auto w = write_page(c, inner);
    ASSERT_TRUE(w);
    // Each child counts with the larger of its two lengths: 500 over 100 for the first, 200 over
    // 150 for the second, 700 in all.
    EXPECT_EQ(w->ref.stored.aux_a, w->ref.stored.frame_len + 700);
    inner.children[1].ref = PageRef::of_dirty(3);
    // A dirty child has no place in the file yet, so its parent would have nothing to point to.
    // Children must be written first.
    EXPECT_EQ(write_page(c, inner).error(), TsbError::bad_schema("ghi trang cha trước trang con"));
    EXPECT_EQ(write_page(c, Page{}).error(), TsbError::bad_schema("empty page"));

    const SegEntry blob{8, 11, 7000, 300, 900, 0};
    Page leaf;
    // The text contains the marker but does not decode to a value, so it must not be tagged as
    // holding references.
    leaf.entries.push_back({pbytes("a"), PageValue::of_inline(pbytes("not json $tsb_ at all"))});
    leaf.entries.push_back({pbytes("b"), PageValue::of_inline(*tbv_encode_blob(Json(Json::Object{
                                        {"$tsb_blob", *velqa::base::parse_json(seg_entry_json_text(blob))}})))});
    auto lw = write_page(c, leaf);
    ASSERT_TRUE(lw);
    auto back = read_page(c, lw->ref);
    EXPECT_FALSE((*back)->entries[0].value.holds_refs);
    EXPECT_TRUE((*back)->entries[1].value.holds_refs);
    // Only the blob reference in the second value adds to the reach.
    EXPECT_EQ(lw->ref.stored.aux_a, lw->ref.stored.frame_len + 900);
    // The marker is there but the entry lacks fields. That is an error, since skipping it would
    // leave the reach too small.
    EXPECT_EQ(collect_value_refs(pbytes(R"({"$tsb_page":{"seg_id":1}})")).error().kind, TsbErrorKind::BadSchema);
    // References are found inside a nested list too, and the plain 5 beside them is passed over.
    EXPECT_EQ(*collect_value_refs(pbytes(R"({"$tsb_value":[{"$tsb_blob":)" + seg_entry_json_text(blob) + "},5]}")),
              std::vector<SegEntry>{blob});
    // Flush with nothing dirty, and a Stored subtree, write nothing.
    const std::uint64_t end = c.append_offset;
    // A count with no pages behind it, so it can be seen that a flush resets the count even when
    // it writes nothing.
    c.dirty.bytes = 5;
    ASSERT_TRUE(flush_dirty_pages(c));
    EXPECT_EQ(c.dirty.bytes, 0u);
    // A stored subtree comes back as the entry it already has.
    EXPECT_EQ(*write_dirty_subtree(c, lw->ref), lw->ref.stored);
    EXPECT_EQ(c.append_offset, end);
}

// A value holding a reference, so its page's value tags and reach are set.
Bytes value_with_blob_ref() {
    const SegEntry blob{8, 11, 7000, 300, 900, 0};
    return *tbv_encode_blob(Json(Json::Object{{"$tsb_blob", *velqa::base::parse_json(seg_entry_json_text(blob))}}));
}

// A flush compresses its leaves on several threads a window at a time; the file must come
// out as the one-by-one writer makes it, value tags and encryption included.
TEST(PagedFlush, ManyLeavesGiveTheBytesOfTheOneByOneWriter) {
    const Bytes with_ref = value_with_blob_ref();
    // The encrypted round also needs equal input to give equal bytes, so nothing random may enter
    // the frames of either container.
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted);
        MemoryStorage parallel_mem, serial_mem;
        TsbContainer parallel = make_container(parallel_mem, encrypted);
        TsbContainer serial = make_container(serial_mem, encrypted);
        std::vector<KeyValue> pairs;
        // Some 3,000 leaves: more than one window of the flush.
        for (std::uint32_t i = 0; i < 150'000; ++i) {
            // The factor is odd, so multiplying modulo 2^32 never maps two values of i to the same
            // k. Eight hex digits keep the keys equally long.
            const std::uint32_t k = i * 2'654'435'761u;  // scattered, distinct
            pairs.emplace_back(pbytes(fmt::format("{:08x}", k)), i % 7 == 0 ? with_ref : pbytes(fmt::format("v{}", i)));
        }
        ASSERT_TRUE(paged_tree_put_batch(parallel, "t", pairs));
        ASSERT_TRUE(paged_tree_put_batch(serial, "t", pairs));

        ASSERT_TRUE(flush_dirty_pages(parallel));
        // The one-by-one writer returns the entry of the new root but does not set it. The caller
        // must store it under the name and then end the edit, as the next lines do.
        auto root = write_dirty_subtree(serial, serial.roots.at("t"));
        ASSERT_TRUE(root);
        serial.roots["t"] = PageRef::of_stored(*root);
        finish_dirty_edit(serial, true);

        EXPECT_TRUE(parallel.dirty.pages.empty());
        EXPECT_EQ(parallel.roots.at("t"), serial.roots.at("t"));
        // Compared inside EXPECT_TRUE so that a mismatch does not print both whole files.
        EXPECT_TRUE(parallel_mem.snapshot() == serial_mem.snapshot());
        const auto chk = check_tree(parallel, parallel.roots.at("t"));
        EXPECT_EQ(chk.problem, "");
        EXPECT_EQ(chk.contents.size(), pairs.size());
    }
}

// A first position index's leaves are cut and packed on a thread of their own and then
// written as packed: the file must come out as the bulk build makes it.
TEST(PagedBulk, LeavesPackedAheadGiveTheBytesOfTheBuild) {
    const Bytes with_ref = value_with_blob_ref();
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted);
        MemoryStorage packed_mem, built_mem;
        TsbContainer packed = make_container(packed_mem, encrypted);
        TsbContainer built = make_container(built_mem, encrypted);
        // Some 3,100 leaves of 28-byte keys: twelve windows and a part.
        std::vector<KeyValue> pairs;
        // Padding to 28 digits makes byte order follow number order, which both the builder and
        // the packer demand.
        for (std::uint32_t i = 0; i < 200'000; ++i)
            pairs.emplace_back(pbytes(fmt::format("{:028}", i * 7)), i % 5000 == 0 ? with_ref : pbytes(fmt::format("{}", i % 300)));

        BulkTreeBuilder b;
        // Turns on windowed leaf writing for the reference build, while the builder that takes
        // packed leaves keeps its default.
        b.leaf_window = kBulkLeafWindow;
        for (const auto& [k, v] : pairs) ASSERT_TRUE(bulk_tree_push(b, built, k, v));
        auto built_root = bulk_tree_finish(b, built);
        ASSERT_TRUE(built_root && *built_root);

        // The lambda uses pairs by reference. get() waits for the thread at once, so the list
        // outlives it and the test goes on with the finished leaves.
        auto leaves = std::async(std::launch::async, [&] {
            BulkLeafPacker p;
            for (const auto& [k, v] : pairs)
                if (auto r = bulk_leaf_pack_push(p, k, v); !r) return TsbResult<std::vector<PackedLeaf>>(std::unexpected(r.error()));
            return bulk_leaf_pack_finish(p);
        }).get();
        ASSERT_TRUE(leaves);
        BulkTreeBuilder w;
        // The leaves go in as packed, and the builder still has to make the levels above them,
        // which bulk_tree_finish completes.
        ASSERT_TRUE(bulk_tree_push_packed_leaves(w, packed, *leaves));
        auto packed_root = bulk_tree_finish(w, packed);
        ASSERT_TRUE(packed_root && *packed_root);

        EXPECT_EQ(**packed_root, **built_root);
        EXPECT_TRUE(packed_mem.snapshot() == built_mem.snapshot());
        const auto chk = check_tree(packed, PageRef::of_stored(**packed_root));
        EXPECT_EQ(chk.problem, "");
        EXPECT_EQ(chk.contents.size(), pairs.size());
    }
    BulkLeafPacker order;
    ASSERT_TRUE(bulk_leaf_pack_push(order, pbytes("b"), pbytes("")));
    // An equal key is refused like a smaller one, with the same error as the builder gives, so
    // neither path drops duplicates quietly.
    EXPECT_EQ(bulk_leaf_pack_push(order, pbytes("b"), pbytes("")).error(), TsbError::bad_schema("bulk keys not strictly sorted"));
}

// A batch over a stored random-key tree reads a leaf for nearly every key, decoded on
// helper threads: all of them are read and merged, or a bad one fails the batch unchanged.
TEST(PagedBatch, OverManyStoredLeavesReadsThemAllOrChangesNothing) {
    MemoryStorage mem;
    TsbContainer c = make_container(mem, false);
    std::map<Key, Bytes> expected;
    // Makes the pairs for i from "from" up to from + n and also records them in expected, whether
    // or not the batch that uses them succeeds. Separate ranges never share a key.
    auto scattered = [&](std::uint32_t from, std::uint32_t n) {
        std::vector<KeyValue> pairs;
        for (std::uint32_t i = from; i < from + n; ++i) {
            pairs.emplace_back(pbytes(fmt::format("{:08x}", i * 2'654'435'761u)), pbytes(fmt::format("v{}", i)));
            expected[pairs.back().first] = pairs.back().second;
        }
        return pairs;
    };
    ASSERT_TRUE(paged_tree_put_batch(c, "t", scattered(0, 20'000)));
    ASSERT_TRUE(commit_v3(c));
    const PageRef root = c.roots.at("t");

    // Break one leaf's frame, out of the cache.
    auto top = read_page(c, root);
    ASSERT_TRUE(top && !(*top)->is_leaf());
    auto inner = read_page(c, (*top)->children[1].ref);
    ASSERT_TRUE(inner);
    // Two levels of 64 hold at most 4,096 keys, so 20,000 need a further level and the leaf is
    // taken from the inner page. The other branch covers a tree whose root points straight at
    // leaves.
    const SegEntry broken = (*inner)->is_leaf() ? (*top)->children[1].ref.stored : (*inner)->children[3].ref.stored;
    // Pages read while looking for the leaf are cached, and a cached copy would be used in place
    // of the damaged frame.
    c.page_cache = PageCache{};
    Bytes byte(1);
    ASSERT_TRUE(mem.read_at(broken.offset + 60, byte));
    const Bytes good = byte;
    // Flipping every bit is sure to change the byte, whatever it was.
    byte[0] ^= 0xff;
    ASSERT_TRUE(mem.write_at(broken.offset + 60, byte));

    // The call below adds its 2,000 pairs to expected even though the batch fails, so the earlier
    // state is kept.
    const auto before = expected;
    // The 2,000 scattered keys have to reach the broken leaf among several hundred. The error
    // carries that frame's offset, even when a helper thread met it.
    EXPECT_EQ(paged_tree_put_batch(c, "t", scattered(20'000, 2'000)).error(), TsbError::frame_crc(broken.offset));
    EXPECT_EQ(c.roots.at("t"), root);
    EXPECT_TRUE(c.dirty.pages.empty());

    // With the byte restored, the same batch must go through, which shows that the failed attempt
    // left nothing behind in the tree.
    ASSERT_TRUE(mem.write_at(broken.offset + 60, good));
    expected = before;
    ASSERT_TRUE(paged_tree_put_batch(c, "t", scattered(20'000, 2'000)));
    const auto chk = check_tree(c, c.roots.at("t"));
    EXPECT_EQ(chk.problem, "");
    EXPECT_TRUE(chk.contents == expected);
}

TEST_F(PagedWriteSlow, EarlyFlushAboveSixtyFourMiB) {
    // One leaf of one entry: estimate = key 1 + value + 8.
    ASSERT_TRUE(paged_tree_put(c, "t", pbytes("k"), Bytes(kDirtyFlushBytes - 9, 0)));
    // 1 + (limit - 9) + 8 is exactly the limit, and that is still allowed to stay dirty.
    EXPECT_EQ(c.dirty.bytes, kDirtyFlushBytes);
    EXPECT_EQ(c.roots.at("t").kind, PageRef::Kind::Dirty);
    // One byte more goes over the limit. The put itself then flushes, with no commit, and the root
    // is a stored page on return.
    ASSERT_TRUE(paged_tree_put(c, "t", pbytes("k"), Bytes(kDirtyFlushBytes - 8, 0)));
    EXPECT_TRUE(c.roots.at("t").is_stored());
    EXPECT_EQ(c.dirty.bytes, 0u);
    EXPECT_TRUE(c.dirty.pages.empty());
}

// The builder fills each page before starting the next and does not even out the last one, so a
// final page may hold a single item.
TEST_F(PagedWrite, BulkBuildShapes) {
    struct Case {
        std::size_t n;
        std::vector<std::size_t> root_children;  // empty: the root is a leaf
    };
    // 64 times 64 is 4,096, the most for two levels. One key more adds a level: the root then has
    // an inner page with 64 leaves and another with just one.
    const Case cases[] = {{1, {}}, {64, {}}, {65, {64, 1}}, {4096, std::vector<std::size_t>(64, 64)}, {4097, {64, 1}}};
    for (const Case& k : cases) {
        BulkTreeBuilder bb;
        // Five digits keep the keys in byte order up to the largest case.
        for (std::size_t i = 0; i < k.n; ++i) ASSERT_TRUE(bulk_tree_push(bb, c, pbytes(fmt::format("{:05}", i)), pbytes("v")));
        auto root = bulk_tree_finish(bb, c);
        ASSERT_TRUE(root && *root) << k.n;
        const PageRef r = PageRef::of_stored(**root);
        auto page = read_page(c, r);
        if (k.root_children.empty())
            EXPECT_TRUE((*page)->is_leaf());
        else
            EXPECT_EQ(child_sizes(r), k.root_children) << k.n;
        auto chk = check_tree(c, r);
        EXPECT_EQ(chk.problem, "") << k.n;
        EXPECT_EQ(chk.contents.size(), k.n);
    }
    BulkTreeBuilder none;
    const std::uint64_t end = c.append_offset;
    // Without a push there is no root, and nothing may be added to the file.
    EXPECT_EQ(*bulk_tree_finish(none, c), std::nullopt);
    EXPECT_EQ(c.append_offset, end);

    BulkTreeBuilder order;
    ASSERT_TRUE(bulk_tree_push(order, c, pbytes("b"), pbytes("")));
    EXPECT_EQ(bulk_tree_push(order, c, pbytes("b"), pbytes("")).error(), TsbError::bad_schema("bulk keys not strictly sorted"));
    // A refused push leaves the builder usable, with "b" still its last key: "c" is accepted, and
    // after it "b" is refused for being smaller.
    ASSERT_TRUE(bulk_tree_push(order, c, pbytes("c"), pbytes("")));
    EXPECT_EQ(bulk_tree_push(order, c, pbytes("b"), pbytes("")).error(), TsbError::bad_schema("bulk keys not strictly sorted"));
    (void)BulkTreeBuilder(std::move(order));  // abandoned unfinished

    BulkTreeBuilder big;  // an entry above 16 KiB fills an empty leaf, the next starts another
    ASSERT_TRUE(bulk_tree_push(big, c, pbytes("a"), Bytes(17'000, 1)));
    ASSERT_TRUE(bulk_tree_push(big, c, pbytes("b"), pbytes("x")));
    auto root = bulk_tree_finish(big, c);
    // The second entry is tiny, but the first leaf is already over its size, so each gets its own.
    EXPECT_EQ(child_sizes(PageRef::of_stored(**root)), (std::vector<std::size_t>{1, 1}));
}

TEST(PagedVersion2, ReadsTheFixtureAndRefusesWrites) {
    std::ifstream in(std::string(VELQA_TEST_DATA) + "/v2_library.tsb", std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), {});
    // A missing file also reads as no bytes, so this stops the test here and not at a confusing
    // open error.
    ASSERT_FALSE(file.empty());
    auto c = testing::reopen(file, false, OpenMode::Read);
    ASSERT_TRUE(c) << to_text(c.error());
    // The named lookups go through the roots, and a name without a root reads as an empty tree.
    ASSERT_TRUE(load_roots_v2(*c));
    EXPECT_EQ(c->store_version, 2);
    EXPECT_EQ(*paged_tree_get_named(*c, "records", pbytes("a")), pbytes("v-a"));
    EXPECT_EQ(*paged_tree_get_named(*c, "records", pbytes("ab")), pbytes("chunk-bytes-0123456789"));
    EXPECT_EQ(*paged_tree_get_named(*c, "records", pbytes("c")), pbytes(R"({"length":"0"})"));
    EXPECT_EQ(keys_of(paged_tree_scan_named(*c, "records", {}, std::nullopt, 10)),
              (std::vector<std::string>{"a", "ab", "b", "c"}));
    const TsbError v2 = TsbError::bad_schema("thư viện v2 phải migrate sang v3 trước khi ghi");
    // The container was opened for reading as well, yet the error reported is the one about the
    // version.
    EXPECT_EQ(paged_tree_put(*c, "records", pbytes("d"), pbytes("x")).error(), v2);
}

}  // namespace
}  // namespace velqa::tsb
