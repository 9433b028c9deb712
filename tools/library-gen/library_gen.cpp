/*
 * Builds Xiangqi game records from a seed and stores them in a TSB library. The generator's
 * constructor prepares the shared tables of players, folders, events and weighted opening lines,
 * which the const methods then only read. Each game starts its own random stream from the seed and
 * its index, so games can be made in any order, and the small lookup methods replay just the first
 * draws of that stream. The order of draws is therefore a contract between game() and those
 * methods. The functions at the end feed the games into a library in batches and wrap this in the
 * creation of a new file.
 */
#include "library_gen.hpp"

#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <filesystem>
#include <set>

namespace velqa::librarygen {
namespace {

using core::Piece;
using core::Side;
using record::RecordNode;

// The side field is w, which is why the replays below begin with Side::Red; the two must agree.
constexpr std::string_view kStartFen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";
// Milliseconds. Game i uses this plus i both in its id and as modified_at, so neither depends on
// the clock.
constexpr std::int64_t kFirstModified = 1'700'000'000'000;

// SplitMix64: the state advances by a fixed step and the output is a scrambled copy of it.
// Arithmetic wraps at 64 bits by design. Changing a constant, or the number of draws somewhere,
// changes the games that come out for a given seed.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : s_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1; n must not be 0. The modulo's bias is negligible for the small ranges used
    // here.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    // Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2^-53, so the
    // result is at least 0 and below 1.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

private:
    std::uint64_t s_;
};

// Hashes two numbers into one seed. Multiplying a first makes the order count: (1, 2) and (2, 1)
// start from different states.
std::uint64_t mix(std::uint64_t a, std::uint64_t b) { return Rng(a * 0x100000001B3ull ^ b).next(); }

constexpr std::array<std::string_view, 16> kFamily = {"Nguyễn", "Trần", "Lê",  "Phạm", "Hoàng", "Huỳnh", "Phan",  "Vũ",
                                                      "Võ",     "Đặng", "Bùi", "Đỗ",   "Hồ",    "Ngô",   "Dương", "Lý"};
constexpr std::array<std::string_view, 10> kMiddle = {"Văn",   "Thị",   "Hữu",  "Đức",  "Minh",
                                                      "Quang", "Thanh", "Ngọc", "Xuân", "Công"};
constexpr std::array<std::string_view, 24> kGiven = {"An",    "Bình", "Cường", "Dũng", "Hải",  "Hùng", "Khang", "Long",
                                                     "Lâm",   "Nam",  "Phong", "Phúc", "Quân", "Sơn",  "Tài",   "Thắng",
                                                     "Trung", "Tuấn", "Việt",  "Vinh", "Hà",   "Lan",  "Mai",   "Thảo"};
constexpr std::array<std::string_view, 10> kHanFamily = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴"};
constexpr std::array<std::string_view, 12> kHanGiven = {"伟", "强", "磊", "军", "洋", "勇",
                                                        "杰", "涛", "明", "超", "华", "平"};
constexpr std::array<std::string_view, 12> kCities = {"Hà Nội", "TP. Hồ Chí Minh", "Đà Nẵng",  "Hải Phòng", "Cần Thơ",
                                                      "Huế",    "Nha Trang",       "Vũng Tàu", "Quy Nhơn",  "Đà Lạt",
                                                      "Vinh",   "Biên Hòa"};
constexpr std::array<std::string_view, 5> kKinds = {"Giải vô địch", "Giải trẻ", "Cúp", "Giải đồng đội", "Giải mở rộng"};
constexpr std::array<std::string_view, 6> kNotes = {"Nước hay",       "Đáng chú ý",        "Sai lầm",
                                                    "Phương án khác", "Thế trận cân bằng", "Bên Đỏ ưu thế"};

// The generator here has a fixed seed of its own, so the same players appear whatever the
// library's seed is.
std::vector<std::string> make_players() {
    std::vector<std::string> out;
    std::set<std::string> seen;
    Rng rng(20'000);
    while (out.size() < kPlayers) {
        std::string name;
        // Slots 9, 19, 29 and so on get Chinese names, 200 of the 2,000. The tables allow 10 * 12
        // * 12 = 1440 of them, so the retry loop can finish; much shorter tables could make it run
        // forever.
        if (out.size() % 10 == 9) {
            name = fmt::format("{}{}{}", kHanFamily[rng.below(kHanFamily.size())],
                               kHanGiven[rng.below(kHanGiven.size())], kHanGiven[rng.below(kHanGiven.size())]);
        } else {
            name = fmt::format("{} {} {}", kFamily[rng.below(kFamily.size())], kMiddle[rng.below(kMiddle.size())],
                               kGiven[rng.below(kGiven.size())]);
            // There are 16 * 10 * 24 = 3840 three-word names for 1,800 slots, so clashes are
            // common; a fourth word usually settles them.
            if (seen.contains(name)) name += fmt::format(" {}", kGiven[rng.below(kGiven.size())]);
        }
        // A name that is still taken is dropped and the same slot is drawn again, because the slot
        // number is out.size(). The set keeps its own copy, so the name can be moved out.
        if (seen.insert(name).second) out.push_back(std::move(name));
    }
    return out;
}

// One legal move for the side, chosen at random; none when the side has no move.
struct PlayedMove {
    core::Move move;
    // Formatted before the move is applied: move holds only the destination and the piece id, so
    // the origin square has to come from the pieces as they stood.
    std::string uci;
};

// Pieces in random order, each with a random pseudo-legal destination checked for legality
// alone: far cheaper than every legal move of the side.
std::optional<PlayedMove> random_move(const std::vector<Piece>& pieces, Side side, Rng& rng,
                                      const std::string& avoid = {}) {
    // Choosing the piece before the destination means a piece with one move is as likely to be
    // tried first as a piece with many.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i].side == side) order.push_back(i);
    // Fisher-Yates shuffle from the end; with no piece or one piece it makes no draws.
    for (std::size_t k = order.size(); k > 1; --k) std::swap(order[k - 1], order[rng.below(k)]);
    for (std::size_t i : order) {
        auto to = core::pseudo_legal_destinations(pieces, pieces[i]);
        for (std::size_t k = to.size(); k > 0; --k) {
            // Shuffles only as far as needed: the pick is swapped to the end and k shrinks past
            // it, so no destination is tried twice. With five destinations the first draw is from
            // 0 to 4, the next from 0 to 3.
            std::swap(to[k - 1], to[rng.below(k)]);
            const core::Square sq = to[k - 1];
            if (!core::is_legal_move(pieces, pieces[i], sq.file, sq.rank)) continue;
            core::Move m{sq.file, sq.rank, pieces[i].id};
            std::string uci = core::format_move_uci(pieces, m);
            // Skips this move and goes on searching, so a side line can start with a move other
            // than the main one.
            if (uci == avoid) continue;
            return PlayedMove{m, std::move(uci)};
        }
    }
    // Also reached when the move to avoid was the only legal one.
    return std::nullopt;
}

// A move of the opening line, replayed from its coordinate text (the line is legal).
std::optional<PlayedMove> line_move(const std::vector<Piece>& pieces, const std::string& uci) {
    // Text ranks count up from Red's side, while piece ranks count down from the top of the FEN.
    // "h2e2" starts at file 7, rank 9 - 2 = 7, and ends at file 4, rank 7. The text must have four
    // characters with one-digit ranks.
    const int from_file = uci[0] - 'a', from_rank = 9 - (uci[1] - '0');
    const Piece* p = core::piece_on(pieces, from_file, from_rank);
    if (p == nullptr) return std::nullopt;
    core::Move m{static_cast<std::uint8_t>(uci[2] - 'a'), static_cast<std::uint8_t>(9 - (uci[3] - '0')), p->id};
    // Formatting the move back must give the same text, which guards against a misread square;
    // legality is not tested here.
    if (core::format_move_uci(pieces, m) != uci) return std::nullopt;
    return PlayedMove{m, uci};
}

}  // namespace

LibraryGenerator::LibraryGenerator(std::uint64_t seed) : seed_(seed), players_(make_players()) {
    // Twelve cities repeat over 50 folders, so the number is what keeps the names distinct:
    // folders 01 and 13 share a city.
    for (std::size_t i = 0; i < kFolders; ++i)
        folders_.push_back(fmt::format("Giải {:02} - {}", i + 1, kCities[i % kCities.size()]));
    // 20 years by 5 kinds makes 100 events. Adding y and k shifts the city: y = 3 and k = 1 give
    // "Giải trẻ Cần Thơ 2008".
    for (std::size_t y = 0; y < 20; ++y)
        for (std::size_t k = 0; k < kKinds.size(); ++k)
            events_.push_back(fmt::format("{} {} {}", kKinds[k], kCities[(y + k) % kCities.size()], 2005 + y));
    std::set<std::vector<std::string>> seen;
    Rng rng(mix(seed, 0x11e5));
    while (lines_.size() < kOpeningLines) {
        auto pos = core::parse_fen_position(kStartFen);
        std::vector<Piece> pieces = pos->pieces;
        Side side = Side::Red;
        Line line;
        // 4 to 10 plies.
        const std::size_t plies = 4 + rng.below(7);
        while (line.moves.size() < plies) {
            auto m = random_move(pieces, side, rng);
            if (!m) break;
            line.moves.push_back(m->uci);
            core::apply_move_in_place(pieces, m->move);
            side = core::opponent(side);
        }
        // A repeated line is thrown away and drawn again; kept, it would hold two slots and get
        // the weight of both.
        if (!seen.insert(line.moves).second) continue;
        line.fen_after = core::write_fen(pieces, side);
        lines_.push_back(std::move(line));
    }
    double total = 0;
    for (std::size_t k = 0; k < kOpeningLines; ++k) line_weights_.push_back(total += 1.0 / static_cast<double>(k + 1));
}

std::size_t LibraryGenerator::game_opening(std::uint64_t i) const {
    Rng rng(mix(seed_, i));
    const double at = rng.unit() * line_weights_.back();
    const auto it = std::upper_bound(line_weights_.begin(), line_weights_.end(), at);
    return std::min<std::size_t>(static_cast<std::size_t>(it - line_weights_.begin()), kOpeningLines - 1);
}

std::size_t LibraryGenerator::game_folder(std::uint64_t i) const {
    Rng rng(mix(seed_, i));
    // Skips the draw that game_opening uses; the folder is the second draw of the stream.
    rng.next();
    return rng.below(kFolders);
}

std::pair<std::size_t, std::size_t> LibraryGenerator::game_players(std::uint64_t i) const {
    Rng rng(mix(seed_, i));
    rng.next();
    rng.next();
    const std::size_t red = rng.below(kPlayers);
    std::size_t black = rng.below(kPlayers - 1);
    // Black is drawn from one player fewer and moved up past Red, so nobody plays himself and the
    // other players stay equally likely. With Red 5, a draw of 4 stays 4 and a draw of 5 becomes
    // 6.
    if (black >= red) ++black;
    return {red, black};
}

record::CanonicalRecord LibraryGenerator::game(std::uint64_t i) const {
    Rng rng(mix(seed_, i));
    // Starts after the draws the lookup methods account for. If one of them takes more or fewer
    // draws, this count must follow, or the fields below reuse its values.
    for (int k = 0; k < 4; ++k) rng.next();  // opening, folder, the two players
    const auto [red, black] = game_players(i);
    const Line& line = lines_[game_opening(i)];

    record::CanonicalRecord r;
    r.start_fen = std::string(kStartFen);
    r.meta.red = players_[red];
    r.meta.black = players_[black];
    r.meta.title = r.meta.red + " – " + r.meta.black;
    r.meta.event = events_[rng.below(events_.size())];
    r.meta.round = std::to_string(1 + rng.below(11));
    // Years 1990 to 2025; stopping at day 28 keeps the date valid in any month.
    r.meta.date = fmt::format("{}-{:02}-{:02}", 1990 + rng.below(36), 1 + rng.below(12), 1 + rng.below(28));
    r.meta.site = std::string(kCities[rng.below(kCities.size())]);
    // Drawn before any move is played, so the result need not fit the final position. The cast
    // relies on the values 0 to 3 being valid results.
    r.meta.result = static_cast<record::GameResult>(rng.below(4));
    r.meta.source_format = record::SourceFormat::Tsm;
    tsb::Uuid id{};
    for (std::size_t k = 0; k < 2; ++k) {
        // The id bytes come from mix and not from rng, so they do not shift the later draws; i * 2
        // + k gives the two halves different inputs.
        const std::uint64_t w = mix(seed_ ^ 0x1d, i * 2 + k);
        for (std::size_t b = 0; b < 8; ++b) id[k * 8 + b] = static_cast<std::uint8_t>(w >> (8 * b));
    }
    const std::uint64_t ms = static_cast<std::uint64_t>(kFirstModified) + i;
    // UUID version 7 layout: six bytes of milliseconds, highest byte first, so ids sort in game
    // order. The next two lines set the version and variant bits and keep the rest: 0xAB in byte 6
    // becomes 0x7B.
    for (std::size_t b = 0; b < 6; ++b) id[b] = static_cast<std::uint8_t>(ms >> (8 * (5 - b)));
    id[6] = static_cast<std::uint8_t>(0x70 | (id[6] & 0x0F));
    id[8] = static_cast<std::uint8_t>(0x80 | (id[8] & 0x3F));
    r.game_id = tsb::uuid_to_text(id);

    // Numbers follow creation order across main and side lines: the root is 0, and a side line's
    // nodes are numbered between two main moves.
    std::uint64_t next_id = 0;
    r.root.id = record::node_id_from_number(next_id++);
    auto pos = core::parse_fen_position(kStartFen);
    std::vector<Piece> pieces = pos->pieces;
    Side side = Side::Red;
    // 60 to 160 plies, opening included; the game ends sooner if a side has no legal move.
    const std::size_t plies = 60 + rng.below(101);
    RecordNode* at = &r.root;
    for (std::size_t ply = 0; ply < plies; ++ply) {
        std::optional<PlayedMove> m;
        if (ply < line.moves.size()) {
            // Replaying the opening takes no draws.
            m = line_move(pieces, line.moves[ply]);
        } else {
            m = random_move(pieces, side, rng);
        }
        if (!m) break;
        RecordNode child;
        child.id = record::node_id_from_number(next_id++);
        child.move_uci = m->uci;
        if (rng.below(25) == 0) child.comment_external = std::string(kNotes[rng.below(kNotes.size())]);
        // The main move must be pushed before any side line, because the step to the next ply
        // follows children.front().
        at->children.push_back(std::move(child));
        // A short side line from the same position, now and then after the opening.
        if (ply >= line.moves.size() && rng.below(12) == 0) {
            // Copied before the main move is applied, so the side line branches from the same
            // position and leaves the main board alone.
            std::vector<Piece> side_pieces = pieces;
            Side s = side;
            RecordNode* v = at;
            const std::size_t len = 1 + rng.below(6);
            for (std::size_t k = 0; k < len; ++k) {
                auto sm = random_move(side_pieces, s, rng, k == 0 ? m->uci : std::string());
                if (!sm) break;
                RecordNode n;
                n.id = record::node_id_from_number(next_id++);
                n.move_uci = sm->uci;
                v->children.push_back(std::move(n));
                // Follows the node just stored in the tree, since n has been moved from.
                v = &v->children.back();
                core::apply_move_in_place(side_pieces, sm->move);
                s = core::opponent(s);
            }
        }
        // Taken only after the side line was added: that push can reallocate the children and
        // would leave an earlier pointer dangling.
        at = &at->children.front();
        core::apply_move_in_place(pieces, m->move);
        side = core::opponent(side);
    }
    return r;
}

// commit_every must not be 0, as it is a divisor. The first error ends the run and is returned in
// place of the statistics.
tsb::TsbResult<GenerateStats> add_generated_games(tsb::TsbLibrary& lib, const LibraryGenerator& gen,
                                                  std::uint64_t count, std::uint64_t commit_every,
                                                  const std::function<void(std::uint64_t)>& progress) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    std::vector<std::uint32_t> folder_ids;
    for (const std::string& name : gen.folder_names()) {
        const std::vector<std::string> path{name};
        auto id = tsb::ensure_folder_path(lib, path);
        if (!id) return std::unexpected(id.error());
        // Keeps the order of folder_names(), so game_folder's index can be used directly.
        folder_ids.push_back(*id);
    }
    GenerateStats stats;
    Clock::duration adding{};
    // Postings and query index entries go into their trees in one pass before the last commit.
    if (auto held = tsb::begin_position_hold(lib); !held) return std::unexpected(held.error());
    for (std::uint64_t i = 0; i < count; ++i) {
        record::CanonicalRecord game = gen.game(i);
        tsb::AddOptions options;
        options.folders = {folder_ids[gen.game_folder(i)]};
        options.modified_at = kFirstModified + static_cast<std::int64_t>(i);
        // The clock starts after the game was played out, so add_seconds covers storing alone.
        const auto t0 = Clock::now();
        auto out = tsb::add_game_record(lib, std::move(game), options);
        if (!out) return std::unexpected(out.error());
        // The held positions must be released before the final commit below, or that commit would
        // not include them. With 2,500 games and commit_every 1,000, commits follow games 1,000,
        // 2,000 and 2,500, and the release happens once, at 2,500.
        if (i + 1 == count)
            if (auto r = tsb::release_held_positions(lib); !r) return std::unexpected(r.error());
        if ((i + 1) % commit_every == 0 || i + 1 == count)
            if (auto c = tsb::commit_tsb_library(lib); !c) return std::unexpected(c.error());
        adding += Clock::now() - t0;
        switch (out->kind) {
            case tsb::AddOutcome::Kind::Added: ++stats.added; break;
            // A suspect also counts as added, so added plus merged equals games.
            case tsb::AddOutcome::Kind::AddedSuspect: ++stats.added, ++stats.suspects; break;
            default: ++stats.merged; break;
        }
        ++stats.games;
        if (progress) progress(i + 1);
    }
    // With no games the loop never reaches its last-game steps, so the hold is released and the
    // folders are committed here.
    if (count == 0) {
        if (auto r = tsb::release_held_positions(lib); !r) return std::unexpected(r.error());
        if (auto c = tsb::commit_tsb_library(lib); !c) return std::unexpected(c.error());
    }
    stats.add_seconds = std::chrono::duration<double>(adding).count();
    stats.total_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return stats;
}

tsb::TsbResult<GenerateStats> generate_library_file(const std::string& path, std::uint64_t seed, std::uint64_t count,
                                                    std::uint64_t commit_every,
                                                    const std::function<void(std::uint64_t)>& progress) {
    // Checked before the storage is opened, so an existing file is not touched. A later error does
    // not remove the new file.
    if (std::filesystem::exists(path)) return std::unexpected(tsb::TsbError::bad_schema("tệp đã có: " + path));
    auto storage = tsb::open_file_storage(path, true);
    if (!storage) return std::unexpected(storage.error());
    auto container = tsb::create_container(std::move(*storage), tsb::KeySlotSpec::none());
    if (!container) return std::unexpected(container.error());
    auto lib = tsb::library_init_new(std::move(*container), tsb::library_info_new("Thư viện sinh sẵn"));
    if (!lib) return std::unexpected(lib.error());
    const LibraryGenerator gen(seed);
    return add_generated_games(*lib, gen, count, commit_every, progress);
}

tsb::TsbStatus ensure_library_file(const std::string& path, std::uint64_t seed, std::uint64_t count,
                                   std::uint64_t commit_every) {
    namespace fs = std::filesystem;
    // Only existence is tested, so a new seed or count has no effect while the old file is there.
    if (fs::exists(path)) return {};
    fs::create_directories(fs::path(path).parent_path());
    const std::string part = path + ".part";
    // A leftover from a run cut short must go first, because generate_library_file refuses an
    // existing path; removing a missing file is no error.
    fs::remove(part);
    auto made = generate_library_file(part, seed, count, commit_every);
    if (!made) return std::unexpected(made.error());
    // The library object is gone by now, as it was local to generate_library_file. The filesystem
    // calls here throw on failure; only generation errors come back as the status.
    fs::rename(part, path);
    return {};
}

}  // namespace velqa::librarygen
