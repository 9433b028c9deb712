// The library the library-screen tests work on: a data directory whose personal store is the
// repair tests' library (games kept with their CBL, XQF, PGN, CBL 2.1 and TXT sources, an OBK
// book when sqlite3 is there, a game of the user's own, edits, one game in the trash), opened
// as the program opens it, with a folder tree, tags, stars, dates, a DAT book of 250 records
// and a Bookinfo list of three games added. The screen's state starts as the program's.
#pragma once

#include "repair_run_fixture.hpp"

#include "velqa-app/books/book_sources.hpp"
#include "velqa-app/library/library.hpp"
#include "velqa-app/library/library_maintenance.hpp"
#include "velqa-app/library/library_maintenance.hpp"
#include "velqa-screens/library/library_commands.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/query_pages.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace velqa::screens::testing {

namespace fs = std::filesystem;
using app::testing::RepairFixture;

inline constexpr const char* kFixtureStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";

inline void write_bytes(const fs::path& p, std::span<const std::uint8_t> bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A game of `moves` from the start, with players, a date and tags.
inline record::CanonicalRecord fixture_game(std::string title, std::vector<std::string> moves, std::string red,
                                            std::string black, std::string date = "",
                                            std::vector<std::string> tags = {}) {
    record::CanonicalRecord r;
    r.start_fen = kFixtureStart;
    r.meta.title = std::move(title);
    r.meta.red = std::move(red);
    r.meta.black = std::move(black);
    r.meta.date = std::move(date);
    r.meta.tags = std::move(tags);
    record::RecordNode* at = &r.root;
    std::uint64_t n = 1;
    for (const auto& m : moves) {
        record::RecordNode child;
        child.id = record::node_id_from_number(n++);
        child.move_uci = m;
        at->children.push_back(std::move(child));
        at = &at->children.back();
    }
    return r;
}

struct FixtureLibrary {
    books::testing::TempDir dir;
    fs::path root = dir / "";
    app::LibraryState state;
    LibraryViewState view;
    std::map<std::string, std::string> game;  // label -> game key (repair labels, then "own-*")
    std::map<std::string, std::uint32_t> folder;  // name -> id
    std::string dat_book, bookinfo_book;

    fs::path data() const { return root; }
    fs::path libraries() const { return root / "libraries"; }
    fs::path store() const { return *state.active_path; }

    FixtureLibrary() {
        {
            RepairFixture repair;
            fs::create_directories(libraries());
            write_bytes(libraries() / std::string(app::kPersonalStoreFile), repair.bytes());
            game = repair.game_of;
        }
        state = app::open_library_workspace(root);
        EXPECT_FALSE(state.open_error.has_value()) << *state.open_error;
        tsb::TsbLibrary& lib = state.active;

        auto add = [&](const std::string& label, record::CanonicalRecord rec) {
            auto id = app::save_session_game_to_library(state, "", rec);
            EXPECT_TRUE(id.has_value()) << id.error();
            game[label] = *id;
        };
        add("own-1", fixture_game("A/B:C?", {"h2e2", "h9g7", "h0g2"}, "Lê Văn A", "Trần B", "1999.05.07", {"b", "c"}));
        add("own-2", fixture_game("", {"b2e2", "b9c7"}, "Lê Văn A", "Phạm C", "2001.00.00", {"a", "c"}));
        add("own-3", fixture_game("   ", {"h2e2", "b9c7", "b0c2", "h9g7"}, "Ngô D", "Trần B", "2005.11", {"c"}));

        auto made = [&](const std::string& name, std::uint32_t parent) {
            auto id = tsb::create_library_folder(lib, parent, name);
            EXPECT_TRUE(id.has_value());
            folder[name] = *id;
            return *id;
        };
        const std::uint32_t openings = made("Khai cuộc", 0);
        made("Pháo đầu", openings);
        made("Thuận pháo", openings);
        made("Tàn cuộc", 0);
        auto ids = [&](std::initializer_list<const char*> labels) {
            std::vector<tsb::Uuid> out;
            for (const char* l : labels) out.push_back(*tsb::uuid_from_text(game[l]));
            return out;
        };
        EXPECT_TRUE(tsb::set_folder_membership(lib, ids({"own-1", "own-3"}), folder["Pháo đầu"], true));
        EXPECT_TRUE(tsb::set_folder_membership(lib, ids({"own-2"}), folder["Khai cuộc"], true));
        EXPECT_TRUE(app::commit_library_changes(state).has_value());

        // A DAT book of 250 records and a Bookinfo list of three games.
        std::vector<std::uint8_t> dat(8 * 250);
        for (std::size_t i = 0; i < dat.size(); ++i) dat[i] = static_cast<std::uint8_t>(i * 7 + 3);
        auto d = app::import_book_file(lib, "sach.dat", dat, books::BookKind::Dat, std::nullopt);
        EXPECT_TRUE(d.has_value()) << d.error();
        if (d) dat_book = d->id;
        using books::testing::red_move;
        const auto info = books::testing::bookinfo_file({{1, "A", {red_move("c3c4"), red_move("g6g5"), red_move("b0c2")}},
                                                         {2, "B", {red_move("b2e2")}},
                                                         {0, "C", {red_move("h2e2"), red_move("b9c7")}}});
        auto b = app::import_book_file(lib, "van.bookinfo", info, books::BookKind::Bookinfo, std::nullopt);
        EXPECT_TRUE(b.has_value()) << b.error();
        if (b) bookinfo_book = b->id;
        EXPECT_TRUE(app::commit_library_changes(state).has_value());
    }

    LibraryResult run(LibraryCommand command) { return handle_library_command(view, state, std::move(command)); }
    LibraryView build() { return library_view_build(view, state); }
    // The store as read again from its file, beside the open workspace (which keeps its
    // write lock): what the commands committed. Opened read-only, with the password if any.
    app::LibraryState reopen(const std::optional<std::string>& password = std::nullopt) const {
        app::LibraryState s;
        s.libraries_dir = libraries();
        auto store = app::personal_store_path(libraries());
        EXPECT_TRUE(store.has_value());
        auto storage = app::open_library_file_read_only(*store);
        EXPECT_TRUE(storage.has_value());
        const tsb::OpenCredentials creds = password ? tsb::OpenCredentials(*password) : tsb::OpenCredentials();
        auto lib = tsb::open_tsb_library(std::move(*storage), creds, tsb::OpenMode::Read, false);
        if (!lib) {
            s.open_error = tsb::format_tsb_error_code(lib.error());
            return s;
        }
        s.active = std::move(*lib);
        s.active_path = *store;
        return s;
    }
};

// The text of a failed command, or "" when it succeeded.
inline std::string failure(const LibraryResult& r) { return r ? std::string() : r.error(); }
inline std::string message(const LibraryResult& r) {
    if (!r) return "error: " + r.error();
    if (auto* m = std::get_if<LibraryOutcome::Message>(&r->value)) return m->text;
    return "";
}

}  // namespace velqa::screens::testing
