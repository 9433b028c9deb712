/*
 * Covers two separate things: the text form of shelf keys, and the stamp of size and whole seconds
 * read from a file on disk. The key test runs a table through the parser. The stamp tests share a
 * fixture that makes a temporary directory before a test and removes it afterwards, and they set
 * modification times by hand, so the expected stamps do not depend on the clock.
 */
#include "velqa-base/file_times.hpp"
#include "velqa-base/shelf_key.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace velqa::base {
namespace {

namespace fs = std::filesystem;

TEST(ShelfKeyParse, TableOfKeys) {
    struct Case {
        const char* text;
        std::optional<ShelfKey> want;
    };
    // Folder numbers run from 1 to 4294967295, so 4294967296 gives nothing instead of wrapping to
    // 0. Zero is accepted after "loose:" but not after "f:", one leading plus is allowed, and
    // prefixes are case-sensitive.
    const Case cases[] = {
        {"f:12", ShelfKey{ShelfKeyKind::Folder, 12}},
        {"f:+12", ShelfKey{ShelfKeyKind::Folder, 12}},
        {"f:4294967295", ShelfKey{ShelfKeyKind::Folder, 4294967295u}},
        {"loose:0", ShelfKey{ShelfKeyKind::Loose, 0}},
        {"loose:7", ShelfKey{ShelfKeyKind::Loose, 7}},
        {"f:0", std::nullopt},
        {"f:", std::nullopt},
        {"f:+", std::nullopt},
        {"f:-", std::nullopt},
        {"f:-1", std::nullopt},
        {"f:++1", std::nullopt},
        {"f:12x", std::nullopt},
        {"F:12", std::nullopt},
        {"f:4294967296", std::nullopt},
        {"f:99999999999999999999999", std::nullopt},
        {"Loose:7", std::nullopt},
        {"loose7", std::nullopt},
        {"f:1:2", std::nullopt},
        {":5", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_shelf_key(c.text), c.want) << c.text;
}

class FileTimes : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "velqa-times-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and
        // dir_ can be set only after the call.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static void set_mtime(const fs::path& p, time_t seconds, long nanos) {
        // utimensat takes the access time first and the modification time second; both get the
        // same value here.
        const timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    }
    fs::path dir_;
};

TEST_F(FileTimes, StampIsSizeAndWholeSecondsThroughLinks) {
    const fs::path file = dir_ / "net.nnue";
    std::ofstream(file, std::ios::binary) << "12345";
    // One nanosecond short of the next second: a stamp of 1700000000 shows that the fraction is
    // dropped, not rounded.
    set_mtime(file, 1700000000, 999999999);
    EXPECT_EQ(file_mtime_since_epoch(file), (Stamp{5, 1700000000}));

    const fs::path link = dir_ / "link.nnue";
    fs::create_symlink(file, link);
    EXPECT_EQ(file_mtime_since_epoch(link), (Stamp{5, 1700000000}));
}

TEST_F(FileTimes, NoStampForMissingFilesAndTimesBeforeTheEpoch) {
    EXPECT_EQ(file_mtime_since_epoch(dir_ / "missing"), std::nullopt);
    const fs::path dangling = dir_ / "dangling";
    fs::create_symlink(dir_ / "missing", dangling);
    EXPECT_EQ(file_mtime_since_epoch(dangling), std::nullopt);

    const fs::path old = dir_ / "old";
    std::ofstream(old) << "x";
    // Negative seconds give no stamp although the file exists, while 0, the epoch itself, is still
    // a valid time.
    set_mtime(old, -315619200, 0);  // 1960
    EXPECT_EQ(file_mtime_since_epoch(old), std::nullopt);
    set_mtime(old, 0, 0);
    EXPECT_EQ(file_mtime_since_epoch(old), (Stamp{1, 0}));
}

}  // namespace
}  // namespace velqa::base
