// The game-record model: a tree of moves with metadata, node ids and the walks over it.
//
// Records own all their data and share nothing, so they move freely between threads.
// A record read from any file passes validate_record_tree before use. Lookups recurse
// nowhere: the walks use explicit stacks, so even an unchecked deep tree cannot overflow
// the stack here (destroying one still recurses per level; valid trees are 512 deep).
#pragma once

#include "velqa-base/json.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::record {

using JsonMap = base::JsonObject;  // key-ordered map of JSON values (the `extra` maps)
using TextMap = std::map<std::string, std::string, std::less<>>;

// 8 characters of "0123456789abcdefghijklmnopqrstuvwxyz"; compared as one 8-byte value.
struct NodeId {
    std::array<char, 8> bytes{'0', '0', '0', '0', '0', '0', '0', '0'};

    std::string_view str() const { return {bytes.data(), bytes.size()}; }
    std::uint64_t packed() const {
        std::uint64_t v;
        std::memcpy(&v, bytes.data(), 8);
        return v;
    }
    friend bool operator==(const NodeId&, const NodeId&) = default;
    friend auto operator<=>(const NodeId&, const NodeId&) = default;
};

std::optional<NodeId> parse_node_id(std::string_view text);
std::string_view node_id_as_str(const NodeId& id);  // views the id's own bytes
NodeId node_id_from_number(std::uint64_t n);        // base 36, most significant first, mod 36^8

enum class MarkKind : std::uint8_t { Arrow = 0, Circle = 1 };
enum class GameResult : std::uint8_t { Red = 0, Black = 1, Draw = 2, Unknown = 3 };
enum class RecordType : std::uint8_t { Unknown = 0, Full = 1, Opening = 2, Middlegame = 3, Endgame = 4, Composed = 5 };
enum class SourceFormat : std::uint8_t {
    Tsm = 0,
    Cbl = 1,
    Cbr = 2,
    Xqf = 3,
    Pgn = 4,
    Cbf = 5,
    Txt = 6,
    Dhtmlxq = 7,
    Pfc = 8,
    WebJson = 9,
    Ubb = 10
};

std::span<const std::string_view> mark_kind_names();
std::span<const std::string_view> game_result_names();
std::span<const std::string_view> record_type_names();
std::span<const std::string_view> source_format_names();
std::string_view mark_kind_name(MarkKind v);
std::string_view game_result_name(GameResult v);
std::string_view record_type_name(RecordType v);
std::string_view source_format_name(SourceFormat v);

// Exact, case-sensitive; otherwise the reader's unknown-variant text, e.g.
// "unknown variant `Red`, expected one of `red`, `black`, `draw`, `unknown`".
std::expected<MarkKind, std::string> mark_kind_from_name(std::string_view name);
std::expected<GameResult, std::string> game_result_from_name(std::string_view name);
std::expected<RecordType, std::string> record_type_from_name(std::string_view name);
std::expected<SourceFormat, std::string> source_format_from_name(std::string_view name);
std::string unknown_variant_message(std::string_view name, std::span<const std::string_view> expected);

struct EvalCache {
    std::int32_t score_cp = 0;
    std::uint8_t depth = 0;
    friend bool operator==(const EvalCache&, const EvalCache&) = default;
};

struct Mark {
    MarkKind kind = MarkKind::Arrow;
    std::string from;
    std::optional<std::string> to;
    std::uint32_t color = 0;
    friend bool operator==(const Mark&, const Mark&) = default;
};

struct RecordNode {
    NodeId id;
    std::optional<std::string> move_san;
    std::string move_uci;
    std::optional<std::string> comment_external;
    std::optional<std::string> comment_mine;
    std::optional<EvalCache> eval_cache;
    std::optional<std::string> eval_engine;
    std::vector<std::uint8_t> nags;
    std::vector<Mark> marks;
    std::optional<std::uint64_t> clock_ms;
    TextMap ext;
    std::vector<RecordNode> children;
    JsonMap extra;
    friend bool operator==(const RecordNode&, const RecordNode&) = default;
};

struct RecordMeta {
    std::string title;
    std::string red;
    std::string black;
    std::string event;
    GameResult result = GameResult::Unknown;
    std::string date;
    SourceFormat source_format = SourceFormat::Tsm;
    std::vector<std::string> tags;
    TextMap source_metadata;
    RecordType record_type = RecordType::Unknown;
    std::string property;
    std::string event_class;
    std::string round;
    std::string group;
    std::string table;
    std::string site;
    std::string time_rule;
    std::string source_url;
    std::string source_path;
    std::string result_text;
    std::string finish_type;
    std::string ecco;
    std::string opening;
    std::string variation;
    std::string judge;
    std::string recorder;
    std::string annotator;
    std::string annotator_contact;
    std::string author;
    std::string author_contact;
    std::string source_created;
    std::string source_modified;
    std::string source_version;
    std::optional<std::string> source_guid;
    std::optional<std::int64_t> import_at;
    std::string user_note;
    std::uint8_t user_stars = 0;
    std::string game_comment;
    std::string red_alt;
    std::string red_team;
    std::string red_rating;
    std::string red_level;
    std::string red_time;
    std::string black_alt;
    std::string black_team;
    std::string black_rating;
    std::string black_level;
    std::string black_time;
    JsonMap extra;  // never holds one of the 48 field names
    friend bool operator==(const RecordMeta&, const RecordMeta&) = default;
};

inline constexpr std::uint32_t kTsmVersion = 2;

struct CanonicalRecord {
    std::uint32_t tsm_version = kTsmVersion;
    RecordMeta meta;
    std::string start_fen;
    RecordNode root;
    std::optional<std::string> game_id;
    JsonMap extra;
    friend bool operator==(const CanonicalRecord&, const CanonicalRecord&) = default;
};

inline constexpr std::size_t kMaxRecordDepth = 512;
inline constexpr std::size_t kMaxRecordNodes = 100'000;

std::size_t count_subtree_nodes(const RecordNode& node);
// First node in pre-order with the id, or nullptr.
const RecordNode* find_node_by_id(const RecordNode& root, const NodeId& id);
RecordNode* find_node_by_id_mut(RecordNode& root, const NodeId& id);
inline const RecordNode* find_record_node(const RecordNode& root, const NodeId& id) {
    return find_node_by_id(root, id);
}
inline RecordNode* find_record_node_mut(RecordNode& root, const NodeId& id) { return find_node_by_id_mut(root, id); }
// Root first, the node last; the path through the earliest child wins.
std::optional<std::vector<const RecordNode*>> path_to_node(const RecordNode& root, const NodeId& id);
// move_uci of every node from the root (excluded) to the current node; empty when not found.
std::vector<std::string> node_path_uci_moves(const CanonicalRecord& record, const NodeId& current);
// Whether a's edge line ("<parent>>" id ":" ...) comes before b's in lines; for stable sorts.
bool node_edge_precedes(std::span<const std::string> lines, const NodeId& a, const NodeId& b);
// The greatest depth (root 0), or the first problem's message.
std::expected<std::size_t, std::string> validate_record_tree(const CanonicalRecord& record);

}  // namespace velqa::record

template <>
struct std::hash<velqa::record::NodeId> {
    std::size_t operator()(const velqa::record::NodeId& id) const noexcept {
        return std::hash<std::uint64_t>{}(id.packed());
    }
};
