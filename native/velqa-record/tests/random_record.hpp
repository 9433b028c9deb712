// Seeded generator of arbitrary valid records for the property and fuzz tests.
#pragma once

#include "velqa-record/record.hpp"
#include "velqa-record/record_fields.hpp"

#include <bit>
#include <cmath>
#include <random>

namespace velqa::record::testing {

// Builds random JSON values, nodes, trees and whole records from one generator, so each call
// advances the state the next one uses. Adding, dropping or reordering a draw therefore changes
// what follows for the same seed. A seed repeats its records within one build, but another
// standard library may give others, as its distributions may differ.
class RandomRecords {
public:
    explicit RandomRecords(std::uint64_t seed) : rng_(seed) {}

    // Joins zero to six pieces, so empty text occurs too. The pieces include quotes, backslashes,
    // control characters and multi-byte characters, which a JSON writer must escape or pass
    // through intact.
    std::string text() {
        static const char* kPieces[] = {"a",    "Z", " ",    "\"", "\\", "/", "\n", "\t",     "\x01", "\x1f",
                                        "\x7f", "é", "Pháo", "炮", "😀",  "{", "]",  "\u3000", "0"};
        std::string s;
        const int n = pick(0, 6);
        for (int i = 0; i < n; ++i) s += kPieces[pick(0, std::size(kPieces) - 1)];
        return s;
    }
    std::optional<std::string> opt_text() { return coin() ? std::optional<std::string>(text()) : std::nullopt; }

    base::Json json(int depth = 0) {
        // Beyond depth 2 only the scalar cases 0 to 5 can be drawn, which ends the recursion:
        // containers occur at depths 0 to 2.
        switch (pick(0, depth > 2 ? 5 : 7)) {
            case 0: return base::Json();
            case 1: return base::Json(coin());
            case 2: return base::Json(static_cast<std::int64_t>(rng_()));  // either sign
            case 3: return base::Json(static_cast<std::uint64_t>(rng_()));
            case 4: {
                // Random bits can form NaN or infinity, which JSON cannot express, so they are
                // drawn again.
                double d;
                do d = std::bit_cast<double>(rng_());
                while (!std::isfinite(d));
                return base::Json(d);
            }
            case 5: return base::Json(text());
            case 6: {
                base::JsonArray a;
                for (int i = pick(0, 3); i > 0; --i) a.push_back(json(depth + 1));
                return base::Json(std::move(a));
            }
            default: {
                base::JsonObject o;
                // A repeated key overwrites the earlier value, so the object may end up smaller
                // than the number drawn.
                for (int i = pick(0, 3); i > 0; --i) o.insert_or_assign(text(), json(depth + 1));
                return base::Json(std::move(o));
            }
        }
    }

    // Keys that no declared field uses.
    JsonMap extra() {
        JsonMap m;
        for (int i = pick(0, 2); i > 0; --i) m.insert_or_assign("x" + text(), json());
        return m;
    }

    RecordMeta meta() {
        RecordMeta m;
        m.title = text();
        m.red = text();
        m.black = text();
        m.event = text();
        m.date = text();
        // These upper bounds must follow the enums: 0 to 3 gives four results and 0 to 5 gives six
        // record types.
        m.result = static_cast<GameResult>(pick(0, 3));
        m.source_format = static_cast<SourceFormat>(pick(0, 10));
        m.record_type = static_cast<RecordType>(pick(0, 5));
        for (int i = pick(0, 3); i > 0; --i) m.tags.push_back(text());
        for (int i = pick(0, 2); i > 0; --i) m.source_metadata.insert_or_assign(text(), text());
        for (std::string* f :
             {&m.property, &m.round, &m.site, &m.ecco, &m.opening, &m.user_note, &m.black_time, &m.red_alt})
            if (coin()) *f = text();
        m.source_guid = opt_text();
        if (coin()) m.import_at = static_cast<std::int64_t>(rng_());
        m.user_stars = static_cast<std::uint8_t>(pick(0, 255));
        m.extra = extra();
        return m;
    }

    // Takes the next number from the caller's counter and advances it, so ids do not repeat within
    // a tree.
    RecordNode node(std::uint64_t& next_id, bool root) {
        RecordNode n;
        n.id = node_id_from_number(next_id++);
        n.move_uci = root ? "" : text();
        n.move_san = opt_text();
        n.comment_external = opt_text();
        n.comment_mine = opt_text();
        if (coin()) n.eval_cache = EvalCache{static_cast<std::int32_t>(rng_()), static_cast<std::uint8_t>(rng_())};
        n.eval_engine = opt_text();
        for (int i = pick(0, 3); i > 0; --i) n.nags.push_back(static_cast<std::uint8_t>(rng_()));
        for (int i = pick(0, 2); i > 0; --i)
            n.marks.push_back(
                Mark{static_cast<MarkKind>(pick(0, 1)), text(), opt_text(), static_cast<std::uint32_t>(rng_())});
        if (coin()) n.clock_ms = rng_();
        for (int i = pick(0, 2); i > 0; --i) n.ext.insert_or_assign(text(), text());
        n.extra = extra();
        return n;
    }

    // The parent takes its id before its children, so ids rise in pre-order. With up to three
    // children per node and a depth of at most 5 from record(), a tree has at most 1 + 3 + 9 + 27
    // + 81 + 243 = 364 nodes.
    RecordNode tree(std::uint64_t& next_id, int depth, bool root = true) {
        RecordNode n = node(next_id, root);
        if (depth > 0)
            for (int i = pick(0, 3); i > 0; --i) n.children.push_back(tree(next_id, depth - 1, false));
        return n;
    }

    CanonicalRecord record() {
        CanonicalRecord r;
        r.tsm_version = static_cast<std::uint32_t>(pick(0, 2));
        r.meta = meta();
        // Arbitrary text, not a position, so these records do not suit code that parses the board.
        r.start_fen = text();
        std::uint64_t next = rng_() % 1000;
        r.root = tree(next, pick(0, 5));
        r.game_id = opt_text();
        r.extra = extra();
        // Keys of the top level that the document names must stay out of extra.
        for (const char* k : {"tsm_version", "meta", "start_fen", "root", "game_id"}) r.extra.erase(k);
        return r;
    }

    // Both ends are included: pick(0, 3) can return 3.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool coin() { return rng_() & 1; }
    std::mt19937_64& rng() { return rng_; }

private:
    std::mt19937_64 rng_;
};

}  // namespace velqa::record::testing
