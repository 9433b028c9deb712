/*
 * Grows a tree of legal moves from two roots, writes it out as JSON, and then walks that tree to
 * make timeline events. One Rng drives all choices in sequence, so an added, dropped or reordered
 * draw changes everything generated after it. Nodes live in one vector and refer to each other by
 * index, with a parent always before its children. rehash_bundle() comes last, since the manifest
 * holds digests of the finished tree and timeline.
 */
#include "bundle_gen.hpp"

#include <fmt/format.h>

#include "velqa-base/sha256.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-lesson/canonical_json.hpp"

namespace lesson_gen {

namespace {

using velqa::base::Json;
using velqa::base::JsonArray;
using velqa::base::JsonObject;
namespace core = velqa::core;

// A parent at the limit gets no child, so these are the greatest depths: 300 plies when growing
// from main_end, 500 when growing from a randomly picked node.
constexpr std::size_t kMainLinePlies = 300;
constexpr std::size_t kLinePlies = 500;
constexpr std::string_view kStartBoard = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR";

// splitmix64: small, and the same sequence on every platform.
struct Rng {
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Zero choices give 0 without drawing a number. Otherwise the remainder is taken: a draw of
    // 1234 with n = 100 gives 34, and chance(60) holds for remainders 0 to 59.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : std::size_t(next() % n); }
    bool chance(unsigned percent) { return below(100) < percent; }
};

// path_hash is the running hash of the root's FEN, a bar and the moves so far, and empty_path
// tells whether the next move needs a space before it. Positions reached by different move orders
// therefore get different ids.
struct GenNode {
    std::string id, fen;
    std::optional<std::size_t> parent;
    std::string uci;
    core::Position position;
    velqa::base::Sha256 path_hash;
    bool empty_path = true;
    bool mainline = true;
    std::size_t depth = 0;  // plies from the root
    std::vector<std::size_t> children;
};

// Ranks are counted the other way round in the text: file 7, rank 2 gives "h7", and file 0, rank 9
// gives "a0".
std::string square_text(int file, int rank) {
    return {char('a' + file), char('0' + (9 - rank))};
}

// A random legal move of the side to move that no child of the node has made yet.
std::optional<core::Move> pick_move(Rng& rng, const GenNode& node, const std::vector<GenNode>& all) {
    const auto& pieces = node.position.pieces;
    std::vector<std::size_t> own;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i].side == node.position.side_to_move) own.push_back(i);
    // Samples at random instead of listing all moves, with two tries per own piece (16 pieces: 32
    // tries). None can therefore also come back when an unused legal move still exists.
    for (std::size_t tries = 0; tries < own.size() * 2 && !own.empty(); ++tries) {
        const core::Piece& p = pieces[own[rng.below(own.size())]];
        const auto dests = core::legal_destinations(pieces, p);
        if (dests.empty()) continue;
        const core::Square d = dests[rng.below(dests.size())];
        const core::Move m{d.file, d.rank, p.id};
        const std::string uci = core::format_move_uci(pieces, m);
        bool used = false;
        for (const std::size_t c : node.children) used = used || all[c].uci == uci;
        if (!used) return m;
    }
    return std::nullopt;
}

// Uses the first 16 hex digits, which are 64 bits of the hash.
std::string id_of(const velqa::base::Sha256& h) { return "n" + h.hex().substr(0, 16); }

}  // namespace

// Call this after any change to the tree or timeline. The digests are taken over the canonical
// form, so indentation in the written text doesn't affect them. The bundle must be an object
// holding a "manifest" object, as neither is checked.
void rehash_bundle(Json& bundle) {
    auto& doc = *bundle.if_object();
    auto& manifest = *doc["manifest"].if_object();
    manifest["tree_sha256"] = velqa::base::sha256_hex(velqa::lesson::canonical_json(doc["tree"]));
    manifest["timeline_sha256"] = velqa::base::sha256_hex(velqa::lesson::canonical_json(doc["timeline"]));
}

Json generate_bundle_json(const BundleGenOptions& options) {
    // The multiplier is odd and the arithmetic wraps at 64 bits, so different seeds always give
    // different starting states; seed 0 starts at 17.
    Rng rng{options.seed * 0x2545F4914F6CDD1Dull + 17};
    std::vector<GenNode> nodes;
    // Room for all nodes and both roots, so the vector doesn't reallocate while the tree grows.
    nodes.reserve(options.nodes + 2);
    for (const char side : {'w', 'b'}) {
        GenNode root;
        root.fen = fmt::format("{} {}", kStartBoard, side);
        root.position = *core::parse_fen_position(root.fen);
        root.path_hash.update(root.fen);
        root.path_hash.update("|");
        root.id = id_of(root.path_hash);
        nodes.push_back(std::move(root));
    }
    // The main line grows from its end most of the time; side lines start anywhere.
    std::size_t main_end = 0;
    bool main_open = true;
    std::size_t stuck = 0;
    // After 1000 failed picks in a row the tree is left smaller than asked for, so the loop can't
    // hang on positions without unused moves.
    while (nodes.size() < options.nodes + 2 && stuck < 1000) {
        const bool extend = main_open && rng.chance(60);
        const std::size_t parent = extend ? main_end : rng.below(nodes.size());
        // Lines stay within what a game record holds (512 plies).
        if (nodes[parent].depth >= (extend ? kMainLinePlies : kLinePlies)) {
            if (extend) main_open = false;
            continue;
        }
        const auto move = pick_move(rng, nodes[parent], nodes);
        if (!move) {
            if (extend) main_open = false;
            ++stuck;
            continue;
        }
        stuck = 0;
        GenNode n;
        const GenNode& p = nodes[parent];
        n.parent = parent;
        n.uci = core::format_move_uci(p.position.pieces, *move);
        n.position.pieces = core::with_move_applied(p.position.pieces, *move);
        n.position.side_to_move = core::opponent(p.position.side_to_move);
        n.fen = core::write_fen(n.position.pieces, n.position.side_to_move);
        // Copying the parent's hash state means only the new move has to be hashed. The hashed
        // text grows like "FEN|h2e2" and then "FEN|h2e2 h9g7".
        n.path_hash = p.path_hash;
        if (!p.empty_path) n.path_hash.update(" ");
        n.path_hash.update(n.uci);
        n.empty_path = false;
        n.depth = p.depth + 1;
        n.id = id_of(n.path_hash);
        // The first child of a main line node continues the main line, under either root. This
        // must be read before the new node is added to the parent's children below, or it would
        // always be false.
        n.mainline = p.mainline && p.children.empty();
        const std::size_t at = nodes.size();
        nodes[parent].children.push_back(at);
        if (extend) main_end = at;
        nodes.push_back(std::move(n));
    }

    JsonArray roots, tree_nodes;
    tree_nodes.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const GenNode& n = nodes[i];
        // Roots and other nodes go to separate arrays. As parents precede children in the vector,
        // a parent_id always names an entry already written.
        auto& o = *(n.parent ? tree_nodes : roots).emplace_back(JsonObject{}).if_object();
        o["node_id"] = n.id;
        o["fen"] = n.fen;
        if (!n.parent) {
            o["origin"] = i == 0 ? "initial" : "setup";
            continue;
        }
        o["parent_id"] = nodes[*n.parent].id;
        o["uci"] = n.uci;
        o["mainline"] = n.mainline;
    }

    // The timeline walks the tree from the first root.
    const std::size_t event_count = options.events ? options.events : options.nodes / 5 + 8;
    JsonArray events;
    events.reserve(event_count);
    std::size_t current = 0;
    std::uint64_t t = 0, last_end = 0;
    std::size_t sections = 0;
    for (std::size_t k = 0; k < event_count; ++k) {
        // Start times never go back: an event starts with the previous one or 200 to 999 ms later.
        if (k > 0 && !rng.chance(10)) t += 200 + rng.below(800);  // now and then two events share a start
        const std::uint64_t end = t + rng.below(3000);
        // Events overlap, and the last may not end last: with 0 to 2500 followed by 300 to 400,
        // this stays 2500 and the video lasts 3500 ms.
        last_end = std::max(last_end, end);
        JsonObject e{{"event_id", fmt::format("e{}", k)},
                     {"seq", std::uint64_t(k)},
                     {"t_start_ms", t},
                     {"t_end_ms", end}};
        const GenNode& here = nodes[current];
        // With children present, 0 to 49 is a move, 50 to 59 a reset, 60 to 74 an arrow, 75 to 84
        // a circle, 85 to 92 a section and the rest a card. A node without children always resets,
        // as no move can lead on from it.
        const std::size_t roll = rng.below(100);
        if (roll < 50 && !here.children.empty()) {
            const std::size_t child = rng.chance(70) ? here.children[0] : here.children[rng.below(here.children.size())];
            e["kind"] = "move";
            e["from_node_id"] = here.id;
            e["node_id"] = nodes[child].id;
            e["uci"] = nodes[child].uci;
            current = child;
        } else if (roll < 60 || here.children.empty()) {
            // Half of the resets go to one of the two roots, which are at indexes 0 and 1; the
            // others go to any node.
            const std::size_t to = rng.chance(50) ? rng.below(2) : rng.below(nodes.size());
            e["kind"] = "reset";
            e["node_id"] = nodes[to].id;
            e["from_node_id"] = rng.chance(70) ? Json(here.id) : Json(nullptr);
            current = to;
        } else if (roll < 85) {
            const auto& pieces = here.position.pieces;
            const core::Piece& p = pieces[rng.below(pieces.size())];
            const std::string from = square_text(p.file, p.rank);
            if (roll < 75) {
                e["kind"] = "arrow";
                e["node_id"] = here.id;
                e["uci"] = from + square_text(int(rng.below(9)), int(rng.below(10)));
            } else {
                e["kind"] = "circle";
                e["node_id"] = here.id;
                e["square"] = from;
            }
        } else if (roll < 93) {
            ++sections;
            e["kind"] = "section";
            e["section_id"] = fmt::format("s{}", sections);
            e["label"] = fmt::format("Phần {}", sections);
            e["title"] = fmt::format("Thế trận {} — \"khai cuộc\"", sections);
        } else {
            static constexpr const char* kCards[] = {"logo_in", "logo_out", "section"};
            e["kind"] = "card";
            e["card"] = kCards[rng.below(3)];
            e["covers_board"] = rng.chance(50);
        }
        events.emplace_back(std::move(e));
    }

    const std::uint64_t duration = last_end + 1000;
    // Built member by member: GCC 12 warns falsely about nested initialiser lists of Json.
    JsonObject video;
    video["sha256"] = velqa::base::sha256_hex(fmt::format("video {}", options.seed));
    video["duration_ms"] = duration;
    // Odd seeds give a fractional frame rate and even ones null, so a run over neighbouring seeds
    // covers both forms.
    if (options.seed % 2)
        video["frame_rate"] = JsonObject{{"num", 30000}, {"den", 1001}};
    else
        video["frame_rate"] = nullptr;
    JsonObject manifest;
    manifest["lesson_key"] = fmt::format("bai-hoc-{}", options.seed);
    manifest["revision"] = 1;
    manifest["video"] = std::move(video);
    JsonObject tree;
    tree["roots"] = std::move(roots);
    tree["nodes"] = std::move(tree_nodes);
    JsonObject timeline;
    timeline["initial_node_id"] = nodes[0].id;
    timeline["events"] = std::move(events);
    JsonObject doc;
    doc["format"] = "tarsu-lesson-bundle";
    doc["schema_version"] = 1;
    doc["manifest"] = std::move(manifest);
    doc["tree"] = std::move(tree);
    doc["timeline"] = std::move(timeline);
    Json bundle = std::move(doc);
    rehash_bundle(bundle);
    return bundle;
}

std::string generate_bundle_text(const BundleGenOptions& options) {
    return velqa::base::write_json(generate_bundle_json(options), velqa::base::JsonStyle::Pretty) + "\n";
}

}  // namespace lesson_gen
