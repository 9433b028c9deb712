// Inspection, repair and book commands on the fixture library: windows of kept books and
// sources, the stored report and candidates, a catalog library's repair, book order and a
// Bookinfo game turned into a library game.
#include "library_fixture.hpp"

#include "velqa-app/library/catalog.hpp"
#include "velqa-app/repair/repair_report.hpp"
#include "velqa-tsb/paged.hpp"

#include <gtest/gtest.h>

namespace velqa::screens::testing {
namespace {

using Cmd = LibraryCommand;

// A missing field and a document that is not an object both give the same static null, so lookups
// can be nested, as in member(member(doc, "raw"), "hex"). The result refers into `doc` and dangles
// once that document is replaced, so a value needed after the next command has to be copied.
const base::Json& member(const base::Json& doc, std::string_view name) {
    static const base::Json null;
    const base::JsonObject* o = doc.if_object();
    if (!o) return null;
    auto it = o->find(name);
    return it == o->end() ? null : it->second;
}
// A cursor is the ASCII text of a record number: digits("100") gives the bytes 49, 48, 48.
std::vector<std::uint8_t> digits(std::string_view s) { return {s.begin(), s.end()}; }

struct LibraryInspect : ::testing::Test {
    FixtureLibrary fx;
};

// The 250 records come in windows of at most 100: 0 to 99, 100 to 199, then 200 to 249 with a null
// `after`. A cursor that is not a number (abc) starts again at 0; 250, one past the last record,
// gives an empty window, while 251 is refused below.
TEST_F(LibraryInspect, DatBookWindows) {
    struct Case {
        std::optional<std::vector<std::uint8_t>> cursor;
        std::uint64_t first, count;
        // The cursor of the next window, as a JSON array of byte values: 49, 48, 48 spells "100"
        // and 50, 48, 48 spells "200".
        base::Json after;
    } cases[] = {
        {std::nullopt, 0, 100, base::Json(base::JsonArray{base::Json(49), base::Json(48), base::Json(48)})},
        {digits("100"), 100, 100, base::Json(base::JsonArray{base::Json(50), base::Json(48), base::Json(48)})},
        {digits("200"), 200, 50, base::Json()},
        {digits("abc"), 0, 100, base::Json(base::JsonArray{base::Json(49), base::Json(48), base::Json(48)})},
        {digits("250"), 250, 0, base::Json()},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(fx.run(Cmd::InspectBook{fx.dat_book, c.cursor}));
        ASSERT_TRUE(fx.view.inspector);
        const base::Json& rows = member(*fx.view.inspector, "rows");
        ASSERT_TRUE(rows.if_array());
        EXPECT_EQ(rows.if_array()->size(), c.count);
        // An empty window has no front row to read. The index is compared as text, since the rows
        // hold it as a string.
        if (c.count) {
            EXPECT_EQ(member(rows.if_array()->front(), "index"), base::Json(std::to_string(c.first)));
        }
        EXPECT_EQ(member(*fx.view.inspector, "after"), c.after);
        EXPECT_EQ(member(*fx.view.inspector, "family"), base::Json("dat"));
    }
    const base::Json kept = *fx.view.inspector;
    EXPECT_EQ(failure(fx.run(Cmd::InspectBook{fx.dat_book, digits("251")})), "Inspection cursor out of bounds");
    EXPECT_EQ(failure(fx.run(Cmd::InspectBook{"không có", std::nullopt})), "Book không tồn tại");
    EXPECT_EQ(*fx.view.inspector, kept);  // a failing inspection keeps the open document
}

TEST_F(LibraryInspect, BookinfoAndRawBytes) {
    ASSERT_TRUE(fx.run(Cmd::InspectBook{fx.bookinfo_book, std::nullopt}));
    EXPECT_EQ(member(*fx.view.inspector, "rows").if_array()->size(), 3u);
    EXPECT_TRUE(member(*fx.view.inspector, "after").is_null());
    // Copied out, because the commands below change the document and then close it while the hash
    // is still in use.
    const std::string sha = *member(*fx.view.inspector, "sha").if_string();
    struct Case {
        const char* offset;
        std::string error;
        std::string offset_text;
        // An upper bound: 256 bytes at two hex digits each make 512 characters, and fewer come
        // back when the source ends sooner.
        std::size_t hex_chars;
    } cases[] = {
        {"+16", "", "16", 2 * 256}, {"-1", "Offset phải là số thập phân", "", 0},
        {"1e3", "Offset phải là số thập phân", "", 0}, {"", "Offset phải là số thập phân", "", 0},
        {"99999999999999999999", "Offset phải là số thập phân", "", 0}, {"999999", "Offset vượt nguồn", "", 0},
    };
    // A leading plus is accepted and dropped from the echoed offset. Twenty nines exceed the
    // 64-bit maximum of 18446744073709551615 and get the same message as text that is not a
    // number, while 999999 parses and is refused against the length of the source.
    for (const Case& c : cases) {
        auto r = fx.run(Cmd::InspectSourceBytes{sha, c.offset});
        EXPECT_EQ(failure(r), c.error) << c.offset;
        if (!r) continue;
        const base::Json& raw = member(*fx.view.inspector, "raw");
        EXPECT_EQ(member(raw, "offset"), base::Json(c.offset_text));
        EXPECT_LE(member(raw, "hex").if_string()->size(), c.hex_chars);
    }
    // At the very end: an empty hex text.
    auto info = tsb::get_source_info(fx.state.active.container, sha);
    ASSERT_TRUE(info && *info);
    // The length itself is a legal offset, with zero bytes left to show.
    ASSERT_TRUE(fx.run(Cmd::InspectSourceBytes{sha, (*info)->length}));
    EXPECT_EQ(member(member(*fx.view.inspector, "raw"), "hex"), base::Json(""));
    EXPECT_EQ(failure(fx.run(Cmd::InspectSourceBytes{"thiếu", "0"})), "Nguồn thiếu");
    // Without an open document nothing is shown.
    ASSERT_TRUE(fx.run(Cmd::CloseInspector{}));
    // The command still succeeds: the raw bytes are a field of the open document, and it does not
    // create one to hold them.
    ASSERT_TRUE(fx.run(Cmd::InspectSourceBytes{sha, "0"}));
    EXPECT_FALSE(fx.view.inspector.has_value());
}

TEST_F(LibraryInspect, GameSources) {
    auto r = fx.run(Cmd::InspectGameSource{fx.game["hai-van.pgn#0"], 0});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(member(*fx.view.inspector, "game_id"), base::Json(fx.game["hai-van.pgn#0"]));
    EXPECT_TRUE(member(*fx.view.inspector, "inventory").if_array());
    EXPECT_EQ(failure(fx.run(Cmd::InspectGameSource{"không", 0})), "UUID");
    // Well formed as a UUID but belonging to no game, so it gets past the text check that stopped
    // the id above.
    EXPECT_EQ(failure(fx.run(Cmd::InspectGameSource{"0190aaaa-bbbb-7ccc-8ddd-0000000000ff", 0})), "Ván thiếu");
    // A game of the user's own keeps no source, and the answer says so.
    const std::string none = failure(fx.run(Cmd::InspectGameSource{fx.game["own-1"], 0}));
    EXPECT_TRUE(none.starts_with("Chưa có file nguồn")) << none;
    EXPECT_NE(none.find("không kèm file gốc"), std::string::npos);
}

TEST_F(LibraryInspect, RepairReportAndCandidates) {
    // Never repaired: the panel empties without error.
    fx.view.inspector = base::Json("cũ");
    // The stale document set above makes the emptying visible; with the panel already empty this
    // check would prove nothing.
    ASSERT_TRUE(fx.run(Cmd::ShowRepairReport{}));
    EXPECT_FALSE(fx.view.inspector.has_value());
    auto repaired = fx.run(Cmd::StartRepair{std::nullopt});
    ASSERT_TRUE(repaired) << repaired.error();
    ASSERT_TRUE(fx.view.inspector);
    EXPECT_EQ(member(*fx.view.inspector, "revision"), base::Json("formats-v2.1"));
    EXPECT_EQ(member(*fx.view.inspector, "completed"), base::Json(true));
    const base::Json report = *fx.view.inspector;
    // Emptied so that the equal document below must come from the store and not from what
    // StartRepair left in view.
    fx.view.inspector.reset();
    ASSERT_TRUE(fx.run(Cmd::ShowRepairReport{}));
    EXPECT_EQ(*fx.view.inspector, report);
    // Trailing line feeds read; anything else after the value is the parser's message.
    const std::string text = base::write_json(report);
    // Overwrites the stored report under its revision name. An ASSERT inside a lambda returns from
    // the lambda alone, so a failed put is recorded but the test goes on.
    auto put = [&](const std::string& bytes) {
        const std::string_view key = "formats-v2.1";
        ASSERT_TRUE(tsb::paged_tree_put(fx.state.active.container, app::kRepairReportsTree,
                                        {reinterpret_cast<const std::uint8_t*>(key.data()), key.size()},
                                        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
    };
    put(text + "\n\n");
    EXPECT_TRUE(fx.run(Cmd::ShowRepairReport{}));
    put(text + " x");
    const std::string bad = failure(fx.run(Cmd::ShowRepairReport{}));
    EXPECT_NE(bad.find(" at line 1 column "), std::string::npos) << bad;
    EXPECT_FALSE(failure(fx.run(Cmd::ShowRepairCandidates{"không phải id", 0})).empty());
}

TEST_F(LibraryInspect, RepairOfCatalogLibraries) {
    // The personal store's id behaves as StartRepair; unknown ids and folder parts are refused.
    const std::string personal = app::library_identity_text(fx.state.active);
    ASSERT_TRUE(fx.run(Cmd::RepairLibrary{personal, std::nullopt}));
    EXPECT_EQ(member(*fx.view.inspector, "revision"), base::Json("formats-v2.1"));
    EXPECT_EQ(failure(fx.run(Cmd::RepairLibrary{"không có", std::nullopt})), "Thư viện không có trong catalog");
    auto catalog = app::load_catalog(fx.libraries());
    ASSERT_TRUE(catalog);
    app::CatalogEntry other;
    other.uuid = "00000000-0000-0000-0000-000000000009";
    other.file = "../ngoài.tsb";
    other.name = "Ngoài";
    other.role = "user";
    other.open_with = "app";
    catalog->libraries.push_back(other);
    ASSERT_TRUE(app::save_catalog_file(fx.libraries(), *catalog));
    // The catalog reader already refuses an entry with a folder part, so such a catalog reads
    // as empty and the repair finds no library; nothing is written outside the folder.
    EXPECT_FALSE(failure(fx.run(Cmd::RepairLibrary{other.uuid, std::nullopt})).empty());
    // The entry's path is relative to the libraries folder, so "../ngoài.tsb" would land in the
    // root, one level up.
    EXPECT_FALSE(fs::exists(fx.root / "ngoài.tsb"));
}

TEST_F(LibraryInspect, BookOrderAndBookinfoGames) {
    auto order = [&] {
        std::vector<std::string> ids;
        auto listed = app::list_book_sources(fx.state.active);
        if (!listed) return ids;
        for (const auto& b : *listed) ids.push_back(b.id);
        return ids;
    };
    const auto start = order();
    // With fewer than two books the first and the last would be the same and the moves below would
    // show nothing.
    ASSERT_GE(start.size(), 2u);
    ASSERT_TRUE(fx.run(Cmd::UpdateBook{start.front(), 99, false}));
    EXPECT_EQ(order().back(), start.front());  // beyond the list: last
    ASSERT_TRUE(fx.run(Cmd::UpdateBook{start.front(), -1, true}));
    EXPECT_EQ(order().front(), start.front());  // -1: first
    EXPECT_EQ(failure(fx.run(Cmd::SetBookFlipped{"không có", 1})), "Book thiếu");
    EXPECT_EQ(failure(fx.run(Cmd::UpdateBook{"không có", 0, true})), "Book không tồn tại");

    EXPECT_FALSE(failure(fx.run(Cmd::ImportBookinfoGame{fx.bookinfo_book, "không phải FEN", 0})).empty());
    // The DAT book exists but is not a Bookinfo list, so a valid book id alone is not enough.
    // Index 3 below is one past the last of the three games, 0 to 2.
    EXPECT_EQ(failure(fx.run(Cmd::ImportBookinfoGame{fx.dat_book, kFixtureStart, 0})), "Bookinfo không tồn tại");
    EXPECT_EQ(failure(fx.run(Cmd::ImportBookinfoGame{fx.bookinfo_book, kFixtureStart, 3})), "Bookinfo index");
    const std::uint64_t before = fx.state.active.container.manifest.live_records;
    auto added = fx.run(Cmd::ImportBookinfoGame{fx.bookinfo_book, kFixtureStart, 0});
    ASSERT_TRUE(added) << added.error();
    // Counted in the file as read again, so the added game must have been committed and not just
    // held in memory.
    app::LibraryState again = fx.reopen();
    EXPECT_EQ(again.active.container.manifest.live_records, before + 1);
    bool found = false;
    for (const auto& s : tsb::query_records_page(again.active, tsb::Query{}, tsb::SortField::Title, false, 0, 100)) {
        if (s.title != "A") continue;
        found = true;
        auto tree = tsb::load_record_tree(again.active, s.game_id);
        ASSERT_TRUE(tree);
        std::vector<std::string> ids{std::string(tree->root.id.str())};
        // Follows the first child down from the root. Game A has three moves, so with the root
        // that makes four ids, numbered from 00000000.
        for (const record::RecordNode* at = &tree->root; !at->children.empty(); at = &at->children.front())
            ids.emplace_back(at->children.front().id.str());
        EXPECT_EQ(ids, (std::vector<std::string>{"00000000", "00000001", "00000002", "00000003"}));
        auto stored = tsb::resolve_stored_record(again.active, s.game_id);
        ASSERT_TRUE(stored && *stored);
        EXPECT_EQ((*stored)->meta.source_metadata.at("source.record_index"), "0");
        EXPECT_EQ((*stored)->meta.source_metadata.at("bookinfo.explicit_fen"), kFixtureStart);
    }
    // Without this the test would pass with no game titled A, since the checks in the loop would
    // not run.
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace velqa::screens::testing
