/*
 * Checks how catalog.json is read: which texts are accepted, which error a refused one gives, and
 * what kind of file may stand at the path. The fixture gives a test its own temporary directory;
 * put() writes exact bytes there, while put_by_python() has another program format the JSON. Tests
 * then call load_catalog, whose source field tells a missing file from one that was read.
 * catalog_libraries is checked beside it as the shortcut that returns just the entries.
 */
#include "velqa-app/library/catalog.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>

// POSIX leaves this declaration to the program; posix_spawnp needs it to hand the environment on
// to python3.
extern char** environ;

namespace velqa::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNotRegular = "Đường thư viện/catalog không phải tệp thường; giữ nguyên nguồn.";
constexpr const char* kTooLarge = "Catalog quá lớn; giữ nguyên nguồn.";
// Given when the text does not fit the expected structure, such as version "1" as a string.
// kUnsupported is for text that fits but holds a refused value, such as version 2.
constexpr const char* kCorrupt = "Catalog hỏng hoặc có trường chưa hỗ trợ; giữ nguyên nguồn.";
constexpr const char* kUnsupported = "Phiên bản hoặc nội dung catalog chưa hỗ trợ; giữ nguyên nguồn.";

class Catalog : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "velqa-catalog-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
        // buffer.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path file() const { return dir_ / "catalog.json"; }
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // a test loads the file.
    void put(const std::string& bytes) const { std::ofstream(file(), std::ios::binary | std::ios::trunc) << bytes; }
    // Writes the JSON the way a user's other tools would: python3, indented, non-ASCII kept.
    void put_by_python(const std::string& json) const {
        const std::string script =
            "import json,sys; open(sys.argv[1],'w',encoding='utf-8').write("
            "json.dumps(json.loads(sys.argv[2]), indent=2, ensure_ascii=False))";
        // No shell is involved, so path and JSON need no quoting. After -c, Python sees them as
        // sys.argv[1] and sys.argv[2]. The strings must outlive the spawn, as argv holds only
        // pointers.
        const std::string path = file().string();
        const char* argv[] = {"python3", "-c", script.c_str(), path.c_str(), json.c_str(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawnp(&pid, "python3", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        int status = 0;
        // Waiting for the child ensures the file is complete before it is read. The exit code has
        // meaning only after a normal exit, so WIFEXITED is tested first.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << json;
    }
    fs::path dir_;
};

// Arguments are inserted unescaped, so a\tb.tsb with a literal backslash reaches the parser as a
// JSON escape and becomes a tab. Two entries built here share one uuid, which load_catalog
// accepts.
std::string entry(std::string_view file, std::string_view role = "user", std::string_view open_with = "app") {
    return std::string(R"({"uuid": "0123abcd-0000-4000-8000-000000000001", "file": ")") + std::string(file) +
           R"(", "name": "Kho của tôi", "role": ")" + std::string(role) + R"(", "suggest": true, "open_with": ")" +
           std::string(open_with) + R"("})";
}

TEST_F(Catalog, NoFileIsTheEmptyCatalog) {
    auto c = load_catalog(dir_);
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->version, 1u);
    EXPECT_TRUE(c->libraries.empty());
    EXPECT_TRUE(c->migrations.empty());
    EXPECT_TRUE(std::holds_alternative<CatalogAbsent>(c->source));
}

TEST_F(Catalog, ReadsEntriesMigrationsAndKeepsTheBytes) {
    put_by_python(R"({"version": 1, "libraries": [)" + entry("personal.tsb", "default") + ", " +
                  entry(".tsb", "official", "password") + R"(], "migrations": {"tsm_folder": "done"}})");
    auto c = load_catalog(dir_);
    ASSERT_TRUE(c) << c.error();
    ASSERT_EQ(c->libraries.size(), 2u);
    EXPECT_EQ(c->libraries[0].file, "personal.tsb");
    EXPECT_EQ(c->libraries[0].name, "Kho của tôi");
    EXPECT_EQ(c->libraries[0].role, "default");
    EXPECT_TRUE(c->libraries[0].suggest);
    EXPECT_EQ(c->libraries[1].file, ".tsb");  // the bare suffix is a name
    EXPECT_EQ(c->libraries[1].open_with, "password");
    EXPECT_EQ(c->migrations.at("tsm_folder"), "done");
    std::ifstream in(file(), std::ios::binary);
    std::string disk((std::istreambuf_iterator<char>(in)), {});
    // The source keeps the file exactly as found, with Python's indentation, and not a text
    // written again from the parsed values.
    EXPECT_EQ(std::get<CatalogRead>(c->source).bytes, disk);
    EXPECT_EQ(catalog_libraries(dir_), c->libraries);
}

TEST_F(Catalog, ArrayFormsAndAbsentMembers) {
    // Arrays give the members by position: version, libraries, migrations, and within an entry
    // uuid, file, name, role, suggest, open_with. Later members may be missing, but version may
    // not, so "[1]" loads and "[]" does not.
    put(R"([1, [["u", "a.tsb", "A", "user", false, "app"]], {"m": "x"}])");
    auto c = load_catalog(dir_);
    ASSERT_TRUE(c) << c.error();
    ASSERT_EQ(c->libraries.size(), 1u);
    EXPECT_EQ(c->libraries[0].file, "a.tsb");
    EXPECT_FALSE(c->libraries[0].suggest);
    EXPECT_EQ(c->migrations.at("m"), "x");

    put(R"({"version": 1})");
    c = load_catalog(dir_);
    ASSERT_TRUE(c) << c.error();
    EXPECT_TRUE(c->libraries.empty());
    EXPECT_TRUE(std::holds_alternative<CatalogRead>(c->source));

    put("[1]");
    EXPECT_TRUE(load_catalog(dir_));
}

TEST_F(Catalog, RefusalsNameTheirReason) {
    struct Case {
        std::string json;
        const char* error;
    };
    // 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits, so it must be refused before any
    // narrowing. File suffix and role are case-sensitive, and a file must be a plain name without
    // separators or control characters. One default entry is fine; two are not.
    const Case cases[] = {
        {R"({"version": 2})", kUnsupported},
        {R"({"version": "1"})", kCorrupt},
        {R"({"version": -1})", kCorrupt},
        {R"({"version": 4294967297})", kCorrupt},
        {R"({"libraries": []})", kCorrupt},  // version is required
        {R"({"version": 1, "note": "x"})", kCorrupt},
        {R"({"version": 1, "version": 1})", kCorrupt},
        {R"({"version": 1, "libraries": [{"uuid": "u", "file": "a.tsb"}]})", kCorrupt},
        {R"({"version": 1, "libraries": [)" + entry("a.tsb").insert(1, R"("extra": 1, )") + "]}", kCorrupt},
        {R"({"version": 1, "migrations": {"a": 1}})", kCorrupt},
        {"[1, [], {}, 4]", kCorrupt},
        {"[]", kCorrupt},
        {R"({"version": 1} x)", kCorrupt},
        {"\xEF\xBB\xBF{\"version\": 1}", kCorrupt},
        {R"({"version": 1, "libraries": [)" + entry("sub/x.tsb") + "]}", kUnsupported},
        {R"({"version": 1, "libraries": [)" + entry("../x.tsb") + "]}", kUnsupported},
        {R"({"version": 1, "libraries": [)" + entry("x.TSB") + "]}", kUnsupported},
        {R"({"version": 1, "libraries": [)" + entry("x.tsb/") + "]}", kUnsupported},
        {R"({"version": 1, "libraries": [)" + entry("a\\tb.tsb") + "]}", kUnsupported},
        {R"({"version": 1, "libraries": [)" + entry("a\u0085b.tsb") + "]}", kUnsupported},
        {R"({"version": 1, "libraries": [)" + entry("tsb") + "]}", kUnsupported},
        {R"({"version": 1, "libraries": [)" + entry("a.tsb", "Default") + "]}", kUnsupported},
        {R"({"version": 1, "libraries": [)" + entry("a.tsb", "user", "ask") + "]}", kUnsupported},
        {R"({"version": 1, "libraries": [)" + entry("a.tsb", "default") + "," + entry("b.tsb", "default") + "]}",
         kUnsupported},
    };
    for (const auto& c : cases) {
        // Written raw because Python would reject some of these texts and would merge the repeated
        // version member into one.
        put(c.json);
        auto r = load_catalog(dir_);
        ASSERT_FALSE(r) << c.json;
        EXPECT_EQ(r.error(), c.error) << c.json;
        EXPECT_TRUE(catalog_libraries(dir_).empty());
    }
}

TEST_F(Catalog, SizeLimitIsFourMebibytes) {
    std::string body = R"({"version": 1})";
    // The body has 14 bytes and is padded with spaces, which JSON allows at the end, so size alone
    // decides. Exactly kCatalogMaxBytes passes; one byte more fails.
    put(body + std::string(kCatalogMaxBytes - body.size(), ' '));
    EXPECT_TRUE(load_catalog(dir_));
    put(body + std::string(kCatalogMaxBytes - body.size() + 1, ' '));
    auto r = load_catalog(dir_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kTooLarge);
}

TEST_F(Catalog, OnlyARegularFileIsRead) {
    fs::create_directories(dir_ / "real");
    std::ofstream(dir_ / "real" / "catalog.json") << R"({"version": 1})";
    // The target is a valid catalog, so the refusal is due to the link itself.
    fs::create_symlink(dir_ / "real" / "catalog.json", file());
    auto linked = load_catalog(dir_);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error(), kNotRegular);
    EXPECT_EQ(check_regular_file_path(file()).error(), kNotRegular);
    fs::remove(file());

    fs::create_directory(file());
    EXPECT_EQ(load_catalog(dir_).error(), kNotRegular);
    EXPECT_EQ(check_regular_file_path(file()).error(), kNotRegular);

    // A missing file is a successful result of its own kind, which lets callers tell it from a
    // path that is refused.
    auto absent = check_regular_file_path(dir_ / "none.tsb");
    ASSERT_TRUE(absent);
    EXPECT_TRUE(std::holds_alternative<RegularFileAbsent>(*absent));
    auto regular = check_regular_file_path(dir_ / "real" / "catalog.json");
    ASSERT_TRUE(regular);
    EXPECT_EQ(std::get<RegularFile>(*regular).meta.st_size, 14);
}

}  // namespace
}  // namespace velqa::app
