// Libraries for the record repair tests: memory libraries, games written with a kept-source
// link, and stand-ins for the repair services whose real ones live elsewhere (the
// library database's repair storage, the import's move validation, the book registry).
#pragma once

#include "velqa-app/repair/repair_services.hpp"
#include "velqa-record/flat.hpp"
#include "velqa-tsb/commit.hpp"
#include "velqa-tsb/container.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/sources.hpp"
#include "velqa-tsb/storage.hpp"
#include "velqa-tsb/text.hpp"
#include "velqa-tsb/write_record.hpp"

#include "../../velqa-tsb/tests/test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velqa::app::testing {

inline tsb::ByteView bv(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }
inline std::string sv(const tsb::Bytes& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

inline tsb::TsbLibrary memory_library(const tsb::MemoryStorage& storage, std::uint64_t seed = 5) {
    auto c = tsb::create_container(std::make_unique<tsb::MemoryStorage>(storage), tsb::KeySlotSpec::none(),
                                   std::make_unique<tsb::testing::SeededEntropy>(seed));
    EXPECT_TRUE(c) << tsb::to_text(c.error());
    auto lib = tsb::library_init_new(std::move(*c), tsb::library_info_new("thư viện sửa"));
    EXPECT_TRUE(lib) << tsb::to_text(lib.error());
    return std::move(*lib);
}

inline tsb::TsbResult<tsb::TsbLibrary> reopen_memory(const tsb::Bytes& bytes) {
    return tsb::open_tsb_library(std::make_unique<tsb::MemoryStorage>(bytes), tsb::OpenCredentials(),
                                 tsb::OpenMode::Auto, false, std::make_unique<tsb::testing::SeededEntropy>(9));
}

inline record::RecordNode rnode(std::string id, std::string uci) {
    record::RecordNode n;
    n.id = *record::parse_node_id(id);
    n.move_uci = std::move(uci);
    return n;
}

// A flat record from (parent, move) rows; row 0 is the root. Links follow parents, children
// in row order. Node ids are "n0000000", "n0000001", ...
inline record::FlatRecord flat_from_rows(
    const std::vector<std::pair<std::optional<std::uint64_t>, std::string>>& rows) {
    record::FlatRecord r;
    r.meta.title = "Ván thử";
    r.start_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";
    std::vector<std::optional<std::uint64_t>> last(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        record::FlatNode n;
        n.ordinal = i;
        n.parent = rows[i].first;
        std::string id = std::to_string(i);
        id = "n" + std::string(7 - std::min<std::size_t>(7, id.size()), '0') + id;
        n.value = rnode(id, rows[i].second);
        r.nodes.push_back(std::move(n));
        if (auto p = rows[i].first) {
            if (!r.nodes[*p].first_child)
                r.nodes[*p].first_child = i;
            else
                r.nodes[*last[*p]].next_sibling = i;
            last[*p] = i;
        }
    }
    return r;
}

// Writes the record as a new game; returns its id text.
inline std::string add_game(tsb::TsbLibrary& lib, record::FlatRecord rec, std::optional<std::string> source_key = {},
                            std::uint64_t index = 0) {
    if (source_key) {
        rec.meta.source_metadata["source.sha256"] = *source_key;
        rec.meta.source_metadata["source.record_index"] = std::to_string(index);
    }
    auto w = tsb::write_record_v3(lib.container, rec, source_key, index);
    EXPECT_TRUE(w) << tsb::to_text(w.error());
    lib.changed = true;
    return w->entry.game_id;
}

inline RepairServices test_services() { return default_repair_services(); }

}  // namespace velqa::app::testing
