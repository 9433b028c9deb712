/*
 * Starts the library workspace on prepared data folders and checks which store becomes active,
 * what the catalog then says and which files were left untouched. The tests share one pattern:
 * fill a temporary folder, call open_library_workspace on it, then compare the returned state and
 * the folder with exact expected texts. When the personal store cannot be used, the state runs on
 * a temporary store and carries an error text instead of a path. Later tests cover passwords,
 * direct selection, a store locked by another process, and the move of loose .tsm files into the
 * store. An open store keeps its file locked, so a test must let go of one state before it opens
 * the same folder again.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <csignal>

#include <functional>

#include "library_support.hpp"
#include "velqa-tsb/container.hpp"
#include "velqa-tsb/query.hpp"

extern char** environ;

namespace velqa::app {
namespace {

using namespace velqa::app::testing;

const std::string kStartTemplate = "Không mở được kho kỳ phổ ({}). Đang dùng kho tạm, dữ liệu sẽ KHÔNG được lưu.";

std::string start_error(std::string_view inner) {
    std::string s = kStartTemplate;
    // The template holds one placeholder, and find must hit it: with no match, replace would throw
    // out_of_range.
    s.replace(s.find("{}"), 2, inner);
    return s;
}

// The catalog as python3's json module reads it: one line per entry, then the migrations.
std::string python_catalog(const fs::path& libraries) {
    // The fields are joined with bars in a fixed order: role, name, file, suggest, open_with,
    // uuid. Booleans appear as Python prints them, hence "True" in the expected texts. A missing
    // key raises an exception in the script, and the result is then an empty string that matches
    // no expected line.
    return run_python(R"(
import json, sys
c = json.load(open(sys.argv[1] + '/catalog.json', encoding='utf-8'))
for e in c['libraries']:
    print(e['role'], e['name'], e['file'], e['suggest'], e['open_with'], e['uuid'], sep='|')
for k, v in sorted(c['migrations'].items()):
    print('migration', k, v, sep='|')
)",
                      {libraries.string()});
}

std::vector<std::string> folder_names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // directory_iterator gives entries in no set order, so they are sorted before being compared
    // with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// The query is left at its defaults; the migration tests compare the result with the whole number
// of imported files.
std::uint64_t record_count(tsb::TsbLibrary& lib) { return tsb::count_library_records(lib, tsb::Query{}); }

// One row of the start table: prepare fills the data folder before the workspace opens, and check
// looks at the resulting state and at the folder. An ASSERT inside check leaves only that lambda,
// so the loop goes on to the next row.
struct StartCase {
    const char* name;
    std::function<void(const fs::path& data)> prepare;
    std::function<void(const fs::path& data, LibraryState& state)> check;
};

// Every row gets its own data folder, so no store or catalog carries over from one case to the
// next.
TEST(LibraryWorkspace, StartCases) {
    const StartCase cases[] = {
        {"first start makes the folder, the store and its catalog entry", [](const fs::path&) {},
         [](const fs::path& data, LibraryState& s) {
             ASSERT_TRUE(s.active_path);
             EXPECT_EQ(*s.active_path, data / "libraries" / "Kho cá nhân.v2.tsb");
             EXPECT_FALSE(s.open_error);
             // The streamed operand is evaluated only when the expectation fails, which is when
             // notice holds a value, so the dereference is valid.
             EXPECT_FALSE(s.notice) << *s.notice;
             // The comparison is exact, so it also shows that a first start without a loose-file
             // folder writes no migration line after the entry.
             EXPECT_EQ(python_catalog(data / "libraries"),
                       "default|Kho cá nhân|Kho cá nhân.v2.tsb|True|app|" + library_identity_text(s.active) + "\n");
             EXPECT_EQ(s.active.info.name, "Kho cá nhân");
         }},
        {"only the older store name: it is used",
         [](const fs::path& data) {
             fs::create_directories(data / "libraries");
             create_library_file(data / "libraries" / "Kho cá nhân.tsb", "cũ");
         },
         [](const fs::path& data, LibraryState& s) {
             ASSERT_TRUE(s.active_path);
             EXPECT_EQ(*s.active_path, data / "libraries" / "Kho cá nhân.tsb");
             EXPECT_EQ(s.active.info.name, "cũ");
             EXPECT_FALSE(fs::exists(data / "libraries" / "Kho cá nhân.v2.tsb"));
             // The bars on both sides of the file name make this match the whole field, so a
             // catalog naming the .v2.tsb file would not pass.
             EXPECT_NE(python_catalog(data / "libraries").find("|Kho cá nhân.tsb|True|app|"), std::string::npos);
         }},
        {"both names: the current one wins",
         [](const fs::path& data) {
             fs::create_directories(data / "libraries");
             create_library_file(data / "libraries" / "Kho cá nhân.tsb", "cũ");
             create_library_file(data / "libraries" / "Kho cá nhân.v2.tsb", "mới");
         },
         [](const fs::path&, LibraryState& s) {
             ASSERT_TRUE(s.active_path);
             // The two files were given different library names, so the name tells which of them
             // was opened.
             EXPECT_EQ(s.active.info.name, "mới");
         }},
        {"the catalog's default names a missing file: temporary store, nothing created",
         [](const fs::path& data) {
             fs::create_directories(data / "libraries");
             // The default entry names a file that prepare does not create, and the uuid belongs
             // to no library here.
             write_file(
                 data / "libraries" / "catalog.json",
                 R"({"version":1,"libraries":[{"uuid":"01234567-89ab-cdef-0123-456789abcdef","file":"Mất.tsb","name":"Kho cá nhân","role":"default","suggest":true,"open_with":"app"}],"migrations":{}})");
         },
         [](const fs::path& data, LibraryState& s) {
             EXPECT_FALSE(s.active_path);
             EXPECT_FALSE(s.needs_password);
             EXPECT_EQ(s.open_error,
                       start_error("Catalog trỏ tới kho chưa tìm thấy; chưa tạo kho thay thế. Giữ nguyên catalog."));
             // The catalog is still the only entry: neither the named file nor a store under the
             // usual name was made in its place.
             EXPECT_EQ(folder_names(data / "libraries"), std::vector<std::string>{"catalog.json"});
             EXPECT_EQ(s.active.info.name, "Kho tạm");
         }},
        {"a folder in the store's place is refused",
         [](const fs::path& data) { fs::create_directories(data / "libraries" / "Kho cá nhân.v2.tsb"); },
         [](const fs::path&, LibraryState& s) {
             EXPECT_FALSE(s.active_path);
             EXPECT_EQ(s.open_error, start_error("Đường thư viện/catalog không phải tệp thường; giữ nguyên nguồn."));
         }},
        {"a link in the store's place is refused",
         [](const fs::path& data) {
             fs::create_directories(data / "libraries");
             create_library_file(data / "elsewhere.tsb", "xa");
             // The link points to a valid library, so the refusal comes from the link itself and
             // not from what it leads to.
             fs::create_symlink(data / "elsewhere.tsb", data / "libraries" / "Kho cá nhân.v2.tsb");
         },
         [](const fs::path&, LibraryState& s) {
             EXPECT_FALSE(s.active_path);
             EXPECT_EQ(s.open_error, start_error("Đường thư viện/catalog không phải tệp thường; giữ nguyên nguồn."));
         }},
        {"a zero-length store is refused and left as it is",
         [](const fs::path& data) {
             fs::create_directories(data / "libraries");
             write_file(data / "libraries" / "Kho cá nhân.v2.tsb", "");
         },
         [](const fs::path& data, LibraryState& s) {
             EXPECT_FALSE(s.active_path);
             EXPECT_EQ(s.open_error, start_error("Kho rỗng hoặc tạo chưa hoàn tất; giữ nguyên tệp."));
             EXPECT_EQ(fs::file_size(data / "libraries" / "Kho cá nhân.v2.tsb"), 0u);
         }},
        {"the file id differs from the catalog's uuid",
         [](const fs::path& data) {
             fs::create_directories(data / "libraries");
             // This library gets an id of its own, while the catalog below gives a fixed uuid for
             // the same file name, so file and catalog disagree.
             create_library_file(data / "libraries" / "Kho cá nhân.v2.tsb", "x");
             write_file(
                 data / "libraries" / "catalog.json",
                 R"({"version":1,"libraries":[{"uuid":"01234567-89ab-cdef-0123-456789abcdef","file":"Kho cá nhân.v2.tsb","name":"Kho cá nhân","role":"default","suggest":true,"open_with":"app"}],"migrations":{}})");
         },
         [](const fs::path&, LibraryState& s) {
             EXPECT_FALSE(s.active_path);
             EXPECT_EQ(s.open_error, start_error("Danh tính kho không khớp catalog; giữ nguyên nguồn."));
         }},
        {"a catalog library that opens with a password is not opened; a failing one gives a notice",
         [](const fs::path& data) {
             fs::create_directories(data / "libraries");
             create_library_file(data / "libraries" / "Kho cá nhân.v2.tsb", "x");
             // Both libraries are kept in variables because the catalog text needs their ids. They
             // are released when prepare returns, before the workspace opens the folder.
             auto a = create_library_file(data / "libraries" / "a.tsb", "A");
             auto p = create_library_file(data / "libraries" / "p.tsb", "P");
             // Three user entries in this order: p is marked as opening with a password, the
             // second names a file that does not exist, and a opens normally. p.tsb was in fact
             // created without a password, so it is the catalog's open_with value that keeps it
             // closed. The personal store has no entry here and is still found by its file name.
             const std::string catalog =
                 R"({"version":1,"libraries":[)"
                 R"({"uuid":")" +
                 library_identity_text(p) +
                 R"(","file":"p.tsb","name":"P","role":"user","suggest":false,"open_with":"password"},)"
                 R"({"uuid":"01234567-89ab-cdef-0123-456789abcdef","file":"hỏng.tsb","name":"Hỏng","role":"user","suggest":false,"open_with":"app"},)"
                 R"({"uuid":")" +
                 library_identity_text(a) +
                 R"(","file":"a.tsb","name":"A","role":"user","suggest":false,"open_with":"app"}],"migrations":{}})";
             write_file(data / "libraries" / "catalog.json", catalog);
         },
         [](const fs::path&, LibraryState& s) {
             ASSERT_TRUE(s.active_path);
             // Only A is open. It stands after the failing entry, so one library that cannot be
             // opened does not stop the ones behind it.
             ASSERT_EQ(s.catalog_libraries.size(), 1u);
             EXPECT_EQ(s.catalog_libraries[0].info.name, "A");
             ASSERT_TRUE(s.notice);
             // Only the start is compared, since the rest of the text depends on the I/O error.
             EXPECT_TRUE(s.notice->starts_with("Không mở được Hỏng: Io")) << *s.notice;
         }},
        {"a catalog that changed since the selection is left alone", [](const fs::path&) {},
         [](const fs::path& data, LibraryState& s) {
             // Re-running the opening with a stale identity.
             open_personal_library(s, data / "library", CatalogSource{CatalogAbsent{}});
             EXPECT_EQ(s.notice, "Catalog vừa thay đổi; mở lại thư viện. Giữ nguyên catalog.");
             // With no source at all there is nothing to compare the catalog with, which gives a
             // different notice.
             open_personal_library(s, data / "library", std::nullopt);
             EXPECT_EQ(s.notice, "Chưa xác nhận catalog đang mở");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // dir is declared before state, so state is destroyed first and the stores are closed
        // before their folder is removed.
        LibraryTempDir dir;
        c.prepare(dir.path());
        LibraryState state = open_library_workspace(dir.path());
        // Holds for every row: a state has either an active path or an open error, never both and
        // never neither.
        EXPECT_EQ(state.active_path.has_value(), !state.open_error.has_value());
        c.check(dir.path(), state);
    }
}

// Follows a locked store through the two lower-level steps: select_active_library opens the file
// without touching the state, and install_active_library then puts the result into it.
TEST(LibraryWorkspace, PasswordStoreStartsOnTemporaryAndUnlocks) {
    LibraryTempDir dir;
    const fs::path libs = dir.path() / "libraries";
    fs::create_directories(libs);
    {
        tsb::KeySlotSpec spec = tsb::KeySlotSpec::with_password("mật khẩu");
        // With a memory cost of 64 KiB and a time cost of 1, each password attempt in this test
        // stays cheap.
        spec.m_cost_kib = 64;
        spec.t_cost = 1;
        create_library_file(libs / "Kho cá nhân.v2.tsb", "khóa", spec);
    }
    LibraryState state = open_library_workspace(dir.path());
    EXPECT_FALSE(state.active_path);
    EXPECT_TRUE(state.needs_password);
    // A locked store has its own full message; it is not wrapped in the start_error text used for
    // other failures.
    EXPECT_EQ(state.open_error, "Kho kỳ phổ có mật khẩu. Mở màn Thư viện để nhập mật khẩu.");
    // Nothing is recorded about the store until it has been unlocked; the catalog is first
    // expected after the install below.
    EXPECT_FALSE(fs::exists(libs / "catalog.json"));

    auto wrong = select_active_library(libs, libs / "Kho cá nhân.v2.tsb", std::string("sai"), true);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "kho cần mật khẩu");
    auto selection = select_active_library(libs, libs / "Kho cá nhân.v2.tsb", std::string("mật khẩu"), true);
    ASSERT_TRUE(selection) << selection.error();
    // The selection is moved into the state, which also clears the password flag and the error
    // left from the start.
    install_active_library(state, std::move(*selection));
    EXPECT_TRUE(state.active_path);
    EXPECT_FALSE(state.needs_password);
    EXPECT_FALSE(state.open_error);
    EXPECT_EQ(state.active.info.name, "khóa");
    EXPECT_EQ(python_catalog(libs),
              "default|Kho cá nhân|Kho cá nhân.v2.tsb|True|password|" + library_identity_text(state.active) + "\n");
}

// The same locked store as above, opened through the single command that selects and installs in
// one call.
TEST(LibraryWorkspace, UnlockCommandRefusesAWrongPasswordThenOpensTheStore) {
    LibraryTempDir dir;
    const fs::path libs = dir.path() / "libraries";
    fs::create_directories(libs);
    {
        tsb::KeySlotSpec spec = tsb::KeySlotSpec::with_password("mật khẩu");
        spec.m_cost_kib = 64;
        spec.t_cost = 1;
        create_library_file(libs / "Kho cá nhân.v2.tsb", "khóa", spec);
    }
    LibraryState state = open_library_workspace(dir.path());
    for (std::string_view wrong : {"sai", ""}) {
        SCOPED_TRACE(wrong);
        auto refused = unlock_personal_store(state, wrong);
        ASSERT_FALSE(refused);
        // The command reports a wrong password in its own words, not with the text
        // select_active_library returned in the test above.
        EXPECT_EQ(refused.error(), "Sai mật khẩu");
        // A refused attempt leaves path, flag and error as the start set them, so the next attempt
        // can run on the same state.
        EXPECT_FALSE(state.active_path);
        EXPECT_TRUE(state.needs_password);
        EXPECT_EQ(state.open_error, "Kho kỳ phổ có mật khẩu. Mở màn Thư viện để nhập mật khẩu.");
    }
    auto opened = unlock_personal_store(state, "mật khẩu");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*opened, "Đã mở khóa thư viện");
    EXPECT_EQ(state.active_path, libs / "Kho cá nhân.v2.tsb");
    EXPECT_FALSE(state.needs_password);
    EXPECT_FALSE(state.open_error);
    EXPECT_EQ(state.active.info.name, "khóa");
}

// The checks run in sequence on one folder, and later ones rely on the files earlier ones leave
// behind, so their order matters. The catalog is written last, so the selections before it run
// without one.
TEST(LibraryWorkspace, SelectionRefusals) {
    LibraryTempDir dir;
    const fs::path libs = dir.path() / "libraries";
    fs::create_directories(libs);
    create_library_file(libs / "Kho cá nhân.v2.tsb", "x");
    auto missing = select_active_library(libs, libs / "khác.tsb", std::nullopt, false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Thư viện được chọn chưa tìm thấy; chưa tạo tệp thay thế.");
    EXPECT_FALSE(fs::exists(libs / "khác.tsb"));

    // A folder or a link where the store should be.
    fs::create_directories(libs / "thư mục.tsb");
    // The link leads to a good store in the same folder, so only its being a link can cause the
    // refusal.
    fs::create_symlink(libs / "Kho cá nhân.v2.tsb", libs / "liên kết.tsb");
    for (const char* name : {"thư mục.tsb", "liên kết.tsb"}) {
        auto refused = select_active_library(libs, libs / name, std::nullopt, false);
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error(), "Đường kho không phải tệp thường; giữ nguyên nguồn.") << name;
    }

    // A file swapped in after the path was examined is refused; the one examined opens.
    struct stat seen {};
    // lstat describes the path itself without following a link. The result is the identity that
    // open_examined_store compares with the file it really opens.
    ASSERT_EQ(::lstat((libs / "Kho cá nhân.v2.tsb").c_str(), &seen), 0);
    // On success the result is an open file descriptor that belongs to the caller, so the test
    // closes it.
    auto same = open_examined_store(libs / "Kho cá nhân.v2.tsb", seen);
    ASSERT_TRUE(same);
    ::close(*same);
    // The replacement is created while the original still exists, and the original is then renamed
    // rather than deleted. Two files existing side by side cannot share an inode number, so the
    // swapped file is sure to differ from the one recorded in seen.
    create_library_file(libs / "thay.tsb", "thay");
    fs::rename(libs / "Kho cá nhân.v2.tsb", libs / "gốc.tsb");
    fs::rename(libs / "thay.tsb", libs / "Kho cá nhân.v2.tsb");
    auto swapped = open_examined_store(libs / "Kho cá nhân.v2.tsb", seen);
    ASSERT_FALSE(swapped);
    EXPECT_EQ(swapped.error(), "Đường kho không phải tệp thường; giữ nguyên nguồn.");
    fs::remove(libs / "Kho cá nhân.v2.tsb");
    // The original store goes back to its usual name, because the last check of this test selects
    // it.
    fs::rename(libs / "gốc.tsb", libs / "Kho cá nhân.v2.tsb");

    // An older container version where migration is not allowed.
    std::string old_bytes = "\x89TSB\r\n\x1a\n";
    // The length is given because the literal contains a zero byte; built from a plain C string,
    // the text would stop after the first byte. The finished file has 8 + 2 + 200 = 210 bytes.
    old_bytes += std::string("\x02\x00", 2);
    old_bytes += std::string(200, '\0');
    write_file(libs / "cũ.tsb", old_bytes);
    auto old = select_active_library(libs, libs / "cũ.tsb", std::nullopt, false);
    ASSERT_FALSE(old);
    EXPECT_EQ(old.error(), "Kho cũ cần chuyển tiếp riêng trước khi chọn làm kho đang dùng; giữ nguyên nguồn.");
    // A byte-for-byte comparison shows that the refused file was neither converted nor touched.
    EXPECT_EQ(read_file(libs / "cũ.tsb"), old_bytes);

    // The catalog's default entry names another file than the one asked for.
    write_file(
        libs / "catalog.json",
        R"({"version":1,"libraries":[{"uuid":"01234567-89ab-cdef-0123-456789abcdef","file":"khác.tsb","name":"Kho cá nhân","role":"default","suggest":true,"open_with":"app"}],"migrations":{}})");
    // The store asked for exists and is valid, so the refusal comes from the catalog naming
    // another default.
    auto moved = select_active_library(libs, libs / "Kho cá nhân.v2.tsb", std::nullopt, true);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), "Catalog vừa đổi kho đang dùng; mở lại thư viện. Giữ nguyên nguồn.");
}

// flock(1) in a child holds the store the way another window's open does.
TEST(LibraryWorkspace, SecondWindowRunsOnTheTemporaryStore) {
    LibraryTempDir dir;
    const fs::path libs = dir.path() / "libraries";
    fs::create_directories(libs);
    const fs::path store = libs / "Kho cá nhân.v2.tsb";
    create_library_file(store, "x");
    // argv below points into this string, so it must live until the process has been started.
    const std::string store_text = store.string();
    // flock takes the lock on the store and holds it while sleep runs, for 20 seconds at most if
    // nothing stops it earlier.
    const char* argv[] = {"flock", store_text.c_str(), "sleep", "20", nullptr};
    // flock and its sleep in a group of their own, stopped together: a sleep left behind would
    // hold the test's output open to its end.
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    // The spawn attributes put the child into a new process group whose id equals its pid, which
    // is why the kill further down uses -pid to reach both flock and sleep.
    const int spawned = ::posix_spawnp(&pid, "flock", nullptr, &attr, const_cast<char**>(argv), environ);
    ::posix_spawnattr_destroy(&attr);
    ASSERT_EQ(spawned, 0);
    bool held = false;
    // The child needs a moment to take the lock, so the test looks up to 500 times with 10 ms
    // between tries, about 5 seconds in all.
    for (int i = 0; i < 500 && !held; ++i) {
        const int fd = ::open(store.c_str(), O_RDONLY | O_CLOEXEC);
        // A non-blocking request that fails means the child has the lock. If it succeeds, the test
        // itself holds the lock for a moment, and closing the descriptor gives it back before the
        // next try.
        held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        if (!held) ::usleep(10000);
    }
    LibraryState state = open_library_workspace(dir.path());
    ::kill(-pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    // Checked only after the child has been stopped and waited for, so a failure here leaves no
    // process running.
    ASSERT_TRUE(held);
    EXPECT_FALSE(state.active_path);
    EXPECT_EQ(state.open_error, start_error("kho đang được một cửa sổ khác mở để ghi"));
}

// Builds the state by hand with a temporary store and no active path, then asks for the migration
// that a personal store would get.
TEST(LibraryWorkspace, TemporaryStoreWritesNothing) {
    LibraryTempDir dir;
    LibraryState state;
    state.libraries_dir = dir.path() / "libraries";
    state.active = make_temporary_store();
    fs::create_directories(dir.path() / "library");
    write_tsm(dir.path() / "library" / "a.tsm", line_record({"h2e2"}));
    open_personal_library(state, dir.path() / "library", CatalogSource{CatalogAbsent{}});
    EXPECT_TRUE(state.game_list.empty());
    EXPECT_FALSE(state.notice);
    // The loose folder keeps its name and no libraries folder appears, so nothing was imported
    // into a store that would be lost.
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"library"});
    EXPECT_EQ(folder_names(dir.path() / "library"), std::vector<std::string>{"a.tsm"});
}

// --- the loose-file migration ---------------------------------------------------------------

class LooseMigration : public ::testing::Test {
protected:
    fs::path loose() const { return dir_.path() / "library"; }
    // The end of the new name is not known to the tests, so the folder is found by its prefix; an
    // empty path means that no rename took place.
    fs::path migrated_folder() const {
        for (const auto& e : fs::directory_iterator(dir_.path()))
            if (e.path().filename().string().starts_with("library.migrated-")) return e.path();
        return {};
    }
    LibraryTempDir dir_;
};

TEST_F(LooseMigration, GoodBadAndIgnoredFiles) {
    // A folder whose name ends in .tsm, to show that the name alone does not make an entry a
    // record file.
    fs::create_directories(loose() / "sub.tsm");
    fs::create_directories(loose() / "plain");
    write_tsm(loose() / "b-good.tsm", line_record({"h2e2", "h9g7"}));
    // line_record and the encoder accept this line as it is; the illegal move shows up only when
    // the migration plays the moves, and is reported as move 3.
    write_tsm(loose() / "a-illegal.tsm", line_record({"h2e2", "h9g7", "e2e9"}));  // the third move cannot be played
    write_file(loose() / "c-not-tsm.tsm", "không phải json");
    write_tsm(loose() / ".tsm", line_record({"b2e2"}));
    // Neither this file, the bare ".tsm", the link nor the folder is imported or listed as faulty.
    write_tsm(loose() / "upper.TSM", line_record({"c3c4"}));
    write_tsm(dir_.path() / "outside.tsm", line_record({"g3g4"}));
    fs::create_symlink(dir_.path() / "outside.tsm", loose() / "link.tsm");

    LibraryState state = open_library_workspace(dir_.path());
    ASSERT_TRUE(state.active_path);
    const fs::path moved = migrated_folder();
    ASSERT_FALSE(moved.empty());
    EXPECT_FALSE(fs::exists(loose()));
    ASSERT_TRUE(state.notice);
    const std::string& n = *state.notice;
    // Of all the entries one is imported and two are counted as errors. The illegal file is listed
    // before the one that is not JSON, which is the order of their names and not the order in
    // which they were written.
    EXPECT_TRUE(n.starts_with("Đã chuyển 1 kỳ phổ sang kho mới. Bản cũ giữ tại " + moved.string() +
                              ". 2 file lỗi vẫn nằm ở đó: a-illegal: nước 3: "))
        << n;
    EXPECT_NE(n.find("; c-not-tsm: file không phải JSON hợp lệ: "), std::string::npos) << n;
    EXPECT_EQ(record_count(state.active), 1u);
    ASSERT_EQ(state.game_list.size(), 1u);
    // symlink_status looks at the link itself, so link.tsm counts as kept whatever its target is.
    // Good, faulty and ignored files all stay in the renamed folder.
    for (const char* kept : {"a-illegal.tsm", "c-not-tsm.tsm", "b-good.tsm", ".tsm", "upper.TSM", "link.tsm"})
        EXPECT_TRUE(fs::exists(fs::symlink_status(moved / kept))) << kept;
    EXPECT_NE(python_catalog(dir_.path() / "libraries").find("migration|tsm_folder|done"), std::string::npos);

    auto rec = tsb::load_record_tree(state.active, state.game_list[0].key);
    ASSERT_TRUE(rec);
    // The imported record remembers the name of its source file without the extension.
    EXPECT_EQ(rec->meta.source_metadata.at("legacy.tsm_key"), "b-good");

    // Done once: a re-created folder is left alone, and a second start adds nothing.
    state = LibraryState{};
    fs::create_directories(loose());
    write_tsm(loose() / "again.tsm", line_record({"b2e2"}));
    LibraryState again = open_library_workspace(dir_.path());
    EXPECT_TRUE(fs::exists(loose() / "again.tsm"));
    EXPECT_EQ(record_count(again.active), 1u);
}

TEST_F(LooseMigration, FileAbove64MiBGetsTheImportText) {
    fs::create_directories(loose());
    {
        std::ofstream big(loose() / "big.tsm", std::ios::binary);
        // Seeking to 64 MiB and writing one byte gives a file of 67,108,865 bytes, one more than
        // the limit, without writing the bytes before it.
        big.seekp(64ll * 1024 * 1024);
        big.put('x');
    }
    LibraryState state = open_library_workspace(dir_.path());
    ASSERT_TRUE(state.notice);
    EXPECT_NE(state.notice->find(" 1 file lỗi vẫn nằm ở đó: big: File nguồn vượt 64 MiB; chia nguồn thành nhiều file. "
                                 "Kho .tsb không có giới hạn này."),
              std::string::npos)
        << *state.notice;
}

TEST_F(LooseMigration, EmptyFolderIsRenamedAndMarkedWithoutNotice) {
    fs::create_directories(loose());
    LibraryState state = open_library_workspace(dir_.path());
    EXPECT_FALSE(state.notice);
    EXPECT_FALSE(migrated_folder().empty());
    EXPECT_NE(python_catalog(dir_.path() / "libraries").find("migration|tsm_folder|done"), std::string::npos);
}

// 1,201 files: commits after the 500th and 1,000th file and one at the end.
TEST_F(LooseMigration, Commits1201FilesAfterEvery500) {
    // The generation of a store opened with nothing to migrate, as the base.
    std::uint64_t base_generation = 0;
    {
        LibraryTempDir other;
        LibraryState s = open_library_workspace(other.path());
        // Creating the store and its catalog entry may already raise the generation, so the
        // migration is measured as a difference from this value.
        base_generation = s.active.container.manifest.generation;
    }
    fs::create_directories(loose());
    const std::vector<std::string> openings[] = {{"h2e2"}, {"b2e2"}, {"h0g2"}, {"b0c2"}, {"c3c4"}, {"g3g4"}};
    const std::vector<std::string> replies = {"h9g7", "b9c7", "h7e7", "b7e7", "c6c5", "g6g5", "a9a8", "i9i8"};
    for (int i = 0; i < 1201; ++i) {
        auto moves = openings[i % 6];
        // Six openings and eight replies give 48 different lines, so moves repeat: file 48 plays
        // the same as file 0. File 13 takes opening 13 % 6 = 1 and reply (13 / 6) % 8 = 2, which
        // is b2e2 h7e7. The numbered player name still makes every record different, and all 1,201
        // are expected in the store.
        moves.push_back(replies[(i / 6) % 8]);
        auto rec = line_record(moves, "Kỳ thủ " + std::to_string(i));
        // Four digits with leading zeros make the order by name equal the order by number, from
        // g0000 to g1200.
        write_tsm(loose() / fmt::format("g{:04}.tsm", i), rec);
    }
    LibraryState state = open_library_workspace(dir_.path());
    // Three commits: after file 500, after file 1,000, and one for the remaining 201.
    EXPECT_EQ(state.active.container.manifest.generation, base_generation + 3);
    EXPECT_EQ(record_count(state.active), 1201u);
    // The game list holds 500 rows although the store has 1,201 records, so it must not be used to
    // count them.
    EXPECT_EQ(state.game_list.size(), 500u);
    ASSERT_TRUE(state.notice);
    EXPECT_TRUE(state.notice->starts_with("Đã chuyển 1201 kỳ phổ sang kho mới. Bản cũ giữ tại ")) << *state.notice;
    for (const auto& row : state.game_list) {
        auto rec = tsb::load_record_tree(state.active, row.key);
        ASSERT_TRUE(rec);
        const std::string& stem = rec->meta.source_metadata.at("legacy.tsm_key");
        // Ties each record to its own file: the stem g0007 loses its letter, stoi reads 0007 as 7,
        // and the player must be number 7. A mix-up between files during the batches would show
        // here.
        EXPECT_EQ(rec->meta.red, "Kỳ thủ " + std::to_string(std::stoi(stem.substr(1))));
    }
}

}  // namespace
}  // namespace velqa::app
