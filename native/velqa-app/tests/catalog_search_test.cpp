/*
 * Runs the catalog-wide caption search against library files in a temporary directory. The fixture
 * writes three libraries and a catalog.json, destroys the library objects, then opens the files
 * again as one workspace. Tests search through that workspace and open the index file separately
 * to see what reached the disk. ids_ and the catalog both list the store, A and B in that order,
 * and the tests depend on those positions. The index keeps a short text per library, and comparing
 * it before and after a call shows which libraries were read again.
 */
#include <gtest/gtest.h>

#include "library_support.hpp"
#include "velqa-app/library/catalog_search.hpp"
#include "velqa-tsb/container.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/text.hpp"

#include <fmt/format.h>

#include <atomic>

namespace velqa::app {
namespace {

using namespace velqa::app::testing;

// Picks the three moves by the base-8 digits of n: n = 10 gives h0g2, b9c7, h2e2, and different
// values below 512 give different move lines. A refused add is recorded as a failure but does not
// stop the caller, which then gets a default Uuid.
tsb::Uuid add_catalog_game(tsb::TsbLibrary& lib, int n, std::string red, std::string black, std::string event = "") {
    static const char* firsts[] = {"h2e2", "b2e2", "h0g2", "b0c2", "c3c4", "g3g4", "a3a4", "i3i4"};
    static const char* replies[] = {"h9g7", "b9c7", "h7e7", "b7e7", "c6c5", "g6g5", "a6a5", "i6i5"};
    auto r = line_record({firsts[n % 8], replies[(n / 8) % 8], firsts[(n / 64) % 8]}, std::move(red), std::move(black));
    r.meta.event = std::move(event);
    auto added = tsb::add_game_record(lib, std::move(r), tsb::AddOptions{});
    EXPECT_TRUE(added) << tsb::to_text(added.error());
    return added ? *tsb::uuid_from_text(added->game_id) : tsb::Uuid{};
}

// File and name go into the JSON unescaped, so callers must not pass quotes, backslashes or
// control characters. The uuid comes from the library itself, which ties the entry to the file
// just written.
std::string catalog_entry_json(const tsb::TsbLibrary& lib, const std::string& file, const std::string& name,
                               const std::string& role = "user", const std::string& open_with = "app") {
    return fmt::format(R"({{"uuid":"{}","file":"{}","name":"{}","role":"{}","suggest":false,"open_with":"{}"}})",
                       library_identity_text(lib), file, name, role, open_with);
}

// A data directory of three libraries: the personal store and two catalog libraries.
class CatalogSearch : public ::testing::Test {
protected:
    // Order matters: the libraries are filled and committed, the catalog is written with their
    // identities, the block destroys the library objects, and only then does the workspace open
    // the same files.
    void SetUp() override {
        fs::create_directories(libs());
        {
            auto store = create_library_file(libs() / "Kho cá nhân.v2.tsb", "Kho cá nhân");
            add_catalog_game(store, 0, "Lê Văn Một", "Trần", "Giải Lê");
            add_catalog_game(store, 1, "Ngô", "Đặng Hai");
            ASSERT_TRUE(tsb::create_library_folder(store, 0, "Thư mục Lệ"));
            ASSERT_TRUE(tsb::commit_tsb_library(store));
            auto a = create_library_file(libs() / "a.tsb", "A");
            add_catalog_game(a, 2, "LÊ BA", "Phạm");
            add_catalog_game(a, 3, "", "");  // no caption
            // A trashed game is still a record of A, so it gives no hit but does count when the
            // refresh reads A.
            const tsb::Uuid trashed[] = {add_catalog_game(a, 4, "Lê Trash", "")};
            ASSERT_TRUE(tsb::change_trash_state(a, trashed, tsb::TrashOp::Trash));
            ASSERT_TRUE(tsb::create_library_folder(a, 0, "Lê"));
            auto group = tsb::create_library_folder(a, 0, "Nhóm");
            ASSERT_TRUE(group);
            ASSERT_TRUE(tsb::create_library_folder(a, *group, "Lê"));  // the same caption, told apart
            ASSERT_TRUE(tsb::commit_tsb_library(a));
            auto b = create_library_file(libs() / "b.tsb", "B");
            for (int i = 0; i < 60; ++i) add_catalog_game(b, 10 + i, fmt::format("Lê {}", i), "x");
            ASSERT_TRUE(tsb::commit_tsb_library(b));
            // The store is the one entry with role default and is expected to become the active
            // library, which leaves A and B as the two catalog_libraries.
            const std::string catalog = "{\"version\":1,\"libraries\":[" +
                                        catalog_entry_json(store, "Kho cá nhân.v2.tsb", "Kho cá nhân", "default") +
                                        "," + catalog_entry_json(a, "a.tsb", "Thư viện A") + "," +
                                        catalog_entry_json(b, "b.tsb", "Thư viện B") + "],\"migrations\":{}}";
            write_file(libs() / "catalog.json", catalog);
            ids_ = {library_identity_text(store), library_identity_text(a), library_identity_text(b)};
        }
        state_ = open_library_workspace(dir_.path());
        ASSERT_TRUE(state_.active_path) << state_.open_error.value_or("");
        ASSERT_EQ(state_.catalog_libraries.size(), 2u) << state_.notice.value_or("");
    }
    fs::path libs() const { return dir_.path() / "libraries"; }
    fs::path index_path() const { return libs() / "catalog-search.tsb"; }
    // A failed search is recorded as a test failure before it becomes an empty list, so an
    // expectation of no hits cannot pass quietly on an error.
    std::vector<CatalogSearchHit> search(std::string_view q) {
        auto hits = search_catalog_index(state_, q);
        EXPECT_TRUE(hits) << hits.error();
        return hits ? *hits : std::vector<CatalogSearchHit>{};
    }
    // The generations tree of the index file as it is on disk.
    std::map<std::string, std::string> generations() {
        std::map<std::string, std::string> out;
        auto index = open_catalog_search_index(libs(), false);
        EXPECT_TRUE(index);
        // The tree is keyed by the raw bytes of the library id. An id without a value is left out,
        // so the size of the map tells how many libraries have one.
        for (const auto& id : ids_) {
            auto v = tsb::paged_tree_get_named(
                index->container, kGenerationsTree,
                tsb::ByteView(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()));
            if (v && *v) out[id] = std::string((*v)->begin(), (*v)->end());
        }
        return out;
    }
    // Opens the index afresh and reads its manifest generation, or gives 0 when it cannot be
    // opened. Tests compare two readings to see whether a call committed.
    std::uint64_t index_generation() {
        auto index = open_catalog_search_index(libs(), false);
        return index ? index->container.manifest.generation : 0;
    }
    LibraryTempDir dir_;
    LibraryState state_;
    std::vector<std::string> ids_;
};

TEST_F(CatalogSearch, Cases) {
    // Only spaces: nothing, and no index made.
    EXPECT_TRUE(search("   ").empty());
    EXPECT_FALSE(fs::exists(index_path()));

    // Folding on both sides: le finds Lê, LÊ and Lệ; dang finds Đặng.
    const auto le = search("le");
    ASSERT_TRUE(fs::exists(index_path()));
    std::set<std::string> labels;
    for (const auto& h : le) labels.insert(h.label);
    // One game, two matching captions: the one that sorts first ("giai le") stands for it.
    EXPECT_TRUE(labels.contains("Giải Lê"));
    EXPECT_FALSE(labels.contains("Lê Văn Một"));
    EXPECT_TRUE(labels.contains("LÊ BA"));
    EXPECT_TRUE(labels.contains("Thư mục Lệ"));
    EXPECT_FALSE(labels.contains("Lê Trash"));
    EXPECT_EQ(std::count_if(le.begin(), le.end(), [](const CatalogSearchHit& h) { return h.label == "Lê"; }), 2);
    const auto dang = search("dang");
    ASSERT_EQ(dang.size(), 1u);
    EXPECT_EQ(dang[0].label, "Đặng Hai");
    EXPECT_EQ(dang[0].library_name, "Kho cá nhân");
    ASSERT_TRUE(dang[0].game_id);

    // The 50th hit stops the reading: catalog order, so B's sixty captions fill what is left.
    EXPECT_EQ(le.size(), 50u);
    EXPECT_EQ(le.front().library_id, ids_[0]);
    EXPECT_EQ(le.back().library_id, ids_[2]);

    // A second search without change writes and commits nothing.
    const auto gen = index_generation();
    const auto size = fs::file_size(index_path());
    const auto signatures = generations();
    ASSERT_EQ(signatures.size(), 3u);
    // The text of an indexed library starts with a bracket, which sets it apart from the words
    // PASSWORD and APP that mark other states.
    EXPECT_TRUE(signatures.at(ids_[0]).starts_with("[")) << signatures.at(ids_[0]);
    search("le");
    EXPECT_EQ(index_generation(), gen);
    EXPECT_EQ(fs::file_size(index_path()), size);

    // Renaming library A in the catalog rebuilds A only.
    std::string catalog = read_file(libs() / "catalog.json");
    // Only the file is edited. state_ was opened with the old name, so the new one can be found
    // only if the search reads catalog.json again.
    catalog.replace(catalog.find("Thư viện A"), std::string("Thư viện A").size(), "Thư viện Á");
    write_file(libs() / "catalog.json", catalog);
    const auto renamed = search("thu vien a");
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_EQ(renamed[0].label, "Thư viện Á");
    const auto after = generations();
    EXPECT_EQ(after.at(ids_[0]), signatures.at(ids_[0]));
    EXPECT_NE(after.at(ids_[1]), signatures.at(ids_[1]));
    EXPECT_EQ(after.at(ids_[2]), signatures.at(ids_[2]));
    EXPECT_EQ(index_generation(), gen + 1);
}

TEST_F(CatalogSearch, EncryptedLibrariesNeverReachTheIndex) {
    // A library that gains a password slot loses its captions and is not searched.
    tsb::TsbLibrary& a = state_.catalog_libraries[0];
    ASSERT_FALSE(search("le ba").empty());
    // The key slots as an unlocked password store reports them.
    a.container.key_slots.slots.assign(1, tsb::KeySlot{});
    a.container.key_slots.slots[0].kind = tsb::KeySlotKind::Password;
    EXPECT_TRUE(search("le ba").empty());
    EXPECT_EQ(generations().at(ids_[1]), "PASSWORD");
    {
        auto index = open_catalog_search_index(libs(), false);
        ASSERT_TRUE(index);
        // Captions sit under a root named after the library, so a missing root means they are gone
        // from the index's current state and not just filtered from the hits.
        EXPECT_FALSE(index->container.roots.contains("catalog:" + ids_[1]));
    }

    // One opened with its password from the start is never indexed at all.
    LibraryTempDir other;
    const fs::path libs2 = other.path() / "libraries";
    fs::create_directories(libs2);
    tsb::KeySlotSpec spec = tsb::KeySlotSpec::with_password("k");
    spec.m_cost_kib = 64;
    spec.t_cost = 1;
    std::string id;
    {
        auto locked = create_library_file(libs2 / "khóa.tsb", "Khóa", spec);
        add_catalog_game(locked, 5, "Lê Khóa", "");
        ASSERT_TRUE(tsb::commit_tsb_library(locked));
        id = library_identity_text(locked);
        write_file(libs2 / "catalog.json", "{\"version\":1,\"libraries\":[" +
                                               catalog_entry_json(locked, "khóa.tsb", "Khóa", "user", "password") +
                                               "],\"migrations\":{}}");
    }
    // The workspace is given no password. The test opens the file with one and appends it to the
    // list, so the search meets a library that is open and readable yet private.
    LibraryState s = open_library_workspace(other.path());
    auto storage = tsb::open_file_storage(libs2 / "khóa.tsb", false);
    ASSERT_TRUE(storage);
    auto opened = tsb::open_tsb_library(std::move(*storage), tsb::OpenCredentials("k"), tsb::OpenMode::Auto, false);
    ASSERT_TRUE(opened);
    s.catalog_libraries.push_back(std::move(*opened));
    auto hits = search_catalog_index(s, "khoa");
    ASSERT_TRUE(hits) << hits.error();
    // Library name and game caption both match "khoa" once folded, so the empty list is due to the
    // password and not to the query.
    EXPECT_TRUE(hits->empty());
    auto index = open_catalog_search_index(libs2, false);
    ASSERT_TRUE(index);
    EXPECT_FALSE(index->container.roots.contains("catalog:" + id));
}

TEST_F(CatalogSearch, IndexFileRefusals) {
    // A directory now holds the index's name. The search must report it and leave it in place
    // instead of replacing it.
    fs::create_directories(index_path());
    auto refused = search_catalog_index(state_, "le");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Đường index tìm kiếm không phải tệp thường. Tệp được giữ nguyên.");
    EXPECT_TRUE(fs::is_directory(index_path()));
    fs::remove(index_path());

    // A torn tail: the privacy change refuses, the search still reads.
    ASSERT_FALSE(search("le").empty());
    {
        std::ofstream out(index_path(), std::ios::binary | std::ios::app);
        out << std::string(300, '\x5a');
    }
    auto privacy = set_catalog_search_privacy(libs(), ids_[1], true);
    ASSERT_FALSE(privacy);
    EXPECT_EQ(privacy.error(), "Index cần phục hồi; chưa đổi mật khẩu và giữ nguyên tệp.");
    // What was committed before the extra 300 bytes can still be read, so searching goes on while
    // a change of privacy is turned down.
    EXPECT_FALSE(search("le").empty());
}

TEST_F(CatalogSearch, PrivacyMarks) {
    search("le");
    {
        // Setting a password: captions dropped and marked before the change...
        auto index = set_catalog_search_privacy(libs(), ids_[1], true);
        ASSERT_TRUE(index) << index.error();
        EXPECT_EQ(read_catalog_privacy(*index, ids_[1]), true);
        EXPECT_FALSE(index->container.roots.contains("catalog:" + ids_[1]));
        // ...then the catalog entry after it.
        auto catalog = load_catalog(libs());
        ASSERT_TRUE(catalog);
        {
            // set_library_privacy takes the catalog lock from its caller. The block releases it
            // before the catalog is read back.
            auto lock = lock_catalog(libs());
            ASSERT_TRUE(lock);
            ASSERT_TRUE(set_library_privacy(*index, ids_[1], true, *catalog, 1, libs(), *lock));
        }
        EXPECT_EQ(load_catalog(libs())->libraries[1].open_with, "password");
    }
    // A private library is passed over by the search.
    for (const auto& h : search("le")) EXPECT_NE(h.library_id, ids_[1]);

    // Removing the password: privacy empty (not private), generation "APP" to rebuild.
    auto again = set_catalog_search_privacy(libs(), ids_[1], false);
    ASSERT_TRUE(again);
    auto reloaded = load_catalog(libs());
    {
        auto lock = lock_catalog(libs());
        ASSERT_TRUE(set_library_privacy(*again, ids_[1], false, *reloaded, 1, libs(), *lock));
    }
    EXPECT_EQ(read_catalog_privacy(*again, ids_[1]), false);
    // Assigning an error destroys the open index, so generations() does not open the file while
    // this handle is still alive.
    again = std::unexpected(std::string("closed"));
    EXPECT_EQ(generations().at(ids_[1]), "APP");
    EXPECT_EQ(load_catalog(libs())->libraries[1].open_with, "app");
    bool found = false;
    for (const auto& h : search("le ba")) found = found || h.library_id == ids_[1];
    EXPECT_TRUE(found);
    EXPECT_EQ(password_change_refused_text("x"), "Chưa đổi mật khẩu: x");
}

TEST_F(CatalogSearch, Activation) {
    const auto gen = state_.active.container.manifest.generation;
    ASSERT_TRUE(activate_catalog_library(state_, ids_[0]));  // already active: nothing done
    EXPECT_EQ(state_.active.container.manifest.generation, gen);

    // The same message covers a library that is still locked and one that is gone from the
    // catalog.
    auto missing = activate_catalog_library(state_, "00000000-0000-0000-0000-000000000000");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Thư viện chưa được mở khóa hoặc không còn trong catalog");

    ASSERT_TRUE(activate_catalog_library(state_, ids_[2]));
    EXPECT_EQ(library_identity_text(state_.active), ids_[2]);
    EXPECT_EQ(*state_.active_path, libs() / "b.tsb");
    EXPECT_EQ(state_.game_list.size(), 60u);
    // B leaves the list and the former active store goes to its end, so the count stays at 2.
    ASSERT_EQ(state_.catalog_libraries.size(), 2u);
    EXPECT_EQ(library_identity_text(state_.catalog_libraries.back()), ids_[0]);
    const auto catalog = load_catalog(libs());
    ASSERT_TRUE(catalog);
    int defaults = 0;
    for (const auto& e : catalog->libraries) {
        defaults += e.role == "default";
        if (e.uuid == ids_[2]) { EXPECT_EQ(e.role, "default"); }
        if (e.uuid == ids_[0]) { EXPECT_EQ(e.role, "user"); }
    }
    EXPECT_EQ(defaults, 1);
    EXPECT_EQ(clone_catalog_entry(catalog->libraries[0]), catalog->libraries[0]);
}

// The refresh counts what it reads against every record of the libraries it reads again; a
// search with the index up to date counts nothing; a stop ends a library's reading between
// pages of records, with nothing committed.
TEST_F(CatalogSearch, TheRefreshCountsItsRecordsAndAStopEndsItWithinALibrary) {
    // Finds an open library by id, the active one first, and gives null when none matches. The
    // pointers lead into state_, which must not change while a search uses them.
    auto lookup = [&](std::string_view id) -> tsb::TsbLibrary* {
        if (library_identity_text(state_.active) == id) return &state_.active;
        for (auto& lib : state_.catalog_libraries)
            if (library_identity_text(lib) == id) return &lib;
        return nullptr;
    };
    std::atomic<bool> stop{true};
    auto stopped = search_catalog_index_in(libs(), "le", lookup, &stop);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), kCatalogSearchStopped);
    EXPECT_TRUE(generations().empty());

    // Within one library too: the 60 games of B are not read whole once a stop is set.
    std::atomic<std::uint64_t> read{0};
    {
        auto index = open_catalog_search_index(libs(), false);
        ASSERT_TRUE(index) << index.error();
        const std::vector<CatalogEntry> entries = catalog_libraries(libs());
        ASSERT_EQ(entries.size(), 3u);
        // entries[2] is B. With the stop already set, the refresh must give up before it counts a
        // single record; no total is asked for.
        auto within = refresh_catalog_search_library(*index, entries[2], *lookup(ids_[2]), &stop, {&read, nullptr});
        ASSERT_FALSE(within);
        EXPECT_EQ(within.error(), kCatalogSearchStopped);
        EXPECT_EQ(read.load(), 0u);
    }

    stop = false;
    std::atomic<std::uint64_t> total{0};
    auto first = search_catalog_index_in(libs(), "le", lookup, &stop, {&read, &total});
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(total.load(), 65u);  // 2 + 3 (one in the trash) + 60
    EXPECT_EQ(read.load(), 65u);
    // read is cleared by hand, but total still holds 65, so the 0 expected below shows that the
    // search sets it anew.
    read = 0;
    auto again = search_catalog_index_in(libs(), "le", lookup, &stop, {&read, &total});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(total.load(), 0u);
    EXPECT_EQ(read.load(), 0u);
}

TEST(CatalogSearchHitReader, Cases) {
    // An empty hit means the text must be refused with error_part somewhere in the message. The
    // accepted texts show that member order is free, unknown members are skipped, and a missing
    // game_id or folder_id reads like null.
    struct Case {
        const char* text;
        std::optional<CatalogSearchHit> hit;
        const char* error_part;
    } cases[] = {
        {R"({"library_id":"a","library_name":"b","label":"c","game_id":null,"folder_id":null})",
         CatalogSearchHit{"a", "b", "c", std::nullopt, std::nullopt}, ""},
        {R"({"folder_id":7,"label":"c","x":[1],"library_name":"b","library_id":"a"})",
         CatalogSearchHit{"a", "b", "c", std::nullopt, 7u}, ""},
        {R"({"library_id":"a","library_name":"b","label":"c","game_id":"g"})",
         CatalogSearchHit{"a", "b", "c", "g", std::nullopt}, ""},
        {R"({"library_id":"a","library_name":"b"})", std::nullopt, "missing field `label`"},
        {R"({"library_id":"a","library_id":"a","library_name":"b","label":"c"})", std::nullopt,
         "duplicate field `library_id`"},
        {R"(["a","b","c"])", std::nullopt, "struct CatalogSearchHit"},
    };
    for (const auto& c : cases) {
        auto hit = read_catalog_search_hit(c.text);
        if (c.hit) {
            ASSERT_TRUE(hit) << c.text << ": " << hit.error().message;
            EXPECT_EQ(*hit, *c.hit);
            EXPECT_EQ(read_catalog_search_hit(catalog_search_hit_json(*hit)), *hit);
        } else {
            ASSERT_FALSE(hit) << c.text;
            EXPECT_NE(hit.error().message.find(c.error_part), std::string::npos) << hit.error().message;
        }
    }
    // The writer has a fixed member order, escapes the quote in the name, and writes an absent id
    // as null instead of leaving it out.
    EXPECT_EQ(catalog_search_hit_json({"a", "b\"", "c", std::nullopt, 3u}),
              R"({"library_id":"a","library_name":"b\"","label":"c","game_id":null,"folder_id":3})");
}

}  // namespace
}  // namespace velqa::app
