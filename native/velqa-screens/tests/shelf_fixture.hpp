// A real personal library in a temporary data directory for the shelf tests: folders,
// collections and games made through the library's own calls, committed, and the
// workspace reopened from disk to check what a command left behind.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "velqa-app/library/library.hpp"
#include "velqa-screens/shelf/shelf_state.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/text.hpp"

namespace velqa::screens::shelf_testing {

namespace fs = std::filesystem;

// Builds games from small specs and writes them through a fixture that owns both a temporary
// directory and the workspace opened on it. A spec's number picks three moves, which become a
// single line of nodes in a record, and the fixture adds that record to the open library under the
// folder ids the spec lists. Folders therefore have to be made before the games that name them.
// Additions live in the open workspace until commit() writes them, and reopen() drops whatever was
// not committed.
inline constexpr const char* kShelfStartFen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";

// Two-move openings that make every game of a fixture distinct.
inline std::vector<std::string> opening_moves(int n) {
    // The number is read as base-8 digits: the lowest picks the first move, the next the reply,
    // the third the last move. Numbers 0 to 63 thus already differ within their first two moves.
    // It must not be negative, or the indexes would be too.
    static const char* firsts[] = {"h2e2", "b2e2", "h0g2", "b0c2", "c3c4", "g3g4", "a3a4", "i3i4"};
    static const char* replies[] = {"h9g7", "b9c7", "h7e7", "b7e7", "c6c5", "g6g5", "a6a5", "i6i5"};
    static const char* thirds[] = {"h0g2", "b0c2", "i0i1", "a0a1", "g3g4", "c3c4", "e3e4", "a3a4"};
    const std::string first = firsts[n % 8];
    std::size_t k = std::size_t(n / 64) % 8;
    // Two of red's moves from the same square would clash, so the next entry is taken. For n = 10
    // the first move is h0g2, the reply b9c7, and k = 0 gives h0g2 again, so k becomes 1 and the
    // line ends with b0c2. One step is enough because no two entries of thirds start on the same
    // square.
    if (first.substr(0, 2) == std::string_view(thirds[k]).substr(0, 2)) k = (k + 1) % 8;  // that piece moved
    return {first, replies[(n / 8) % 8], thirds[k]};
}

struct GameSpec {
    // Chooses the moves and also the event name, so n = 3 is filed with event "E3".
    int n = 0;
    // Ids as returned by folder() or collection() on the same library.
    std::vector<std::uint32_t> folders;
    std::string red = "Đỏ";
    std::string black = "Đen";
    std::string title;
    std::vector<std::string> tags;
    std::string date;
    std::int64_t modified = 1'000;
    std::optional<std::string> root_comment;
};

inline record::CanonicalRecord fixture_record(const GameSpec& g) {
    record::CanonicalRecord r;
    r.start_fen = kShelfStartFen;
    r.meta.red = g.red;
    r.meta.black = g.black;
    r.meta.title = g.title;
    r.meta.tags = g.tags;
    r.meta.date = g.date;
    r.meta.event = fmt::format("E{}", g.n);
    r.root.comment_external = g.root_comment;
    // Walks down the line as it grows. The pointer stays valid because each node gets exactly one
    // child, so no children vector is extended after its element has been pointed to.
    record::RecordNode* at = &r.root;
    std::uint64_t id = 1;
    for (const std::string& m : opening_moves(g.n)) {
        record::RecordNode child;
        child.id = record::node_id_from_number(id++);
        child.move_uci = m;
        at->children.push_back(std::move(child));
        at = &at->children.back();
    }
    return r;
}

// Owns the directory and deletes it with its contents, which is why copying is disabled: two
// owners would remove the same path.
class ShelfFixture {
public:
    ShelfFixture() {
        // mkdtemp overwrites the six X characters in place, so the string has to be a mutable one
        // and holds the real path afterwards.
        std::string tmpl = (fs::temp_directory_path() / "velqa-shelf-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir_ = tmpl;
        open();
    }
    ~ShelfFixture() {
        // The workspace goes before its directory, so it is not still open on files being deleted.
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        state_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    ShelfFixture(const ShelfFixture&) = delete;
    ShelfFixture& operator=(const ShelfFixture&) = delete;

    const fs::path& data_dir() const { return dir_; }
    app::LibraryState& library() { return *state_; }
    tsb::TsbLibrary& lib() { return state_->active; }
    // The workspace read again from disk: only what was committed is there.
    void reopen() {
        // The old workspace must be gone first: open() evaluates the new one before emplace would
        // replace the old, so both would otherwise exist at once. References taken from library()
        // or lib() and pointers from find_folder() are invalid after this.
        state_.reset();
        open();
    }
    // The default clock returns one fixed value, so results do not depend on when the test runs. A
    // test can pass its own, including one that returns no value.
    ShelfLibrary context(std::function<std::optional<std::int64_t>()> clock = [] {
        return std::optional<std::int64_t>(1'700'000'000'000);
    }) {
        return ShelfLibrary{dir_, *state_, std::move(clock)};
    }

    // Creates the folder, then sets its provenance, then turns it into a collection; the later
    // steps need the id from the first. Returns 0 if creation fails, while a failure in a later
    // step is only recorded and the id is still returned.
    std::uint32_t folder(std::uint32_t parent, const std::string& name,
                         std::map<std::string, std::string> provenance = {}, bool collection = false) {
        auto id = tsb::create_library_folder(lib(), parent, name);
        EXPECT_TRUE(id) << tsb::to_text(id.error());
        if (!id) return 0;
        if (!provenance.empty()) {
            EXPECT_TRUE(tsb::update_folder_properties(lib(), *id, std::nullopt, provenance));
        }
        if (collection) {
            EXPECT_TRUE(tsb::make_collection_from_folder(lib(), *id));
        }
        return *id;
    }
    std::uint32_t collection(std::uint32_t parent, const std::string& name,
                             std::map<std::string, std::string> provenance = {}) {
        return folder(parent, name, std::move(provenance), true);
    }
    // A game filed in its folders (collections get it appended); its id text.
    std::string game(const GameSpec& g) {
        tsb::AddOptions options;
        options.folders = g.folders;
        options.modified_at = g.modified;
        auto added = tsb::add_game_record(lib(), fixture_record(g), options);
        EXPECT_TRUE(added) << tsb::to_text(added.error());
        return added ? added->game_id : std::string();
    }
    // Returns void because ASSERT_TRUE needs that; on failure it leaves only this function and the
    // calling test runs on.
    void commit() {
        auto c = app::commit_library_changes(library());
        ASSERT_TRUE(c) << c.error();
    }
    // Null when the id is unknown. The result points into the library's folder cache and is not
    // the caller's to keep across reopen().
    const tsb::Folder* find_folder(std::uint32_t id) {
        const auto& cache = tsb::folder_cache(lib());
        const auto it = cache.folders.find(id);
        return it == cache.folders.end() ? nullptr : &it->second;
    }

private:
    void open() {
        state_.emplace(app::open_library_workspace(dir_));
        ASSERT_TRUE(state_->active_path.has_value()) << state_->open_error.value_or("");
    }

    fs::path dir_;
    std::optional<app::LibraryState> state_;
};

}  // namespace velqa::screens::shelf_testing
