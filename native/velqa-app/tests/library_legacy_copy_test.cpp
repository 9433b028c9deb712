// Migration of older personal stores: version-2 stores made from version-3 libraries written
// here (the header's version, and a last commit whose roots are in the version-2 JSON form),
// copied, proved and named by the catalog; the refusals as a table.
#include "velqa-app/library/library_legacy_copy.hpp"

#include "velqa-app/library/catalog.hpp"
#include "velqa-base/json.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-tsb/commit_format.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/frame.hpp"
#include "velqa-tsb/frame_format.hpp"
#include "velqa-tsb/header.hpp"
#include "velqa-tsb/library2_migration.hpp"
#include "velqa-tsb/library_info.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/segentry_json.hpp"
#include "velqa-tsb/sources.hpp"
#include "velqa-tsb/text.hpp"

#include "v2_store_writer.hpp"

#include "velqa-tsb/query.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

namespace fs = std::filesystem;
using namespace velqa;
using namespace velqa::app;

namespace {

// games() plays its moves from core::initial_position_pieces, so this text has to describe that
// same position, with Red to move.
constexpr std::string_view kStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";
// The part before ".v2.tsb" is reused in the name of each copy. The space and the non-ASCII
// letters are why shell commands below put paths in single quotes.
constexpr std::string_view kOldName = "Kho cá nhân.v2.tsb";

struct LegacyTempDir {
    fs::path path;
    LegacyTempDir() {
        // mkdtemp replaces the six X characters in place, so the template must be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/velqa-legacy-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~LegacyTempDir() {
        std::error_code ec;
        // The error_code overload reports a failed removal instead of throwing, which a destructor
        // must not let escape.
        fs::remove_all(path, ec);
    }
};

// A file that can't be opened reads as an empty string. Refusals relies on this: most of its cases
// start without catalog.json, and comparing empty with empty then proves that no catalog was
// created.
std::string read_legacy_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Returns what the command wrote to standard output and drops its exit status. Error output is
// included when the command itself ends in "2>&1".
std::string shell(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    return out;
}

// The result keeps the newline printed by cut, which is harmless as long as both sides of a
// comparison come from this function.
std::string sha256sum(const fs::path& p) { return shell("sha256sum '" + p.string() + "' | cut -c1-64"); }

// Builds count distinct ten-ply games by random legal moves. The same seed gives the same games in
// a run, so a test can refer to them by index.
std::vector<record::CanonicalRecord> games(std::size_t count, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<record::CanonicalRecord> out;
    std::set<std::string> seen;
    while (out.size() < count) {
        auto pieces = core::initial_position_pieces();
        auto side = core::Side::Red;
        record::CanonicalRecord r;
        r.start_fen = std::string(kStart);
        r.meta.red = "Đỏ " + std::to_string(out.size());
        r.meta.title = "Ván " + std::to_string(out.size());
        std::string key;
        // Points at the last node of the line being built. Each node gets one child, so growing a
        // children vector doesn't move the node that at points to.
        record::RecordNode* at = &r.root;
        for (int ply = 0; ply < 10; ++ply) {
            const auto moves = core::legal_moves(pieces, side);
            const auto& m = moves[rng() % moves.size()];
            record::RecordNode child;
            child.id = record::node_id_from_number(static_cast<std::uint64_t>(ply + 1));
            // The move text is made from the position before the move, so this has to come before
            // apply_move_in_place.
            child.move_uci = core::format_move_uci(pieces, m);
            key += child.move_uci;
            core::apply_move_in_place(pieces, m);
            side = core::opponent(side);
            at->children.push_back(std::move(child));
            at = &at->children.back();
        }
        // key is the joined text of all ten moves. A repeated line is thrown away and the loop
        // plays another, and since out hasn't grown, the next game takes the same number in its
        // title.
        if (seen.insert(key).second) out.push_back(std::move(r));
    }
    return out;
}

struct FixtureOptions {
    std::optional<std::string> password;
    std::size_t games = 6;
    // Zero adds no such game.
    std::uint64_t huge_game_nodes = 0;  // a flat game of this many nodes
};

// A version-3 library with folders, a collection, a kept source, a trashed and a purged game,
// rewritten as version 2.
void write_v2_store(const fs::path& file, const FixtureOptions& o = {}) {
    {
        // The library lives in an inner block, so it is destroyed after its commit and before
        // rewrite_as_version2 works on the same path.
        auto storage = tsb::open_file_storage(file, true);
        // ASSERT_* returns from the enclosing function, which is why this helper returns void. A
        // failure here marks the test as failed but doesn't stop the calling test body.
        ASSERT_TRUE(storage);
        auto spec = o.password ? tsb::KeySlotSpec::with_password(*o.password) : tsb::KeySlotSpec::none();
        // Low key-derivation costs keep the password fixture quick to create and to open.
        spec.m_cost_kib = 64;
        spec.t_cost = 1;
        auto made = tsb::create_tsb_library(std::move(*storage), tsb::library_info_new("Kho cá nhân"), spec);
        ASSERT_TRUE(made) << tsb::to_text(made.error());
        tsb::TsbLibrary& lib = *made;
        // This path makes two folders, "Giải" and "Vòng 1" inside it. With "Sưu tập" below there
        // are three, the count that the first test expects in the copy.
        auto a = tsb::ensure_folder_path(lib, std::vector<std::string>{"Giải", "Vòng 1"});
        ASSERT_TRUE(a);
        auto c = tsb::ensure_folder_path(lib, std::vector<std::string>{"Sưu tập"});
        ASSERT_TRUE(c);
        ASSERT_TRUE(tsb::make_collection_from_folder(lib, *c));
        ASSERT_TRUE(tsb::update_folder_properties(lib, *a, std::string("ghi chú"),
                                                  std::map<std::string, std::string>{{"src.format", "pgn"}}));
        const std::string source = "[Event \"x\"]\n1. h2e2 *\n";
        auto kept = tsb::store_kept_source(
            lib, "x.pgn", "pgn", tsb::ByteView(reinterpret_cast<const std::uint8_t*>(source.data()), source.size()));
        ASSERT_TRUE(kept) << tsb::to_text(kept.error());
        std::vector<tsb::Uuid> ids;
        auto list = games(o.games, 7);
        // Games are dealt out by index. With six games, 0 and 3 go to the folder, 1 and 4 to the
        // collection, and 2 and 5 to neither.
        for (std::size_t i = 0; i < list.size(); ++i) {
            tsb::AddOptions add;
            if (i % 3 == 0) add.folders = {*a};
            if (i % 3 == 1) add.folders = {*c};
            auto out = tsb::add_game_record(lib, std::move(list[i]), add);
            ASSERT_TRUE(out) << tsb::to_text(out.error());
            ids.push_back(*tsb::uuid_from_text(out->game_id));
        }
        // Games 0 and 1 go to the trash, then game 1 is purged from there, so six games leave four
        // live ones. The span of two ids means that FixtureOptions::games must be at least 2.
        ASSERT_TRUE(tsb::change_trash_state(lib, std::span(&ids[0], 2), tsb::TrashOp::Trash));
        ASSERT_TRUE(tsb::change_trash_state(lib, std::span(&ids[1], 1), tsb::TrashOp::Purge));
        if (o.huge_game_nodes > 0) {
            // One unbranched line, as deep as it has nodes, written as flat rows linked by
            // ordinals instead of nested children. Row 0 is the root with no move, and row 5, for
            // example, has parent 4 and first child 6.
            record::FlatRecord flat;
            flat.start_fen = std::string(kStart);
            flat.meta.title = "Dài";
            for (std::uint64_t n = 0; n < o.huge_game_nodes; ++n) {
                record::FlatNode node;
                node.ordinal = n;
                if (n > 0) node.parent = n - 1;
                if (n + 1 < o.huge_game_nodes) node.first_child = n + 1;
                node.value.id = record::node_id_from_number(n);
                // Odd rows move h2e2 and even rows move e2h2 back again, so any length can be made
                // without generating legal moves.
                node.value.move_uci = n == 0 ? "" : (n % 2 ? "h2e2" : "e2h2");
                flat.nodes.push_back(std::move(node));
            }
            ASSERT_TRUE(tsb::add_record_from_source(lib, std::move(flat), "", 0, {}));
        }
        // The rewrite below starts from the file, so everything added above has to be committed
        // first.
        ASSERT_TRUE(tsb::commit_tsb_library(lib));
    }
    ASSERT_TRUE(fixtures::rewrite_as_version2(file, o.password));
}

// Reads the file id from the first 128 bytes, with no need to open the store or know its password.
// The file must be at least that long; a header that doesn't parse gives an empty string.
std::string identity_of(const fs::path& file) {
    auto bytes = read_legacy_bytes(file);
    auto h = tsb::parse_file_header(tsb::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), 128));
    return h ? tsb::uuid_to_text(h->file_id) : std::string();
}

void write_catalog(const fs::path& dir, const std::string& uuid, const std::string& file) {
    CatalogFile cat;
    // A single default entry with open_with "app". The first test checks that this value is still
    // there once the entry points at the copy.
    cat.libraries.push_back({uuid, file, "Kho cá nhân", "default", true, "app"});
    ASSERT_TRUE(save_catalog_file(dir, cat));
}

struct Run {
    std::expected<LibrarySelection, std::string> result;
    // Counter value drawn just before the migration; the copy's file name is expected to carry
    // this value plus one.
    std::uint64_t counter_before = 0;
};

// Runs one migration of the old store in dir. If the store can't be opened, result keeps the empty
// error text set at the start, which no expected refusal matches.
Run migrate(const fs::path& dir, const std::optional<std::string>& password = std::nullopt,
            const LegacyCopyOps& ops = {}) {
    // Drawing the value here uses it up, so the copy gets the following one: if 7 is drawn, the
    // name ends in "-8.tsb". Nothing else may draw from the counter between this line and the
    // copy.
    Run run{std::unexpected(std::string()), next_catalog_name_counter()};
    auto storage = tsb::open_file_storage(dir / kOldName, false);
    if (!storage) return run;
    run.result = library_legacy_copy(dir, dir / kOldName, std::move(*storage), 2, password, ops);
    return run;
}

std::vector<fs::path> migrated_files(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".migrated-v3-") != std::string::npos) out.push_back(e.path());
    // directory_iterator gives entries in no fixed order.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// The full successful path with an existing catalog entry: the old file stays as it was, the copy
// keeps its identity, and the catalog entry is moved over to the copy.
TEST(LegacyCopy, VersionTwoStoreBecomesTheActiveCopy) {
    LegacyTempDir dir;
    const fs::path old = dir.path / kOldName;
    write_v2_store(old);
    write_catalog(dir.path, identity_of(old), std::string(kOldName));
    // The hash comes from the sha256sum tool, so this check doesn't lean on the hashing code of
    // the library under test.
    const std::string old_sum = sha256sum(old);

    auto run = migrate(dir.path);
    ASSERT_TRUE(run.result) << run.result.error();
    auto& sel = *run.result;
    const std::string want_name = fmt::format("Kho cá nhân.migrated-v3-{}-{}.tsb", ::getpid(), run.counter_before + 1);
    EXPECT_EQ(sel.path, dir.path / want_name);
    EXPECT_EQ(sel.notice, "Đã chuyển kho cũ sang bản v3. Tệp gốc được giữ tại " + old.string());
    EXPECT_EQ(sha256sum(old), old_sum);
    EXPECT_EQ(library_identity_text(sel.library), identity_of(old));

    auto cat = load_catalog(dir.path);
    ASSERT_TRUE(cat);
    ASSERT_EQ(cat->libraries.size(), 1u);
    EXPECT_EQ(cat->libraries[0].file, want_name);
    EXPECT_EQ(cat->libraries[0].open_with, "app");
    EXPECT_EQ(cat->libraries[0].uuid, identity_of(old));
    // The finished migration is recorded under a key made of a fixed prefix and the old file's
    // name, with the copy's name as its value.
    EXPECT_EQ(cat->migrations.at("legacy-copy-v1:Kho cá nhân.v2.tsb"), want_name);
    // The selection must carry the exact bytes of the catalog as saved, not those read before the
    // migration.
    EXPECT_EQ(std::get<CatalogRead>(sel.catalog_identity).bytes, read_legacy_bytes(dir.path / "catalog.json"));
    // python3 reads the catalog as we mean it.
    EXPECT_EQ(shell("python3 -c \"import json,sys; c=json.load(open(sys.argv[1])); "
                    "print(c['libraries'][0]['file'] == c['migrations']['legacy-copy-v1:" +
                    std::string(kOldName) + "'])\" '" + (dir.path / "catalog.json").string() + "'"),
              "True\n");

    // The copy holds the games (live, trashed; the purged one stays purged), folders and the
    // collection, and is a version-3 store that takes writes.
    auto& lib = sel.library;
    EXPECT_EQ(lib.container.header.version, 3);
    // Four of the six games are live: game 0 is in the trash and game 1 is purged.
    EXPECT_EQ(tsb::count_library_records(lib, tsb::Query{}), 4u);
    auto folders = tsb::try_folder_cache(lib);
    ASSERT_TRUE(folders);
    EXPECT_EQ((*folders)->folders.size(), 3u);
    // Game 1 was purged from the collection's folder, but game 4 is still there, so the migrated
    // collection must not be empty.
    bool collection = false;
    for (const auto& [id, f] : (*folders)->folders)
        collection |= f.collection.has_value() && !f.collection->items.empty();
    EXPECT_TRUE(collection);
    EXPECT_TRUE(tsb::add_game_record(lib, games(1, 99)[0], {}));
    EXPECT_TRUE(tsb::commit_tsb_library(lib));
}

// No catalog is written beforehand, so the whole default entry has to be made from the old store's
// own name and identity.
TEST(LegacyCopy, CatalogWithoutADefaultEntryGainsOne) {
    LegacyTempDir dir;
    write_v2_store(dir.path / kOldName);
    auto run = migrate(dir.path);
    ASSERT_TRUE(run.result) << run.result.error();
    auto cat = load_catalog(dir.path);
    ASSERT_TRUE(cat);
    ASSERT_EQ(cat->libraries.size(), 1u);
    const auto& e = cat->libraries[0];
    EXPECT_EQ(e.role, "default");
    EXPECT_EQ(e.name, "Kho cá nhân");
    EXPECT_TRUE(e.suggest);
    EXPECT_EQ(e.uuid, identity_of(dir.path / kOldName));
    EXPECT_EQ(dir.path / e.file, run.result->path);
}

TEST(LegacyCopy, PasswordStore) {
    LegacyTempDir dir;
    write_v2_store(dir.path / kOldName, {.password = "mật khẩu"});
    // The first try has no password and must be refused before a copy file is left behind. The
    // same old file is then used again, so the refusal must also leave it fit for a second try.
    auto without = migrate(dir.path);
    ASSERT_FALSE(without.result);
    EXPECT_EQ(without.result.error(), "kho cần mật khẩu");
    EXPECT_TRUE(migrated_files(dir.path).empty());

    auto with = migrate(dir.path, std::string("mật khẩu"));
    ASSERT_TRUE(with.result) << with.result.error();
    auto cat = load_catalog(dir.path);
    ASSERT_TRUE(cat);
    EXPECT_EQ(cat->libraries.at(0).open_with, "password");
}

TEST(LegacyCopy, Refusals) {
    struct Case {
        const char* what;
        // Runs after the old store has been written, because some cases read its identity.
        std::function<void(const fs::path& dir)> arrange;
        // Left empty in the table. The hooks need the temporary directory of their own round, so
        // the loop below fills them in.
        LegacyCopyOps ops;
        std::string want;  // prefix of the text
        // Tells whether the new file stays on disk after the refusal. The catalog mismatches are
        // found before a copy is made, while the later refusals leave one.
        bool copy_kept;
    };
    const std::string refusal(kLegacyRefusalText);
    std::vector<Case> cases;
    cases.push_back({"catalog names another file",
                     [](const fs::path& d) { write_catalog(d, identity_of(d / kOldName), "Khác.tsb"); },
                     {},
                     std::string(kLegacyCatalogMismatchText),
                     false});
    cases.push_back(
        {"catalog names another identity",
         [](const fs::path& d) { write_catalog(d, "00000000-0000-0000-0000-000000000000", std::string(kOldName)); },
         {},
         std::string(kLegacyCatalogMismatchText),
         false});
    cases.push_back({"catalog changed before its save",
                     [](const fs::path&) {},
                     {},
                     "Catalog vừa thay đổi; mở lại thư viện trước khi thử tiếp. Tệp gốc được giữ nguyên.",
                     true});
    cases.push_back({"old file changed between the comparison and the second fingerprint",
                     [](const fs::path&) {},
                     {},
                     refusal,
                     true});
    cases.push_back({"copy under another identity", [](const fs::path&) {}, {}, refusal, true});
    cases.push_back({"copy with a changed tag", [](const fs::path&) {}, {}, std::string(kLegacyMetadataText), true});
    cases.push_back({"copy with a game moved to the trash", [](const fs::path&) {}, {}, refusal, true});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto& c = cases[i];
        LegacyTempDir dir;
        const fs::path old = dir.path / kOldName;
        write_v2_store(old);
        c.arrange(dir.path);
        const std::string catalog_before = read_legacy_bytes(dir.path / "catalog.json");
        const std::string old_before = read_legacy_bytes(old);
        LegacyCopyOps ops = c.ops;
        // Hooks are chosen by the text of the case. Changing a title in the table without changing
        // it here would run that case with no hook.
        if (std::string(c.what) == "catalog changed before its save") {
            ops.before_step = [&](int step) {
                // Replaces the catalog just before step 19, after the migration has already read
                // it, so the save must notice that the bytes differ.
                if (step == 19) std::ofstream(dir.path / "catalog.json") << "{\"version\":1,\"libraries\":[]}";
            };
        } else if (std::string(c.what).starts_with("old file changed")) {
            ops.before_step = [&](int step) {
                // Step 14 falls after the two stores have been compared and before the old file is
                // fingerprinted again.
                if (step != 14) return;
                const int fd = ::open(old.c_str(), O_WRONLY);
                const char x = 'x';
                // One byte is overwritten and the length stays the same, so a check of the size
                // alone would miss the change.
                ASSERT_EQ(::pwrite(fd, &x, 1, 200), 1);  // inside key-slot area A: same size
                ::close(fd);
            };
        } else if (std::string(c.what) == "copy under another identity") {
            // Takes over the source's info but creates a new store instead of migrating, so the
            // result has a file id of its own.
            ops.migrate_v2 = [](tsb::TsbLibrary& source, std::unique_ptr<tsb::ContainerStorage> target) {
                return tsb::create_tsb_library(std::move(target), source.info, tsb::KeySlotSpec::none());
            };
        } else if (std::string(c.what) == "copy with a changed tag") {
            // Does the real migration and then adds one tag, so the copy differs from its source
            // in a game's metadata and gets the metadata text instead of the general refusal.
            ops.migrate_v2 = [](tsb::TsbLibrary& source, std::unique_ptr<tsb::ContainerStorage> target) {
                auto lib = tsb::migrate_v2_library(source, std::move(target));
                EXPECT_TRUE(lib);
                auto first = tsb::list_records_in_order(lib->container, std::nullopt, 1);
                tsb::RecordMetaEdit edit;
                edit.tags_add.push_back("khác");
                EXPECT_TRUE(tsb::set_record_meta(*lib, first->at(0).game_id, edit));
                return lib;
            };
        } else if (std::string(c.what) == "copy with a game moved to the trash") {
            ops.migrate_v2 = [](tsb::TsbLibrary& source, std::unique_ptr<tsb::ContainerStorage> target) {
                auto lib = tsb::migrate_v2_library(source, std::move(target));
                EXPECT_TRUE(lib);
                // The limit of 10 is above the six games of the fixture, so back() is the last
                // game in the list.
                auto page = tsb::list_records_in_order(lib->container, std::nullopt, 10);
                auto id = *tsb::uuid_from_text(page->back().game_id);
                EXPECT_TRUE(tsb::change_trash_state(*lib, std::span(&id, 1), tsb::TrashOp::Trash));
                return lib;
            };
        }
        auto run = migrate(dir.path, std::nullopt, ops);
        ASSERT_FALSE(run.result) << c.what;
        // want is compared as a prefix, so a refusal may add details after it.
        EXPECT_TRUE(run.result.error().starts_with(c.want)) << c.what << ": " << run.result.error();
        EXPECT_EQ(migrated_files(dir.path).size(), c.copy_kept ? 1u : 0u) << c.what;
        // The excluded case rewrites the catalog itself, so its bytes are expected to differ. The
        // next check leaves out the case that edits the old file for the same reason.
        if (std::string(c.what) != "catalog changed before its save") {
            EXPECT_EQ(read_legacy_bytes(dir.path / "catalog.json"), catalog_before) << c.what; }
        if (!std::string(c.what).starts_with("old file changed")) { EXPECT_EQ(read_legacy_bytes(old), old_before) << c.what; }
    }
}

TEST(LegacyCopy, OldFileHeldByAnotherProcess) {
    LegacyTempDir dir;
    const fs::path old = dir.path / kOldName;
    write_v2_store(old);
    // flock(1) in a child holds the lock until killed.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leads its own process group so that kill(-child) also reaches the sleep started by
    // flock. That sleep inherits the locked descriptor and would keep the lock if flock alone were
    // killed. _exit stops a failed exec from running the rest of the tests in the child.
    if (child == 0) {
        ::setpgid(0, 0);
        ::execlp("flock", "flock", old.c_str(), "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Waits up to 100 times 20 ms, about two seconds, for the child to take the lock. A failed
    // non-blocking attempt means that it is held; a successful one is released at once so the
    // child can get it.
    for (int i = 0; i < 100; ++i) {
        const int fd = ::open(old.c_str(), O_RDONLY);
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (!held) ::flock(fd, LOCK_UN);
        ::close(fd);
        if (held) break;
        ::usleep(20'000);
    }
    // The result is checked after the child has been killed and reaped, because a failing ASSERT
    // returns at once and would leave it running.
    auto run = migrate(dir.path);
    ::kill(-child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error(), kLegacyBusyText);
    EXPECT_TRUE(migrated_files(dir.path).empty());
}

TEST(LegacyCopy, TooLargeTreeKeepsTheCopyAndTheNextTryTakesTheNextName) {
    LegacyTempDir dir;
    const fs::path old = dir.path / kOldName;
    // A single line of 150,000 nodes goes beyond what the comparison accepts, so the refusal comes
    // after the copy has been written.
    write_v2_store(old, {.games = 2, .huge_game_nodes = 150'000});
    write_catalog(dir.path, identity_of(old), std::string(kOldName));
    const std::string catalog_before = read_legacy_bytes(dir.path / "catalog.json");
    auto first = migrate(dir.path);
    ASSERT_FALSE(first.result);
    EXPECT_EQ(first.result.error(), kLegacyLargeTreeText);
    // The first copy is still in the directory, so this try succeeds in making its own file only
    // under a different name.
    auto second = migrate(dir.path);
    ASSERT_FALSE(second.result);
    const auto files = migrated_files(dir.path);
    ASSERT_EQ(files.size(), 2u);
    // The names are compared as a set because files is sorted as text, where a counter of 10 comes
    // before 9.
    std::set<std::string> names{files[0].filename().string(), files[1].filename().string()};
    EXPECT_TRUE(names.contains(fmt::format("Kho cá nhân.migrated-v3-{}-{}.tsb", ::getpid(), first.counter_before + 1)));
    EXPECT_TRUE(
        names.contains(fmt::format("Kho cá nhân.migrated-v3-{}-{}.tsb", ::getpid(), second.counter_before + 1)));
    EXPECT_EQ(read_legacy_bytes(dir.path / "catalog.json"), catalog_before);
}

TEST(LegacyCopy, ComparisonFormsOfReferences) {
    LegacyTempDir dir;
    write_v2_store(dir.path / kOldName);
    auto storage = tsb::open_file_storage(dir.path / kOldName, false);
    ASSERT_TRUE(storage);
    auto lib = tsb::open_tsb_library(std::move(*storage), tsb::OpenCredentials(), tsb::OpenMode::Read, true);
    ASSERT_TRUE(lib) << tsb::to_text(lib.error());
    auto form = [&](const std::string& json) {
        return stored_value_comparison_form(
            lib->container, tsb::ByteView(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()), 0);
    };
    // Kind 10 under "$tsb_blob" is the wrong kind. The cases with a further member or a text
    // number use kind 11, so that the kind is not what gets them refused.
    const std::string seg = "{\"seg_id\":1,\"kind\":10,\"offset\":4224,\"frame_len\":10,\"aux_a\":0,\"aux_b\":0}";
    const std::string refusal(kLegacyRefusalText);
    // Wrong kind, a missing member, a further member, a text where a number belongs.
    for (const std::string& bad : std::vector<std::string>{
             "{\"$tsb_blob\":" + seg + "}", "{\"$tsb_page\":{\"seg_id\":1,\"kind\":10}}",
             "{\"$tsb_blob\":{\"seg_id\":1,\"kind\":11,\"offset\":1,\"frame_len\":1,\"aux_a\":0,\"aux_b\":0,\"x\":1}}",
             "{\"$tsb_blob\":{\"seg_id\":\"1\",\"kind\":11,\"offset\":1,\"frame_len\":1,\"aux_a\":0,\"aux_b\":0}}",
             "{\"$tsb_value\":[{\"$tsb_blob\":" + seg + "}]}"}) {
        auto f = form(bad);
        ASSERT_FALSE(f) << bad;
        EXPECT_EQ(f.error(), refusal) << bad;
    }
    // Bytes that aren't JSON are no error: they are represented by their SHA-256 and length, here
    // 15 bytes.
    auto plain = form("not json at all");
    ASSERT_TRUE(plain);
    // substr drops the newline that follows the 64 hex digits in the shell output.
    EXPECT_EQ(base::write_json(*plain), "{\"bytes_sha256\":\"" +
                                            shell("printf 'not json at all' | sha256sum | cut -c1-64").substr(0, 64) +
                                            "\",\"length\":15}");
    // The nesting depth is passed in directly. At 65 the budget error is returned even though the
    // value is empty.
    auto deep = stored_value_comparison_form(lib->container, tsb::ByteView(), 65);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), kLegacyBudgetText);
}

TEST(LegacyCopy, FingerprintMatchesPythonHashlib) {
    LegacyTempDir dir;
    const fs::path file = dir.path / "bytes.bin";
    {
        std::mt19937_64 rng(5);
        // Two full chunks and a short third one, 2,109,497 bytes with chunks of 1 MiB, so the
        // partial last chunk is covered as well.
        std::string bytes(2 * kFingerprintChunk + 12345, '\0');
        for (auto& ch : bytes) ch = static_cast<char>(rng());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    auto storage = tsb::open_file_storage(file, false);
    ASSERT_TRUE(storage);
    auto fp = source_fingerprint(**storage);
    ASSERT_TRUE(fp);
    std::string ours;
    for (auto b : fp->digest) ours += fmt::format("{:02x}", b);
    // Works out the same fingerprint independently. The digest starts from a label and the total
    // length, then takes in each chunk's offset, length and hash together with the digest so far,
    // so the order of chunks matters. The 1<<20 here has to equal kFingerprintChunk.
    const std::string script =
        "import hashlib,sys\n"
        "b=open(sys.argv[1],'rb').read(); L=len(b)\n"
        "d=hashlib.sha256(b'tarsu-store-fprint-v1'+L.to_bytes(8,'big')).digest()\n"
        "for o in range(0,L,1<<20):\n"
        "    c=b[o:o+(1<<20)]\n"
        "    d=hashlib.sha256(d+o.to_bytes(8,'big')+len(c).to_bytes(8,'big')+hashlib.sha256(c).digest()).digest()\n"
        "print(L, d.hex())\n";
    std::ofstream(dir.path / "fp.py") << script;
    EXPECT_EQ(shell("python3 '" + (dir.path / "fp.py").string() + "' '" + file.string() + "'"),
              std::to_string(fp->length) + " " + ours + "\n");
}

// Seeded byte edits of a small version-2 store: every run ends migrated or with a text, and
// the old file keeps every byte it was given.
TEST(LegacyCopyMutationSlow, DamagedOldStoresEndWithACopyOrAText) {
    LegacyTempDir seed_dir;
    // Three games keep the store small, since it is written out and migrated again in each of 60
    // rounds.
    write_v2_store(seed_dir.path / kOldName, {.games = 3});
    const std::string seed = read_legacy_bytes(seed_dir.path / kOldName);
    std::mt19937_64 rng(79);
    int migrated = 0, refused = 0;
    for (int round = 0; round < 60; ++round) {
        std::string bytes = seed;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = rng() % bytes.size();
            // About one edit in eight cuts the file short at a random place; the others flip a
            // single bit.
            if (rng() % 8 == 0)
                bytes.resize(at);
            else
                bytes[at] = static_cast<char>(bytes[at] ^ (1 << (rng() % 8)));
            // A file cut below 16 bytes starts again from the undamaged seed. This keeps the
            // version bytes at offsets 8 and 9 readable and the modulus of the next edit above
            // zero.
            if (bytes.size() < 16) bytes = seed;
        }
        LegacyTempDir dir;
        std::ofstream(dir.path / kOldName, std::ios::binary) << bytes;
        // The version is stored low byte first: bytes 02 00 give 2, and a flipped lowest bit gives
        // 3. The damaged value is passed on as it is, so versions other than 2 are tried too.
        const std::uint16_t version = static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[8]) |
                                                                 (static_cast<std::uint8_t>(bytes[9]) << 8));
        auto storage = tsb::open_file_storage(dir.path / kOldName, false);
        ASSERT_TRUE(storage);
        auto result = library_legacy_copy(dir.path, dir.path / kOldName, std::move(*storage), version, std::nullopt);
        if (result)
            ++migrated;
        else {
            ++refused;
            EXPECT_FALSE(result.error().empty());
        }
        // Checked after success and refusal alike, against the damaged bytes and not the seed.
        EXPECT_EQ(read_legacy_bytes(dir.path / kOldName), bytes) << "round " << round;
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(migrated + refused, 0);
}

TEST(LegacyCopy, LibraryToolOpensAnOldStoreThroughItsCopy) {
    const fs::path tool = fs::path(VELQA_BINARY_DIR) / "tools/library/library";
    // The tool is a separate build target, so the test is skipped where it hasn't been built.
    if (!fs::exists(tool)) GTEST_SKIP() << "tools/library not built";
    LegacyTempDir data;
    fs::create_directories(data.path / "libraries");
    const fs::path old = data.path / "libraries" / kOldName;
    write_v2_store(old);
    const std::string sum = sha256sum(old);
    const std::string out = shell("'" + tool.string() + "' open '" + data.path.string() + "' 2>&1");
    EXPECT_NE(out.find("notice: Đã chuyển kho cũ sang bản v3. Tệp gốc được giữ tại " + old.string()), std::string::npos)
        << out;
    EXPECT_NE(out.find(".migrated-v3-"), std::string::npos) << out;
    EXPECT_EQ(sha256sum(old), sum);

    // Held by another process: the refusal is the store's open error.
    LegacyTempDir held;
    fs::create_directories(held.path / "libraries");
    const fs::path held_old = held.path / "libraries" / kOldName;
    write_v2_store(held_old);
    // flock runs the tool as its command and holds the lock meanwhile. The tool opens the file for
    // itself, so its own attempt to lock conflicts with the one already held.
    const std::string refused = shell("flock '" + held_old.string() + "' '" + tool.string() + "' open '" +
                                      held.path.string() + "' 2>&1");
    EXPECT_NE(refused.find("error: "), std::string::npos) << refused;
    EXPECT_TRUE(migrated_files(held.path / "libraries").empty());
}
