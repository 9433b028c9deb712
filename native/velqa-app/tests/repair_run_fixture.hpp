// The library the repair-run tests repair: games kept with their sources (CBL v3, XQF and PGN
// made by our writers; a CBL 2.1 library and a TXT with a rejected record made by hand), a
// kept opening book, a game without a source, then the user's edits (own comments, marks, an
// added line, a deleted move, a game in the trash, a "my.rating" header extension).
#pragma once

#include "repair_fixtures.hpp"

#include "book_fixtures.hpp"
#include "writers.hpp"

#include "kifu-book-v2-before-fixes/legacy.hpp"
#include "velqa-app/library/library_import.hpp"
#include "velqa-formats/export/writers.hpp"
#include "velqa-tsb/library2.hpp"

#include <map>

namespace velqa::app::testing {

struct KeptFile {
    std::string name;
    std::string bytes;
};

inline record::CanonicalRecord pgn_game(const std::string& title, std::vector<const char*> line, const char* comment) {
    record::CanonicalRecord rec;
    rec.start_fen = kStartFen;
    rec.meta.title = title;
    rec.meta.red = "Đỏ " + title;
    rec.meta.black = "Đen " + title;
    rec.meta.event = "Giải thử";
    rec.meta.date = "2021.03.04";
    record::RecordNode* at = &rec.root;
    for (const char* m : line) {
        record::RecordNode n;
        n.move_uci = m;
        at->children.push_back(n);
        at = &at->children.back();
    }
    rec.root.children[0].comment_external = comment;
    return rec;
}

inline std::vector<KeptFile> fixture_files() {
    std::vector<KeptFile> files;
    std::vector<record::CanonicalRecord> games{pgn_game("Một", {"h2e2", "h9g7", "h0g2", "i9h9"}, "pháo đầu"),
                                               pgn_game("Hai", {"b2e2", "b9c7", "b0c2"}, "thuận pháo")};
    files.push_back({"hai-van.pgn", *formats::export_pgn(games)});

    testw::XqfHeader h;
    h.pieces = testw::standard_xqf_pieces();
    h.title = "Ván XQF";
    h.red = "Đỏ";
    h.black = "Đen";
    h.date = "2020-1-5";
    files.push_back({"mau.xqf", testw::xqf_v10(h, {{0, 0, true, false, "mở đầu"},
                                                   {testw::xsq(7, 2), testw::xsq(4, 2), true, true, "trung pháo", 7},
                                                   {testw::xsq(7, 9), testw::xsq(6, 7), false, false, ""},
                                                   {testw::xsq(1, 2), testw::xsq(4, 2), false, false, ""}})});

    testw::CblLibrary cbl;
    cbl.name = "Thư viện CBL";
    files.push_back(
        {"tap.cbl", testw::cbl_v3(cbl, {{7, 0, 1, testw::small_cbr()}, {7, 1, 1, testw::small_cbr(1, 7, 4, 7)}})});

    testw::Cbl21Game g;
    g.pieces = testw::standard_cbl21_pieces();
    g.title = "Nén";
    g.moves = {{1, 0x77, 0x47}, {2, 0x70, 0x62}};
    files.push_back({"cu.cbl", testw::cbl21_stored(testw::cbl21_library_part(1) + testw::cbl21_record(g))});

    files.push_back({"hong.txt", "Moves=7747"});
    return files;
}

struct RepairFixture {
    tsb::MemoryStorage storage;
    tsb::TsbLibrary lib = memory_library(storage);
    std::map<std::string, std::string> key_of;   // file name -> source key
    std::vector<std::string> games;              // every game id, in the order added
    std::map<std::string, std::string> game_of;  // label -> game id
    bool have_book = false;

    std::string keep(const KeptFile& f) {
        auto info = tsb::store_kept_source(lib, f.name, "record", bv(f.bytes));
        EXPECT_TRUE(info) << tsb::to_text(info.error());
        key_of[f.name] = info->sha256;
        return info->sha256;
    }

    // A game added as an import of its time: the earlier readers' record with its source link.
    std::string add_from_source(const std::string& label, const record::FlatRecord& r, const std::string& key,
                                std::uint64_t index) {
        record::FlatRecord flat = r;
        flat.meta.source_metadata["source.sha256"] = key;
        flat.meta.source_metadata["source.record_index"] = std::to_string(index);
        mark_invalid_moves(flat);
        auto out = tsb::add_record_from_source(lib, flat, key, index, {});
        EXPECT_TRUE(out) << tsb::to_text(out.error());
        games.push_back(out->game_id);
        game_of[label] = out->game_id;
        return out->game_id;
    }

    RepairFixture() {
        for (const auto& f : fixture_files()) {
            const std::string key = keep(f);
            if (f.name == "hong.txt") {
                // Imported when the reader still took it: a one-move game.
                auto r = flat_from_rows({{std::nullopt, ""}, {0, "c3c4"}, {1, "c6c5"}, {2, "b2c2"}});
                r.meta.title = "Ván chữ";
                add_from_source("txt", r, key, 0);
                continue;
            }
            auto earlier = legacy::legacy_parse_by_format(f.name == "cu.cbl" ? "source.cbl" : f.name, f.bytes);
            for (std::size_t i = 0; i < earlier.size(); ++i) {
                EXPECT_TRUE(earlier[i]) << f.name << ": " << earlier[i].error();
                if (earlier[i]) add_from_source(f.name + "#" + std::to_string(i), *earlier[i], key, i);
            }
        }
        // A game of the user's own, without a source.
        auto own = flat_from_rows({{std::nullopt, ""}, {0, "c3c4"}});
        own.meta.title = "Ván của tôi";
        own.game_id = "0190aaaa-bbbb-7ccc-8ddd-000000000001";
        add_game(lib, own);
        games.push_back(*own.game_id);
        game_of["own"] = *own.game_id;

        if (have_sqlite3()) {
            TempDir dir;
            auto obk = obk_book(dir, "sach.obk", {{kStartFen, "h2e2", 10}, {kStartFen, "b2e2", 5}});
            auto entry = import_book_file(lib, "sach.obk", obk, books::BookKind::Obk, std::nullopt);
            EXPECT_TRUE(entry) << entry.error();
            have_book = true;
        }
        EXPECT_TRUE(tsb::commit_tsb_library(lib));
        edit();
        EXPECT_TRUE(tsb::commit_tsb_library(lib));
    }

    void edit() {
        // Own comment and a mark on the first PGN game, and a line of the user's own.
        auto g1 = *tsb::uuid_from_text(game_of["hai-van.pgn#0"]);
        auto rec = tsb::load_record_tree(lib, game_of["hai-van.pgn#0"]);
        ASSERT_TRUE(rec) << tsb::to_text(rec.error());
        auto& first = rec->root.children[0];
        first.comment_mine = "nước hay";
        first.marks.push_back({record::MarkKind::Arrow, "h2", std::string("e2"), 0xFF0000FF});
        record::RecordNode mine;
        mine.id = *record::parse_node_id("zzzz0001");
        mine.move_uci = "b9c7";
        mine.comment_mine = "biến của tôi";
        first.children.push_back(mine);
        ASSERT_TRUE(tsb::save_record_tree(lib, g1, std::move(*rec)));

        // A move deleted from the XQF game.
        auto g2 = *tsb::uuid_from_text(game_of["mau.xqf#0"]);
        auto xqf = tsb::load_record_tree(lib, game_of["mau.xqf#0"]);
        ASSERT_TRUE(xqf);
        ASSERT_EQ(xqf->root.children.size(), 2u);
        xqf->root.children.pop_back();
        ASSERT_TRUE(tsb::save_record_tree(lib, g2, std::move(*xqf)));

        // The second PGN game to the trash, a header extension on the first CBL game.
        auto g3 = *tsb::uuid_from_text(game_of["hai-van.pgn#1"]);
        ASSERT_TRUE(tsb::change_trash_state(lib, std::span(&g3, 1), tsb::TrashOp::Trash));
        auto stored = tsb::get_stored_record(lib.container, game_of["tap.cbl#0"]);
        ASSERT_TRUE(stored && *stored);
        (*stored)->extra["my.rating"] = base::Json(2400);
        ASSERT_TRUE(tsb::put_stored_record(lib.container, **stored));
    }

    tsb::Bytes bytes() const { return storage.snapshot(); }
};

// A library reopened from bytes on a storage the test keeps.
struct Reopened {
    tsb::MemoryStorage storage;
    std::optional<tsb::TsbLibrary> lib;
    explicit Reopened(const tsb::Bytes& bytes, bool must_open = true) : storage(bytes) {
        auto opened = tsb::open_tsb_library(std::make_unique<tsb::MemoryStorage>(storage), tsb::OpenCredentials(),
                                            tsb::OpenMode::Auto, false,
                                            std::make_unique<tsb::testing::SeededEntropy>(31));
        if (must_open) {
            EXPECT_TRUE(opened) << tsb::to_text(opened.error());
        }
        if (opened) lib.emplace(std::move(*opened));
    }
    tsb::TsbLibrary& operator*() { return *lib; }
    tsb::TsbLibrary* operator->() { return &*lib; }
};

// The services with the writes and commits counted.
struct Counted {
    RepairServices services = default_repair_services();
    std::shared_ptr<int> writes = std::make_shared<int>(0);
    std::shared_ptr<int> commits = std::make_shared<int>(0);
    Counted() {
        auto write = services.write_repaired_record;
        services.write_repaired_record = [write, w = writes](tsb::TsbLibrary& l, const tsb::Uuid& id,
                                                             const record::FlatRecord& r) {
            ++*w;
            return write(l, id, r);
        };
        auto commit = services.commit;
        services.commit = [commit, c = commits](tsb::TsbLibrary& l) {
            ++*c;
            return commit(l);
        };
    }
};

inline std::optional<base::Json> state_of(tsb::TsbLibrary& lib, const std::string& game) {
    auto v = tsb::paged_tree_get_named(lib.container, "repair_state", bv("formats-v2.1/" + game));
    if (!v || !*v) return std::nullopt;
    return base::parse_json(sv(**v)).value_or(base::Json());
}

}  // namespace velqa::app::testing
