/*
 * Looks up a position in one of four binary hash books and returns the stored moves as candidates.
 * probe_hash_book parses the FEN and picks the adapter by book kind; the adapter derives its keys,
 * finds record offsets and turns each record into a candidate through make_hash_candidate, which
 * also tries the move on the board. Each result keeps the full list in accepted and, in native,
 * the part the book's own view would show. DAT also fills rejected, and Intella fills shadowed.
 * The book is only read, so nothing is remembered between probes.
 */
#include "velqa-books/hash_adapters.hpp"

#include <algorithm>

#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"

namespace velqa::books {
namespace {

using base::Json;

constexpr const char* kIntellaNote = "DWORD meanings remain raw; native cap512 is a separate view";
constexpr const char* kBitstrongerNote =
    "Complete rows and native first-eight group are distinct; no frequency/RNG inferred";
constexpr const char* kXobNote =
    "Direct successor lookup; source mirror bug is not silently corrected; tie selection not native-qualified";

// Reflects the two file letters and leaves the ranks: "b2e2" becomes "h2e2", as b swaps with h and
// e is the middle file. The text must have at least three characters, which probe_dat ensures by
// checking for four.
std::string mirror_files(const std::string& uci) {
    std::string out = uci;
    for (std::size_t i : {0u, 2u})
        if (out[i] >= 'a' && out[i] <= 'i') out[i] = static_cast<char>('a' + ('i' - out[i]));
    return out;
}

// Guards the notation calls in probe_dat, so they get only four characters naming two squares on
// the board.
bool coordinate_text(std::string_view t) {
    return t.size() == 4 && t[0] >= 'a' && t[0] <= 'i' && t[1] >= '0' && t[1] <= '9' && t[2] >= 'a' && t[2] <= 'i' &&
           t[3] >= '0' && t[3] <= '9';
}

// A DAT record has 8 bytes, with the move at 4 and the weight at 6. The probe tries the position's
// own key first and the left-right mirrored one only when that finds nothing.
SqlResult<BookProbe> probe_dat(const HashBook& book, const HashBoard& board, std::string_view fen) {
    BookProbe probe;
    std::string transform = "identity";
    std::uint32_t key = dat_position_key(board);
    auto records = find_hash_records(book, key, 0);
    if (!records) return std::unexpected(records.error());
    // The test is on records found, not on usable moves: if all records under the first key end up
    // rejected, the mirrored key is still not tried.
    if (records->empty()) {
        transform = "horizontal";
        key = dat_position_key(mirror_hash_board(board));
        records = find_hash_records(book, key, 0);
        if (!records) return std::unexpected(records.error());
    }
    std::optional<core::Position> pos;
    for (std::uint64_t at : *records) {
        const std::uint16_t move = *read_le_u16(book.bytes, at + 4);
        const std::uint16_t weight = *read_le_u16(book.bytes, at + 6);
        auto uci = decode_mailbox_move(move, false, false);
        // Records found under the mirrored key hold moves for the mirrored board, so they are
        // reflected back before being tested against the caller's position.
        if (uci && transform == "horizontal") {
            if (uci->size() != 4)
                uci = std::unexpected(std::string("UCI width"));
            else
                uci = mirror_files(*uci);
        }
        if (!uci) {
            BookCandidate c = make_hash_candidate(fen, book.bytes, at, 8, hex64(key), transform, std::nullopt,
                                                  std::nullopt, weight);
            c.error = "invalid DAT mailbox: " + uci.error();
            c.legal = false;
            probe.rejected.push_back(std::move(c));
            continue;
        }
        // Parsed once, at the first move that decodes, and then shared by the later records.
        if (!pos) {
            auto p = core::parse_fen_position(fen);
            if (!p) return std::unexpected(core::fen_error_text(p.error()));
            pos = std::move(*p);
        }
        bool passes = false;
        // The filter asks for a piece of the side to move on the source square and a reachable
        // destination. It decides only between accepted and rejected; for accepted moves, legal
        // still comes from make_hash_candidate.
        if (coordinate_text(*uci)) {
            auto mover = core::notation_find_piece_at(pos->pieces, pos->side_to_move, *uci);
            passes = mover && core::uci_destination_reachable(pos->pieces, *mover, *uci);
        }
        BookCandidate c = make_hash_candidate(fen, book.bytes, at, 8, hex64(key), transform, *uci, std::nullopt,
                                              weight);
        if (passes) {
            probe.accepted.push_back(std::move(c));
        } else {
            c.error = "native pseudo-legal filter: " + c.error.value_or("");
            c.legal = false;
            probe.rejected.push_back(std::move(c));
        }
    }
    // Greater weight first; the stable sort keeps records of equal weight in the order the lookup
    // gave them.
    std::stable_sort(probe.accepted.begin(), probe.accepted.end(), [](const BookCandidate& a, const BookCandidate& b) {
        if (a.weight && b.weight) return *a.weight > *b.weight;
        return a.weight.has_value() && !b.weight.has_value();
    });
    probe.native = probe.accepted;
    return probe;
}

// A sorts before B: flags bit 0 clear first, then the greater score, then the greater dword12.
bool intella_before(const BookCandidate& a, const BookCandidate& b) {
    // Reads the numbers probe_intella puts into raw, by name. A name that does not match gives an
    // empty value rather than an error, so a key renamed on one side would silently change the
    // order.
    auto member = [](const BookCandidate& c, const char* name) -> std::optional<std::uint64_t> {
        const auto* o = c.raw.if_object();
        if (!o) return std::nullopt;
        auto it = o->find(name);
        if (it == o->end() || !it->second.if_uint()) return std::nullopt;
        return *it->second.if_uint();
    };
    // Missing flags count as 0. The flag outranks the score: a candidate with flags 0 and score
    // -50 comes before one with flags 1 and score 900.
    const bool fa = member(a, "flags").value_or(0) & 1, fb = member(b, "flags").value_or(0) & 1;
    if (fa != fb) return !fa;
    if (a.score != b.score) {
        if (a.score && b.score) return *a.score > *b.score;
        return a.score.has_value();
    }
    const auto da = member(a, "dword12"), db = member(b, "dword12");
    if (da != db) {
        if (da && db) return *da > *db;
        return da.has_value();
    }
    return false;
}

// An Intella record has 28 bytes, with the move at 8, flags at 10 and a signed score at 24. The
// book's orientation decides which keys are looked up and how the stored moves must be turned to
// fit the caller's board.
SqlResult<BookProbe> probe_intella(const HashBook& book, const HashBoard& board, std::string_view fen) {
    auto keys = intella_position_keys(board);
    if (!keys) return std::unexpected(keys.error());
    auto orientation = detect_intella_orientation(book);
    if (!orientation) return std::unexpected(orientation.error());
    // The number beside each key is both the transform for the move and the index into kNames. In
    // the two-key case the order matters: a move found under the mirrored key shadows the same
    // move under the plain one.
    std::vector<std::pair<std::uint64_t, int>> lookups;
    if (*orientation == IntellaOrientation::Primary)
        lookups = {{keys->primary, 0}};
    else
        lookups = {{keys->mirrored, 1}, {keys->plain, 2}};
    static const char* kNames[] = {"identity", "rotation", "mirror-rotation"};
    BookProbe probe;
    std::vector<std::uint16_t> seen;
    for (const auto& [key, transform] : lookups) {
        auto records = find_hash_records(book, key, 0);
        if (!records) return std::unexpected(records.error());
        for (std::uint64_t at : *records) {
            const std::uint16_t raw_move = *read_le_u16(book.bytes, at + 8);
            const std::uint16_t moved = transform_intella_move(raw_move, transform);
            auto uci = decode_mailbox_move(moved, true, true);
            // The cast brings back the sign: stored 0xFFFFFFCE becomes -50.
            const auto score = static_cast<std::int32_t>(*read_le_u32(book.bytes, at + 24));
            BookCandidate c = make_hash_candidate(fen, book.bytes, at, 28, hex64(key), kNames[transform],
                                                  uci ? std::optional<std::string>(*uci) : std::nullopt, score,
                                                  std::nullopt);
            // An undecodable move is not rejected here; it stays in the list without a uci, marked
            // illegal, and still takes part in duplicates and sorting.
            if (!uci) {
                c.error = uci.error();
                c.legal = false;
            }
            // Relies on make_hash_candidate having set raw to an object. These fields must be in
            // place before the sort below, since intella_before reads flags and dword12 from them.
            auto& o = *c.raw.if_object();
            o.emplace("move_raw", Json(static_cast<std::uint64_t>(raw_move)));
            o.emplace("move_transformed", Json(static_cast<std::uint64_t>(moved)));
            o.emplace("flags", Json(static_cast<std::uint64_t>(*read_le_u16(book.bytes, at + 10))));
            o.emplace("dword12", Json(static_cast<std::uint64_t>(*read_le_u32(book.bytes, at + 12))));
            o.emplace("dword16", Json(static_cast<std::uint64_t>(*read_le_u32(book.bytes, at + 16))));
            o.emplace("dword20", Json(static_cast<std::uint64_t>(*read_le_u32(book.bytes, at + 20))));
            o.emplace("dword24_signed", Json(static_cast<std::int64_t>(score)));
            // Duplicates are judged by the transformed move number, so the first record found for
            // a move wins even if a later one has a better score.
            if (std::find(seen.begin(), seen.end(), moved) != seen.end()) {
                probe.shadowed.push_back(std::move(c));
            } else {
                seen.push_back(moved);
                probe.accepted.push_back(std::move(c));
            }
        }
    }
    // An exchange sort, as the book's own ordering is defined.
    auto& acc = probe.accepted;
    // Not stable, so a library sort could order ties differently. With otherwise equal entries A
    // 5, B 5, C 9, the first pass swaps A with C and leaves C, B, A, where a stable sort gives C,
    // A, B.
    for (std::size_t i = 0; i < acc.size(); ++i)
        for (std::size_t j = i + 1; j < acc.size(); ++j)
            if (intella_before(acc[j], acc[i])) std::swap(acc[i], acc[j]);
    probe.notes.push_back(kIntellaNote);
    // Cut after sorting, so native holds the best 512 while accepted keeps them all.
    probe.native.assign(acc.begin(), acc.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(acc.size(), 512)));
    return probe;
}

// A record has 13 bytes, with the move as four characters at 9. The lookup also takes the side to
// move. The text is copied unchecked, and a move that cannot be played stays in accepted with its
// error and legal false.
SqlResult<BookProbe> probe_bitstronger(const HashBook& book, const HashBoard& board, std::string_view fen) {
    const std::uint64_t key = bitstronger_position_key(board);
    auto records = find_hash_records(book, key, board.side);
    if (!records) return std::unexpected(records.error());
    BookProbe probe;
    for (std::uint64_t at : *records) {
        std::string uci(reinterpret_cast<const char*>(book.bytes.data() + at + 9), 4);
        probe.accepted.push_back(
            make_hash_candidate(fen, book.bytes, at, 13, hex64(key), "identity", uci, std::nullopt, std::nullopt));
    }
    probe.notes.push_back(kBitstrongerNote);
    // The first eight in lookup order, with no sorting: 11 records give 11 accepted and 8 native.
    probe.native.assign(
        probe.accepted.begin(),
        probe.accepted.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(probe.accepted.size(), 8)));
    return probe;
}

// Finds moves through the positions they lead to: each legal move is played, the resulting board
// is hashed, and records under that key become candidates for the move. One lookup is made per
// legal move, and a failure in one of them fails the whole probe.
SqlResult<BookProbe> probe_xob(const HashBook& book, const HashBoard& board, std::string_view fen) {
    auto pos = core::parse_fen_position(fen);
    if (!pos) return std::unexpected(core::fen_error_text(pos.error()));
    BookProbe probe;
    for (const core::Piece& p : pos->pieces) {
        if (p.side != pos->side_to_move) continue;
        for (const core::Square& d : core::legal_destinations(pos->pieces, p)) {
            std::string uci;
            uci += static_cast<char>('a' + p.file);
            // Ranks count from the top of the board while the text counts from the bottom: a piece
            // on file 1, rank 7 going to file 4, rank 7 is "b2e2".
            uci += static_cast<char>('0' + (9 - p.rank));
            uci += static_cast<char>('a' + d.file);
            uci += static_cast<char>('0' + (9 - d.rank));
            auto next = apply_uci_to_fen(fen, uci);
            if (!next) return std::unexpected(next.error());
            auto next_board = parse_hash_board(*next);
            if (!next_board) return std::unexpected(next_board.error());
            const std::uint64_t key = xob_position_key(*next_board);
            // After the move it is the opponent's turn, so the lookup uses the other side, 0 for 1
            // and 1 for 0.
            auto records = find_hash_records(book, key, static_cast<std::uint8_t>(1 - board.side));
            if (!records) return std::unexpected(records.error());
            for (std::uint64_t at : *records) {
                BookCandidate c = make_hash_candidate(fen, book.bytes, at, 10, hex64(key), "identity", uci,
                                                      *read_le_u16(book.bytes, at + 8), std::nullopt);
                // The records begin after 128 bytes, which the general index ignores. For a record
                // at 158 this gives (158 - 128) / 10 = 3 in place of 15.
                c.index = std::to_string((at - 128) / 10);
                probe.accepted.push_back(std::move(c));
            }
        }
    }
    // Greater score first, then the move text in ascending order, so ties between moves do not
    // depend on the order in which they were generated.
    if (probe.accepted.size() >= 2)
        std::stable_sort(probe.accepted.begin(), probe.accepted.end(),
                         [](const BookCandidate& a, const BookCandidate& b) {
                             if (a.score != b.score) {
                                 if (a.score && b.score) return *a.score > *b.score;
                                 return a.score.has_value();
                             }
                             return a.uci < b.uci;
                         });
    probe.notes.push_back(kXobNote);
    probe.native = probe.accepted;
    return probe;
}

}  // namespace

SqlResult<std::string> apply_uci_to_fen(std::string_view fen, std::string_view uci) {
    auto pos = core::parse_fen_position(fen);
    if (!pos) return std::unexpected(core::fen_error_text(pos.error()));
    return apply_uci_to_position(*pos, uci);
}

// Takes the position by value, so the caller's board stays as it was. The move must parse against
// the pieces and side to move before it is applied; the FEN returned has the other side to move.
SqlResult<std::string> apply_uci_to_position(core::Position pos, std::string_view uci) {
    auto move = core::parse_uci_move(pos.pieces, pos.side_to_move, uci);
    if (!move) return std::unexpected(move.error());
    core::apply_move_in_place(pos.pieces, *move);
    return core::write_fen(pos.pieces, pos.side_to_move == core::Side::Red ? core::Side::Black : core::Side::Red);
}

// The record must lie wholly inside book_bytes, as subspan does not check. Index is the offset
// divided by the record size, which suits books whose records start at 0; probe_xob replaces it.
BookCandidate make_hash_candidate(std::string_view fen, ByteView book_bytes, std::uint64_t record_offset,
                                  std::size_t record_size, std::string key, std::string transform,
                                  std::optional<std::string> uci, std::optional<std::int64_t> score,
                                  std::optional<std::uint16_t> weight) {
    BookCandidate c;
    c.index = std::to_string(record_offset / record_size);
    c.offset = std::to_string(record_offset);
    c.key = std::move(key);
    c.transform = std::move(transform);
    c.score = score;
    c.weight = weight;
    Json::Object raw;
    raw.emplace("hex", hex_lower(book_bytes.subspan(record_offset, record_size)));
    c.raw = Json(std::move(raw));
    // The move is played only to learn whether it can be; the resulting FEN is dropped and a
    // failure becomes the candidate's error.
    if (uci) {
        auto pos = core::parse_fen_position(fen);
        if (!pos)
            c.error = core::fen_error_text(pos.error());
        else if (auto applied = apply_uci_to_position(std::move(*pos), *uci); !applied)
            c.error = applied.error();
    }
    c.uci = std::move(uci);
    // Without a uci nothing is tested and legal comes out true, so callers that pass none set the
    // error and legal = false themselves.
    c.legal = !c.error.has_value();
    return c;
}

SqlResult<BookProbe> probe_hash_book(const HashBook& book, std::string_view fen) {
    auto board = parse_hash_board(fen);
    if (!board) return std::unexpected(board.error());
    // Stays the answer for a book kind without an adapter here.
    SqlResult<BookProbe> probe = std::unexpected(std::string("Wrong adapter"));
    switch (book.kind) {
        case BookKind::Dat: probe = probe_dat(book, *board, fen); break;
        case BookKind::IntellaBin: probe = probe_intella(book, *board, fen); break;
        case BookKind::BitstrongerBin: probe = probe_bitstronger(book, *board, fen); break;
        case BookKind::Xob: probe = probe_xob(book, *board, fen); break;
        default: break;
    }
    // The adapters leave kind unset, so it is filled in here for all of them.
    if (probe) probe->kind = book.kind;
    return probe;
}

// A set orientation is returned as it is. Otherwise the start position is looked up under its
// three keys, and the first whose move can be played from there decides. The answer is not stored
// in the book, so an undetected book goes through this at each probe.
SqlResult<IntellaOrientation> detect_intella_orientation(const HashBook& book) {
    if (book.kind != BookKind::IntellaBin) return std::unexpected(std::string("Not Intella"));
    if (book.intella_orientation != IntellaOrientation::Undetected) return book.intella_orientation;
    auto board = parse_hash_board(kStartFen);
    auto keys = intella_position_keys(*board);
    const std::tuple<std::uint64_t, int, IntellaOrientation> tries[] = {
        {keys->primary, 0, IntellaOrientation::Primary},
        {keys->mirrored, 1, IntellaOrientation::Flipped},
        {keys->plain, 2, IntellaOrientation::Flipped}};
    for (const auto& [key, transform, answer] : tries) {
        auto records = find_hash_records(book, key, 0);
        if (!records) return std::unexpected(records.error());
        if (records->empty()) continue;
        // Only the first record under a key is tried. A key that is present but whose move does
        // not decode or apply proves nothing, and the next key is tried.
        auto uci = read_intella_move(book.bytes, records->front(), transform);
        if (uci && apply_uci_to_fen(kStartFen, *uci)) return answer;
    }
    // A book without a usable start position ends here; the caller must then set
    // intella_orientation before probing.
    return std::unexpected(std::string("Intella mode undetected: choose explicit primary/flipped mode"));
}

}  // namespace velqa::books
