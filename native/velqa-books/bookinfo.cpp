/*
 * Reads a Bookinfo file into games and carries those games to JSON and back. The parser walks
 * length-prefixed records after a 12-byte header, checking each size before it reads inside the
 * record, and compares the header's counters at the end. Text or moves that do not decode are kept
 * in raw form beside a diagnostic. The JSON reader accepts what the writer produces, so parsed
 * games survive the round trip unchanged.
 */
#include "velqa-books/bookinfo.hpp"

#include "velqa-base/charset.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-books/hash_book.hpp"

namespace velqa::books {
namespace {

using base::Json;

std::unexpected<std::string> fail(const char* message) { return std::unexpected(std::string(message)); }

}  // namespace

SqlResult<std::vector<BookInfoGame>> parse_bookinfo_games(ByteView b, const std::optional<std::string>& start_fen) {
    // The header holds the game count at 0, the total move count at 4 and the file's own size at
    // 8. Testing for 12 bytes first is what allows these three reads to be dereferenced unchecked.
    if (b.size() < 12 || *read_le_u32(b, 8) != b.size()) return fail("Bookinfo length");
    const std::uint32_t count = *read_le_u32(b, 0), total_moves = *read_le_u32(b, 4);
    std::uint64_t offset = 12, moves_seen = 0;
    std::vector<BookInfoGame> games;
    // A huge count cannot run on: each pass either fails or moves offset on by at least 6 bytes,
    // and the length read fails once the file is used up.
    for (std::uint32_t g = 0; g < count; ++g) {
        auto length = read_le_u32(b, offset);
        if (!length) return std::unexpected(length.error());
        const std::uint64_t L = *length;
        // L counts the whole record including its own four length bytes; with the result byte and
        // the title's zero the least is 6. L and offset are 64-bit, so the sum does not wrap.
        if (L < 6 || offset + L > b.size()) return fail("Bookinfo record size");
        std::uint64_t zero = offset + 5;
        while (zero < offset + L && b[zero] != 0) ++zero;
        if (zero == offset + L) return fail("Bookinfo title terminator");
        BookInfoGame game;
        const ByteView title = b.subspan(offset + 5, zero - (offset + 5));
        auto decoded = base::decode_lossy(base::Charset::Gbk,
                                          std::string_view(reinterpret_cast<const char*>(title.data()), title.size()));
        game.title = std::move(decoded.text);
        game.title_raw = hex_lower(title);
        if (decoded.replaced) game.diagnostics.push_back("invalid-gbk title at " + std::to_string(offset + 5));
        // Moves fill the rest of the record, two bytes each. A record at 12 with L = 14 and a
        // two-byte title has its zero at 19, so bytes 20 to 25 hold three moves.
        if ((offset + L - (zero + 1)) % 2 != 0) return fail("Bookinfo move boundary");
        for (std::uint64_t p = zero + 1; p < offset + L; p += 2) {
            // Counted before decoding, because the header's total is compared with stored moves,
            // not with the ones that decoded.
            ++moves_seen;
            const std::uint16_t move = *read_le_u16(b, p);
            auto uci = decode_mailbox_move(move, true, true);
            // Every stored move gets a row, with either uci or diagnostic null. After a failed
            // decode, moves is shorter than move_rows, so their indexes no longer match.
            Json::Object row;
            row.emplace("hex", hex_lower(b.subspan(p, 2)));
            row.emplace("offset", std::to_string(p));
            row.emplace("raw", Json(static_cast<std::uint64_t>(move)));
            if (uci) {
                game.moves.push_back(*uci);
                row.emplace("uci", *uci);
                row.emplace("diagnostic", Json(nullptr));
            } else {
                std::string diagnostic = "move at " + std::to_string(p) + ": " + uci.error();
                game.diagnostics.push_back(diagnostic);
                row.emplace("uci", Json(nullptr));
                row.emplace("diagnostic", std::move(diagnostic));
            }
            game.move_rows.emplace_back(std::move(row));
        }
        game.result_raw = b[offset + 4];
        game.start_fen = start_fen;
        game.offset = std::to_string(offset);
        games.push_back(std::move(game));
        offset += L;
    }
    // The records must end exactly at the file's end; leftover bytes or a wrong move total discard
    // all games parsed so far.
    if (offset != b.size() || moves_seen != total_moves) return fail("Bookinfo counters/trailing data");
    return games;
}

// The keys written here are the ones deserialize_bookinfo_game looks up, so a renamed key must
// change in both. An absent start_fen is written as null, which reads back as absent.
base::Json bookinfo_game_to_json(const BookInfoGame& g) {
    Json::Array moves, diagnostics;
    for (const auto& m : g.moves) moves.emplace_back(m);
    for (const auto& d : g.diagnostics) diagnostics.emplace_back(d);
    Json::Object o;
    o.emplace("title", g.title);
    o.emplace("title_raw", g.title_raw);
    o.emplace("result_raw", Json(static_cast<std::uint64_t>(g.result_raw)));
    o.emplace("start_fen", g.start_fen ? Json(*g.start_fen) : Json(nullptr));
    o.emplace("moves", Json(std::move(moves)));
    o.emplace("move_rows", Json(Json::Array(g.move_rows.begin(), g.move_rows.end())));
    o.emplace("diagnostics", Json(std::move(diagnostics)));
    o.emplace("offset", g.offset);
    return Json(std::move(o));
}

base::Json bookinfo_games_to_json(std::span<const BookInfoGame> games) {
    Json::Array out;
    for (const auto& g : games) out.push_back(bookinfo_game_to_json(g));
    return Json(std::move(out));
}

// Title, title_raw, result_raw and moves are required; the other fields keep their defaults when
// missing, and unknown keys are ignored. The first wrong type fails the whole list, with no
// partial result.
SqlResult<std::vector<BookInfoGame>> deserialize_bookinfo_game(std::string_view text) {
    auto parsed = base::parse_json(text);
    if (!parsed) return std::unexpected(parsed.error().text());
    const auto* arr = parsed->if_array();
    if (!arr) return std::unexpected(base::json_invalid_type(*parsed, "a sequence").text());
    std::vector<BookInfoGame> games;
    auto strings = [](const Json& v, std::vector<std::string>& out, const char* what) -> SqlResult<void> {
        const auto* a = v.if_array();
        if (!a) return std::unexpected(base::json_invalid_type(v, "a sequence").message + " for `" + what + "`");
        for (const Json& s : *a) {
            if (!s.if_string()) return std::unexpected(base::json_invalid_type(s, "a string").message);
            out.push_back(*s.if_string());
        }
        return {};
    };
    for (const Json& item : *arr) {
        const auto* o = item.if_object();
        if (!o) return std::unexpected(base::json_invalid_type(item, "struct BookInfoGame").text());
        // Checked up front because the at() calls below count on these keys being there.
        for (const char* key : {"title", "title_raw", "result_raw", "moves"})
            if (!o->contains(key)) return std::unexpected(std::string("missing field `") + key + "`");
        BookInfoGame g;
        const Json& title = o->at("title");
        const Json& raw = o->at("title_raw");
        const Json& result = o->at("result_raw");
        if (!title.if_string() || !raw.if_string())
            return std::unexpected(base::json_invalid_type(title.if_string() ? raw : title, "a string").text());
        // The range test comes before the narrowing cast, which would turn 256 into 0.
        if (!result.if_uint() || *result.if_uint() > 255)
            return std::unexpected(base::json_invalid_type(result, "u8").text());
        g.title = *title.if_string();
        g.title_raw = *raw.if_string();
        g.result_raw = static_cast<std::uint8_t>(*result.if_uint());
        if (auto ok = strings(o->at("moves"), g.moves, "moves"); !ok) return std::unexpected(ok.error());
        if (auto it = o->find("start_fen"); it != o->end() && !it->second.is_null()) {
            if (!it->second.if_string()) return std::unexpected(base::json_invalid_type(it->second, "a string").text());
            g.start_fen = *it->second.if_string();
        }
        if (auto it = o->find("move_rows"); it != o->end()) {
            const auto* rows = it->second.if_array();
            if (!rows) return std::unexpected(base::json_invalid_type(it->second, "a sequence").text());
            // Rows are copied as they stand; only the surrounding array is checked, not each row's
            // fields.
            g.move_rows.assign(rows->begin(), rows->end());
        }
        if (auto it = o->find("diagnostics"); it != o->end())
            if (auto ok = strings(it->second, g.diagnostics, "diagnostics"); !ok) return std::unexpected(ok.error());
        if (auto it = o->find("offset"); it != o->end()) {
            if (!it->second.if_string()) return std::unexpected(base::json_invalid_type(it->second, "a string").text());
            g.offset = *it->second.if_string();
        }
        games.push_back(std::move(g));
    }
    return games;
}

// Stores the tree and start position as given, without replaying the moves against start_fen, and
// leaves the record without a game id.
record::CanonicalRecord new_bookinfo_record(record::RecordNode root, std::string start_fen, record::RecordMeta meta) {
    record::CanonicalRecord r;
    r.tsm_version = 2;
    r.start_fen = std::move(start_fen);
    r.meta = std::move(meta);
    r.root = std::move(root);
    r.game_id.reset();
    return r;
}

}  // namespace velqa::books
