// Generated records through each writer and back through its reader.
#include "export_fixture.hpp"

#include "velqa-formats/cbl.hpp"
#include "velqa-formats/export/common.hpp"
#include "velqa-formats/export/writers.hpp"
#include "velqa-formats/textfmt.hpp"
#include "velqa-formats/xqf.hpp"
#include "velqa-record/flat.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace velqa;
using namespace velqa::formats;
using record::CanonicalRecord;
using record::RecordNode;

// One seeded engine feeds all the draws, so on a given standard library each run builds the same
// records. The distribution's algorithm is up to the library, so another toolchain may build
// different ones.
struct Generator {
    std::mt19937 rng;
    explicit Generator(unsigned seed) : rng(seed) {}
    // Gives 0 to n - 1. n must be at least 1, because n - 1 would wrap around for 0.
    unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); }

    // Joins two random squares, files a to i and ranks 0 to 9, with no regard to pieces or rules.
    // When both squares are the same, 1 chance in 90, it calls itself for a new pair.
    std::string move() {
        std::string m;
        m += static_cast<char>('a' + pick(9));
        m += static_cast<char>('0' + pick(10));
        m += static_cast<char>('a' + pick(9));
        m += static_cast<char>('0' + pick(10));
        return m.substr(0, 2) == m.substr(2) ? move() : m;
    }
    std::optional<std::string> text() {
        static const char* words[] = {"hay", "Pháo đầu", "車馬", "đi \"sai\"", "nước (tốt)", "a;b", "x\ny"};
        if (pick(3) != 0) return std::nullopt;
        return std::string(words[pick(7)]);
    }
    // Fills the node, then builds its subtree down to the given depth. A node without a move gets
    // no NAG even when nags is set.
    void fill(RecordNode& n, unsigned depth, bool nags) {
        n.comment_external = text();
        n.comment_mine = text();
        if (nags && !n.move_uci.empty() && pick(4) == 0) n.nags = {static_cast<std::uint8_t>(1 + pick(6))};
        if (depth == 0) return;
        // Above depth 6 a node gets a single child, which gives long lines without a blow-up; from
        // 6 down it gets 0 to 3. The last level thus holds at most 3^6 = 729 nodes.
        const unsigned children = depth > 6 ? 1 : pick(3) + (pick(2) ? 1 : 0);
        for (unsigned i = 0; i < children; ++i) {
            n.children.push_back(exportfx::mv(move()));
            // The reference to the new child stays valid here, since the recursion grows the
            // child's own vector and not this one.
            fill(n.children.back(), depth - 1, nags);
        }
    }
    CanonicalRecord record(bool nags) {
        CanonicalRecord r = exportfx::game();
        r.meta.title = "Ván " + std::to_string(pick(1000));
        r.meta.red = "Đỏ";
        r.meta.black = "Đen";
        r.meta.result = static_cast<record::GameResult>(pick(4));
        // Depth is 3 to 10. From 10, the first four levels are a single line and branching starts
        // below them.
        fill(r.root, 3 + pick(8), nags);
        return r;
    }
};

// Moves, shape, comments as the writers join them and NAGs, in pre-order.
std::string shape(const RecordNode& n, bool nags) {
    // The brackets around the children keep the nesting visible: a root with h2e2 answered by h9g7
    // gives "(h2e2(h9g7()))", while two sibling moves give "(h2e2()h9g7())".
    std::string out = n.move_uci;
    // Both comment fields are compared in joined form, so a reader that returns them as one text
    // still matches.
    const std::string c = export_comment_text(n);
    if (!c.empty()) out += "{" + c + "}";
    if (nags)
        for (auto v : n.nags) out += "$" + std::to_string(v);
    out += "(";
    for (const auto& child : n.children) out += shape(child, nags);
    return out + ")";
}

// Uses EXPECT because a fatal ASSERT needs a function returning void. On failure the caller goes
// on with an empty record.
CanonicalRecord tree(record::FlatRecord flat) {
    auto t = record::unflatten_record(std::move(flat));
    EXPECT_TRUE(t.has_value());
    return t.value_or(CanonicalRecord{});
}

TEST(WriterRoundTrip, GeneratedRecords) {
    // The generator lives across the rounds, so the records of a late round depend on the draws of
    // all earlier ones.
    Generator g(20261216);
    for (int round = 0; round < 30; ++round) {
        std::vector<CanonicalRecord> plain{g.record(false), g.record(false)};
        const std::vector<CanonicalRecord> with_nags{g.record(true), g.record(true)};

        const auto xqf = export_xqf(plain[0]);
        ASSERT_TRUE(xqf.has_value()) << xqf.error();
        const auto xqf_back = read_xqf_record(*xqf);
        ASSERT_TRUE(xqf_back.has_value()) << xqf_back.error();
        EXPECT_EQ(shape(xqf_back->root, false), shape(plain[0].root, false));
        EXPECT_EQ(xqf_back->meta.title, plain[0].meta.title);
        EXPECT_EQ(export_xqf(plain[0]), xqf);

        const auto pgn = export_pgn(with_nags);
        ASSERT_TRUE(pgn.has_value()) << pgn.error();
        const auto pgn_back = parse_pgn(*pgn);
        ASSERT_EQ(pgn_back.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            ASSERT_TRUE(pgn_back[i].has_value()) << pgn_back[i].error();
            EXPECT_EQ(shape(pgn_back[i]->root, true), shape(with_nags[i].root, true)) << *pgn;
            EXPECT_EQ(pgn_back[i]->meta.result, with_nags[i].meta.result);
            EXPECT_EQ(pgn_back[i]->meta.red, "Đỏ");
        }

        // The slots run against the vector order: record 0 asks for slot 1 and record 1 for slot
        // 0. The library must therefore come back reversed, which is why the loop compares entry i
        // with plain[1 - i].
        plain[1].meta.source_metadata["cbl.slot"] = "0";
        plain[0].meta.source_metadata["cbl.slot"] = "1";
        const auto lib = export_cbl_library(plain);
        ASSERT_TRUE(lib.has_value()) << lib.error();
        EXPECT_EQ(export_cbl_library(plain), lib);
        auto lib_back = read_cbl_library(*lib, 0, kNoRangeEnd, false);
        ASSERT_TRUE(lib_back.has_value()) << lib_back.error();
        ASSERT_EQ(lib_back->size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            ASSERT_TRUE((*lib_back)[i].has_value()) << (*lib_back)[i].error();
            // The flat record is moved out of lib_back, so later checks must use back.
            const auto back = tree(std::move(*(*lib_back)[i]));
            const auto& sent = plain[1 - i];
            EXPECT_EQ(shape(back.root, false), shape(sent.root, false));
            EXPECT_EQ(back.meta.title, sent.meta.title);
            EXPECT_EQ(back.meta.result, sent.meta.result);
            EXPECT_EQ(back.meta.source_metadata.at("cbl.slot"), sent.meta.source_metadata.at("cbl.slot"));
            // The kept keys survive a second trip unchanged.
            const auto again = export_cbl_library(std::vector{back});
            ASSERT_TRUE(again.has_value());
            auto third = read_cbl_library(*again, 0, kNoRangeEnd, false);
            ASSERT_TRUE(third.has_value() && third->at(0).has_value());
            EXPECT_EQ(third->at(0)->meta.source_guid, back.meta.source_guid);
            EXPECT_EQ(third->at(0)->meta.source_metadata.at("cbl.list_title"),
                      back.meta.source_metadata.at("cbl.list_title"));
        }
    }
}

}  // namespace
