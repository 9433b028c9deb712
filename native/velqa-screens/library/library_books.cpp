// The opening-book commands: the reading of an Intella book, a book's place and mark, and one
// game of a Bookinfo list turned into a library game.
#include "velqa-screens/library/library_arms.hpp"

#include "velqa-app/library/library_import.hpp"
#include "velqa-base/json.hpp"
#include "velqa-books/bookinfo.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-record/flat.hpp"
#include "velqa-tsb/library2.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velqa::screens {
namespace {


// A byte other than 0 or 1 is not refused; it becomes nullopt, the same value update_book passes
// when it has no reading to set.
std::optional<bool> intella_choice(std::uint8_t choice) {
    if (choice == 0) return false;
    if (choice == 1) return true;
    return std::nullopt;
}

// Empty text stands for a row that is not an object, a missing member and a member of another type
// alike. Where that differs from a member that is really empty, has_text_member must be asked
// first.
std::string member_text(const base::Json& row, std::string_view name) {
    if (const base::JsonObject* o = row.if_object())
        if (auto it = o->find(name); it != o->end())
            if (const std::string* s = it->second.if_string()) return *s;
    return {};
}
bool has_text_member(const base::Json& row, std::string_view name) {
    if (const base::JsonObject* o = row.if_object())
        if (auto it = o->find(name); it != o->end()) return it->second.if_string() != nullptr;
    return false;
}

}  // namespace

LibraryResult set_book_flipped(app::LibraryState& library, const LibraryCommand::SetBookFlipped& command) {
    // The command carries no position, so the list is read to find the book's present order key
    // and hand it back unchanged.
    auto listed = app::list_book_sources(library.active);
    if (!listed) return fail(listed.error());
    auto it = std::find_if(listed->begin(), listed->end(), [&](const auto& b) { return b.id == command.book; });
    if (it == listed->end()) return fail("Book thiếu");
    // The `true` is the enabled mark, so choosing a reading also switches on a book that was off.
    auto done = app::revalidate_book_source(library.active, command.book, true, app::book_order_key(*it),
                                            intella_choice(command.choice));
    if (!done) return fail(done.error());
    return LibraryOutcome::Done{};
}

LibraryResult update_book(app::LibraryState& library, const LibraryCommand::UpdateBook& command) {
    // "Move up" on a book at key 0 arrives as -1 and is raised to 0 here, so no negative position
    // is passed on.
    auto done = app::revalidate_book_source(library.active, command.book, command.enabled,
                                            std::max<std::int64_t>(command.position, 0), std::nullopt);
    if (!done) return fail(done.error());
    return LibraryOutcome::Done{};
}

LibraryResult import_bookinfo_game(app::LibraryState& library, const LibraryCommand::ImportBookinfoGame& command) {
    // The position is checked before the library is read, and nothing is added until every later
    // step has succeeded.
    if (auto ok = core::parse_fen_one_general_each(command.fen); !ok) return fail(ok.error());
    tsb::TsbLibrary& lib = library.active;
    auto listed = app::list_book_sources(lib);
    if (!listed) return fail(listed.error());
    auto book = std::find_if(listed->begin(), listed->end(), [&](const auto& b) {
        return b.id == command.book && b.family == books::BookKind::Bookinfo;
    });
    if (book == listed->end()) return fail("Bookinfo không tồn tại");
    auto bytes = app::read_book_source(lib, book->source);
    if (!bytes) return fail(bytes.error());
    auto games = books::parse_bookinfo_games(*bytes, command.fen);
    if (!games) return fail(games.error());
    // The index counts from zero: a list of 3 games accepts 0 to 2.
    if (command.game >= games->size()) return fail("Bookinfo index");
    const books::BookInfoGame& game = (*games)[command.game];

    record::CanonicalRecord rec;
    rec.start_fen = command.fen;
    rec.meta.title = game.title;
    rec.root.id = *record::parse_node_id("00000000");
    // `at` is the node that receives the next move, so the game grows as a single line with one
    // child per node.
    record::RecordNode* at = &rec.root;
    std::uint64_t number = 0;
    for (const base::Json& row : game.move_rows) {
        // Ids are decimal, padded to eight digits and counted from 1, because the root holds
        // 00000000: the tenth move is "00000010".
        auto id = record::parse_node_id(fmt::format("{:08}", ++number));
        if (!id) return fail("node ID");
        record::RecordNode node;
        node.id = *id;
        // A row without "uci" text keeps its hex instead: "1a2b" becomes "raw:1a2b".
        node.move_uci = has_text_member(row, "uci") ? member_text(row, "uci") : "raw:" + member_text(row, "hex");
        node.ext["bookinfo.row"] = base::write_json(row);
        node.ext["source.offset"] = has_text_member(row, "offset") ? member_text(row, "offset") : "0";
        at->children.push_back(std::move(node));
        // The local node has been moved from, so `at` must point to the stored one. Its parent
        // gets no further child, so that vector does not reallocate and the pointer stays valid.
        at = &at->children.back();
    }
    rec.meta.source_metadata["source.sha256"] = book->source;
    rec.meta.source_metadata["source.record_index"] = std::to_string(command.game);
    rec.meta.source_metadata["bookinfo.explicit_fen"] = command.fen;
    rec.meta.source_metadata["bookinfo.raw"] = base::write_json(books::bookinfo_game_to_json(game));

    // The record is moved away here, so all its metadata must be set before this line.
    record::FlatRecord flat = record::flatten_record_tree(std::move(rec));
    app::mark_invalid_moves(flat);
    auto added = tsb::add_record_from_source(lib, std::move(flat), book->source, command.game, tsb::AddOptions{});
    if (!added) return fail(tsb::format_tsb_error_code(added.error()));
    return LibraryOutcome::Done{};
}

}  // namespace velqa::screens
