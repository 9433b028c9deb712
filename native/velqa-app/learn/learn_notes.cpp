/*
 * Writes game comments and lesson video segments into an index keyed by board position, and reads
 * them back for one position. Each note key starts with a letter for its kind and the normalised
 * position, so a prefix scan finds what belongs there; the values are JSON. Beside the notes, a
 * state entry per game or lesson lists the keys it wrote, which lets a later indexing take them
 * out. Removal overwrites a value with empty text, so readers skip empty values. Lesson writing
 * commits the library itself, while the game functions leave that to their caller.
 */
#include "velqa-app/learn/learn_notes.hpp"

#include <fmt/format.h>

#include <unordered_map>
#include <unordered_set>

#include "velqa-base/json_writer.hpp"
#include "velqa-base/text.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/move_text.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"

namespace velqa::app {

namespace {

using base::Json;

// Borrows the text's bytes without copying, so the string must outlive the view. notes_text_of
// does the same in the other direction.
tsb::ByteView notes_bytes_of(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }
std::string_view notes_text_of(const std::vector<std::uint8_t>& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}
std::string error_text(const tsb::TsbError& e) { return tsb::format_tsb_error_code(e); }

bool has_tree(const tsb::TsbLibrary& index, std::string_view tree) {
    return index.container.roots.contains(std::string(tree));
}

// Keys contain zero bytes and need not be valid UTF-8, so each is written as an array of numbers:
// the two bytes 'a' and zero become [97,0].
void write_keys(base::JsonWriter& w, const std::vector<IndexKey>& keys) {
    w.begin_array();
    for (const IndexKey& k : keys) {
        w.begin_array();
        for (const std::uint8_t b : k) w.uint64(b);
        w.end_array();
    }
    w.end_array();
}

void optional_string(base::JsonWriter& w, const std::optional<std::string>& s) {
    if (s)
        w.string(*s);
    else
        w.null();
}

// A strict member reader over one parsed object: every asked member must be there (unless
// optional) with its type; repeated members were refused by the parser already.
class Fields {
public:
    // Keeps a reference to the object, which must outlive the reader. The first failure clears
    // ok() for good, yet reading goes on with default values; read_object checks once at the end.
    explicit Fields(const base::JsonObject& o) : o_(o) {}
    bool ok() const { return ok_; }

    std::string string(std::string_view key) {
        const Json* v = find(key);
        if (!v || !v->if_string()) return fail();
        return *v->if_string();
    }
    // A missing member counts the same as null and is no failure. A value of another type is.
    std::optional<std::string> string_or_null(std::string_view key) {
        const Json* v = find(key);
        if (!v || v->is_null()) return std::nullopt;
        if (!v->if_string()) return fail(), std::nullopt;
        return *v->if_string();
    }
    bool boolean(std::string_view key) {
        const Json* v = find(key);
        if (!v || !v->if_bool()) return fail(), false;
        return *v->if_bool();
    }
    // The parser may hold a number as signed or unsigned, so both are accepted as long as the
    // value is not negative. Anything above max fails instead of being cut down.
    std::uint64_t uint(std::string_view key, std::uint64_t max = UINT64_MAX) {
        const Json* v = find(key);
        std::optional<std::uint64_t> n;
        if (v && v->if_uint()) n = *v->if_uint();
        if (v && v->if_int() && *v->if_int() >= 0) n = std::uint64_t(*v->if_int());
        if (!n || *n > max) return fail(), 0;
        return *n;
    }
    // One element outside 0..255 or of the wrong type fails the whole read. The keys gathered so
    // far are returned, but read_object discards them.
    std::vector<IndexKey> keys(std::string_view key) {
        std::vector<IndexKey> out;
        const Json* v = find(key);
        if (!v || !v->if_array()) return fail(), out;
        for (const Json& k : *v->if_array()) {
            if (!k.if_array()) return fail(), out;
            IndexKey bytes;
            bytes.reserve(k.if_array()->size());
            for (const Json& b : *k.if_array()) {
                const std::uint64_t* u = b.if_uint();
                const std::int64_t* i = b.if_int();
                if (u && *u <= 255)
                    bytes.push_back(std::uint8_t(*u));
                else if (i && *i >= 0 && *i <= 255)
                    bytes.push_back(std::uint8_t(*i));
                else
                    return fail(), out;
            }
            out.push_back(std::move(bytes));
        }
        return out;
    }

private:
    const Json* find(std::string_view key) const {
        const auto it = o_.find(key);
        return it == o_.end() ? nullptr : &it->second;
    }
    std::string fail() {
        ok_ = false;
        return {};
    }
    const base::JsonObject& o_;
    bool ok_ = true;
};

// Gives nothing when the text does not parse, is not an object, or a member read by fill failed.
// The parsed value stays alive in here while fill runs, as the reader only borrows from it.
template <class T, class F>
std::optional<T> read_object(std::string_view text, F&& fill) {
    auto v = base::parse_json(text);
    if (!v || !v->if_object()) return std::nullopt;
    Fields f(*v->if_object());
    T out = fill(f);
    if (!f.ok()) return std::nullopt;
    return out;
}

// Empty parts still get their separators: {"", "L", "G", ""} gives a zero byte, L, a zero byte, G
// and a zero byte. index_game_notes uses this to open and close a key's tail with zeros.
std::string zero_join(std::initializer_list<std::string_view> parts) {
    std::string out;
    bool first = true;
    for (const std::string_view p : parts) {
        if (!first) out += '\0';
        first = false;
        out += p;
    }
    return out;
}

// Checks the shape alone, such as "h2e2": files a to i and ranks 0 to 9. Whether the move fits the
// position is left to parse_uci_move.
bool coordinate_text(std::string_view t) {
    const auto file = [](char c) { return c >= 'a' && c <= 'i'; };
    const auto rank = [](char c) { return c >= '0' && c <= '9'; };
    return t.size() == 4 && file(t[0]) && rank(t[1]) && file(t[2]) && rank(t[3]);
}

// Visits a node and its children. The walk keeps the node's position as pieces (`after` is
// its normalised text): coordinate moves are checked and played on them directly, other
// notations go through resolve_move_text.
void collect_from(const record::RecordNode& node, const std::optional<std::string>& before, const std::string& after,
                  const core::Position& pos, std::uint32_t ply, std::vector<NoteNode>& out) {
    // Nodes are collected even when the comment is blank; index_game_notes trims and drops those
    // later.
    if (node.comment_external || node.comment_mine) {
        out.push_back({&node, before, after,
                       node.move_uci.empty() ? std::nullopt : std::optional<std::string>(node.move_uci), ply});
    }
    // A child whose move cannot be played is skipped together with its whole subtree, since no
    // position is known below it. Its siblings are still visited.
    for (const record::RecordNode& child : node.children) {
        core::Position next;
        if (coordinate_text(child.move_uci)) {
            auto mv = core::parse_uci_move(pos.pieces, pos.side_to_move, child.move_uci);
            if (!mv) continue;
            next.pieces = pos.pieces;
            core::apply_move_in_place(next.pieces, *mv);
            next.side_to_move = core::opponent(pos.side_to_move);
        } else {
            auto moved = core::resolve_move_text(after, child.move_uci);
            if (!moved) continue;
            auto read = core::parse_fen_position(moved->fen_after);
            if (!read) continue;
            next = std::move(*read);
        }
        // The parent's normalised text becomes the child's position before the move. Recursion
        // goes as deep as the longest line of the record.
        collect_from(child, after, core::write_fen(next.pieces, next.side_to_move), next, ply + 1, out);
    }
}

// The position or the move may be unreadable, or the name may come out empty; the coordinate text
// is the fallback in all three cases.
std::string segment_move_name(const lesson::LessonPosition& p) {
    auto pos = core::parse_fen_position(p.fen);
    if (!pos) return p.uci;
    auto move = core::parse_uci_move(pos->pieces, pos->side_to_move, p.uci);
    if (!move) return p.uci;
    std::string name = core::format_move_vietnamese(pos->pieces, *move);
    return name.empty() ? p.uci : name;
}

// The key's bytes after the prefix, split at zero bytes.
std::vector<std::string> key_parts(const tsb::Key& key, std::size_t prefix_len) {
    std::vector<std::string> parts;
    // The bound keeps substr from throwing when the key is shorter than the prefix. The result
    // then is one empty part, so callers can take front() without a check.
    std::string_view rest = notes_text_of(key).substr(std::min(prefix_len, key.size()));
    for (;;) {
        const std::size_t z = rest.find('\0');
        parts.push_back(base::utf8_lossy(rest.substr(0, z)));
        if (z == std::string_view::npos) break;
        rest.remove_prefix(z + 1);
    }
    return parts;
}

}  // namespace

// --- values -----------------------------------------------------------------------------------

std::string write_note(const Note& n) {
    base::JsonWriter w;
    w.begin_object();
    w.key("before");
    optional_string(w, n.before);
    w.key("after");
    w.string(n.after);
    w.key("uci");
    optional_string(w, n.uci);
    w.key("name");
    w.string(n.name);
    w.key("text");
    w.string(n.text);
    w.key("mine");
    w.boolean(n.mine);
    w.key("ply");
    w.uint64(n.ply);
    w.key("label");
    w.string(n.label);
    w.key("node");
    w.string(n.node);
    w.end_object();
    return w.take();
}

std::string write_segment(const Segment& s) {
    base::JsonWriter w;
    w.begin_object();
    w.key("after");
    w.string(s.after);
    w.key("uci");
    w.string(s.uci);
    w.key("name");
    w.string(s.name);
    w.key("title");
    w.string(s.title);
    w.key("parent_id");
    w.string(s.parent_id);
    w.key("node_id");
    w.string(s.node_id);
    w.key("t_shown_ms");
    w.uint64(s.t_shown_ms);
    w.key("t_move_end_ms");
    w.uint64(s.t_move_end_ms);
    w.end_object();
    return w.take();
}

// Stores the revision the game was indexed at together with the keys of its notes. Without that
// list, forget_game_notes could not tell which entries are the game's.
std::string write_game_state(const GameState& s) {
    base::JsonWriter w;
    w.begin_object();
    w.key("revision");
    w.string(s.revision);
    w.key("keys");
    write_keys(w, s.keys);
    w.end_object();
    return w.take();
}

std::string write_lesson_state(const LessonState& s) {
    base::JsonWriter w;
    w.begin_object();
    w.key("parent_id");
    w.string(s.parent_id);
    w.key("keys");
    write_keys(w, s.keys);
    w.end_object();
    return w.take();
}

std::optional<Note> read_note(std::string_view text) {
    return read_object<Note>(text, [](Fields& f) {
        Note n;
        n.before = f.string_or_null("before");
        n.after = f.string("after");
        n.uci = f.string_or_null("uci");
        n.name = f.string("name");
        n.text = f.string("text");
        n.mine = f.boolean("mine");
        // The limit makes the cast lossless: a stored ply above 32 bits fails the read instead of
        // wrapping round.
        n.ply = std::uint32_t(f.uint("ply", UINT32_MAX));
        n.label = f.string("label");
        n.node = f.string("node");
        return n;
    });
}

std::optional<Segment> read_segment(std::string_view text) {
    return read_object<Segment>(text, [](Fields& f) {
        Segment s;
        s.after = f.string("after");
        s.uci = f.string("uci");
        s.name = f.string("name");
        s.title = f.string("title");
        s.parent_id = f.string("parent_id");
        s.node_id = f.string("node_id");
        s.t_shown_ms = f.uint("t_shown_ms");
        s.t_move_end_ms = f.uint("t_move_end_ms");
        return s;
    });
}

std::optional<GameState> read_game_state(std::string_view text) {
    return read_object<GameState>(text, [](Fields& f) {
        GameState s;
        s.revision = f.string("revision");
        s.keys = f.keys("keys");
        return s;
    });
}

std::optional<LessonState> read_lesson_state(std::string_view text) {
    return read_object<LessonState>(text, [](Fields& f) {
        LessonState s;
        s.parent_id = f.string("parent_id");
        s.keys = f.keys("keys");
        return s;
    });
}

// --- texts --------------------------------------------------------------------------------------

std::string node_debug_text(const record::NodeId& id) {
    std::string out = "NodeId([";
    for (std::size_t i = 0; i < id.bytes.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("{}", static_cast<unsigned char>(id.bytes[i]));
    }
    return out + "])";
}

// Counts UTF-8 characters, not bytes, by the length each lead byte announces. A text with fewer
// than n characters comes back whole, and the cut never falls inside a well-formed character.
std::string take_chars(std::string_view text, std::size_t n) {
    std::size_t at = 0;
    for (std::size_t taken = 0; taken < n && at < text.size(); ++taken) {
        const auto c = static_cast<unsigned char>(text[at]);
        std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // A sequence cut short or with a bad continuation byte counts as one byte.
        for (std::size_t k = 1; k < len; ++k)
            if (at + k >= text.size() || (static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) {
                len = 1;
                break;
            }
        at += len;
    }
    return std::string(text.substr(0, at));
}

// Red "A", black "B", event "Cup" and date "2021.03.04" give "A – B · Cup · 2021". The title
// stands in only when both player names are blank, and blank parts leave no separator behind.
std::string game_display_name(const record::RecordMeta& meta) {
    const std::string_view red = base::trim_white_space(meta.red), black = base::trim_white_space(meta.black);
    std::string head = (!red.empty() || !black.empty()) ? fmt::format("{} – {}", red, black)
                                                         : std::string(base::trim_white_space(meta.title));
    // The trimmed year is a view into this string, which is why the string needs a name that lives
    // to the end of the function.
    const std::string year_text = take_chars(meta.date, 4);
    const std::string_view year = base::trim_white_space(year_text);
    const std::string_view event = base::trim_white_space(meta.event);
    std::string out;
    for (const std::string_view part : {std::string_view(head), event, year}) {
        if (part.empty()) continue;
        if (!out.empty()) out += " · ";
        out += part;
    }
    return out;
}

// Nodes come out depth first, a parent before its children, with the root at ply 0 and without a
// position before it. An unreadable start position gives an empty list.
std::vector<NoteNode> collect_note_nodes(const record::CanonicalRecord& record) {
    std::vector<NoteNode> out;
    auto start = core::parse_fen_position(record.start_fen);
    if (!start) return out;
    collect_from(record.root, std::nullopt, core::write_fen(start->pieces, start->side_to_move), *start, 0, out);
    return out;
}

// --- the trees ------------------------------------------------------------------------------------

std::expected<std::vector<tsb::KeyValue>, std::string> scan_tree_prefix(tsb::TsbLibrary& index, std::string_view tree,
                                                                        std::string_view prefix) {
    std::vector<tsb::KeyValue> out;
    if (!has_tree(index, tree)) return out;
    std::optional<tsb::Key> after;
    for (;;) {
        auto page = tsb::paged_tree_scan_named(index.container, tree, notes_bytes_of(prefix), after, 1000);
        if (!page) return std::unexpected(error_text(page.error()));
        if (page->empty()) break;
        // The key is copied before the loop below moves the page's pairs away.
        after = page->back().first;
        for (auto& kv : *page) out.push_back(std::move(kv));
    }
    return out;
}

LearnStatus learn_index_put_value(tsb::TsbLibrary& index, std::string_view tree, std::string_view key,
                                  std::string_view value) {
    if (auto s = tsb::paged_tree_put(index.container, tree, notes_bytes_of(key), notes_bytes_of(value)); !s)
        return std::unexpected(error_text(s.error()));
    // Set only once the put has succeeded; a failed put leaves the flag as it was.
    index.changed = true;
    return {};
}

// A missing tree and a missing key both give an empty optional. A removed entry gives an empty
// string instead, so a caller looking for a real value has to test for both.
std::expected<std::optional<std::string>, std::string> learn_index_get_value(tsb::TsbLibrary& index,
                                                                             std::string_view tree,
                                                                             std::string_view key) {
    if (!has_tree(index, tree)) return std::optional<std::string>{};
    auto v = tsb::paged_tree_get_named(index.container, tree, notes_bytes_of(key));
    if (!v) return std::unexpected(error_text(v.error()));
    if (!*v) return std::optional<std::string>{};
    return std::optional<std::string>(std::string(notes_text_of(**v)));
}

// The game's own entry is emptied last. If a note fails before that, the stored key list is still
// there and the removal can be repeated.
LearnStatus forget_game_notes(tsb::TsbLibrary& index, std::string_view game_key, const GameState& state) {
    for (const IndexKey& k : state.keys)
        if (auto s = learn_index_put_value(index, kLearnNotesTree, notes_text_of(k), {}); !s) return s;
    return learn_index_put_value(index, kLearnGamesTree, game_key, {});
}

// Removes what old_state lists, then writes the notes afresh. old_state has to be the game's last
// stored state, since keys missing from it stay in the index.
LearnStatus index_game_notes(tsb::TsbLibrary& index, std::string_view library_id, std::string_view game_id,
                             std::string_view revision, const record::CanonicalRecord& record,
                             const GameState& old_state) {
    const std::string game_key = zero_join({library_id, game_id});
    if (auto s = forget_game_notes(index, game_key, old_state); !s) return s;
    GameState state{std::string(revision), {}};
    const auto paged = record.meta.extra.find("tsb.paged");
    // The mark counts only as a boolean true; an absent member or another type means not paged. A
    // paged record gets no notes, but its state is still written with the revision and no keys.
    const bool is_paged = paged != record.meta.extra.end() && paged->second.if_bool() && *paged->second.if_bool();
    if (!is_paged) {
        const std::string name = game_display_name(record.meta);
        for (const NoteNode& e : collect_note_nodes(record)) {
            const std::string node_text = node_debug_text(e.node->id);
            // A node can carry both comments. The final byte of the key, 0 or 1, keeps them apart,
            // so neither overwrites the other.
            for (const bool mine : {false, true}) {
                const std::optional<std::string>& comment = mine ? e.node->comment_mine : e.node->comment_external;
                if (!comment) continue;
                const std::string_view text = base::trim_white_space(*comment);
                if (text.empty()) continue;
                const Note note{e.before,
                                e.after,
                                e.uci,
                                name,
                                std::string(text),
                                mine,
                                e.ply,
                                e.node->move_san.value_or(e.node->move_uci),
                                node_text};
                const std::string value = write_note(note);
                std::string tail = zero_join({"", library_id, game_id, node_text, ""});
                tail += char(mine ? 1 : 0);
                // Each comment is stored under "a" with the position after the move and, if there
                // is one, under "b" with the position before it. The first is found when standing
                // on the commented move, the second when that move could be played next. The root
                // has no position before, so it gets just the "a" entry.
                const std::string a_key = "a" + e.after + tail;
                if (auto s = learn_index_put_value(index, kLearnNotesTree, a_key, value); !s) return s;
                state.keys.emplace_back(a_key.begin(), a_key.end());
                if (e.before) {
                    const std::string b_key = "b" + *e.before + tail;
                    if (auto s = learn_index_put_value(index, kLearnNotesTree, b_key, value); !s) return s;
                    state.keys.emplace_back(b_key.begin(), b_key.end());
                }
            }
        }
    }
    // Written last, when the key list is complete, and also when no note was found, so the
    // revision is recorded either way.
    return learn_index_put_value(index, kLearnGamesTree, game_key, write_game_state(state));
}

// A lesson without an index tree, without a state, with an emptied state or with an unreadable one
// counts as done, and nothing is changed. Otherwise the state is emptied after its segments, as it
// holds the list of them.
LearnStatus forget_lesson_segments(tsb::TsbLibrary& index, std::string_view lesson_id) {
    if (!has_tree(index, kLearnLessonsTree)) return {};
    auto v = learn_index_get_value(index, kLearnLessonsTree, lesson_id);
    if (!v) return std::unexpected(v.error());
    if (!*v || (*v)->empty()) return {};
    const auto state = read_lesson_state(**v);
    if (!state) return {};
    for (const IndexKey& k : state->keys)
        if (auto s = learn_index_put_value(index, kLearnNotesTree, notes_text_of(k), {}); !s) return s;
    return learn_index_put_value(index, kLearnLessonsTree, lesson_id, {});
}

LearnStatus write_lesson_segments(tsb::TsbLibrary& index, const LessonIndexJob& job) {
    // The keys of an earlier indexing: those written again are replaced in place, only the
    // others are removed.
    std::vector<IndexKey> earlier;
    if (has_tree(index, kLearnLessonsTree)) {
        auto v = learn_index_get_value(index, kLearnLessonsTree, job.lesson_id);
        if (!v) return std::unexpected(v.error());
        // An unreadable old state is treated as if there were no earlier keys, so indexing goes on
        // instead of failing.
        if (*v && !(*v)->empty())
            if (auto old = read_lesson_state(**v)) earlier = std::move(old->keys);
    }
    LessonState state{job.parent_id, {}};
    std::unordered_set<std::string_view> written;
    // A node's position normalised once, however often the timeline passes it.
    std::unordered_map<std::string, std::optional<std::string>> normalised;
    // The reference stays valid when later calls add nodes, because an unordered_map does not move
    // its elements; the loop relies on that by holding before while it asks for after. A position
    // that fails to normalise is remembered as empty and not tried again.
    const auto normal_of = [&](const std::string& node_id, std::string_view fen) -> const std::optional<std::string>& {
        auto [it, fresh] = normalised.try_emplace(node_id);
        if (fresh)
            if (auto n = core::normalize_fen(fen)) it->second = std::move(*n);
        return it->second;
    };
    std::vector<std::string> keys;
    for (const lesson::LessonPosition& p : lesson::collect_timeline_positions(job.bundle)) {
        const std::optional<std::string>& before = normal_of(p.from_node_id, p.fen);
        const lesson::LessonTreeNode* node = lesson::lesson_bundle_find_node(job.bundle, p.node_id);
        // A step whose start position or target node is unusable is left out, and the rest of the
        // timeline is still indexed.
        if (!before || !node) continue;
        const std::optional<std::string>& after = normal_of(p.node_id, node->fen);
        if (!after) continue;
        // The start time is part of the key, so a lesson that shows the same node at 5000 and at
        // 90000 ms keeps two segments.
        std::string key = "v" + zero_join({*before, job.lesson_id, p.node_id, fmt::format("{}", p.show_from_ms)});
        const Segment seg{*after, p.uci, segment_move_name(p), job.title, job.parent_id, p.node_id, p.show_from_ms,
                          p.t_end_ms};
        if (auto s = learn_index_put_value(index, kLearnNotesTree, key, write_segment(seg)); !s) return s;
        // The bytes are copied into the state before the string is moved on the next line.
        state.keys.emplace_back(key.begin(), key.end());
        keys.push_back(std::move(key));
    }
    // The set holds views into keys, so it is filled only after that vector has stopped growing.
    // Growth moves the strings, and views of short ones would then point at freed memory.
    for (const std::string& k : keys) written.insert(k);
    for (const IndexKey& k : earlier)
        if (!written.contains(notes_text_of(k)))
            if (auto s = learn_index_put_value(index, kLearnNotesTree, notes_text_of(k), {}); !s) return s;
    if (auto s = learn_index_put_value(index, kLearnLessonsTree, job.lesson_id, write_lesson_state(state)); !s)
        return s;
    // Reached only when all puts succeeded; an earlier error returns without committing.
    if (auto c = tsb::commit_tsb_library(index); !c) return std::unexpected(error_text(c.error()));
    return {};
}

// Returns video segments first, then notes on the move that led here, then notes on moves played
// from here. The cap applies to each of the three groups by itself, so the result can hold three
// times kPositionRefCap. An unreadable position is an error, while an index with nothing stored
// gives an empty list.
std::expected<std::vector<PositionRef>, std::string> read_position_references(tsb::TsbLibrary& index,
                                                                              std::string_view fen) {
    auto position = core::normalize_fen(fen);
    if (!position) return std::unexpected(position.error());
    std::vector<PositionRef> out;

    // The closing zero byte keeps a longer position text that begins the same from matching. It
    // also makes the lesson id the first part that key_parts finds.
    const std::string video_prefix = "v" + *position + '\0';
    auto segments = scan_tree_prefix(index, kLearnNotesTree, video_prefix);
    if (!segments) return std::unexpected(segments.error());
    std::size_t taken = 0;
    for (const auto& [key, value] : *segments) {
        if (taken == kPositionRefCap) break;
        // Removed and unreadable entries are passed over before the count rises, so they do not
        // use up the cap.
        if (value.empty()) continue;
        auto seg = read_segment(notes_text_of(value));
        if (!seg) continue;
        ++taken;
        PositionRef r;
        r.after = seg->after;
        r.move_text = seg->name;
        r.before = *position;
        r.uci = seg->uci;
        r.kind = PositionRef::Video{key_parts(key, video_prefix.size()).front(), seg->parent_id, seg->title,
                                    seg->node_id, seg->t_shown_ms, seg->t_move_end_ms};
        out.push_back(std::move(r));
    }

    // The scan below asks the library directly, without the check for a missing tree that
    // scan_tree_prefix makes, so it is made here.
    if (!has_tree(index, kLearnNotesTree)) return out;
    for (const char letter : {'a', 'b'}) {
        const std::string prefix = letter + *position + '\0';
        std::optional<tsb::Key> after;
        // Both the count and the scan position start afresh for each letter.
        taken = 0;
        while (taken < kPositionRefCap) {
            // Small pages let the loop stop soon after the cap is reached, so a common position
            // does not have all its notes loaded.
            auto page = tsb::paged_tree_scan_named(index.container, kLearnNotesTree, notes_bytes_of(prefix), after, 64);
            if (!page) return std::unexpected(error_text(page.error()));
            if (page->empty()) break;
            after = page->back().first;
            for (const auto& [key, value] : *page) {
                if (taken == kPositionRefCap) break;
                if (value.empty()) continue;
                auto note = read_note(notes_text_of(value));
                if (!note) continue;
                ++taken;
                // The prefix already covers the zero byte that opens the writer's tail, so part 0
                // is the library id and part 1 the game id. The node is taken from the stored
                // note, not from the key.
                const auto parts = key_parts(key, prefix.size());
                PositionRef r;
                r.after = note->after;
                r.move_text = note->label;
                r.before = note->before;
                r.uci = note->uci;
                r.note = note->text;
                r.kind = PositionRef::Game{parts.size() > 0 ? parts[0] : std::string(),
                                           parts.size() > 1 ? parts[1] : std::string(), note->node, note->name,
                                           note->ply, note->mine};
                out.push_back(std::move(r));
            }
        }
    }
    return out;
}

}  // namespace velqa::app
