/*
 * Converts node ids and enum values to and from text, and searches, measures and checks record
 * trees. The name tables serve both directions: an enum value indexes its table, and the index of
 * a matching name is cast back to the enum. The tree walks keep raw pointers into the caller's
 * tree on an explicit stack, so returned pointers hold only while those nodes stay in place.
 * Searches settle for the first match in pre-order, whereas validation rejects repeated ids.
 */
#include "velqa-record/record.hpp"

#include <fmt/format.h>

#include <unordered_set>
#include <utility>

namespace velqa::record {

namespace {

// A character's index is its digit value: `a` is 10 and `z` is 35.
constexpr std::string_view kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";

// Each table follows the numeric order of its enum; reordering one side alone would silently
// change what a name means.
constexpr std::string_view kMarkKindNames[] = {"arrow", "circle"};
constexpr std::string_view kGameResultNames[] = {"red", "black", "draw", "unknown"};
constexpr std::string_view kRecordTypeNames[] = {"unknown", "full", "opening", "middlegame", "endgame", "composed"};
constexpr std::string_view kSourceFormatNames[] = {"tsm", "cbl",     "cbr", "xqf",      "pgn", "cbf",
                                                   "txt", "dhtmlxq", "pfc", "web_json", "ubb"};

template <class E>
std::expected<E, std::string> from_name(std::string_view name, std::span<const std::string_view> names) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<E>(i);
    return std::unexpected(unknown_variant_message(name, names));
}

bool in_alphabet(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

}  // namespace

// Upper case is refused rather than folded, and so is any length other than eight.
std::optional<NodeId> parse_node_id(std::string_view text) {
    if (text.size() != 8) return std::nullopt;
    NodeId id;
    for (std::size_t i = 0; i < 8; ++i) {
        if (!in_alphabet(text[i])) return std::nullopt;
        id.bytes[i] = text[i];
    }
    return id;
}

std::string_view node_id_as_str(const NodeId& id) { return id.str(); }

// Fills from the right, least significant digit first: 71 leaves remainder 35 (`z`), then 1,
// giving `0000001z`. Digits beyond the eighth are dropped, so 36^8 gives `00000000` again.
NodeId node_id_from_number(std::uint64_t n) {
    NodeId id;
    for (int i = 7; i >= 0; --i) {
        id.bytes[static_cast<std::size_t>(i)] = kAlphabet[n % 36];
        n /= 36;
    }
    return id;
}

std::span<const std::string_view> mark_kind_names() { return kMarkKindNames; }
std::span<const std::string_view> game_result_names() { return kGameResultNames; }
std::span<const std::string_view> record_type_names() { return kRecordTypeNames; }
std::span<const std::string_view> source_format_names() { return kSourceFormatNames; }
// Here and in the next three functions the remainder keeps an out-of-range value inside the table:
// a GameResult of 5 would read as `black`. The divisor must follow the table's size.
std::string_view mark_kind_name(MarkKind v) { return kMarkKindNames[static_cast<std::size_t>(v) % 2]; }
std::string_view game_result_name(GameResult v) { return kGameResultNames[static_cast<std::size_t>(v) % 4]; }
std::string_view record_type_name(RecordType v) { return kRecordTypeNames[static_cast<std::size_t>(v) % 6]; }
std::string_view source_format_name(SourceFormat v) { return kSourceFormatNames[static_cast<std::size_t>(v) % 11]; }

std::string unknown_variant_message(std::string_view name, std::span<const std::string_view> expected) {
    std::string list;
    if (expected.empty()) {
        list = "no variants";
    } else if (expected.size() == 1) {
        list = fmt::format("`{}`", expected[0]);
    } else if (expected.size() == 2) {
        // For the mark kinds and the name `line` the result is: unknown variant `line`, expected
        // `arrow` or `circle`.
        list = fmt::format("`{}` or `{}`", expected[0], expected[1]);
    } else {
        list = "one of ";
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (i) list += ", ";
            list += fmt::format("`{}`", expected[i]);
        }
    }
    return fmt::format("unknown variant `{}`, expected {}", name, list);
}

std::expected<MarkKind, std::string> mark_kind_from_name(std::string_view name) {
    return from_name<MarkKind>(name, kMarkKindNames);
}
std::expected<GameResult, std::string> game_result_from_name(std::string_view name) {
    return from_name<GameResult>(name, kGameResultNames);
}
std::expected<RecordType, std::string> record_type_from_name(std::string_view name) {
    return from_name<RecordType>(name, kRecordTypeNames);
}
std::expected<SourceFormat, std::string> source_format_from_name(std::string_view name) {
    return from_name<SourceFormat>(name, kSourceFormatNames);
}

// The given node counts too, so a leaf gives 1. Visiting order has no effect on a total, so
// children are pushed unreversed.
std::size_t count_subtree_nodes(const RecordNode& node) {
    std::size_t count = 0;
    std::vector<const RecordNode*> stack{&node};
    while (!stack.empty()) {
        const RecordNode* n = stack.back();
        stack.pop_back();
        ++count;
        for (const RecordNode& c : n->children) stack.push_back(&c);
    }
    return count;
}

const RecordNode* find_node_by_id(const RecordNode& root, const NodeId& id) {
    std::vector<const RecordNode*> stack{&root};
    while (!stack.empty()) {
        const RecordNode* n = stack.back();
        stack.pop_back();
        if (n->id == id) return n;
        // Pushed last to first so that the first child is popped next; this gives pre-order and
        // decides which node wins when ids repeat.
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(&*it);
    }
    return nullptr;
}

RecordNode* find_node_by_id_mut(RecordNode& root, const NodeId& id) {
    // Casting const away is valid because root arrived as a non-const reference.
    return const_cast<RecordNode*>(find_node_by_id(std::as_const(root), id));
}

std::optional<std::vector<const RecordNode*>> path_to_node(const RecordNode& root, const NodeId& id) {
    // Depth-first with the path kept as the stack: (node, index of the next child to try).
    std::vector<std::pair<const RecordNode*, std::size_t>> stack{{&root, 0}};
    // The loop tests only children as they are pushed, so the root needs its own test.
    if (root.id == id) return std::vector<const RecordNode*>{&root};
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        if (next == node->children.size()) {
            stack.pop_back();
            continue;
        }
        // The index must advance here: emplace_back below may reallocate the stack and leave node
        // and next dangling.
        const RecordNode* child = &node->children[next++];
        stack.emplace_back(child, 0);
        if (child->id == id) {
            std::vector<const RecordNode*> path;
            path.reserve(stack.size());
            // The stack now holds exactly the match and its ancestors, root first.
            for (const auto& f : stack) path.push_back(f.first);
            return path;
        }
    }
    return std::nullopt;
}

std::vector<std::string> node_path_uci_moves(const CanonicalRecord& record, const NodeId& current) {
    std::vector<std::string> moves;
    auto path = path_to_node(record.root, current);
    if (!path) return moves;
    // Index 0 is the root and is skipped, so asking for the root gives the same empty list as an
    // unknown id.
    for (std::size_t i = 1; i < path->size(); ++i) moves.push_back((*path)[i]->move_uci);
    return moves;
}

bool node_edge_precedes(std::span<const std::string> lines, const NodeId& a, const NodeId& b) {
    auto position = [&](const NodeId& id) {
        const std::string key = fmt::format(">{}:", id.str());
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(key) != std::string::npos) return i;
        // An id found in no line ranks after all lines; two such ids tie and neither precedes the
        // other, as a sort comparison requires.
        return lines.size();
    };
    return position(a) < position(b);
}

std::expected<std::size_t, std::string> validate_record_tree(const CanonicalRecord& record) {
    if (!record.root.move_uci.empty()) return std::unexpected(std::string("node gốc phải có move_uci rỗng"));
    std::unordered_set<std::uint64_t> seen;
    std::size_t greatest = 0;
    std::vector<std::pair<const RecordNode*, std::size_t>> stack{{&record.root, 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        // seen holds the nodes accepted so far, root included, so the 100,000th node passes at
        // size 99,999 and the next fails. Depth 512 passes and 513 fails, when the node is popped
        // rather than when it is pushed.
        if (depth > kMaxRecordDepth || seen.size() >= kMaxRecordNodes)
            return std::unexpected(std::string("Record depth/node limit"));
        // packed() gives distinct ids distinct integers, so a refused insertion means a real
        // duplicate, not a hash collision.
        if (!seen.insert(node->id.packed()).second)
            return std::unexpected(fmt::format("node id trùng '{}' trong cây biến thể", node->id.str()));
        if (depth > greatest) greatest = depth;
        for (const RecordNode& c : node->children) stack.emplace_back(&c, depth + 1);
    }
    return greatest;
}

}  // namespace velqa::record
