/*
 * Drives the FEN reader from three sides: texts it must refuse, texts it must accept, and random
 * damage to valid texts. The first two compare exact error messages and exact board fields, so a
 * changed wording or default shows up here. The last one follows every accepted board into move
 * generation, make and unmake, because a board can parse and still be inconsistent inside. Its
 * random numbers come from a fixed start value, so a failing text turns up again on the next run.
 */
#include <gtest/gtest.h>

#include "ab-search/fen.hpp"
#include "ab-search/movegen.hpp"

using namespace absearch;

TEST(EngineFen, Errors) {
    struct Case {
        const char* fen;
        const char* message;
    };
    // Ten ranks are counted before widths matter: a trailing slash makes an eleventh rank, while
    // an empty rank between two slashes counts as one and fails on its width. Digits summing to
    // 10, as in "46", give "rank width", but a piece after a full "9" gives "rank too wide".
    // 4294967296 is 2^32, one more than 32 bits hold. A bad character is reported as its whole
    // UTF-8 sequence; that literal is split because a hex escape would swallow the 4 after it.
    const Case cases[] = {
        {"", "empty fen"},
        {" \t\r\n\f", "empty fen"},
        {"4k4/9/9/9/9/9/9/9/9/4K4", "side to move must be w or b"},
        {"4k4/9/9/9/9/9/9/9/9/4K4 r", "side to move must be w or b"},
        {"4k4/9/9/9/9/9/9/9/9/4K4 wb", "side to move must be w or b"},
        {"4k4/9/9/9/9/9/9/9/9/4K4 w -", "expected board/side or six-field xiangqi FEN"},
        {"4k4/9/9/9/9/9/9/9/9/4K4 w - -", "expected board/side or six-field xiangqi FEN"},
        {"4k4/9/9/9/9/9/9/9/9/4K4 w - - 0", "expected board/side or six-field xiangqi FEN"},
        {"4k4/9/9/9/9/9/9/9/9/4K4 w - - 0 1 x", "expected board/side or six-field xiangqi FEN"},
        {"4k4/9/9/9/9/9/9/9/9/4K4 w a - 0 1", "expected board/side or six-field xiangqi FEN"},
        {"4k4/9/9/9/9/9/9/9/9/4K4 w - a 0 1", "expected board/side or six-field xiangqi FEN"},
        {"4k4/9/9/9/9/9/9/9/9/4K4 w - - x 1", "invalid halfmove counter"},
        {"4k4/9/9/9/9/9/9/9/9/4K4 w - - -1 1", "invalid halfmove counter"},
        {"4k4/9/9/9/9/9/9/9/9/4K4 w - - 4294967296 1", "invalid halfmove counter"},
        {"4k4/9/9/9/9/9/9/9/9/4K4 w - - 0 +", "invalid fullmove counter"},
        {"4k4/9/9/9/9/9/9/9/9/4K4 w - - 0 0", "fullmove must be positive"},
        {"4k4/9/9/9/9/9/9/9/4K4 w", "fen needs 10 ranks"},
        {"4k4/9/9/9/9/9/9/9/9/4K4/ w", "fen needs 10 ranks"},
        {"4k4/9/9/9/46/9/9/9/9/4K4 w", "rank width"},
        {"4k4//9/9/9/9/9/9/9/4K4 w", "rank width"},
        {"4k4/8/9/9/9/9/9/9/9/4K4 w", "rank width"},
        {"4k4/9k/9/9/9/9/9/9/9/4K4 w", "rank too wide"},
        {"4k4/9/9/4x4/9/9/9/9/9/4K4 w", "bad fen char x"},
        {"4k4/9/9/4\xC3\xA9"
         "4/9/9/9/9/9/4K4 w",
         "bad fen char \xC3\xA9"},
        {"4k4/9/9/9/9/9/9/9/9/9 w", "both kings required"},
        {"9/9/9/9/9/9/9/9/9/4K4 w - - 0 1", "both kings required"},
    };
    for (const Case& c : cases) {
        const auto b = parse_engine_fen(c.fen);
        // Stops here on an accepted text, since error() may not be read from a result that holds a
        // board.
        ASSERT_FALSE(b.has_value()) << c.fen;
        EXPECT_EQ(b.error(), c.message) << c.fen;
    }
}

TEST(EngineFen, AcceptedForms) {
    const auto two = parse_engine_fen("rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w");
    ASSERT_TRUE(two);
    // The short form carries no counters, so the reader fills in halfmove 0 and fullmove 1.
    EXPECT_EQ(two->halfmove_clock, 0u);
    EXPECT_EQ(two->fullmove_number, 1u);
    EXPECT_EQ(two->key, start_board().key);
    EXPECT_EQ(two->key_history.size(), 1u);
    EXPECT_TRUE(two->undo_stack.empty());
    // Capacity is part of what the reader delivers: both vectors come with room reserved, so a
    // line of moves can grow them without reallocating at once.
    EXPECT_GE(two->undo_stack.capacity(), 256u);
    EXPECT_GE(two->key_history.capacity(), 512u);

    // Leading blanks, a tab between fields, a trailing newline and a plus sign before a counter
    // are all accepted.
    const auto six = parse_engine_fen("  4k4/9/9/9/9/9/9/9/9/4K4\tb - - +12 +7\n");
    ASSERT_TRUE(six);
    EXPECT_EQ(six->halfmove_clock, 12u);
    EXPECT_EQ(six->fullmove_number, 7u);
    EXPECT_EQ(six->side_to_move, BLACK);

    // "e" and "h" read as elephant and horse; "0" adds nothing.
    const auto letters = parse_engine_fen("3ke4/9/9/9/9/9/9/9/9/0H3K4 w");
    ASSERT_TRUE(letters);
    // Squares count row by row from the black side, nine to a row. In "3ke4" three empty files and
    // the general come first, so the elephant is on 4; the last rank starts at 9 * 9 = 81, and the
    // "0" before H does not shift it.
    EXPECT_EQ(letters->mailbox[4], piece_code(BLACK, Elephant));
    EXPECT_EQ(letters->mailbox[81], piece_code(RED, Horse));
    EXPECT_EQ(letters->key_history.size(), 1u);
}

TEST(EngineFen, InCheckFlagAndKeys) {
    // The rook on e0 looks up an empty file at the black general on e9, and black is to move. In
    // the second board it stands on the d file and attacks nothing that matters.
    const auto checked = parse_engine_fen("4k4/9/9/9/9/9/9/9/9/4R1K2 b");
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->check_history.back(), 1);
    const auto quiet = parse_engine_fen("4k4/9/9/9/9/9/9/9/9/3R1K3 b");
    EXPECT_EQ(quiet->check_history.back(), 0);
    // Side to move is part of the key.
    const auto w = parse_engine_fen("4k4/9/9/9/9/9/9/9/9/3R1K3 w");
    // Both boards hold the same pieces, so the piece parts of the keys cancel under XOR and the
    // side constant is what remains.
    EXPECT_EQ(w->key ^ quiet->key, ZOBRIST_SIDE);
}

TEST(EngineFen, MutatedInputNeverBreaksTheBoard) {
    // Seeded mutations of valid FEN text: every outcome is either a message
    // or a board on which generation, make and unmake work.
    const std::string seeds[] = {
        std::string(START_FEN),
        "4k4/9/9/2P1P1P2/9/9/p1p6/9/9/3K5 b",
        "RRRRkRRRR/RRRRRRRRR/9/9/9/9/9/9/ccccccccc/ccccKcccc w - - 0 1",
    };
    // The letters include both spellings of horse and elephant, and also separators, signs and one
    // foreign letter, so edits hit the board, the side field and the counters.
    const char alphabet[] = "kabnrcpehKABNRCPEH0123456789/ wb-+x\t";
    uint64_t state = 12345;
    auto next = [&] {
        // A linear congruential step that relies on unsigned wrap-around at 2^64. The low bits of
        // such a generator repeat quickly, so the next line returns the high ones.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<unsigned>(state >> 33);
    };
    unsigned parsed = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text = seeds[next() % std::size(seeds)];
        const unsigned edits = 1 + next() % 4;
        // An erase can empty the text, and the modulo by its size below would then divide by zero.
        for (unsigned e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = next() % text.size();
            switch (next() % 3) {
                // One is subtracted from sizeof to leave out the terminating NUL.
                case 0: text[at] = alphabet[next() % (sizeof alphabet - 1)]; break;
                case 1: text.erase(at, 1); break;
                default: text.insert(at, 1, alphabet[next() % (sizeof alphabet - 1)]); break;
            }
        }
        auto b = parse_engine_fen(text);
        if (!b) {
            ASSERT_FALSE(b.error().empty());
            continue;
        }
        ++parsed;
        const auto moves = generate_legal_moves(*b, false);
        for (Move m : moves) {
            // A mutated board may let the side to move take the enemy general, so generation on
            // the next line must also cope with a board that has one general left. The unmake has
            // to follow before the next move, as the list was made for the original board.
            engine_make_move(*b, m);
            generate_legal_moves(*b, true);
            engine_unmake_move(*b);
        }
        ASSERT_EQ(b->undo_stack.size(), 0u);
    }
    // Guards against an empty test: if nearly every mutation were refused, the loop above would
    // pass without having moved a piece.
    EXPECT_GT(parsed, 100u);
}
