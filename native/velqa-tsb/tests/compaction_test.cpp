// Compaction and tree copying: what the copy keeps (everything the last commit reaches,
// with the frames values refer to), what it refuses, and the reference walk's limits.
#include "velqa-tsb/compaction.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/segentry_json.hpp"
#include "velqa-tsb/tbv.hpp"

#include "container_support.hpp"
#include "tree_check.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace velqa::tsb {
namespace {

using testing::make_container;
using velqa::base::Json;

Bytes b(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes file_bytes(TsbContainer& c) {
    Bytes out(static_cast<std::size_t>(*c.storage->len()));
    EXPECT_TRUE(c.storage->read_at(0, out));
    return out;
}

// For the path where compaction succeeds; tests of refusals call compact_container_into directly
// to look at the error. The fixed entropy seed keeps runs repeatable.
TsbContainer compact(TsbContainer& c, const EntryTransform& t = {}) {
    auto r = compact_container_into(c, std::make_unique<MemoryStorage>(), t,
                                    std::make_unique<testing::SeededEntropy>(3));
    EXPECT_TRUE(r) << to_text(r.error());
    return std::move(*r);
}

// A tree without a root counts as empty. Otherwise check_tree walks it and its problem text must
// be empty, so a comparison of contents checks the structure too.
std::map<Key, Bytes> contents(TsbContainer& c, const std::string& tree) {
    auto it = c.roots.find(tree);
    if (it == c.roots.end()) return {};
    auto chk = testing::check_tree(c, it->second);
    EXPECT_EQ(chk.problem, "") << tree;
    return chk.contents;
}

// A value naming a blob frame and a node tree, as a record does.
Bytes value_with_refs(TsbContainer& c, std::string_view blob_text, int nodes, bool tbv) {
    // The frames are appended to c before the value that names them is built, so the value is
    // meaningful only in that container.
    auto blob = append_frame(c, static_cast<std::uint8_t>(FrameKind::ValueChunk), b(blob_text));
    // Set before the entry is turned into JSON below, so that the stored reference carries it.
    blob->aux_a = blob->frame_len;
    BulkTreeBuilder bb;
    // Zero padding keeps the push order equal to byte order: n0002 comes before n0010.
    for (int i = 0; i < nodes; ++i)
        EXPECT_TRUE(bulk_tree_push(bb, c, b(fmt::format("n{:04}", i)), b(fmt::format("node {}", i))));
    auto root = bulk_tree_finish(bb, c);
    const std::string text = fmt::format(R"({{"$tsb_value":[{{"$tsb_blob":{}}},{{"$tsb_page":{}}}],"title":"ván 1"}})",
                                         seg_entry_json_text(*blob), seg_entry_json_text(**root));
    // The same references are stored as tbv or as plain JSON text, so the copy has to find them in
    // both forms.
    return tbv ? *tbv_encode_blob(*velqa::base::parse_json(text)) : b(text);
}

// The blob text and node count a value's references hold, read from `c`.
std::pair<std::string, std::size_t> follow(TsbContainer& c, const Bytes& v) {
    // The order is the one value_with_refs writes: the blob first, then the node tree.
    auto refs = collect_value_refs(v);
    EXPECT_TRUE(refs && refs->size() == 2);
    auto blob = read_frame_at(c, (*refs)[0]);
    EXPECT_TRUE(blob) << to_text(blob.error());
    auto nodes = testing::check_tree(c, PageRef::of_stored((*refs)[1]));
    EXPECT_EQ(nodes.problem, "");
    // Text and count are returned rather than offsets, so results from two containers can be equal
    // although the frames have moved.
    return {blob ? std::string(blob->payload.begin(), blob->payload.end()) : "", nodes.contents.size()};
}

TEST(Compaction, KeepsWhatTheLastCommitReaches) {
    for (bool enc : {false, true}) {
        SCOPED_TRACE(enc ? "encrypted" : "plain");
        MemoryStorage mem;
        TsbContainer c = make_container(mem, enc);
        // Each round rewrites the same 500 keys and commits, so the pages of earlier rounds are
        // superseded. They supply the dead bytes that the copy must leave behind.
        for (int round = 0; round < 3; ++round) {
            std::vector<KeyValue> batch;
            for (int i = 0; i < 500; ++i)
                batch.emplace_back(b(fmt::format("r{:04}", i)), b(fmt::format("{}-{}", round, i)));
            ASSERT_TRUE(paged_tree_put_batch(c, "records", batch));
            ASSERT_TRUE(commit_v3(c));
        }
        ASSERT_TRUE(paged_tree_put(c, "games", b("g1"), value_with_refs(c, "nguồn một", 100, true)));
        ASSERT_TRUE(paged_tree_put(c, "games", b("g2"), value_with_refs(c, "nguồn hai", 3, false)));
        // The uneven spacing would be lost if the copy parsed and reprinted the JSON.
        ASSERT_TRUE(paged_tree_put(c, "plain", b("k"), b("{ \"a\" :  1 }")));
        // No tree value names this frame; its entry in manifest.segments is what the copy has to
        // follow.
        auto libinfo = append_frame(c, 6, b("libinfo payload"));
        c.manifest.segments.push_back(*libinfo);
        c.manifest.live_records = 7;
        ASSERT_TRUE(commit_v3(c));
        EXPECT_GT(c.manifest.dead_bytes, 0u);

        TsbContainer copy = compact(c);
        const Bytes image = file_bytes(copy);
        EXPECT_LT(image.size(), file_bytes(c).size());
        auto r = testing::reopen(image, enc);
        ASSERT_TRUE(r) << to_text(r.error());
        ASSERT_TRUE(load_roots_v2(*r));
        EXPECT_EQ(r->header.file_id, c.header.file_id);
        EXPECT_EQ(r->header.version, 3);
        // The copy starts its own count of generations at 1, although the source was committed
        // four times above, while file_id and live_records are carried over.
        EXPECT_EQ(r->manifest.generation, 1u);
        EXPECT_EQ(r->manifest.dead_bytes, 0u);
        EXPECT_EQ(r->manifest.live_records, 7u);
        for (const char* tree : {"records", "plain"}) EXPECT_EQ(contents(*r, tree), contents(c, tree)) << tree;
        EXPECT_EQ(*paged_tree_get_named(*r, "plain", b("k")), b("{ \"a\" :  1 }"));  // byte for byte
        // These values hold references into their own file, so they are compared by what the
        // references lead to and not by their bytes.
        for (const char* g : {"g1", "g2"}) {
            auto was = paged_tree_get_named(c, "games", b(g));
            auto now = paged_tree_get_named(*r, "games", b(g));
            ASSERT_TRUE(now && *now);
            EXPECT_EQ(follow(*r, **now), follow(c, **was)) << g;
            const auto refs = collect_value_refs(**now);
            // An offset left over from the larger source could lie past the end of the image.
            for (const auto& ref : *refs) EXPECT_LT(ref.offset, image.size());
        }
        auto carried = std::find_if(r->manifest.segments.begin(), r->manifest.segments.end(),
                                    [](const SegEntry& e) { return e.kind == 6; });
        ASSERT_NE(carried, r->manifest.segments.end());
        // A new offset and seg_id show that the segment was written afresh, and its manifest entry
        // must name the new place.
        EXPECT_NE(carried->offset, libinfo->offset);
        EXPECT_NE(carried->seg_id, libinfo->seg_id);
        EXPECT_EQ(read_frame_at(*r, *carried)->payload, b("libinfo payload"));
    }
}

TEST(Compaction, RefusalsAndEmptyTrees) {
    MemoryStorage mem;
    TsbContainer c = make_container(mem, false);
    ASSERT_TRUE(commit_v3(c));
    // A target that already holds data is refused, and its one byte is expected to be unchanged.
    MemoryStorage one(Bytes{1});
    auto refused = compact_container_into(c, std::make_unique<MemoryStorage>(one), {});
    EXPECT_EQ(refused.error(), TsbError::bad_schema("compaction cần storage rỗng"));
    EXPECT_EQ(one.snapshot(), Bytes{1});

    // A container without trees still compacts to one that opens and loads an empty set of roots.
    TsbContainer empty = compact(c);
    auto r = testing::reopen(file_bytes(empty), false);
    ASSERT_TRUE(r && load_roots_v2(*r));
    EXPECT_TRUE(r->roots.empty());

    ASSERT_TRUE(paged_tree_put(c, "drop", b("a"), b("1")));
    ASSERT_TRUE(paged_tree_put(c, "keep", b("a"), b("1")));
    // The two puts above are not committed yet. The same source is accepted after commit_v3.
    EXPECT_EQ(compact_container_into(c, std::make_unique<MemoryStorage>(), {}).error(),
              TsbError::bad_schema("còn thay đổi chưa commit"));
    ASSERT_TRUE(commit_v3(c));
    // An empty optional from the transform leaves the entry out. "drop" loses its single entry and
    // must then have no root at all, rather than an empty tree.
    TsbContainer dropped = compact(c, [](std::string_view tree, ByteView, Bytes v) -> TsbResult<std::optional<Bytes>> {
        if (tree == "drop") return std::optional<Bytes>();
        return std::optional<Bytes>(std::move(v));
    });
    EXPECT_FALSE(dropped.roots.contains("drop"));
    EXPECT_TRUE(dropped.roots.contains("keep"));
}

TEST(Compaction, ReferenceKindsAndDepth) {
    MemoryStorage mem, other;
    TsbContainer c = make_container(mem, false);
    TsbContainer t = make_container(other, false);
    // Kind 10 is the kind the pages below are framed with, so a "$tsb_blob" marker naming it does
    // not fit and is refused.
    const std::string page_as_blob =
        R"({"$tsb_blob":{"seg_id":1,"kind":10,"offset":4224,"frame_len":60,"aux_a":60,"aux_b":0}})";
    EXPECT_EQ(copy_value_with_refs(c, b(page_as_blob), t, 0).error(), TsbError::bad_schema("reserved reference kind"));
    // Values nest at most 128 levels, so only a chain of "$tsb_page" trees reaches depth 65.
    EXPECT_EQ(*copy_value_with_refs(c, b("no marker"), t, 0), b("no marker"));

    // A page whose value names the page itself: found from a fixed point of its frame length.
    std::uint64_t len = 100;
    Bytes payload;
    // The page contains its own frame length as decimal text, so a new length can change the size
    // again. Each round encodes with the last guess until the frame comes out at that length.
    // Going from 100 to another three-digit length leaves the text the same size, so the next
    // round can match.
    for (int i = 0; i < 10; ++i) {
        Page p;
        // The entry predicts where the page will land from the current next_seg_id and
        // append_offset. Nothing may be appended to c before the append_frame call after the loop,
        // or the page would name some other place.
        const SegEntry self{c.next_seg_id, 10, c.append_offset, len, len, 0};
        p.entries.push_back({b("k"), PageValue::of_inline(b(R"({"$tsb_page":)" + seg_entry_json_text(self) + "}"))});
        payload = encode_page(p);
        auto f = encode_frame(c.header.file_id, 10, c.next_seg_id, payload, nullptr, {});
        if (f->size() == len) break;
        len = f->size();
    }
    auto self = append_frame(c, 10, payload);
    // If the loop ran out without settling, the reference would carry a wrong length and the copy
    // could fail for another reason than the cycle.
    ASSERT_EQ(self->frame_len, len);
    // Each step into the value leads back to the same page, so only the depth limit ends the walk.
    auto copied = paged_tree_copy(c, PageRef::of_stored(*self), t, "t", {}, 0);
    EXPECT_EQ(copied.error(), TsbError::bad_schema("reference cycle/depth"));
}

TEST(TreeCopy, MissingEntriesOnly) {
    MemoryStorage a, d;
    TsbContainer src = make_container(a, false);
    TsbContainer dst = make_container(d, false);
    std::vector<KeyValue> batch;
    for (int i = 0; i < 2500; ++i) batch.emplace_back(b(fmt::format("{:05}", i)), b("src"));
    ASSERT_TRUE(paged_tree_put_batch(src, "sources", batch));
    ASSERT_TRUE(paged_tree_put(src, "sources", b("zref"), value_with_refs(src, "blob", 2, true)));
    // This key exists on both sides with different values, and the one already in dst must win.
    ASSERT_TRUE(paged_tree_put(dst, "sources", b("00007"), b("dst")));
    ASSERT_TRUE(copy_missing_tree_entries(src, "sources", dst));
    // A tree that the source lacks is a success with nothing to copy.
    ASSERT_TRUE(copy_missing_tree_entries(src, "absent", dst));
    EXPECT_EQ(*paged_tree_get_named(dst, "sources", b("00007")), b("dst"));
    EXPECT_EQ(*paged_tree_get_named(dst, "sources", b("02499")), b("src"));
    // The last argument caps the scan: dst holds 2501 entries, the 2500 numbered ones and zref,
    // and 1000 come back.
    EXPECT_EQ(paged_tree_scan_named(dst, "sources", {}, std::nullopt, 1000)->size(), 1000u);
    auto v = paged_tree_get_named(dst, "sources", b("zref"));
    ASSERT_TRUE(commit_v3(dst));
    // Following the references in dst and not in src shows that the blob and node frames were
    // copied along with the value.
    EXPECT_EQ(follow(dst, **v).first, "blob");
    // The same copy succeeded above, so the store version alone causes this refusal.
    dst.store_version = 2;
    EXPECT_EQ(copy_missing_tree_entries(src, "sources", dst).error(),
              TsbError::bad_schema("thư viện v2 phải migrate sang v3 trước khi ghi"));
}

}  // namespace
}  // namespace velqa::tsb
