/*
 * Answers which moves the user's own material suggests for a FEN. lookup_book_moves tries
 * registered books, then private books, and returns from the first that answers; only if neither
 * does are games from several libraries merged and ranked by group_position_games. Failures inside
 * a source turn into "no answer" and let the next one run. book_lookup_scope gathers raw pointers
 * into the library state, so a scope is good only while that state stays unchanged.
 * book_move_source therefore builds a fresh scope for each call and refuses to run while a writer
 * is marked on the shared cell.
 */
#include "velqa-app/books/book_lookup.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "velqa-app/books/book_sources.hpp"
#include "velqa-app/library/catalog.hpp"
#include "velqa-app/library/library.hpp"
#include "velqa-app/library/library_services.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-tsb/codec.hpp"
#include "velqa-tsb/entropy.hpp"
#include "velqa-tsb/frame.hpp"
#include "velqa-tsb/frame_format.hpp"
#include "velqa-tsb/position_key.hpp"

namespace velqa::app {
namespace {

// Falls back to the raw move text when the position is missing or the move does not parse, so a
// row always has something to show.
std::string notation_of(const std::optional<core::Position>& position, const std::string& uci) {
    if (!position) return uci;
    auto move = core::parse_uci_move(position->pieces, position->side_to_move, uci);
    if (!move) return uci;
    return core::format_move_wxf(position->pieces, *move);
}

// Returns the moves of the first enabled, supported book that has a legal move here; books are not
// merged. nullopt means none answered and the lookup may go on, so a returned list is never empty.
std::optional<std::vector<BookMove>> from_registered_books(tsb::TsbLibrary& lib, std::string_view fen,
                                                           const std::optional<core::Position>& position) {
    auto entries = list_book_sources(lib);
    if (!entries) return std::nullopt;
    for (const auto& entry : *entries) {
        if (!entry.enabled || !entry.supported) continue;
        auto probe = probe_book_source(lib, entry, fen);
        if (!probe) continue;
        std::vector<books::BookCandidate> kept;
        for (const auto& c : probe->native)
            if (c.legal && c.uci) kept.push_back(c);
        if (kept.empty()) continue;
        // Scored moves come before unscored ones, higher scores first, and weight decides between
        // equal or absent scores. Scores 5, none, 7 become 7, 5, none. The sort is stable, so full
        // ties keep the book's order.
        std::stable_sort(kept.begin(), kept.end(), [](const books::BookCandidate& a, const books::BookCandidate& b) {
            if (a.score.has_value() != b.score.has_value()) return a.score.has_value();
            if (a.score && *a.score != *b.score) return *a.score > *b.score;
            if (a.weight.has_value() != b.weight.has_value()) return a.weight.has_value();
            if (a.weight && *a.weight != *b.weight) return *a.weight > *b.weight;
            return false;
        });
        std::vector<BookMove> out;
        for (const auto& c : kept) {
            // Since the list is already ranked, skipping later repeats keeps the best-ranked entry
            // of each move.
            if (std::any_of(out.begin(), out.end(), [&](const BookMove& m) { return m.uci == *c.uci; })) continue;
            // Score and weight are not passed on, so the order of the list is the only trace of
            // the ranking.
            out.push_back({*c.uci, notation_of(position, *c.uci), std::nullopt, 0, BookMoveOrigin::FromLibraryBook});
        }
        return out;
    }
    return std::nullopt;
}

// Whether the book stores a record for the position (legal moves or not): the first such
// book answers the lookup alone, even when none of its moves can be played.
bool private_book_holds(const tsb::BookHandle& book, std::string_view fen) {
    // A FEN that does not parse, a block that cannot be read and a record without moves all count
    // as not held, which lets the search go on to the next book.
    auto board = tsb::parse_fen_to_board(fen);
    if (!board) return false;
    const tsb::PositionKey pk = tsb::tsb_position_key(board->board, true);
    const std::uint64_t key = tsb::load_u64_le(pk.digest.data());
    const auto& entries = book.directory.entries;
    // Finds the last block whose first key is not above the key, which needs entries sorted by
    // first_key. With first keys 10, 20 and 30, key 25 stops at 30 and steps back to 20; key 5
    // stops at the beginning, so no block can hold it.
    auto it = std::upper_bound(entries.begin(), entries.end(), key,
                               [](std::uint64_t k, const tsb::BookDirEntry& e) { return k < e.first_key; });
    if (it == entries.begin()) return false;
    const std::uint64_t block_id = std::prev(it)->block;
    std::shared_ptr<const tsb::Bytes> block = book.cache->find(block_id);
    if (!block) {
        // The length is checked against the frame limits before a buffer of that size is
        // allocated, so a bad length in the block table cannot cause a huge allocation.
        const auto seg = book.blocks.find(block_id);
        if (seg == book.blocks.end() || seg->second.frame_len < tsb::frame_format::kMinFrameLen ||
            seg->second.frame_len > tsb::frame_format::kMaxFrameLen)
            return false;
        tsb::Bytes raw(static_cast<std::size_t>(seg->second.frame_len));
        if (!book.container.storage->read_at(seg->second.offset, raw)) return false;
        auto frame = tsb::decode_frame(book.container, seg->second, raw, true);
        if (!frame) return false;
        block = std::make_shared<const tsb::Bytes>(std::move(frame->payload));
        // Only decoded payloads are cached, so later lookups in this block skip both the read and
        // the decoding.
        book.cache->insert(block_id, block);
    }
    auto found = tsb::find_book_record(*block, key);
    // Three things are checked in turn: the search succeeded, it found a record, and that record
    // has moves.
    return found && *found && !(*found)->moves.empty();
}

}  // namespace

std::vector<GameMoveGroup> group_position_games(const std::vector<std::vector<tsb::MoveGames>>& lists,
                                                std::uint8_t side) {
    // Keyed by move and then by game id, so a game found in several libraries counts once per
    // move. The values point into lists, which must stay unchanged until the counting below is
    // done.
    std::map<std::string, std::map<tsb::Uuid, const tsb::PositionGame*>> by_move;
    for (const auto& list : lists)
        for (const auto& [move, games] : list) {
            auto& group = by_move[move];
            for (const auto& hit : games) {
                auto [it, fresh] = group.emplace(hit.game_id, &hit);
                // emplace keeps the first hit, so earlier libraries win, except that a main-line
                // hit replaces a variation. If the active library has the game as a variation and
                // another has it as main line, it counts under games with the second one's result.
                if (!fresh && it->second->is_var && !hit.is_var) it->second = &hit;
            }
        }
    std::vector<GameMoveGroup> out;
    for (const auto& [move, games] : by_move) {
        GameMoveGroup g;
        g.uci = move;
        for (const auto& [id, hit] : games) {
            // Variation hits stop here, so the result counters cover main-line games only and add
            // up to g.games.
            if (hit->is_var) {
                ++g.variation_games;
                continue;
            }
            ++g.games;
            switch (hit->result_rank) {
                case 1: ++g.red_wins; break;
                case 2: ++g.black_wins; break;
                case 3: ++g.draws; break;
                default: ++g.unknown_results; break;
            }
        }
        out.push_back(std::move(g));
    }
    // Win rate of the side to move over games with a known result: 5 games, 1 unknown and 2 Red
    // wins give Red 2 / 4 = 0.5. With no known result, -1 ranks the move below one that has lost
    // every game.
    auto rate = [side](const GameMoveGroup& g) {
        const std::uint32_t known = g.games - g.unknown_results;
        if (known == 0) return -1.0;
        return static_cast<double>(side == 0 ? g.red_wins : g.black_wins) / known;
    };
    // Ranks by main-line and variation games together. The move text is unique per group, so the
    // final comparison leaves no ties and the order is the same on every run.
    std::stable_sort(out.begin(), out.end(), [&](const GameMoveGroup& a, const GameMoveGroup& b) {
        const auto ta = static_cast<std::uint64_t>(a.games) + a.variation_games;
        const auto tb = static_cast<std::uint64_t>(b.games) + b.variation_games;
        if (ta != tb) return ta > tb;
        const double ra = rate(a), rb = rate(b);
        if (ra != rb) return ra > rb;
        return a.uci < b.uci;
    });
    return out;
}

std::vector<BookMove> lookup_book_moves(const BookLookupScope& scope, std::string_view fen) {
    std::optional<core::Position> position;
    if (auto p = core::parse_fen_position(fen)) position = std::move(*p);

    if (scope.active)
        if (auto answer = from_registered_books(*scope.active, fen, position)) return std::move(*answer);

    // The parsed position is required because building the rows below reads its pieces and side to
    // move.
    if (!scope.private_books.empty() && position) {
        const auto holder = std::find_if(scope.private_books.begin(), scope.private_books.end(),
                                         [&](const tsb::BookHandle* b) { return b && private_book_holds(*b, fen); });
        // The first book holding the position ends the lookup, even if the list comes out empty.
        // Only that book is passed on, so moves from several private books are not mixed.
        if (holder != scope.private_books.end()) {
            const tsb::BookHandle* one[] = {*holder};
            const auto moves = tsb::book_lookup_moves(one, fen).value_or(std::vector<tsb::PrivateBookMove>{});
            std::vector<BookCandidate> candidates;
            for (const auto& m : moves) candidates.push_back({m.uci, m.score});
            // The reference score for the rows is that of the first candidate, so it depends on
            // the order in which the lookup returns them.
            const std::int32_t best = candidates.empty() ? 0 : candidates.front().score;
            std::vector<BookMove> out;
            auto rows = private_book_move_rows(candidates, position->pieces, position->side_to_move, best);
            while (auto row = rows.next())
                out.push_back({std::move(row->uci), std::move(row->wxf), row->score, row->weight,
                               BookMoveOrigin::FromPrivateBook});
            return out;
        }
    }

    std::vector<std::vector<tsb::MoveGames>> lists;
    // The active library goes in first, which gives its hits precedence in the grouping, and it is
    // searched without consulting the catalog.
    if (scope.active)
        if (auto found = tsb::search_games_by_position(*scope.active, fen, {})) lists.push_back(std::move(*found));
    if (!scope.others.empty()) {
        // The catalog is loaded once for all the other libraries, and not at all when there are
        // none.
        const auto catalog = catalog_libraries(scope.libraries_dir);
        for (tsb::TsbLibrary* lib : scope.others) {
            const std::string id = tsb::uuid_to_text(lib->container.header.file_id);
            // A library counts only if a catalog entry has its file id and is marked for
            // suggestions; one missing from the catalog is passed over.
            const bool suggested = std::any_of(catalog.begin(), catalog.end(),
                                               [&](const CatalogEntry& e) { return e.uuid == id && e.suggest; });
            if (!suggested) continue;
            if (auto found = tsb::search_games_by_position(*lib, fen, {})) lists.push_back(std::move(*found));
        }
    }
    auto board = tsb::parse_fen_to_board(fen);
    if (!board) return {};
    std::vector<BookMove> out;
    for (auto& g : group_position_games(lists, board->board.side_to_move)) {
        // The weight is the same total that the groups are ranked by, so weights never increase
        // down the list.
        const std::uint64_t weight = static_cast<std::uint64_t>(g.games) + g.variation_games;
        out.push_back({g.uci, notation_of(position, g.uci), std::nullopt, weight, BookMoveOrigin::FromLibraryGames});
    }
    return out;
}

// The pointers refer to elements of the vector passed in, so it must outlive them and must not be
// resized meanwhile.
std::vector<const tsb::BookHandle*> private_book_handles(const std::vector<PrivateBook>& books) {
    std::vector<const tsb::BookHandle*> out;
    for (const auto& b : books) out.push_back(&b.book);
    return out;
}

// Copies the folder path but only points at the libraries and private books. Adding or removing
// any of them can leave a scope dangling, so take a new one for each lookup.
BookLookupScope book_lookup_scope(LibraryState& state) {
    BookLookupScope scope;
    scope.active = &state.active;
    for (auto& lib : state.catalog_libraries) scope.others.push_back(&lib);
    scope.libraries_dir = state.libraries_dir;
    for (const auto& b : state.private_books) scope.private_books.push_back(b.get());
    return scope;
}

// The returned function shares ownership of the cell, so it can outlive the caller's own handle.
BookMoveSource book_move_source(std::shared_ptr<LibraryReadCell> cell) {
    return [cell = std::move(cell)](std::string_view fen) -> std::vector<BookMove> {
        // Checked before scope is called, because building the scope already reads the state that
        // a writer may be changing.
        if (cell->writers != 0) {
            std::fputs("[books] the library state is held for writing during a book lookup\n", stderr);
            std::abort();
        }
        // Until a scope function has been set, a lookup simply gives no moves.
        if (!cell->scope) return {};
        return lookup_book_moves(cell->scope(), fen);
    };
}

}  // namespace velqa::app
