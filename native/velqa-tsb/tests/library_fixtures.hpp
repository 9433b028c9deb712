// Libraries for the library-database tests: new ones on memory stores, reopened from their
// bytes, and records stored straight from hand-made flat node tables (any shape, any count).
#pragma once

#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/text.hpp"

#include "container_support.hpp"
#include "record_fixtures.hpp"

#include <gtest/gtest.h>

namespace velqa::tsb::testing {

// The caller keeps the storage, so a test can take a snapshot of it or compare it after the
// library has written to it. Tests that compare two libraries byte for byte build both with the
// same seed.
inline TsbLibrary new_library(const MemoryStorage& storage, std::uint64_t seed = 11) {
    auto lib = library_init_new(make_container(storage, false, seed), library_info_new("thư viện thử"));
    EXPECT_TRUE(lib) << to_text(lib.error());
    return std::move(*lib);
}

// Works on its own copy of the bytes, so one good image can be reopened and damaged many times.
// The result is returned unchecked, because damaged bytes may be refused and the caller decides
// whether that is a failure.
inline TsbResult<TsbLibrary> reopen_library(const Bytes& bytes, bool legacy_v2 = false,
                                            OpenMode mode = OpenMode::Auto) {
    return open_tsb_library(std::make_unique<MemoryStorage>(bytes), OpenCredentials(), mode, legacy_v2,
                            std::make_unique<SeededEntropy>(77));
}

// Bytes 6 and 8 carry the version and variant bits of a version 7 UUID. Only the last byte depends
// on n, so ids sort in the order of n.
inline std::string test_game_id(std::uint8_t n) {
    Uuid id{};
    id[6] = 0x70;
    id[8] = 0x80;
    id[15] = n;
    return uuid_to_text(id);
}

// The links stay unset until link_flat_nodes runs. All nodes but the root carry the same move, so
// the table has a shape but is no playable game.
inline record::FlatNode flat_node(std::uint64_t ordinal, std::optional<std::uint64_t> parent) {
    record::FlatNode n;
    n.ordinal = ordinal;
    n.parent = parent;
    n.value = node(ordinal, ordinal == 0 ? "" : "h2e2");
    return n;
}

// Fills first_child and next_sibling from the parents (children in ordinal order).
inline void link_flat_nodes(std::vector<record::FlatNode>& nodes) {
    // Every ordinal must equal the node's position in the vector, since parents and siblings are
    // looked up by index. For children 1, 2, 3 of node 0 the pass sets first_child of 0 to 1,
    // next_sibling of 1 to 2 and of 2 to 3.
    std::vector<std::optional<std::uint64_t>> last_child(nodes.size());
    for (auto& n : nodes) {
        // Old links must go first: large_shape links a table that wide_nodes has already linked,
        // and a first_child left over would send the loop below to a last_child entry that is
        // still empty.
        n.first_child.reset();
        n.next_sibling.reset();
    }
    for (auto& n : nodes) {
        if (!n.parent) continue;
        auto& p = nodes[*n.parent];
        if (!p.first_child)
            p.first_child = n.ordinal;
        else
            nodes[*last_child[*n.parent]].next_sibling = n.ordinal;
        last_child[*n.parent] = n.ordinal;
    }
}

// A root with `children` children.
inline std::vector<record::FlatNode> wide_nodes(std::size_t children) {
    // The table has one node more than `children`: wide_nodes(3) gives four nodes, which matches a
    // stored count of "4".
    std::vector<record::FlatNode> nodes{flat_node(0, std::nullopt)};
    for (std::size_t i = 1; i <= children; ++i) nodes.push_back(flat_node(i, 0));
    link_flat_nodes(nodes);
    return nodes;
}

// A single line of `length` nodes below the root.
inline std::vector<record::FlatNode> chain_nodes(std::size_t length) {
    std::vector<record::FlatNode> nodes{flat_node(0, std::nullopt)};
    for (std::size_t i = 1; i <= length; ++i) nodes.push_back(flat_node(i, i - 1));
    link_flat_nodes(nodes);
    return nodes;
}

// Stores a record whose node tree holds exactly `nodes`, with `node_count` as given.
inline StoredRecord store_flat_record(TsbLibrary& lib, const std::string& game_id,
                                      const std::vector<record::FlatNode>& nodes, std::string node_count = "") {
    // Only puts the record into the library's trees; a test that needs it in a reopened file
    // commits afterwards.
    BulkTreeBuilder b;
    for (const auto& n : nodes) {
        auto v = encode_flat_node_tbv(n);
        EXPECT_TRUE(v);
        auto key = ordinal_key(n.ordinal);
        EXPECT_TRUE(bulk_tree_push(b, lib.container, key, *v));
    }
    auto root = bulk_tree_finish(b, lib.container);
    EXPECT_TRUE(root) << to_text(root.error());
    StoredRecord e;
    e.game_id = game_id;
    e.ordinal = "0";
    // Takes the last two hex digits of the 36-character id, so test_game_id(1) gets a title ending
    // in 01.
    e.meta.title = "Ván " + game_id.substr(34);
    e.start_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";
    // A count that disagrees with the tree lets a test reach the size limits cheaply, such as
    // "100002" over 151 real nodes.
    e.node_count = node_count.empty() ? std::to_string(nodes.size()) : node_count;
    e.tsb_page = *root;
    e.modified_at = "0";
    e.revision = "1";
    EXPECT_TRUE(put_stored_record(lib.container, e));
    return e;
}

inline ByteView bytes_view(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

}  // namespace velqa::tsb::testing
