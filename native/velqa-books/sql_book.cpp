/*
 * Finds and decodes moves in XQB and OBK books, whose rows come from SQLite tables.
 * select_sql_book_table picks the table, for XQB after checking its information pairs;
 * probe_sql_rows compares the asked position's key with the rows it is given and turns matches
 * into candidates. An XQB key is a packed board normalised by side and mirror, so its moves must
 * be turned back, while an OBK key is a 64-bit hash of the board as it stands. decode_sql_book_row
 * describes one row without an asked position.
 */
#include "velqa-books/sql_book.hpp"

#include "velqa-books/hash_adapters.hpp"

namespace velqa::books {
namespace {

using base::Json;

std::unexpected<std::string> sql_fail(std::string message) { return std::unexpected(std::move(message)); }

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

const SqliteTable* find_table(const std::vector<SqliteTable>& tables, std::string_view name) {
    for (const auto& t : tables)
        if (iequal(t.name, name)) return &t;
    return nullptr;
}

// XQB's 4-bit kind codes by our kind order (general, advisor, elephant, horse, rook, cannon, soldier).
constexpr int kXqbKind[7] = {5, 4, 3, 2, 1, 6, 7};

}  // namespace

// Keeps duplicates, so check_xqb_information can see contradictions. Rows without text in the
// first two columns are passed over without an error.
SqlResult<TextPairs> read_xqb_information(const SqliteFile& file, const std::vector<SqliteTable>& tables) {
    const SqliteTable* info = find_table(tables, "information");
    if (!info) return sql_fail("Missing XQB information table");
    TextPairs pairs;
    auto ok = walk_table_rows(file, info->root_page, [&](std::int64_t, std::vector<Cell> v) -> SqlResult<void> {
        if (v.size() < 2) return {};
        const auto* k = std::get_if<CellText>(&v[0]);
        const auto* val = std::get_if<CellText>(&v[1]);
        if (k && val) pairs.emplace_back(k->text, val->text);
        return {};
    });
    if (!ok) return std::unexpected(ok.error());
    return pairs;
}

// Every type and version pair is tested, so one bad duplicate refuses the book even beside a good
// one. The version must be exactly 1: a value of 1.0 fails.
SqlResult<void> check_xqb_information(const TextPairs& pairs) {
    bool type = false, version = false;
    for (const auto& [k, v] : pairs) {
        if (iequal(k, "type")) {
            if (!iequal(v, "xiangqi")) return sql_fail("Unsupported XQB type/version");
            type = true;
        } else if (iequal(k, "version")) {
            if (v != "1") return sql_fail("Unsupported XQB type/version");
            version = true;
        }
    }
    if (!type || !version) return sql_fail("Missing XQB type/version");
    return {};
}

SqlResult<SqliteTable> select_sql_book_table(BookKind kind, const SqliteFile& file,
                                             const std::vector<SqliteTable>& tables) {
    if (kind != BookKind::Obk && kind != BookKind::Xqb) return sql_fail("Not a SQL book family");
    if (kind == BookKind::Xqb) {
        auto pairs = read_xqb_information(file, tables);
        if (!pairs) return std::unexpected(pairs.error());
        if (auto ok = check_xqb_information(*pairs); !ok) return std::unexpected(ok.error());
    }
    const char* name = kind == BookKind::Xqb ? "book" : "bhobk";
    const SqliteTable* t = find_table(tables, name);
    if (!t || t->columns.empty()) return sql_fail(std::string("Missing or unsupported ") + name + " table");
    // Column order matters as well as names, because obk_integer_column may take the move and
    // score by positions 2 and 3.
    if (kind == BookKind::Obk && (t->columns.size() < 9 || !iequal(t->columns[1].name, "vkey")))
        return sql_fail("Unsupported OBK schema");
    return *t;
}

// A REAL key is refused: a double has 53 bits of precision and cannot hold every 64-bit key
// exactly.
SqlResult<std::uint64_t> sql_key_to_u64(const Cell& cell) {
    const std::string* text = nullptr;
    if (const auto* i = std::get_if<CellInteger>(&cell))
        text = &i->text;
    else if (const auto* t = std::get_if<CellText>(&cell))
        text = &t->text;
    else if (std::holds_alternative<CellReal>(cell))
        return sql_fail("vkey_REAL unsupported");
    else
        return sql_fail("Unsupported key type");
    // SQLite integers are signed, so a key with its top bit set is stored as a negative number.
    // The cast restores the bits: -1 becomes 0xffffffffffffffff.
    if (auto u = parse_decimal_u64(*text)) return *u;
    if (auto i = parse_decimal_i64(*text)) return static_cast<std::uint64_t>(*i);
    return sql_fail("Invalid 64-bit key");
}

// When the row carries _source_columns, a JSON array of column names, position picks the name and
// the name argument is ignored; otherwise the name is used and position is ignored.
SqlResult<std::int64_t> obk_integer_column(const BookRow& row, std::size_t position, std::string_view name) {
    SqlResult<Cell> cell = std::unexpected(std::string());
    auto src = row.find("_source_columns");
    if (src != row.end() && std::holds_alternative<CellText>(src->second)) {
        auto names = base::parse_json(std::get<CellText>(src->second).text);
        if (!names) return sql_fail(names.error().text());
        const auto* arr = names->if_array();
        if (!arr || position >= arr->size() || !(*arr)[position].if_string()) return sql_fail("OBK column index");
        cell = book_row_column(row, *(*arr)[position].if_string());
    } else {
        cell = book_row_column(row, name);
    }
    if (!cell) return std::unexpected(cell.error());
    // NULL counts as 0. That is a plain score, but as a move it means square 0, which
    // decode_mailbox_move refuses.
    if (std::holds_alternative<CellNull>(*cell)) return 0;
    const std::string* text = nullptr;
    if (const auto* i = std::get_if<CellInteger>(&*cell))
        text = &i->text;
    else if (const auto* t = std::get_if<CellText>(&*cell))
        text = &t->text;
    else
        return sql_fail("OBK noninteger");
    auto v = parse_decimal_i64(*text);
    if (!v) return sql_fail("OBK integer");
    return *v;
}

// Gives the same value as plain in intella_position_keys, but without the limit on pieces per
// kind. 0x33 is the mailbox square of board square 0.
std::uint64_t obk_position_key(const HashBoard& board) {
    std::uint64_t key = board.side == 0 ? 0xa0ce2af90c452f58ull : 0;
    for (int s = 0; s < 90; ++s)
        if (const int c = board.squares[s]) key ^= SQUARE_KEYS_64[(c - 1) * 256 + 0x33 + 16 * (s / 9) + (s % 9)];
    return key;
}

XqbKey xqb_position_key(const HashBoard& board) {
    // Codes of the side to move 1-7, of the other side 9-15; turned to the side to move.
    int codes[90];
    for (int i = 0; i < 90; ++i) {
        // For black to move the board is read from the last square back, a half turn that puts the
        // mover's home rank last.
        const int c = board.squares[board.side ? 89 - i : i];
        if (!c) {
            codes[i] = -1;
            continue;
        }
        const bool red = c <= 7;
        // True for the pieces of the side that is not to move. Its kinds get 8 added, so a general
        // is 5 for the mover and 13 for the opponent.
        const bool not_to_move = red == (board.side == 1);
        codes[i] = kXqbKind[(c - 1) % 7] | (not_to_move ? 8 : 0);
    }
    XqbKey key;
    // Finds the first square that differs from its left-right counterpart, going rank by rank and
    // from the edge inwards, and puts the larger code on the left. Empty is -1, so an empty left
    // edge facing code 9 means mirroring. A symmetric board stays unmirrored.
    for (int r = 0; r < 10 && !key.mirrored; ++r) {
        bool decided = false;
        for (int f = 0; f < 4; ++f) {
            const int a = codes[9 * r + f], b = codes[9 * r + 8 - f];
            if (a == b) continue;
            key.mirrored = b > a;
            decided = true;
            break;
        }
        if (decided) break;
    }
    if (key.mirrored)
        for (int r = 0; r < 10; ++r)
            for (int f = 0; f < 4; ++f) std::swap(codes[9 * r + f], codes[9 * r + 8 - f]);
    std::uint32_t acc = 0;
    int bits = 0;
    auto put = [&](int value, int width) {
        for (int b = width - 1; b >= 0; --b) {
            acc = (acc << 1) | ((value >> b) & 1);
            if (++bits == 8) {
                key.bytes.push_back(static_cast<std::uint8_t>(acc));
                acc = 0;
                bits = 0;
            }
        }
    };
    // An empty square takes one 0 bit, a piece a 1 bit and its four-bit code. The start position
    // needs 32 * 5 + 58 = 218 bits, or 28 bytes; it opens with codes 9 and 10, bits 11001 11010,
    // so its first byte is 0xce.
    for (int c : codes) {
        if (c < 0)
            put(0, 1);
        else
            put(16 | c, 5);
    }
    // Pads the last byte with zero bits on the right.
    if (bits) key.bytes.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
    return key;
}

// The hex digits are from-rank, from-file, to-rank and to-file, with rank 0 at the top. 0x7174
// gives b2e2 unchanged, h7e7 for black to move, and b7e7 when also mirrored.
SqlResult<std::string> decode_xqb_move(std::int64_t move, bool black_to_move, bool mirrored) {
    if (move < 0 || move > 65535) return sql_fail("XQB move range");
    int fr = static_cast<int>(move >> 12) & 15, ff = static_cast<int>(move >> 8) & 15;
    int tr = static_cast<int>(move >> 4) & 15, tf = static_cast<int>(move) & 15;
    if (ff > 8 || tf > 8 || fr > 9 || tr > 9) return sql_fail("XQB move bounds");
    // Undoes the half turn of xqb_position_key. If the board was mirrored too, the two file flips
    // cancel and the rank flip remains.
    if (black_to_move) {
        ff = 8 - ff;
        tf = 8 - tf;
        fr = 9 - fr;
        tr = 9 - tr;
    }
    if (mirrored) {
        ff = 8 - ff;
        tf = 8 - tf;
    }
    std::string uci;
    uci += static_cast<char>('a' + ff);
    uci += static_cast<char>('0' + 9 - fr);
    uci += static_cast<char>('a' + tf);
    uci += static_cast<char>('0' + 9 - tr);
    return uci;
}

// The rows may come in any order. A missing key column ends the whole probe with an error, whereas
// a matching row with a bad move stays as a candidate with its error set.
SqlResult<BookProbe> probe_sql_rows(BookKind kind, const std::vector<BookRow>& rows, std::string_view fen) {
    auto board = parse_hash_board(fen);
    if (!board) return std::unexpected(board.error());
    const std::uint64_t obk_key = obk_position_key(*board);
    const XqbKey xqb_key = xqb_position_key(*board);
    BookProbe probe;
    probe.kind = kind;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const BookRow& row = rows[i];
        if (kind != BookKind::Obk && kind != BookKind::Xqb) return sql_fail("Not a SQL book");
        if (kind == BookKind::Xqb) {
            auto key = book_row_column(row, "key");
            if (!key) return std::unexpected(key.error());
            const auto* blob = std::get_if<CellBlob>(&*key);
            if (!blob || blob->bytes != xqb_key.bytes) continue;
        } else {
            auto key = book_row_column(row, "vkey");
            if (!key) return std::unexpected(key.error());
            auto value = sql_key_to_u64(*key);
            if (!value) {
                // An unreadable key costs just its own row: the reason is noted and the search
                // goes on.
                probe.notes.push_back(value.error());
                continue;
            }
            if (*value != obk_key) continue;
        }
        BookCandidate c;
        c.index = c.offset = std::to_string(i);
        c.key = kind == BookKind::Obk ? hex64(obk_key) : hex_lower(xqb_key.bytes);
        c.transform = kind == BookKind::Xqb && xqb_key.mirrored ? "canonical-horizontal" : "identity";
        c.raw = book_row_to_json(row);
        auto move = kind == BookKind::Obk ? obk_integer_column(row, 2, "vmove") : sql_integer_column(row, "move");
        SqlResult<std::string> uci = std::unexpected(std::string());
        if (!move)
            uci = std::unexpected(move.error());
        else if (*move < 0 || *move > 65535)
            uci = sql_fail(kind == BookKind::Obk ? "OBK move range" : "XQB move range");
        else if (kind == BookKind::Obk)
            uci = decode_mailbox_move(static_cast<std::uint16_t>(*move), false, true);
        else
            uci = decode_xqb_move(*move, board->side == 1, xqb_key.mirrored);
        if (!uci) {
            c.error = uci.error();
        } else {
            c.uci = *uci;
            auto score = kind == BookKind::Obk ? obk_integer_column(row, 3, "vscore")
                                               : sql_integer_column(row, "Score");
            // An unreadable score is left out and does not make the candidate illegal.
            if (score) c.score = *score;
            // Played on the FEN as asked, since the move is already turned back to it. If the
            // rules refuse it, uci stays filled beside the error.
            if (auto applied = apply_uci_to_fen(fen, *uci); !applied) c.error = applied.error();
        }
        c.legal = !c.error.has_value();
        probe.accepted.push_back(std::move(c));
    }
    probe.native = probe.accepted;
    return probe;
}

// A decoding failure is not returned as an error: it becomes status unknown with the message, and
// the raw row is present either way.
base::Json decode_sql_book_row(const BookRow& row, BookKind kind) {
    auto decoded = [&]() -> SqlResult<Json> {
        Json::Object d;
        // The OBK key is a hash, with no board to read back, so just key and move are given.
        if (kind != BookKind::Xqb) {
            auto key = book_row_column(row, "vkey");
            if (!key) return std::unexpected(key.error());
            auto value = sql_key_to_u64(*key);
            if (!value) return std::unexpected(value.error());
            auto move = obk_integer_column(row, 2, "vmove");
            if (!move) return std::unexpected(move.error());
            if (*move < 0 || *move > 65535) return sql_fail("OBK move range");
            auto uci = decode_mailbox_move(static_cast<std::uint16_t>(*move), false, true);
            if (!uci) return std::unexpected(uci.error());
            d.emplace("key", hex64(*value));
            d.emplace("move", *uci);
            return Json(std::move(d));
        }
        auto key = book_row_column(row, "key");
        if (!key) return std::unexpected(key.error());
        const auto* blob = std::get_if<CellBlob>(&*key);
        if (!blob) return sql_fail("XQB key must be BLOB");
        const auto& b = blob->bytes;
        std::size_t bit = 0;
        auto next_bit = [&]() -> std::optional<int> {
            if (bit >= b.size() * 8) return std::nullopt;
            const int v = (b[bit / 8] >> (7 - bit % 8)) & 1;
            ++bit;
            return v;
        };
        Json::Array codes;
        std::string fen;
        // Indexed by piece code: 1-7 are the side to move in capitals, 9-15 the opponent. Colours
        // are therefore relative to the mover.
        static const char* kLetters = "XRNBAKCP?rnbakcp";
        for (int r = 0; r < 10; ++r) {
            int empty = 0;
            for (int f = 0; f < 9; ++f) {
                auto occupied = next_bit();
                if (!occupied) return sql_fail("Truncated XQB key");
                if (!*occupied) {
                    codes.emplace_back(static_cast<std::int64_t>(-1));
                    ++empty;
                    continue;
                }
                int code = 0;
                for (int k = 0; k < 4; ++k) {
                    auto v = next_bit();
                    if (!v) return sql_fail("Truncated XQB key");
                    code = (code << 1) | *v;
                }
                // xqb_position_key cannot produce 8, as its kinds run from 1 to 7 before the
                // opponent's 8 is added.
                if (code == 8) return sql_fail("Reserved XQB piece code 8");
                codes.emplace_back(static_cast<std::int64_t>(code));
                if (empty) fen += std::to_string(empty);
                empty = 0;
                fen += kLetters[code];
            }
            if (empty) fen += std::to_string(empty);
            if (r < 9) fen += '/';
        }
        // The 90 squares fix how many bits are read, and so the exact length: 218 bits need 28
        // bytes.
        if ((bit + 7) / 8 != b.size()) return sql_fail("Extra bytes after XQB key");
        for (std::size_t rest = bit; rest < b.size() * 8; ++rest)
            if ((b[rest / 8] >> (7 - rest % 8)) & 1) return sql_fail("Nonzero XQB padding");
        // The mover is drawn as red, so the side is w for either colour.
        fen += " w - - 0 1";
        auto move = sql_integer_column(row, "move");
        if (!move) return std::unexpected(move.error());
        // Left unturned so that the move fits canonical_fen. The key does not tell whether the
        // board was turned or mirrored, hence the null original_ fields.
        auto uci = decode_xqb_move(*move, false, false);
        if (!uci) return std::unexpected(uci.error());
        Json::Object p;
        p.emplace("rows", Json(10));
        p.emplace("cols", Json(9));
        p.emplace("board_codes", Json(std::move(codes)));
        p.emplace("canonical_fen", fen);
        p.emplace("bits_used", std::to_string(bit));
        p.emplace("key_hex", hex_lower(b));
        p.emplace("original_side", Json(nullptr));
        p.emplace("original_orientation", Json(nullptr));
        p.emplace("original_counters", Json(nullptr));
        d.emplace("position", Json(std::move(p)));
        d.emplace("canonical_move", *uci);
        d.emplace("move_raw", Json(*move));
        return Json(std::move(d));
    }();
    Json::Object out;
    out.emplace("raw", book_row_to_json(row));
    if (decoded) {
        out.emplace("status", "decoded");
        out.emplace("decoded", std::move(*decoded));
    } else {
        out.emplace("status", "unknown");
        out.emplace("error", decoded.error());
    }
    return Json(std::move(out));
}

}  // namespace velqa::books
