// Damaged book files: the reader gives messages only, in bounded time, and what it accepts
// stores and reads back equal.
#include <gtest/gtest.h>

#include <random>

#include "book_writers.hpp"
#include "sqlite_fixtures.hpp"
#include "velqa-books/bookinfo.hpp"
#include "velqa-books/hash_adapters.hpp"
#include "velqa-books/sql_book.hpp"
#include "velqa-books/sqlite_rows.hpp"

namespace velqa::books {
namespace {

// Each seed database gets 3000 damaged copies, and a copy goes through open, schema, walk and text
// round trip until a step refuses it. The generator's seed is fixed, so a failure repeats as long
// as the draws keep their order.
TEST(SqliteMutationSlow, DamagedFilesGiveMessages) {
    const std::string seeds = std::string(VELQA_SOURCE_DIR) + "/native/velqa-books/fuzz/seeds/";
    std::mt19937_64 rng(88);
    int opened = 0, refused = 0, rows = 0, walk_errors = 0;
    for (const char* name : {"obk.db", "deep.db"}) {
        const auto original = testing::read_bytes(seeds + name);
        ASSERT_FALSE(original.empty()) << name;
        for (int i = 0; i < 3000; ++i) {
            auto bytes = original;
            const int edits = 1 + static_cast<int>(rng() % 6);
            for (int e = 0; e < edits; ++e) {
                // The modulo needs a non-empty buffer, which holds because the seed is checked
                // above and the truncating case keeps at least one byte.
                const std::size_t at = rng() % bytes.size();
                switch (rng() % 5) {
                    case 0: bytes[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
                    case 1: bytes[at] = static_cast<std::uint8_t>(rng()); break;
                    case 2: bytes[at] = (rng() % 2) ? 0xFF : 0x00; break;
                    case 3: bytes.resize(std::max<std::size_t>(at, 1)); break;
                    default:
                        // An inserted byte moves everything after it by one, so later pages no
                        // longer start where their numbers say.
                        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng()));
                }
            }
            auto file = open_sqlite_file(bytes);
            if (!file) {
                ++refused;
                continue;
            }
            ++opened;
            auto tables = read_sqlite_schema(*file);
            if (!tables) {
                // A schema failure and a failed table walk share this counter, but the first ends
                // the copy while the second goes on with the next table.
                ++walk_errors;
                continue;
            }
            for (const auto& t : *tables) {
                const Cell source = CellText{column_names_json(t.columns)};
                auto ok = walk_table_rows(*file, t.root_page,
                                          [&](std::int64_t id, std::vector<Cell> v) -> SqlResult<void> {
                                              BookRow row = build_book_row(t.columns, id, std::move(v), source);
                                              auto back = deserialize_book_row(book_row_text(row));
                                              // The check for a value comes first, since a row
                                              // that does not read back leaves nothing to compare.
                                              EXPECT_TRUE(back && *back == row);
                                              ++rows;
                                              return {};
                                          });
                if (!ok) ++walk_errors;
            }
        }
    }
    // Without these counts a run in which all copies were refused at once would pass, having
    // tested nothing behind the open.
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
    EXPECT_GT(rows, 0);
    EXPECT_GT(walk_errors, 0);
}

// Applies one to four edits. Truncation may cut at 0 and empty the buffer here, so the loop tests
// for that before the modulo by the size; the remaining edits are then dropped.
void mutate(testing::Bytes& bytes, std::mt19937_64& rng) {
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
        const std::size_t at = rng() % bytes.size();
        switch (rng() % 4) {
            case 0: bytes[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
            case 1: bytes[at] = static_cast<std::uint8_t>(rng()); break;
            case 2: bytes.resize(at); break;
            default: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng()));
        }
    }
}

TEST(HashBookMutationSlow, DamagedBooksProbeOrRefuse) {
    using namespace testing;
    const std::string start(kStartFen);
    const auto board = *parse_hash_board(start);
    const auto keys = *intella_position_keys(board);
    // Plays the move on the start position and keys the result, because the XOB entries below are
    // stored under the position reached, not the one the move leaves.
    auto after = [&](const char* m) { return xob_position_key(*parse_hash_board(*apply_uci_to_fen(start, m))); };
    const std::pair<BookKind, Bytes> books[] = {
        {BookKind::Dat, dat_book({{dat_position_key(board), dat_move("h2e2"), 9},
                                  {dat_position_key(board), dat_move("b0c2"), 3},
                                  {5, 1, 1}})},
        {BookKind::IntellaBin, intella_book({{keys.primary, red_move("h2e2")}, {keys.primary, red_move("b0c2"), 1}})},
        {BookKind::BitstrongerBin, bitstronger_book({{bitstronger_position_key(board), 0, "h2e2"}, {1, 1, "a9a8"}})},
        {BookKind::Xob, xob_book({{1, 1}}, {{after("h2e2"), 4}, {after("b0c2"), 4}})},
    };
    std::mt19937_64 rng(89);
    int opened = 0, refused = 0, found = 0;
    for (const auto& [kind, original] : books)
        for (int i = 0; i < 2500; ++i) {
            Bytes b = original;
            mutate(b, rng);
            auto book = open_hash_book(kind, b);
            if (!book) {
                ++refused;
                continue;
            }
            ++opened;
            // After damage a probe may fail or find nothing; some copies just have to answer
            // still. The second probe asks about a board without pieces and its result is dropped:
            // it has to return, not to match.
            if (auto p = probe_hash_book(*book, start); p && !p->accepted.empty()) ++found;
            (void)probe_hash_book(*book, "9/9/9/9/9/9/9/9/9/9 w");
        }
    const Bytes games = bookinfo_file({{1, "\xCF\xF3", {red_move("h2e2"), 0x2333}}, {0, "", {}}});
    int parsed = 0, failed = 0;
    for (int i = 0; i < 3000; ++i) {
        Bytes b = games;
        mutate(b, rng);
        auto g = parse_bookinfo_games(b, std::nullopt);
        (g ? parsed : failed)++;
        BookRow row;
        // The same damaged bytes also serve as an XQB key blob, and the decoder's answer is not
        // looked at.
        row["key"] = CellBlob{b};
        row["move"] = CellInteger{"30000"};
        (void)decode_sql_book_row(row, BookKind::Xqb);
    }
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
    EXPECT_GT(found, 0);
    EXPECT_GT(parsed, 0);
    EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace velqa::books
