// Binary hash books: boards, keys (the DAT stream against python3's RC4), the opening checks,
// lookups, mailbox moves and the four adapters.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "book_writers.hpp"
#include "sqlite_fixtures.hpp"
#include "velqa-books/hash_adapters.hpp"
#include "velqa-books/hash_book.hpp"
#include "velqa-books/sql_book.hpp"

namespace velqa::books {
namespace {

using namespace testing;

const std::string kStart(kStartFen);

// A candidate without a decoded move shows as "-", so it still takes its place when orders are
// compared.
std::vector<std::string> ucis(const std::vector<BookCandidate>& cs) {
    std::vector<std::string> out;
    for (const auto& c : cs) out.push_back(c.uci.value_or("-"));
    return out;
}

TEST(HashBoard, ParsingAndMirror) {
    struct Case {
        std::string fen;
        const char* error;
    };
    // The side may be w or r, and fields after it are ignored. Each rank must fill exactly nine
    // files: "54" does, "55" makes ten, and "9K" puts a piece on a tenth. A zero is not a run of
    // empty squares but an unknown piece.
    const Case cases[] = {
        {"9/9/9/9/9/9/9/9/9/9", "Missing FEN side"},
        {"9/9/9/9/9/9/9/9/9/9 x", "Missing FEN side"},
        {"rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w", nullptr},
        {"rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR r 5 9", nullptr},
        {"9/9/9/9/9/9/9/9/9 w", "FEN rank count"},
        {"9/9/9/9/9/9/9/9/9/55 w", "FEN width"},
        {"9/9/9/9/9/9/9/9/9/54 w", nullptr},
        {"x8/9/9/9/9/9/9/9/9/9 w", "Unknown FEN piece"},
        {"09/9/9/9/9/9/9/9/9/9 w", "Unknown FEN piece"},
        {"9K/9/9/9/9/9/9/9/9/9 w", "FEN width"},
    };
    for (const auto& c : cases) {
        auto b = parse_hash_board(c.fen);
        if (c.error) {
            ASSERT_FALSE(b) << c.fen;
            EXPECT_EQ(b.error(), c.error) << c.fen;
        } else {
            EXPECT_TRUE(b) << c.fen << ": " << b.error();
        }
    }
    // Squares run from the first FEN rank, nine to a rank: the king on file e of the first rank is
    // at 4, and the last rank starts at 9 * 9 = 81. Mirroring keeps the rank and turns file 0 into
    // 8, so the horse moves from 81 to 89 with its code unchanged.
    auto b = parse_hash_board("4k4/9/9/9/9/9/9/9/9/HE2K4 b");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->side, 1);
    EXPECT_EQ(b->squares[4], 8);
    EXPECT_EQ(b->squares[81], 4);
    EXPECT_EQ(b->squares[82], 3);
    EXPECT_EQ(mirror_hash_board(*b).squares[89], 4);
}

TEST(HashKeys, TablesHoldTheFixedEntriesAndNoZero) {
    EXPECT_EQ(SQUARE_KEYS_64[0x00], 0x7130b4bd8f138026ull);
    EXPECT_EQ(SQUARE_KEYS_64[0x33], 0x18d91dc3523b5fb1ull);
    EXPECT_EQ(SQUARE_KEYS_64[0xC7], 0x2d67375e4ccd7677ull);
    EXPECT_EQ(SQUARE_KEYS_64[7 * 256 + 0x37], 0xd081c17c4335e389ull);
    EXPECT_EQ(SQUARE_KEYS_64[13 * 256 + 0xCB], 0x7c68260b225bc190ull);
    EXPECT_EQ(INTELLA_KEYS_64[1], 0x33be33f67db84403ull);
    EXPECT_EQ(INTELLA_KEYS_64[0x33], 0x40998dd403805e54ull);
    EXPECT_EQ(BITSTRONGER_KEYS_64[1259], 0x62924ff34ef7ac45ull);
    EXPECT_EQ(XOB_KEYS_64[2], 0x44a572665a6ee240ull);
    // A zero entry would add nothing when xored into a key, and boards differing only there would
    // share one.
    for (const auto* t : {SQUARE_KEYS_64, INTELLA_KEYS_64})
        for (int i = 0; i < 14 * 256; ++i) ASSERT_NE(t[i], 0u);
    for (const auto* t : {BITSTRONGER_KEYS_64, XOB_KEYS_64})
        for (int i = 0; i < 1260; ++i) ASSERT_NE(t[i], 0u);
}

// The script runs the RC4 key schedule with no key bytes, then draws three little-endian words per
// entry and keeps the third. Entry 0 is the side to move; a piece on a square is at 1 + 256 *
// piece + square, with pieces counted from 0 in the tables though the board's codes start at 1.
// Square 0xC7 is row 12, column 7, that is e0; 0x37 is e9 and 0xCB is i0.
TEST(HashKeys, DatKeysFollowTheRc4Stream) {
    // lock1 words printed by python3 from an RC4 stream with an empty key.
    const std::string script =
        "S=list(range(256));j=0\n"
        "for i in range(256):\n j=(j+S[i])%256;S[i],S[j]=S[j],S[i]\n"
        "st=[0,0]\n"
        "def b():\n st[0]=(st[0]+1)%256;st[1]=(st[1]+S[st[0]])%256;i,j=st;S[i],S[j]=S[j],S[i];return "
        "S[(S[i]+S[j])%256]\n"
        "def w():\n return b()|(b()<<8)|(b()<<16)|(b()<<24)\n"
        "L=[]\n"
        "for t in range(1+14*256):\n w();w();L.append(w())\n"
        "print(L[0],L[1+0xC7],L[1+256*7+0x37],L[1+256*13+0xCB])\n";
    // The temporary stream closes at the end of this statement, so python3 finds the complete
    // script.
    std::ofstream(fs::temp_directory_path() / "velqa-rc4.py") << script;
    std::istringstream out(run("python3 " + (fs::temp_directory_path() / "velqa-rc4.py").string()));
    std::uint64_t side = 0, red_king_e0 = 0, black_king_e9 = 0, black_pawn_i0 = 0;
    out >> side >> red_king_e0 >> black_king_e9 >> black_pawn_i0;
    // If python3 is missing or fails, nothing is read and the words stay 0; this stops the test
    // before the keys are compared with zeros.
    ASSERT_NE(side, 0u);
    EXPECT_EQ(dat_position_key(*parse_hash_board("9/9/9/9/9/9/9/9/9/4K4 w")), red_king_e0);
    // The same board with Black to move differs by exactly the side word, which is left out when
    // Red is to move.
    EXPECT_EQ(dat_position_key(*parse_hash_board("9/9/9/9/9/9/9/9/9/4K4 b")), red_king_e0 ^ side);
    EXPECT_EQ(dat_position_key(*parse_hash_board("4k4/9/9/9/9/9/9/9/9/8p w")), black_king_e9 ^ black_pawn_i0);
}

TEST(HashKeys, IntellaIdentitiesAndPlainKey) {
    // Intella numbers the pieces of one kind, and a third rook has no number left. The calls below
    // have no error to return, so they only need to run.
    auto three_rooks = parse_hash_board("4k4/9/9/9/9/9/9/R8/R8/R3K4 w");
    ASSERT_TRUE(three_rooks);
    EXPECT_EQ(intella_position_keys(*three_rooks).error(), "Intella piece identity overflow");
    (void)dat_position_key(*three_rooks);  // the other kinds still have keys
    (void)bitstronger_position_key(*three_rooks);
    (void)xob_position_key(*three_rooks);
    auto start = parse_hash_board(kStart);
    auto keys = intella_position_keys(*start);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->plain, obk_position_key(*start));
    EXPECT_NE(keys->primary, keys->plain);
}

TEST(HashBook, OpeningChecks) {
    struct Case {
        BookKind kind;
        Bytes bytes;
        const char* error;
    };
    // Overwrites the two counters, at bytes 8 and 16 of the 128-byte header, and adds no records,
    // so the counts can claim what the file does not hold.
    auto xob_counts = [](std::uint64_t c0, std::uint64_t c1) {
        Bytes b = xob_book({}, {});
        for (int i = 0; i < 8; ++i) {
            b[8 + i] = static_cast<std::uint8_t>(c0 >> (8 * i));
            b[16 + i] = static_cast<std::uint8_t>(c1 >> (8 * i));
        }
        return b;
    };
    // The two overflows differ. ~0 + 2 wraps round to 1 as a sum, while 2^62 records fit as a
    // count but not once multiplied by 10 bytes each. A count of 1 is merely longer than the file.
    // XOB refuses a repeated key that DAT accepts, and its two sections are ordered separately, so
    // red 9 before black 3 is fine. An empty file is a valid book except for XOB, which needs its
    // header.
    const Case cases[] = {
        {BookKind::Dat, {}, nullptr},
        {BookKind::IntellaBin, {}, nullptr},
        {BookKind::BitstrongerBin, {}, nullptr},
        {BookKind::Xob, {}, "Invalid XOB signature"},
        {BookKind::Xob, xob_book({}, {}), nullptr},
        {BookKind::Xob, xob_counts(~0ull, 2), "XOB count overflow"},
        {BookKind::Xob, xob_counts(1ull << 62, 0), "XOB count overflow"},
        {BookKind::Xob, xob_counts(1, 0), "XOB declared length"},
        {BookKind::Xob, xob_book({{5, 1}, {5, 2}}, {}, false), "Unsorted book keys"},
        {BookKind::Xob, xob_book({{9, 1}}, {{3, 2}}, false), nullptr},
        {BookKind::Dat, Bytes(12, 0), "Book record boundary"},
        {BookKind::Dat, dat_book({{7, 0, 1}, {7, 0, 2}}), nullptr},
        {BookKind::Dat, Bytes{2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, "Unsorted book keys"},
        {BookKind::BitstrongerBin, bitstronger_book({{1, 2, "h2e2"}}), "Invalid BitStronger row"},
        {BookKind::BitstrongerBin, bitstronger_book({{1, 0, "j2e2"}}), "Invalid BitStronger row"},
        {BookKind::Obk, {}, "Not a binary hash book"},
    };
    for (const auto& c : cases) {
        auto book = open_hash_book(c.kind, c.bytes);
        if (c.error) {
            ASSERT_FALSE(book) << c.error;
            EXPECT_EQ(book.error(), c.error);
        } else {
            ASSERT_TRUE(book) << book.error();
        }
    }
    // The writer against hand-written bytes: key 7, move 0x4333, value 2.
    EXPECT_EQ(dat_book({{7, 0x4333, 2}}), (Bytes{7, 0, 0, 0, 0x33, 0x43, 2, 0}));
    // Sorting puts key 3 first and keeps the two sevens in their given order, so they lie at bytes
    // 8 and 16. The lookup must return every equal key, in stored order.
    const Bytes two_bytes = dat_book({{7, 0, 1}, {3, 0, 0}, {7, 0, 2}});
    auto two = open_hash_book(BookKind::Dat, two_bytes);
    EXPECT_EQ(*find_hash_records(*two, 7, 0), (std::vector<std::uint64_t>{8, 16}));
    const Bytes empty_bytes = xob_book({}, {});
    auto empty = open_hash_book(BookKind::Xob, empty_bytes);
    EXPECT_TRUE(find_hash_records(*empty, 1, 0)->empty());
    // The kind is set by hand because opening already refuses Obk; the lookup has to make its own
    // check.
    HashBook wrong;
    wrong.kind = BookKind::Obk;
    EXPECT_EQ(find_hash_records(wrong, 1, 0).error(), "Wrong book type");
}

TEST(HashBook, MailboxMoves) {
    // In 0x4333 the low byte 0x33 is row 0, column 0, and 0x43 is one row further. DAT counts rows
    // from Black's side, which gives a9 to a8; Intella counts them from Red's, so the same squares
    // read a0 and a1 in the next line.
    EXPECT_EQ(*decode_mailbox_move(0x4333, false, false), "a9a8");  // DAT: low byte from
    EXPECT_EQ(*decode_mailbox_move(0x3343, true, true), "a0a1");    // Intella: high byte from
    // The board fills rows 3 to 12 and columns 3 to 11 of the 16 by 16 mailbox. Byte 0x23 has row
    // 2 and 0x3c has column 12, each one step outside.
    EXPECT_EQ(decode_mailbox_move(0x2333, true, true).error(), "Mailbox rank");
    EXPECT_EQ(decode_mailbox_move(0x3c33, true, true).error(), "Mailbox column");
    // Mirroring maps column c to 14 - c, so 3 becomes 11. Rotation also maps row r to 15 - r, so
    // 0x33 becomes 0xCB. Squares off the board map to 0.
    EXPECT_EQ(MIRROR_SQUARES[0x33], 0x3B);
    EXPECT_EQ(ROTATE_SQUARES[0x33], 0xCB);
    EXPECT_EQ(MIRROR_SQUARES[0x00], 0);
    const Bytes rec = intella_book({{1, 0x3343}});
    // The last argument selects the transform: 0 leaves the move alone, 1 rotates the board by
    // half a turn, and 2 rotates and mirrors it, which changes the rows only.
    EXPECT_EQ(*read_intella_move(rec, 0, 0), "a0a1");
    EXPECT_EQ(*read_intella_move(rec, 0, 1), "i9i8");
    EXPECT_EQ(*read_intella_move(rec, 0, 2), "a9a8");
    // A record is 28 bytes with its move at byte 8, so a record at offset 20 would have its move
    // start exactly at the end of the data.
    EXPECT_EQ(read_intella_move(rec, 20, 0).error(), "Truncated u16");
    // Five bytes in rows of two give two rows, and the odd byte is dropped. The offset is the base
    // plus index times width, counted from the first index: 100 + 11 * 2 = 122.
    const auto rows = rows_to_indexed_json(Bytes{1, 2, 3, 4, 5}, 2, 10, 100);
    ASSERT_EQ(rows.if_array()->size(), 2u);
    const auto& second = *rows.if_array()->at(1).if_object();
    EXPECT_EQ(*second.at("index").if_string(), "11");
    EXPECT_EQ(*second.at("offset").if_string(), "122");
    EXPECT_EQ(*second.at("hex").if_string(), "0304");
}

TEST(HashAdapters, Dat) {
    const auto board = *parse_hash_board(kStart);
    const std::uint32_t key = dat_position_key(board);
    // Weights 5, 9, 5 come out 9, 5, 5; a bad square and an empty origin are rejected.
    const Bytes book_bytes = dat_book({{key, dat_move("h2e2"), 5},
                                       {key, dat_move("b2e2"), 9},
                                       {key, dat_move("h0g2"), 5},
                                       {key, 0x0203, 7},
                                       {key, dat_move("e4e5"), 1}});
    auto book = open_hash_book(BookKind::Dat, book_bytes);
    ASSERT_TRUE(book);
    auto probe = probe_hash_book(*book, kStart);
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_EQ(ucis(probe->accepted), (std::vector<std::string>{"b2e2", "h2e2", "h0g2"}));
    EXPECT_EQ(probe->native, probe->accepted);
    ASSERT_EQ(probe->rejected.size(), 2u);
    // Rejected records keep the stored order. 0x0203 fails while its squares are decoded; e4e5
    // decodes, then fails because no piece stands on e4.
    EXPECT_EQ(probe->rejected[0].error, "invalid DAT mailbox: Mailbox rank");
    EXPECT_TRUE(probe->rejected[1].error->starts_with("native pseudo-legal filter: "));
    EXPECT_EQ(probe->accepted[0].transform, "identity");
    EXPECT_EQ(probe->accepted[0].key, hex64(key));
    // The index is the place in the book, not in the answer: b2e2 is listed first but is the
    // second record.
    EXPECT_EQ(probe->accepted[0].index, "1");
    EXPECT_TRUE(probe->notes.empty());

    // Only the mirror stored: "horizontal", file letters mirrored back.
    const std::string fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
    // With a cannon on e2 and the other still on b2 the board is not its own mirror. From the
    // symmetrical start position both keys would be equal and the identity lookup would already
    // succeed.
    const std::string moved = *apply_uci_to_fen(fen, "h2e2");  // black to move, asymmetric
    const std::uint32_t mirrored = dat_position_key(mirror_hash_board(*parse_hash_board(moved)));
    const Bytes mbook_bytes = dat_book({{mirrored, dat_move("b9c7"), 3}});
    auto mbook = open_hash_book(BookKind::Dat, mbook_bytes);
    auto mprobe = probe_hash_book(*mbook, moved);
    ASSERT_TRUE(mprobe) << mprobe.error();
    EXPECT_EQ(ucis(mprobe->accepted), (std::vector<std::string>{"h9g7"}));
    EXPECT_EQ(mprobe->accepted[0].transform, "horizontal");
    // One record for the position itself: the mirror is never looked at.
    const Bytes both_bytes = dat_book(
        {{mirrored, dat_move("b9c7"), 3}, {dat_position_key(*parse_hash_board(moved)), dat_move("h9g7"), 1}});
    auto both = open_hash_book(BookKind::Dat, both_bytes);
    EXPECT_EQ(ucis(probe_hash_book(*both, moved)->accepted), (std::vector<std::string>{"h9g7"}));
    EXPECT_EQ(probe_hash_book(*both, moved)->accepted[0].transform, "identity");
}

TEST(HashAdapters, IntellaOrientationsShadowingAndCap) {
    const auto keys = *intella_position_keys(*parse_hash_board(kStart));
    // Flipped: moves stored rotated under the mirrored key and mirror-rotated under the plain
    // one. The start position tells the orientation; the probe asks a lopsided position.
    const std::string asked = *apply_uci_to_fen(kStart, "h2e2");
    const auto pkeys = *intella_position_keys(*parse_hash_board(asked));
    // With equal keys the records meant for one transform would also be found under the other.
    ASSERT_NE(pkeys.mirrored, pkeys.plain);
    // Both transforms undo themselves, so the call that turns a stored move back also produces the
    // stored form.
    auto rot = [](const char* uci) { return transform_intella_move(red_move(uci), 1); };
    auto mirrot = [](const char* uci) { return transform_intella_move(red_move(uci), 2); };
    // The first record is there for the detection, the other three for the probe. h9g7 is stored
    // under both keys, with scores 10 and 5, and only one copy is accepted; the other is reported
    // as shadowed. b9c7 scores 50 but has flag bit 0 set, so it still comes last.
    const Bytes flipped_bytes = intella_book({{keys.mirrored, rot("h2e2")},
                                              {pkeys.mirrored, rot("h9g7"), 0, 1, 0, 0, 10},
                                              {pkeys.plain, mirrot("h9g7"), 0, 0, 0, 0, 5},
                                              {pkeys.plain, mirrot("b9c7"), 1, 0, 0, 0, 50}});
    auto flipped = open_hash_book(BookKind::IntellaBin, flipped_bytes);
    ASSERT_TRUE(flipped);
    EXPECT_EQ(*detect_intella_orientation(*flipped), IntellaOrientation::Flipped);
    auto probe = probe_hash_book(*flipped, asked);
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_EQ(ucis(probe->accepted), (std::vector<std::string>{"h9g7", "b9c7"}));  // flag bit 0 clear first
    ASSERT_EQ(probe->shadowed.size(), 1u);
    EXPECT_EQ(probe->accepted[0].transform, "rotation");
    EXPECT_EQ(probe->accepted[1].transform, "mirror-rotation");
    EXPECT_TRUE(probe->accepted[0].legal);
    EXPECT_EQ(probe->notes, (std::vector<std::string>{"DWORD meanings remain raw; native cap512 is a separate view"}));
    // Only the copy under the mirrored key has 1 in this field, so this shows which of the two
    // h9g7 records was kept.
    EXPECT_EQ(*probe->accepted[0].raw.if_object()->at("dword12").if_uint(), 1u);

    // 600 different moves under the primary key: 600 accepted, 512 native.
    std::vector<IntellaRecord> many;
    // Record 0 is a legal opening move, which lets the orientation be detected. The others count
    // up from 0x3301, so all 600 moves differ and none shadows another. Many have squares off the
    // board, and unlike in a DAT probe they are still accepted. Scores equal i, so the answer must
    // start with 599.
    for (int i = 0; i < 600; ++i)
        many.push_back(
            {keys.primary, static_cast<std::uint16_t>(i == 0 ? red_move("h2e2") : 0x3300 + i), 0, 0, 0, 0, i});
    const Bytes primary_bytes = intella_book(many);
    auto primary = open_hash_book(BookKind::IntellaBin, primary_bytes);
    auto big = probe_hash_book(*primary, kStart);
    ASSERT_TRUE(big) << big.error();
    EXPECT_EQ(big->accepted.size(), 600u);
    EXPECT_EQ(big->native.size(), 512u);
    EXPECT_EQ(*big->accepted[0].score, 599);

    // Nothing legal at the start under any transform: undetected, whatever was asked.
    const Bytes junk_bytes = intella_book({{keys.primary, red_move("e0e5")}});
    auto junk = open_hash_book(BookKind::IntellaBin, junk_bytes);
    // The position asked has only two kings, yet the error is about the book: detection tries the
    // stored start position records, and a king leaping from e0 to e5 is illegal however it is
    // turned.
    EXPECT_EQ(probe_hash_book(*junk, "4k4/9/9/9/9/9/9/9/9/4K4 w").error(),
              "Intella mode undetected: choose explicit primary/flipped mode");
    HashBook set = *junk;
    // An orientation set beforehand takes the place of detection, so the same book can now be
    // probed. Only the success is checked, not what it finds.
    set.intella_orientation = IntellaOrientation::Primary;
    EXPECT_TRUE(probe_hash_book(set, kStart));
}

TEST(HashAdapters, BitstrongerAndXob) {
    const auto board = *parse_hash_board(kStart);
    const std::uint64_t bkey = bitstronger_position_key(board);
    std::vector<BitstrongerRow> rows;
    const char* moves[] = {"h2e2", "b2e2", "h0g2", "b0c2", "c3c4", "g3g4", "a0a1", "i0i1", "e3e4", "a9a8"};
    // All ten rows share one key and side, so the probe accepts ten while the native view stops at
    // eight.
    for (const char* m : moves) rows.push_back({bkey, 0, m});
    rows.push_back({bkey, 1, "h2e2"});  // stored for Black to move
    const Bytes bs_bytes = bitstronger_book(rows);
    auto bs = open_hash_book(BookKind::BitstrongerBin, bs_bytes);
    auto bprobe = probe_hash_book(*bs, kStart);
    ASSERT_TRUE(bprobe) << bprobe.error();
    EXPECT_EQ(bprobe->accepted.size(), 10u);
    EXPECT_EQ(bprobe->native.size(), 8u);
    EXPECT_FALSE(bprobe->accepted[9].legal);  // a9a8 is Black's; kept all the same
    const std::string black_start = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR b";
    // The key was computed with Red to move and is still found for Black, so it does not depend on
    // the side; the row's side byte separates the two, leaving one row of the eleven.
    EXPECT_EQ(probe_hash_book(*bs, black_start)->accepted.size(), 1u);

    // XOB: the positions after b0c2 and h0g2 hold equal values: ordered by move text.
    auto after = [&](const char* m) { return xob_position_key(*parse_hash_board(*apply_uci_to_fen(kStart, m))); };
    // All three records go into the second section, since Black is to move once Red has played.
    // The stored value becomes the score as it is, without a change of sign, and the highest comes
    // first.
    const Bytes xob_bytes = xob_book({}, {{after("h0g2"), 7}, {after("b0c2"), 7}, {after("h2e2"), 9}});
    auto xob = open_hash_book(BookKind::Xob, xob_bytes);
    ASSERT_TRUE(xob) << xob.error();
    auto xprobe = probe_hash_book(*xob, kStart);
    ASSERT_TRUE(xprobe) << xprobe.error();
    EXPECT_EQ(ucis(xprobe->accepted), (std::vector<std::string>{"h2e2", "b0c2", "h0g2"}));
    EXPECT_EQ(*xprobe->accepted[0].score, 9);
    EXPECT_EQ(xprobe->notes.size(), 1u);
}

TEST(HashAdapters, RealDatBookAnswersTheStart) {
    // A DAT book made by another program, when the shared data is at hand.
    const fs::path real = fs::path(VELQA_SOURCE_DIR) / ".." / "shared" / "data" / "records" / "books" /
                          "eleeye_BOOK.DAT";
    if (!fs::exists(real)) GTEST_SKIP() << "no outside DAT book here";
    const auto bytes = read_bytes(real);
    auto book = open_hash_book(BookKind::Dat, bytes);
    ASSERT_TRUE(book) << book.error();
    auto probe = probe_hash_book(*book, kStart);
    ASSERT_TRUE(probe) << probe.error();
    ASSERT_FALSE(probe->accepted.empty());
    EXPECT_EQ(probe->accepted[0].transform, "identity");
    // The order and number of moves in an outside book are not known here, so the test asks only
    // for some answer under the position's own key, with every accepted move legal.
    for (const auto& c : probe->accepted) EXPECT_TRUE(c.legal) << c.uci.value_or("-");
}

}  // namespace
}  // namespace velqa::books
