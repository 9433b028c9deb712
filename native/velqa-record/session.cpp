/*
 * Builds the game in play, adds moves to its tree, steps through its history, and saves and
 * reloads it as JSON. Edits call session_push_undo before changing the record, and undo and redo
 * then swap whole copies of the tree with the current node. The total in undo_nodes has to follow
 * each push to and removal from the undo list. Loading runs from bounded text through the
 * key-by-key reader to checks of the start position, tree, moves, current node and settings.
 * restore_session starts a new game when loading fails.
 */
#include "velqa-record/session.hpp"

#include <fmt/format.h>

#include <bitset>
#include <chrono>
#include <cmath>
#include <fstream>
#include <system_error>
#include <unordered_set>

#include "velqa-base/file_io.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-record/move_tree.hpp"
#include "velqa-record/record_json_util.hpp"
#include "velqa-record/tsm.hpp"

namespace velqa::record {
namespace {

using base::JsonError;
using base::JsonReader;

constexpr std::string_view kIdAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;
// 512 plies at two JSON levels each take 1024, which leaves 16 levels for the objects around the
// tree.
constexpr std::size_t kSessionMaxNesting = 1040;
constexpr std::size_t kSessionReadOnCallerMaxNesting = 193;
constexpr std::size_t kSessionWriteOnCallerMaxDepth = 96;

// SplitMix64's output mixing, then eight base-36 digits, lowest digit first: a mixed value of 37
// would spell "11000000". Only 36^8 (about 2.8 trillion) ids exist for 2^64 states, so two states
// can give the same id and session_play_move has to check for repeats.
NodeId id_from_state(std::uint64_t state) {
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z = z ^ (z >> 31);
    NodeId id;
    for (std::size_t i = 0; i < 8; ++i) {
        id.bytes[i] = kIdAlphabet[z % 36];
        z /= 36;
    }
    return id;
}

// Copies the record and current node only. Settings, clocks and seed stay outside the history, so
// undo does not rewind them, and the id generator keeps moving forward.
SessionSnapshot snapshot_of(const Session& s) { return SessionSnapshot{s.record, s.current}; }

// The root carries no move, so it is left out; a record with no moves counts as 0.
std::size_t moves_in(const CanonicalRecord& record) { return count_subtree_nodes(record.root) - 1; }

// Stops at 0, because an unsigned wrap would make undo_nodes enormous and session_push_undo would
// then drop all but the newest snapshot.
void subtract_saturating(std::size_t& total, std::size_t n) { total = n > total ? 0 : total - n; }

// Uses its own stack of pointers rather than recursion, so a deep line costs no call depth. The
// tree must not change during the walk.
void collect_ids(const RecordNode& root, std::unordered_set<NodeId>& out) {
    std::vector<const RecordNode*> stack{&root};
    while (!stack.empty()) {
        const RecordNode* n = stack.back();
        stack.pop_back();
        out.insert(n->id);
        for (const RecordNode& c : n->children) stack.push_back(&c);
    }
}

// Accepts integers as well as fractions, so 5, -5 and 5.5 all read as doubles. The peek rejects
// other types first, which leaves a float as the one remaining case at the final dereference.
std::expected<double, JsonError> read_f64(JsonReader& r) {
    if (r.peek() != JsonReader::Next::Number) return std::unexpected(r.invalid_type("f64"));
    auto v = r.read_value();
    if (!v) return std::unexpected(v.error());
    if (const auto* u = v->if_uint()) return static_cast<double>(*u);
    if (const auto* i = v->if_int()) return static_cast<double>(*i);
    return *v->if_float();
}

std::expected<std::array<double, 2>, JsonError> read_clock_spent(JsonReader& r) {
    if (auto ok = r.begin_array("an array of length 2"); !ok) return std::unexpected(ok.error());
    std::array<double, 2> out{0, 0};
    std::size_t n = 0;
    for (;;) {
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        // Checked before the element is read, so a third value is refused and never written past
        // the end of out.
        if (n == 2) return std::unexpected(r.error("trailing characters"));
        auto v = read_f64(r);
        if (!v) return std::unexpected(v.error());
        out[n++] = *v;
    }
    if (n < 2) return std::unexpected(r.error(fmt::format("invalid length {}, expected an array of length 2", n)));
    return out;
}

// Accepts keys in whatever order they come. Unknown keys are skipped, a repeated known key is an
// error, and an optional key that is absent leaves the default from Session.
std::expected<Session, JsonError> read_session_object(JsonReader& r) {
    if (auto ok = r.begin_object("struct Session"); !ok) return std::unexpected(ok.error());
    // A key's position here is its case number in the switch below, and the first four are the
    // required ones. Reordering or inserting a key means changing both the switch and the loop
    // after it.
    static constexpr std::string_view kKeys[] = {"record",      "current", "settings",    "elapsed_s", "clock_spent_s",
                                                 "timeout_red", "paused",  "library_key", "seed"};
    constexpr std::size_t kCount = std::size(kKeys);
    Session s;
    std::bitset<kCount> seen;
    for (;;) {
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        std::size_t i = 0;
        while (i < kCount && kKeys[i] != **key) ++i;
        if (i == kCount) {
            // The value has to be consumed even though it is ignored, or the reader would not be
            // at the next key.
            if (auto ok = r.skip_value(); !ok) return std::unexpected(ok.error());
            continue;
        }
        if (seen[i]) return std::unexpected(r.error(fmt::format("duplicate field `{}`", **key)));
        seen.set(i);
        switch (i) {
            case 0: {
                auto rec = read_canonical_record(r);
                if (!rec) return std::unexpected(rec.error());
                s.record = std::move(*rec);
                break;
            }
            case 1: {
                auto text = r.read_string();
                if (!text) return std::unexpected(text.error());
                auto id = parse_node_id(*text);
                if (!id) return std::unexpected(r.error("node id phải 8 ký tự base36"));
                s.current = *id;
                break;
            }
            case 2: {
                auto settings = read_session_settings(r);
                if (!settings) return std::unexpected(settings.error());
                s.settings = std::move(*settings);
                break;
            }
            case 3: {
                auto v = read_f64(r);
                if (!v) return std::unexpected(v.error());
                s.elapsed_s = *v;
                break;
            }
            case 4: {
                auto v = read_clock_spent(r);
                if (!v) return std::unexpected(v.error());
                s.clock_spent_s = *v;
                break;
            }
            case 5: {
                auto null = r.take_null();
                if (!null) return std::unexpected(null.error());
                // Null means neither side has run out of time, which is different from false,
                // where black has.
                if (*null) {
                    s.timeout_red.reset();
                    break;
                }
                auto v = r.read_bool();
                if (!v) return std::unexpected(v.error());
                s.timeout_red = *v;
                break;
            }
            case 6: {
                auto v = r.read_bool();
                if (!v) return std::unexpected(v.error());
                s.paused = *v;
                break;
            }
            case 7: {
                auto v = detail::read_opt_string(r);
                if (!v) return std::unexpected(v.error());
                s.library_key = std::move(*v);
                break;
            }
            case 8: {
                auto v = r.read_uint(UINT64_MAX, "u64");
                if (!v) return std::unexpected(v.error());
                s.seed = *v;
                break;
            }
        }
    }
    for (std::size_t i = 0; i < 4; ++i) {
        if (!seen[i]) return std::unexpected(r.error(fmt::format("missing field `{}`", kKeys[i])));
    }
    return s;
}

// The JSON reader bounds these settings only by integer width, so a level of 200 parses and is
// refused here. The clock takes just the four listed values, with 0 among them.
bool settings_in_range(const Session& s) {
    const SessionSettings& st = s.settings;
    if (st.level < 1 || st.level > 20) return false;
    if (st.clock_minutes != 0 && st.clock_minutes != 10 && st.clock_minutes != 20 && st.clock_minutes != 30) {
        return false;
    }
    if (st.volume > 100) return false;
    // -0.0 >= 0 holds, so negative zero passes.
    for (double t : {s.elapsed_s, s.clock_spent_s[0], s.clock_spent_s[1]}) {
        if (!std::isfinite(t) || !(t >= 0)) return false;
    }
    return true;
}

}  // namespace

NodeId session_next_node_id(std::uint64_t& seed) {
    // Advances before mixing, so the stored seed is the state of the last id handed out. The sum
    // wraps modulo 2^64, and since the step is odd, no state repeats until all 2^64 have been
    // visited.
    seed += kGolden;
    return id_from_state(seed);
}

// Drawing the root id already advances the seed, so the first move continues the sequence. The
// same clock_ns gives the same root id.
Session new_session(const SessionSettings& settings, std::uint64_t clock_ns) {
    Session s;
    s.seed = clock_ns;
    NodeId root_id = session_next_node_id(s.seed);
    s.record.tsm_version = 2;
    s.record.meta.title = "Ván của tôi";
    s.record.start_fen = core::write_fen(core::initial_position_pieces(), core::Side::Red);
    s.record.root.id = root_id;
    s.current = root_id;
    s.settings = settings;
    return s;
}

Session new_session(const SessionSettings& settings) {
    using namespace std::chrono;
    auto since = system_clock::now().time_since_epoch();
    // A clock set before 1970 gives a negative count, which would become a huge number in the
    // cast; it is taken as 0.
    std::uint64_t ns = since.count() < 0 ? 0 : static_cast<std::uint64_t>(duration_cast<nanoseconds>(since).count());
    return new_session(settings, ns);
}

std::expected<void, std::string> session_reset_to_fen(Session& session, std::string_view fen) {
    // Validation comes before the undo push, so a refused position leaves both the game and its
    // redo list as they were.
    if (auto ok = core::parse_fen_one_general_each(fen); !ok) return std::unexpected(ok.error());
    session_push_undo(session);
    session.settings.vs_ai = false;
    session.record.start_fen = std::string(fen);
    session.record.root.children.clear();
    // The root node and its id survive the reset, so pointing current at it keeps current inside
    // the record once the children are gone.
    session.current = session.record.root.id;
    return {};
}

// Works in two passes: the first looks for an existing child and checks the limits without
// changing anything, the second pushes undo and edits. Merging them would let a refused move add a
// snapshot and clear redo.
std::expected<void, std::string> session_play_move(Session& session, std::string_view move_uci,
                                                   std::optional<std::string> move_san) {
    auto path = path_to_node(session.record.root, session.current);
    if (!path) return std::unexpected(std::string("Không tìm thấy nước đang xem trong ván"));
    // The path includes the root, so at the root its size is 1 and the depth 0.
    const std::size_t depth = path->size() - 1;
    const RecordNode* here = path->back();
    bool exists = false;
    for (const RecordNode& c : here->children) exists = exists || c.move_uci == move_uci;
    // Following an existing child adds no node, so the limits apply only to new moves. From depth
    // 511 a new child lands on ply 512 and is allowed; from depth 512 it is refused.
    if (!exists) {
        if (depth + 1 > kSessionMaxPlies) {
            return std::unexpected(std::string("Ván đã đủ 512 nước, không thể đi thêm"));
        }
        if (count_subtree_nodes(session.record.root) + 1 > kSessionMaxNodes) {
            return std::unexpected(std::string("Ván đã đủ 100.000 nước và biến, không thể thêm nước mới"));
        }
    }

    // Pushed even when the move only steps to an existing child, so undo returns to the node that
    // was on the board.
    session_push_undo(session);
    RecordNode* node = find_node_by_id_mut(session.record.root, session.current);
    for (RecordNode& c : node->children) {
        if (c.move_uci == move_uci) {
            session.current = c.id;
            return {};
        }
    }
    // Ids must be unique over the whole tree, since nodes are looked up by id alone; the loop
    // draws again until it finds an unused one.
    std::unordered_set<NodeId> used;
    collect_ids(session.record.root, used);
    NodeId id;
    do {
        id = session_next_node_id(session.seed);
    } while (used.contains(id));
    RecordNode child;
    child.id = id;
    child.move_uci = std::string(move_uci);
    child.move_san = std::move(move_san);
    // May reallocate the children, leaving pointers to siblings stale. The child is moved from
    // here, so current is set from the local id.
    node->children.push_back(std::move(child));
    session.current = id;
    return {};
}

// Call before changing the record, as it stores the state as it stands. With 100 snapshots held,
// the new one goes in and the oldest comes out, so the count stays at 100.
void session_push_undo(Session& session) {
    const bool full = session.undo.size() >= kSessionUndoLimit;
    session.undo_nodes += moves_in(session.record);
    session.undo.push_back(snapshot_of(session));
    if (full) {
        subtract_saturating(session.undo_nodes, moves_in(session.undo.front().record));
        session.undo.erase(session.undo.begin());
    }
    // A new edit starts another future, so the undone states no longer follow from the current
    // one.
    session.redo.clear();
    // Drops the oldest until the total fits. Four snapshots of 30,000 moves make 120,000, so one
    // goes and 90,000 remain. The size test keeps the newest even when it exceeds the budget
    // alone.
    while (session.undo.size() >= 2 && session.undo_nodes > kSessionUndoNodeBudget) {
        subtract_saturating(session.undo_nodes, moves_in(session.undo.front().record));
        session.undo.erase(session.undo.begin());
    }
}

void session_undo(Session& session) {
    if (session.undo.empty()) return;
    SessionSnapshot back = std::move(session.undo.back());
    session.undo.pop_back();
    // Must run before back.record is moved into the session, because it counts that tree's nodes.
    subtract_saturating(session.undo_nodes, moves_in(back.record));
    session.redo.push_back(snapshot_of(session));
    session.record = std::move(back.record);
    session.current = back.current;
}

// Pushes to undo directly, since session_push_undo would clear the remaining redo entries. No
// limit check is needed for the count: each redo entry came from an undo entry, so the two lists
// together hold no more than the undo limit.
void session_redo(Session& session) {
    if (session.redo.empty()) return;
    SessionSnapshot back = std::move(session.redo.back());
    session.redo.pop_back();
    session.undo_nodes += moves_in(session.record);
    session.undo.push_back(snapshot_of(session));
    session.record = std::move(back.record);
    session.current = back.current;
}

void json_write_clock_spent(base::JsonWriter& w, const std::array<double, 2>& clock_spent_s) {
    w.begin_array();
    w.float64(clock_spent_s[0]);
    w.float64(clock_spent_s[1]);
    w.end_array();
}

std::string write_session_json(const Session& session) {
    auto write = [&] {
        base::JsonWriter w;
        w.begin_object();
        w.key("record");
        write_canonical_record(w, session.record);
        w.key("current");
        w.string(session.current.str());
        w.key("settings");
        write_session_settings(w, session.settings);
        w.key("elapsed_s");
        w.float64(session.elapsed_s);
        w.key("clock_spent_s");
        json_write_clock_spent(w, session.clock_spent_s);
        w.key("timeout_red");
        // Written as null when unset, while library_key below is left out altogether; the reader
        // takes both forms as absent.
        if (session.timeout_red)
            w.boolean(*session.timeout_red);
        else
            w.null();
        w.key("paused");
        w.boolean(session.paused);
        if (session.library_key) {
            w.key("library_key");
            w.string(*session.library_key);
        }
        w.key("seed");
        w.uint64(session.seed);
        w.end_object();
        return w.take();
    };
    // Writing recurses per tree level; deep trees go to a large stack as the TSM writer does.
    auto depth = validate_record_tree(session.record);
    // A tree that fails validation has no known depth, so it is treated as deep. Depth 96 is still
    // written on this thread, 97 is not.
    if (depth && *depth <= kSessionWriteOnCallerMaxDepth) return write();
    return detail::run_deep(write);
}

std::expected<Session, JsonError> read_session(std::string_view text, std::optional<std::size_t> max_depth) {
    base::JsonReadOptions opts;
    opts.max_depth = max_depth;
    JsonReader r(text, opts);
    auto s = read_session_object(r);
    if (!s) return s;
    if (auto end = r.finish(); !end) return std::unexpected(end.error());
    return s;
}

// Cheap checks come first: size, UTF-8 and bracket nesting are settled before parsing builds a
// tree. The game checks after it go from the start position to the moves that depend on it.
std::expected<Session, std::string> load_session_file(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return std::unexpected(file.string() + ": " + base::system_error_text(ec));
    if (size > kSessionFileMaxBytes) return std::unexpected(std::string("Save too large"));
    std::string text;
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) return std::unexpected(file.string() + ": " + std::generic_category().message(errno));
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return std::unexpected(file.string() + ": " + std::generic_category().message(EIO));
    }
    // Repeats the size check on what was actually read, since the file can grow after file_size
    // was asked.
    if (text.size() > kSessionFileMaxBytes) return std::unexpected(std::string("Save too large"));
    if (auto ok = base::validate_utf8(text); !ok) return std::unexpected(ok.error().message());

    const std::size_t nesting = base::json_bracket_depth(text, kSessionMaxNesting);
    if (nesting > kSessionMaxNesting) return std::unexpected(std::string("JSON depth limit"));
    // Up to 193 levels are parsed on this thread under the same limit. From 194 to 1040 the reader
    // runs without a limit, which is acceptable only because the nesting was bounded just above
    // and run_deep supplies the stack.
    auto parsed = nesting <= kSessionReadOnCallerMaxNesting
                      ? read_session(text, kSessionReadOnCallerMaxNesting)
                      : detail::run_deep([&] { return read_session(text, std::nullopt); });
    if (!parsed) return std::unexpected("file không phải JSON hợp lệ: " + parsed.error().text());
    Session& s = *parsed;

    if (auto ok = core::parse_fen_one_general_each(s.record.start_fen); !ok) return std::unexpected(ok.error());
    // Structure first (duplicate ids, depth, size), then every move replayed from the start.
    if (auto ok = validate_record_tree(s.record); !ok) return std::unexpected(ok.error());
    std::size_t counter = 0;
    if (auto ok = normalize_tree_moves(s.record.root, s.record.start_fen, 0, counter); !ok) {
        return std::unexpected(ok.error().message);
    }
    // Other functions rely on current naming a node of the record. Ids are known to be unique by
    // now, so a match is the only one.
    if (find_node_by_id(s.record.root, s.current) == nullptr) {
        return std::unexpected(std::string("Saved current node missing"));
    }
    if (!settings_in_range(s)) return std::unexpected(std::string("Invalid session settings"));
    return std::move(s);
}

RestoredSession restore_session(const std::filesystem::path& file, const SessionSettings& fallback) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link counts as an existing save that
    // fails to load, not as a first start.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return {new_session(fallback), {}, {}};
    auto loaded = load_session_file(file);
    if (loaded) return {std::move(*loaded), {}, {}};
    RestoredSession out{new_session(fallback), "Ván đã lưu không đọc được: " + loaded.error(), {}};
    std::filesystem::path aside = file;
    // Appends to the file name without a separator, turning session.json into session.json.corrupt
    // in the same directory.
    aside += ".corrupt";
    std::filesystem::rename(file, aside, ec);
    // If the rename fails, moved_aside stays empty, but the new game and the status text are still
    // returned.
    if (!ec) out.moved_aside = std::move(aside);
    return out;
}

}  // namespace velqa::record
