/*
 * Loads, validates, indexes and atomically saves a catalog of opening trees, and picks the
 * machine's next move from those trees or from an opening book. Loading checks and normalizes the
 * catalog, builds a map from position to weighted moves, and keeps the exact file bytes. Saving
 * compares those bytes with the disk under a lock file, so a workspace cannot overwrite a store
 * that changed since it was read. Move choice looks in the tree index first and falls back to
 * cached book answers, with weights that depend on the playing level.
 */
#include "velqa-app/study/opening.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <set>

#include <fmt/format.h>

#include "velqa-base/file_io.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-base/large_stack.hpp"
#include "velqa-base/text.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/move_text.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-record/move_tree.hpp"
#include "velqa-record/tsm.hpp"
#include "velqa-tsb/text.hpp"

namespace velqa::app {
namespace {

namespace fs = std::filesystem;

// Serves both as the increment in splitmix64_mix and as the multiplier that spreads consecutive
// call numbers over all 64 bits in choose_book_move.
constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ull;
// Shown when a store exceeds kOpeningStoreMaxBytes, on reading and on writing. The size is spelled
// out in the text, so changing that constant means changing this message too.
constexpr const char* kTooLarge = "Kho binh pháp vượt 32 MiB";
// Bracket depth above which loading refuses the JSON before any parsing starts.
constexpr std::size_t kMaxNesting = 1040;
// Up to this depth the parser runs on the caller's own stack; deeper input, up to kMaxNesting,
// goes to a large stack because nested variations cost stack space.
constexpr std::size_t kCallerMaxNesting = 193;

std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

// Swaps the extension and keeps the folder: "a/store.json" becomes "a/store.opening-tmp". Staying
// in the same folder matters for the temporary, since rename cannot cross file systems.
fs::path sibling(const fs::path& store, const char* extension) {
    fs::path p = store;
    p.replace_extension(extension);
    return p;
}

// A bare file name without a folder part is refused rather than taken as relative to the working
// directory.
std::expected<void, std::string> make_store_folder(const fs::path& store) {
    const fs::path folder = store.parent_path();
    if (folder.empty()) return fail("Thiếu thư mục binh pháp");
    if (int err = base::make_folders(folder)) return fail(base::system_error_text(err));
    return {};
}

// The mode is written as text picked by the enum's numeric value, so kModes must keep the order of
// BattleMode's enumerators.
void write_battle(base::JsonWriter& w, const BattleSettings& b) {
    static const char* kModes[] = {"Single", "All", "Merged"};
    w.begin_object();
    w.key("enabled");
    w.boolean(b.enabled);
    w.key("mode");
    w.string(kModes[static_cast<int>(b.mode)]);
    w.key("selected");
    w.begin_array();
    for (const auto& s : b.selected) w.string(s);
    w.end_array();
    w.end_object();
}

// k must lie in 1..63: a shift by 64, as k = 0 would cause, is undefined.
std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Clamps at the maximum instead of wrapping, so a sum of positive weights can never come out as 0
// and be used as a divisor.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Weighted choice: each index owns as many consecutive values of r as its weight. With weights {3,
// 1}, r = 0..2 gives 0 and r = 3 gives 1. The caller keeps r below the sum; an r beyond it, or an
// empty list, yields `fallback`.
std::size_t pick(const std::vector<std::uint64_t>& weights, std::uint64_t r, std::size_t fallback) {
    for (std::size_t i = 0; i < weights.size(); ++i) {
        if (r < weights[i]) return i;
        r -= weights[i];
    }
    return fallback;
}

}  // namespace

// FNV-1a: the byte is mixed in before the multiplication. Empty input returns the starting
// constant unchanged.
std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// One SplitMix64 step as a pure function of x. Nearby inputs give unrelated outputs, which lets
// choose_book_move derive several draws from one seed by XORing in constants.
std::uint64_t splitmix64_mix(std::uint64_t x) {
    std::uint64_t z = x + kGolden;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// --- the index ----------------------------------------------------------------------------

std::expected<TreeIndex, std::string> index_tree_positions(std::span<const record::CanonicalRecord> records) {
    // Errors name the move number at which a record failed, with 0 for its start position. One bad
    // record fails the whole index; no partial index is returned.
    TreeIndex index;
    for (const auto& original : records) {
        // Normalization works on a copy, so the caller's records stay as they were. The walk below
        // holds pointers into this copy, which must therefore outlive the stack.
        record::CanonicalRecord r = original;
        if (auto ok = core::parse_fen_one_general_each(r.start_fen); !ok)
            return fail(fmt::format("Nước 0: {}", ok.error()));
        std::size_t counter = 0;
        if (auto ok = record::normalize_tree_moves(r.root, r.start_fen, 0, counter); !ok)
            return fail(fmt::format("Nước {}: {}", ok.error().counter, ok.error().message));
        // It limits a record to one vote per move: a position reached by two move orders in the
        // same tree counts once, while the same move in two records gets weight 2.
        std::set<std::pair<std::string, std::string>> met;  // this record's (position, move) pairs
        // The moves were just resolved on these very positions, so the walk plays them on a
        // position it carries instead of reading FEN text at every node.
        auto start = core::parse_fen_position(r.start_fen);
        if (!start) return fail(core::fen_error_text(start.error()));
        std::vector<std::pair<const record::RecordNode*, core::Position>> stack{{&r.root, std::move(*start)}};
        // An explicit stack replaces recursion, so a very long line of moves does not use up the
        // call stack.
        while (!stack.empty()) {
            auto [node, pos] = std::move(stack.back());
            stack.pop_back();
            const std::string key = core::write_fen(pos.pieces, pos.side_to_move);
            for (const auto& child : node->children) {
                auto move = core::parse_uci_move(pos.pieces, pos.side_to_move, child.move_uci);
                if (!move) {
                    // The move is resolved again from text only to obtain a more specific error
                    // message; the walk fails either way.
                    auto resolved = core::resolve_move_text(key, child.move_uci);
                    return fail(resolved ? move.error() : resolved.error());
                }
                if (met.emplace(key, child.move_uci).second) {
                    auto& list = index[key];
                    auto it = std::find_if(list.begin(), list.end(),
                                           [&](const BookMove& m) { return m.uci == child.move_uci; });
                    if (it != list.end())
                        ++it->weight;
                    else
                        list.push_back({child.move_uci, child.move_san.value_or(child.move_uci), std::nullopt, 1,
                                        BookMoveOrigin::FromOpeningTrees});
                }
                // Each child gets its own copy of the position, because its siblings must start
                // from the same unmoved board.
                core::Position next = pos;
                core::apply_move_in_place(next.pieces, *move);
                next.side_to_move = core::opponent(next.side_to_move);
                stack.emplace_back(&child, std::move(next));
            }
        }
    }
    // Most used move first, ties by move text, so the order does not depend on how the trees were
    // walked. tree_move_weights relies on it: it treats index 0 as the main move.
    for (auto& [key, list] : index)
        if (list.size() > 1)
            std::stable_sort(list.begin(), list.end(), [](const BookMove& a, const BookMove& b) {
                if (a.weight != b.weight) return a.weight > b.weight;
                return a.uci < b.uci;
            });
    return index;
}

// Whether battle mode is enabled is not looked at here; choose_book_move checks that when it uses
// the index. Outside mode All, only the selected trees contribute.
std::expected<TreeIndex, std::string> index_battle_trees(const Catalog& catalog) {
    std::vector<record::CanonicalRecord> records;
    for (const auto& t : catalog.trees)
        if (catalog.battle.mode == BattleMode::All ||
            std::find(catalog.battle.selected.begin(), catalog.battle.selected.end(), t.id) !=
                catalog.battle.selected.end())
            records.push_back(t.record);
    return index_tree_positions(records);
}

// --- the store ----------------------------------------------------------------------------

std::expected<void, std::string> validate_opening_store(Catalog& catalog) {
    // Changes its argument: moves are normalized in place and an unusable battle selection is
    // switched off. When a later tree fails, the earlier ones have already been normalized, so
    // callers that need the input intact pass a copy.
    if (catalog.version != 1 || catalog.trees.size() > kOpeningStoreMaxTrees)
        return fail("Phiên bản/kích thước kho binh pháp không hợp lệ");
    std::set<std::string> ids;
    for (auto& tree : catalog.trees) {
        // The insert both records the id and detects a duplicate, which battle.selected could not
        // tell apart.
        if (tree.id.empty() || !ids.insert(tree.id).second || tree.level < 1 || tree.level > 10 ||
            base::trim_white_space(tree.record.meta.title).empty())
            return fail("Metadata cây binh pháp không hợp lệ");
        const std::string& title = tree.record.meta.title;
        if (auto ok = core::parse_fen_one_general_each(tree.record.start_fen); !ok)
            return fail(fmt::format("{} · nước {}: {}", title, 0, ok.error()));
        std::size_t counter = 0;
        if (auto ok = record::normalize_tree_moves(tree.record.root, tree.record.start_fen, 0, counter); !ok)
            return fail(fmt::format("{} · nước {}: {}", title, ok.error().counter, ok.error().message));
    }
    // A selection that no longer fits is no error, so the trees stay loadable. Battle is disabled
    // when a selected id has no tree, when Single does not have exactly one id, or when Merged has
    // fewer than two.
    auto& b = catalog.battle;
    bool known = true;
    for (const auto& id : b.selected) known = known && ids.contains(id);
    const bool fits = b.mode == BattleMode::All || (b.mode == BattleMode::Single && b.selected.size() == 1) ||
                      (b.mode == BattleMode::Merged && b.selected.size() >= 2);
    if (!known || !fits) b.enabled = false;
    return {};
}

// Writes the catalog as given, without checks; write_opening_store_file validates before calling
// it.
std::string write_opening_catalog_json(const Catalog& catalog) {
    base::JsonWriter w;
    w.begin_object();
    w.key("version");
    w.uint64(catalog.version);
    w.key("trees");
    w.begin_array();
    for (const auto& t : catalog.trees) {
        w.begin_object();
        w.key("id");
        w.string(t.id);
        w.key("description");
        w.string(t.description);
        w.key("human_red");
        w.boolean(t.human_red);
        w.key("level");
        w.uint64(t.level);
        w.key("record");
        record::write_canonical_record(w, t.record);
        w.end_object();
    }
    w.end_array();
    w.key("battle");
    write_battle(w, catalog.battle);
    w.end_object();
    return w.take();
}

// The existing store stays untouched until the rename, so a failure before that point leaves the
// old contents in place. Takes no lock itself; save_opening_store holds it around this call.
std::expected<void, std::string> write_opening_store_file(const Catalog& catalog, const fs::path& store) {
    Catalog copy = catalog;
    if (auto ok = validate_opening_store(copy); !ok) return ok;
    const std::string text = write_opening_catalog_json(copy);
    if (text.size() > kOpeningStoreMaxBytes) return fail(kTooLarge);
    if (auto ok = make_store_folder(store); !ok) return ok;
    const fs::path tmp = sibling(store, ".opening-tmp");
    // The lock keeps writers apart; a link planted under the temporary's name is refused.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(base::system_error_text(errno));
    int err = base::write_all_fd(fd, text);
    // The contents must reach the disk before the rename; otherwise a crash could leave the
    // store's name on an incomplete file.
    if (!err) err = base::full_flush_fd(fd);
    // close can report a late write error, but an earlier error is kept because it names the first
    // cause.
    if (::close(fd) != 0 && !err) err = errno;
    if (err) return fail(base::system_error_text(err));
    if (::rename(tmp.c_str(), store.c_str()) != 0) return fail(base::system_error_text(errno));
    // The rename is an entry in the folder, so the folder is flushed as well to make it survive a
    // crash.
    if (int ferr = base::flush_folder(store.parent_path())) return fail(base::system_error_text(ferr));
    return {};
}

std::expected<void, std::string> save_opening_store(OpeningWorkspace& ws, const Catalog& catalog,
                                                    const fs::path& store) {
    if (auto ok = make_store_folder(store); !ok) return ok;
    const fs::path lock_path = sibling(store, ".opening-lock");
    // O_EXCL makes creation the lock: the call fails whenever the file exists, whether another
    // save is running or an interrupted one left it behind.
    int lock = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0)
        return fail(fmt::format("Kho đang được ghi hoặc còn khóa phục hồi: {}", base::system_error_text(errno)));
    // Running the work in a lambda brings each early return back to the cleanup below, so the lock
    // file is removed on failure too.
    auto result = [&]() -> std::expected<void, std::string> {
        auto disk = base::read_file_if_present(store);
        if (disk.kind == base::FileRead::Kind::Read) {
            if (!ws.remembered_bytes || *ws.remembered_bytes != disk.bytes)
                return fail("Kho binh pháp đã đổi ở cửa sổ khác; mở lại trước khi lưu");
        } else if (disk.kind == base::FileRead::Kind::Absent) {
            // The file was there when last read and is gone now, which counts as a change just
            // like different bytes.
            if (ws.remembered_bytes) return fail("Kho binh pháp đã đổi ở cửa sổ khác; mở lại trước khi lưu");
        } else {
            return fail(disk.bytes);
        }
        if (auto ok = write_opening_store_file(catalog, store); !ok) return ok;
        // The bytes are read back rather than taken from `catalog`, because validation may have
        // altered the copy that was written. The next save compares against exactly these bytes.
        auto back = base::read_file_if_present(store);
        if (back.kind != base::FileRead::Kind::Read)
            return fail(back.kind == base::FileRead::Kind::Failed ? back.bytes : base::system_error_text(ENOENT));
        ws.remembered_bytes = std::move(back.bytes);
        return {};
    }();
    (void)base::full_flush_fd(lock);
    ::unlink(lock_path.c_str());
    ::close(lock);
    return result;
}

// Never fails outright: on an error the catalog stays empty, the reason goes to load_error, and
// the index built from it is empty as well.
OpeningWorkspace load_opening_store(const fs::path& store) {
    OpeningWorkspace ws;
    ws.catalog.version = 1;
    auto load = [&]() -> std::expected<Catalog, std::string> {
        struct stat st {};
        // Only a missing file means an empty store: any other failure is an error, so a
        // later save cannot replace trees that merely could not be looked at.
        if (::stat(store.c_str(), &st) != 0) {
            if (errno == ENOENT) return Catalog{1, {}, {}};
            return fail(base::system_error_text(errno));
        }
        auto file = base::read_file_if_present(store);
        if (file.kind != base::FileRead::Kind::Read)
            return fail(file.kind == base::FileRead::Kind::Failed ? file.bytes : base::system_error_text(ENOENT));
        const std::string& bytes = file.bytes;
        if (bytes.size() > kOpeningStoreMaxBytes) return fail(kTooLarge);
        if (auto ok = base::validate_utf8(bytes); !ok) return fail(ok.error().message());
        // Depth is measured on the raw text first, since a recursive parser could exhaust the
        // stack before it noticed the nesting itself.
        const std::size_t depth = base::json_bracket_depth(bytes, kMaxNesting);
        if (depth > kMaxNesting) return fail("JSON depth limit");
        auto parsed = depth <= kCallerMaxNesting ? read_opening_catalog(bytes)
                                                 : read_opening_catalog_on_large_stack(bytes);
        if (!parsed) return fail(record::tsm_error_message({record::TsmError::Kind::InvalidJson, parsed.error()}));
        if (auto ok = validate_opening_store(*parsed); !ok) return std::unexpected(ok.error());
        return std::move(*parsed);
    }();
    if (load)
        ws.catalog = std::move(*load);
    else
        ws.load_error = load.error();
    if (auto index = index_battle_trees(ws.catalog)) ws.tree_index = std::move(*index);
    if (auto again = base::read_file_if_present(store); again.kind == base::FileRead::Kind::Read)
        ws.remembered_bytes = std::move(again.bytes);
    return ws;
}

// --- the machine's moves ------------------------------------------------------------------

std::vector<std::uint64_t> tree_move_weights(int level, const std::vector<std::uint64_t>& tree_counts) {
    // Turns usage counts, most used first, into draw weights of at least 1. Counts {10, 4} give
    // {130, 1280} below level 8, favouring rare moves; {1000, 360} at levels 8 to 13; and {10000,
    // 1312} above, where squaring favours the main move.
    std::vector<std::uint64_t> w, p;
    for (auto c : tree_counts) w.push_back(std::max<std::uint64_t>(c, 1));
    if (w.empty()) return p;
    const std::uint64_t M = std::max<std::uint64_t>(*std::max_element(w.begin(), w.end()), 1);
    for (std::size_t i = 0; i < w.size(); ++i) {
        std::uint64_t v;
        if (level < 8) {
            v = std::min<std::uint64_t>((M > w[i] ? M - w[i] : 0) + 2, 50) * (i == 0 ? 65 : 160);
        } else if (level <= 13) {
            v = std::min<std::uint64_t>(w[i], 50) * static_cast<std::uint64_t>(std::max<int>(100 - 10 * int(i), 35));
        } else {
            // Above 20 the square would exceed the cap of 400 anyway, and skipping the
            // multiplication avoids overflow for huge counts.
            const std::uint64_t sq = w[i] > 20 ? 400 : std::min<std::uint64_t>(w[i] * w[i], 400);
            v = sq * static_cast<std::uint64_t>(std::max<int>(100 - 18 * int(i), 20));
        }
        p.push_back(std::max<std::uint64_t>(v, 1));
    }
    return p;
}

// The weight is the squared closeness of a move's rank to the level's target rank. At level 13
// with five moves, ranks 0, 250, 500, 750 and 1000 lie around target 500, so the closeness is 501,
// 751, 1001, 751, 501 and the middle move is likeliest.
std::vector<std::uint64_t> book_rank_weights(int level, std::size_t n) {
    // Target rank in per mille of the list: weak levels lean to the last moves.
    static constexpr int kT[16] = {0,    1000, 1000, 1000, 1000, 1000, 1000, 1000,
                                   1000, 1000, 875,  750,  625,  500,  250,  100};
    const int T = kT[std::clamp(level, 1, 15)];
    std::vector<std::uint64_t> weights;
    // Covers lists of none or one, for which the rank division below would divide by zero.
    if (n < 2) return std::vector<std::uint64_t>(n, 1);
    const std::uint64_t f = n - 1;
    for (std::uint64_t g = 0; g < n; ++g) {
        const std::int64_t q = static_cast<std::int64_t>(g * 1000 / f);
        // Rank and target both lie in 0..1000, so the result is at least 1 and no move is ruled
        // out.
        const std::uint64_t d = static_cast<std::uint64_t>(1001 - std::llabs(q - T));
        weights.push_back(d * d);
    }
    return weights;
}

// Without a book source the fallback table answers directly and nothing is cached. A FEN that
// cannot be normalized gives no moves; empty answers are cached like others.
std::vector<BookMove> book_moves_cached(OpeningWorkspace& ws, std::string_view fen) {
    if (!ws.book_source) return core::lookup_by_fen_key(ws.book_fallback, fen);
    auto key = core::normalize_fen(fen);
    if (!key) return {};
    if (auto it = ws.book_cache.find(*key); it != ws.book_cache.end()) return it->second;
    std::vector<BookMove> answer = ws.book_source(fen);
    // The whole cache is dropped once it holds more than 512 positions, which bounds memory
    // without tracking age.
    if (ws.book_cache.size() > 512) ws.book_cache.clear();
    ws.book_cache.insert_or_assign(*key, answer);
    return answer;
}

// Cached answers do not expire by themselves, so a change in what book_source returns may stay
// hidden until this is called.
void clear_book_moves_cache(OpeningWorkspace& ws) { ws.book_cache.clear(); }

// An empty result means that neither source supplied a move.
std::optional<BookMove> choose_book_move(OpeningWorkspace& ws, std::string_view fen, int level, bool trees_at_any_level,
                                         BookMoveRandom& random) {
    level = std::clamp(level, 1, 20);
    // The call number enters the seed, so repeated questions about one position differ even if the
    // clock reads the same.
    const std::uint64_t c = random.calls.fetch_add(1);
    std::optional<std::uint64_t> now;
    if (random.now_ns) {
        now = random.now_ns();
    } else {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
        if (ns >= 0) now = static_cast<std::uint64_t>(ns);
    }
    const std::uint64_t t = now ? rotl(*now, 19) : 0;
    const std::uint64_t seed = splitmix64_mix(fnv1a64(fen) ^ (c * kGolden) ^ t);

    // Levels 1 and 2 use the trees only when trees_at_any_level is set. A position the trees do
    // not know falls through to the book.
    if ((level >= 3 || trees_at_any_level) && ws.catalog.battle.enabled) {
        const auto moves = core::lookup_by_fen_key(ws.tree_index, fen);
        if (moves.size() == 1) return moves.front();
        if (moves.size() > 1) {
            std::vector<std::uint64_t> counts;
            for (const auto& m : moves) counts.push_back(m.weight);
            const auto p = tree_move_weights(level, counts);
            std::uint64_t total = 0;
            for (auto v : p) total = saturating_add(total, v);
            return moves[pick(p, splitmix64_mix(seed) % total, 0)];
        }
    }
    // Percentage of calls that may consult the book: none at levels 1 and 2, 45 at 3 to 5, 65 at 6
    // to 8, and all from 9 on.
    const int J = level <= 2 ? 0 : level <= 5 ? 45 : level <= 8 ? 65 : 100;
    if (static_cast<int>(splitmix64_mix(seed ^ 0xa5a55a5af0f00f0full) % 100) >= J) return std::nullopt;
    const auto moves = book_moves_cached(ws, fen);
    if (moves.empty()) return std::nullopt;
    if (level >= 16 || moves.size() == 1) return moves.front();
    // Percentage chance of taking the first book move outright at levels 14 and 15. Levels from 16
    // up have returned already, so the index stays in range.
    static constexpr int kP[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 50, 85};
    const std::uint64_t r2 = splitmix64_mix(seed);
    if (static_cast<int>(r2 % 100) < kP[level]) return moves.front();
    const auto weights = book_rank_weights(level, moves.size());
    std::uint64_t sum = 0;
    for (auto w : weights) sum += w;
    // A further mix gives this draw its own number; reusing r2 would tie the rank to the
    // percentage test just made.
    return moves[pick(weights, splitmix64_mix(r2 ^ 0x78a4f91d260b5c33ull) % sum, moves.size() - 1)];
}

// Only an enabled Single battle has one title to show; a selected id without a tree also gives
// nothing.
std::optional<std::string> selected_battle_tree_title(const OpeningWorkspace& ws) {
    const auto& b = ws.catalog.battle;
    if (!b.enabled || b.mode != BattleMode::Single || b.selected.empty()) return std::nullopt;
    for (const auto& t : ws.catalog.trees)
        if (t.id == b.selected.front()) return opening_tree_name(t);
    return std::nullopt;
}

// Falls back from title to description to id, skipping those that are blank after trimming.
std::string opening_tree_name(const OpeningTree& tree) {
    const std::string_view title = base::trim_white_space(tree.record.meta.title);
    if (!title.empty()) return std::string(title);
    const std::string_view description = base::trim_white_space(tree.description);
    return std::string(description.empty() ? std::string_view(tree.id) : description);
}

bool opening_tree_matches(const OpeningTree& tree, std::string_view search) {
    // Folded as the library's searches are: case and marks ("tien" finds "Tiến").
    const std::string q = tsb::fold_search_key(base::trim_white_space(search));
    // A blank search matches every tree, so an empty search box filters nothing out.
    if (q.empty()) return true;
    return tsb::fold_search_key(opening_tree_name(tree)).find(q) != std::string::npos ||
           tsb::fold_search_key(tree.description).find(q) != std::string::npos;
}

}  // namespace velqa::app
