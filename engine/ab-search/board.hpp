// The engine's own board: bitboards, mailbox, incremental Zobrist keys and the
// three histories (undo records, position keys, in-check flags) that make
// unmaking, repetition judgement and check tests cheap. It shares no type with
// the game model; boards are built from FEN text (fen.hpp) and changed only by
// making and unmaking moves. A board belongs to one thread at a time; search
// threads work on copies. The step tables are compile-time constants, shared
// read-only by every thread.
//
// Squares are row * 9 + file, row 0 being Black's back rank. A piece code is
// side * 7 + kind (side 0 Red, 1 Black; kinds as in PieceKind below), 255 an
// empty square. A move is from * 90 + to; 0 stands for the null move.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ab-search/bitboard.hpp"
#include "ab-search/zobrist.hpp"

namespace absearch {

using Square = uint8_t;
using Move = uint16_t;

inline constexpr uint8_t RED = 0;
inline constexpr uint8_t BLACK = 1;
inline constexpr uint8_t NO_PIECE = 255;
inline constexpr uint8_t NO_SQUARE = 255;
inline constexpr Move NULL_MOVE = 0;
inline constexpr unsigned MOVE_LIMIT = 8100;

enum PieceKind : uint8_t { General = 0, Advisor, Elephant, Horse, Rook, Cannon, Soldier };

constexpr uint8_t piece_code(unsigned side, unsigned kind) { return static_cast<uint8_t>(side * 7 + kind); }
constexpr unsigned code_side(uint8_t code) { return code >= 7 ? 1u : 0u; }
constexpr unsigned code_kind(uint8_t code) { return code >= 7 ? code - 7u : code; }
constexpr Move encode_move(unsigned from, unsigned to) { return static_cast<Move>(from * 90 + to); }
constexpr unsigned move_from(Move m) { return m / 90u; }
constexpr unsigned move_to(Move m) { return m % 90u; }
constexpr unsigned square_row(unsigned sq) { return sq / 9u; }
constexpr unsigned square_file(unsigned sq) { return sq % 9u; }

struct UndoRecord {
    uint32_t null_barrier = 0;
    uint32_t halfmove_clock = 0;
    uint32_t fullmove_number = 1;
    Move move = NULL_MOVE;
    uint8_t captured = NO_PIECE;
};

// Placement and keys without the histories: what scratch copies of the
// repetition judgement and the static exchange need. Trivially copyable.
struct BoardCore {
    Bitboard pieces[2][7] = {};
    Bitboard occupied[2] = {};
    uint64_t side_keys[2] = {};
    uint8_t side_to_move = RED;
    uint64_t key = 0;
    uint64_t pawn_key = 0;
    uint64_t minor_key = 0;
    std::array<uint8_t, 90> mailbox = [] {
        std::array<uint8_t, 90> m{};
        m.fill(NO_PIECE);
        return m;
    }();

    Bitboard occupancy() const { return occupied[0] | occupied[1]; }
    // Square of the side's general (lowest one), NO_SQUARE when it has none.
    unsigned general_square(unsigned side) const {
        unsigned sq = pieces[side][General].lowest();
        return sq < 90 ? sq : NO_SQUARE;
    }
};

struct EngineBoard : BoardCore {
    uint32_t null_barrier = 0;
    std::vector<UndoRecord> undo_stack;
    std::vector<uint64_t> key_history;
    std::vector<uint8_t> check_history;
    uint32_t halfmove_clock = 0;
    uint32_t fullmove_number = 1;

    // An empty board with the histories' initial capacities reserved.
    static EngineBoard empty();
};

// Constant step tables. Absent steps are NO_SQUARE.
struct StepPair {
    uint8_t to = NO_SQUARE;
    uint8_t via = NO_SQUARE;  // horse leg or elephant eye
};

// Line directions, in the order file + 1, file - 1, row + 1, row - 1.
inline constexpr int DIR_EAST = 0, DIR_WEST = 1, DIR_SOUTH = 2, DIR_NORTH = 3;

struct EngineTables {
    Bitboard palace[2];
    Bitboard own_half[2];
    StepPair horse[90][8];
    // For each square, the horses that could step onto it: (horse square,
    // leg of that horse's step onto the square), in the order of horse[sq].
    StepPair horse_attackers[90][8];
    StepPair elephant[90][4];
    uint8_t orthogonal[90][4];
    uint8_t diagonal[90][4];
    // Squares along each line direction, nearest first.
    uint8_t ray[90][4][9];
    uint8_t ray_len[90][4];
    Bitboard line[90][4];        // the same squares as a set
    Bitboard horse_sources[90];  // the horse squares of horse_attackers
};

const EngineTables& engine_tables();

// The square of a non-empty subset of one line (EngineTables::line[sq][dir]) nearest to
// the line's start: east and south run up the square numbers, west and north down.
inline unsigned nearest_on_line(Bitboard set, int dir) { return dir % 2 == 0 ? set.lowest() : set.highest(); }

// Stops the engine on a programming error (bad move value, unmake without
// make). Never returns.
[[noreturn]] void engine_fatal(const char* message);

// Make and unmake. Moves must come from generate_legal_moves; a move of 8100
// or more, or one from an empty square, is fatal.
void engine_make_move(EngineBoard& board, Move move);
void engine_unmake_move(EngineBoard& board);
void engine_make_null(EngineBoard& board);
void engine_unmake_null(EngineBoard& board);
// Moves the pieces and updates bitboards, mailbox and keys only; no
// history, no clocks. For scratch copies.
void apply_move_light(BoardCore& board, Move move);

// Puts a piece on an empty square or takes one off, keeping keys in step.
void place_piece(BoardCore& board, unsigned sq, uint8_t code);
void remove_piece(BoardCore& board, unsigned sq);

bool is_square_attacked(const BoardCore& board, unsigned square, unsigned attacker);
bool side_in_check(const BoardCore& board, unsigned side);
// Whether `square` is attacked by `attacker` once the piece `mover_code` has
// gone from `from` to `to`; `occupancy` is the occupancy after the move.
// Rooks, cannons, horses, soldiers and the general along a file only: the
// test serves the general's square.
bool attacked_after_move(const BoardCore& board, unsigned square, unsigned attacker, Bitboard occupancy, unsigned from,
                         unsigned to, uint8_t mover_code);
// Pieces of `side` in `pieces` attacking `square` with the given occupancy
// (every piece kind, the general along files only when include_general).
Bitboard attackers_to(const Bitboard (&pieces)[2][7], unsigned square, unsigned side, Bitboard occupancy,
                      bool include_general);
// Whether attackers_to would find any: the same test, stopping at the first attacker.
bool attacked_by(const Bitboard (&pieces)[2][7], unsigned square, unsigned side, Bitboard occupancy,
                 bool include_general);
bool has_attacking_pieces(const BoardCore& board, unsigned side);

unsigned game_ply_estimate(const EngineBoard& board);

}  // namespace absearch
