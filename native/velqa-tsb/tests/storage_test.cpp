/*
 * Checks the byte stores that a container can be written on: a locked file, shared memory, a
 * read-only wrapper, and a store that fails at a chosen call. They offer the same calls for
 * reading, appending, writing at an offset, changing the length and syncing, and the tests pin
 * where they differ. The file tests use outside commands and a second process, because locks and
 * permissions have to hold against other programs. The fault tests run one fixed series of calls
 * and compare what would be left after a crash.
 */
#include "velqa-tsb/storage.hpp"
#include "velqa-tsb/fault_storage.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <cstdlib>
#include <fstream>

namespace velqa::tsb {
namespace {

using testing::bytes_of;
using testing::run_command;
using testing::TempDir;

// Reads the whole store in one call. It uses EXPECT_TRUE because ASSERT_TRUE cannot be used in a
// function that returns a value.
Bytes read_back(ContainerStorage& s) {
    Bytes b(*s.len());
    EXPECT_TRUE(s.read_at(0, b));
    return b;
}

TEST(FileStorage, LockKeepsOutOtherOpensUntilDropped) {
    TempDir dir;
    const auto path = dir / "lib.tsb";
    auto first = open_file_storage(path, true);
    ASSERT_TRUE(first) << to_text(first.error());
    EXPECT_TRUE((*first)->is_exclusive());

    // Another process (util-linux flock) and a second open in this process are both kept out.
    EXPECT_NE(run_command("flock -n '" + path.string() + "' true").status, 0);
    // A lock held elsewhere does not make the open fail. The caller gets a storage that is not
    // exclusive and has to ask is_exclusive() to find out.
    auto second = open_file_storage(path, false);
    ASSERT_TRUE(second);
    EXPECT_FALSE((*second)->is_exclusive());

    // Both storages are dropped, so their descriptors are closed and the lock is released. The
    // next flock command and the third open can then take it.
    first->reset();
    second->reset();
    EXPECT_EQ(run_command("flock -n '" + path.string() + "' true").status, 0);
    auto third = open_file_storage(path, false);
    ASSERT_TRUE(third);
    EXPECT_TRUE((*third)->is_exclusive());
}

TEST(FileStorage, NewFilesArePrivateWhateverTheUmask) {
    TempDir dir;
    const auto path = dir / "lib.tsb";
    // With a umask of 0 the system removes no permission bits, so the result shows the mode that
    // the open itself asks for. The umask belongs to the whole process and is put back before an
    // assertion can leave the test.
    const mode_t old = ::umask(0);
    auto s = open_file_storage(path, true);
    ::umask(old);
    ASSERT_TRUE(s);
    EXPECT_EQ(run_command("stat -c %a '" + path.string() + "'").out, "600\n");
}

TEST(FileStorage, ReadsWritesAndCutsLikeTheContract) {
    TempDir dir;
    const auto path = dir / "lib.tsb";
    {
        auto s = open_file_storage(path, true);
        ASSERT_TRUE(s);
        FileStorage& f = **s;
        EXPECT_TRUE(*f.is_empty());
        // append returns the offset at which the bytes begin, not the new length: 0 for the first
        // call and 3 for the second.
        EXPECT_EQ(*f.append(bytes_of("abc")), 0u);
        EXPECT_EQ(*f.append(bytes_of("de")), 3u);
        // The file has 5 bytes, so a write at offset 7 leaves a gap. Bytes 5 and 6 read as zero
        // and the length becomes 8.
        ASSERT_TRUE(f.write_at(7, bytes_of("Z")));
        EXPECT_EQ(read_back(f), (Bytes{'a', 'b', 'c', 'd', 'e', 0, 0, 'Z'}));
        Bytes none;
        EXPECT_TRUE(f.read_at(8, none));
        Bytes two(2);
        // Needs bytes 7 and 8 of a file that ends after byte 7. A read that cannot fill its buffer
        // is an error, never a short read, while an empty read at the very end succeeds.
        auto past = f.read_at(7, two);
        ASSERT_FALSE(past);
        EXPECT_EQ(past.error().kind, TsbErrorKind::Io);
        ASSERT_TRUE(f.set_len(4));
        EXPECT_EQ(*f.len(), 4u);
        // 2^63 is one more than a signed 64-bit file offset can hold. It has to be refused, and
        // the length stays at 4, as the reopened file shows.
        EXPECT_EQ(f.set_len(std::uint64_t{1} << 63).error().kind, TsbErrorKind::Io);
        ASSERT_TRUE(f.sync());
    }
    // Opened after the first storage has gone out of scope, so the content comes from the file and
    // not from state kept in the object.
    auto again = open_file_storage(path, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(read_back(**again), bytes_of("abcd"));
}

TEST(FileStorage, MissingFileWithoutCreateIsIo) {
    TempDir dir;
    auto s = open_file_storage(dir / "absent.tsb", false);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, TsbErrorKind::Io);
    EXPECT_FALSE(s.error().message.empty());
}

TEST(FileStorage, WrapsAnOpenDescriptor) {
    TempDir dir;
    const auto path = dir / "fd.tsb";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // The lock is taken on the descriptor handed in, so a later open of the same path finds it
    // held, even within one process.
    auto s = file_storage_from_fd(fd);
    EXPECT_TRUE(s->is_exclusive());
    auto other = open_file_storage(path, false);
    ASSERT_TRUE(other);
    EXPECT_FALSE((*other)->is_exclusive());
}

// Run by the test below as an unprivileged user (setpriv), on a root-owned 0644 file.
TEST(FileStorageAsOtherUser, DISABLED_Child) {
    // The parent test passes the path through the environment, since this test runs in a separate
    // process started by a command.
    const char* p = std::getenv("TSB_CHILD_FILE");
    ASSERT_NE(p, nullptr);
    // Without the create flag, an open that may not write falls back to reading. The storage is
    // then not exclusive, and an append fails with Io, unlike ReadOnlyStorage, which answers
    // ReadOnly.
    auto ro = open_file_storage(p, false);
    ASSERT_TRUE(ro) << to_text(ro.error());
    EXPECT_FALSE((*ro)->is_exclusive());
    Bytes b(5);
    ASSERT_TRUE((*ro)->read_at(0, b));
    EXPECT_EQ(b, bytes_of("hello"));
    EXPECT_EQ((*ro)->append(bytes_of("x")).error().kind, TsbErrorKind::Io);
    // With the create flag there is no fallback to reading: a file that cannot be written is an
    // error.
    auto rw = open_file_storage(p, true);
    ASSERT_FALSE(rw);
    EXPECT_EQ(rw.error().kind, TsbErrorKind::Io);
}

TEST(FileStorageAsOtherUser, UnwritableFileOpensReadOnly) {
    // Only root may switch to another user here. The check cannot be made as root itself, because
    // root is not held back by the file's permission bits.
    if (::geteuid() != 0 || !testing::have_tool("setpriv")) GTEST_SKIP() << "needs root and setpriv";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const auto path = dir / "ro.tsb";
    std::ofstream(path) << "hello";
    ::chmod(path.c_str(), 0644);
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    // readlink writes no terminating zero. The buffer size passed above is one less than the
    // array, so there is always room for it.
    self[n] = 0;
    std::string exe = self;
    // The supplementary groups are cleared too, otherwise the child could keep access through a
    // group of the parent.
    const std::string as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    if (run_command(as_nobody + "test -x '" + exe + "'").status != 0) {
        // The build folder is out of the other user's reach: run a copy from the temp folder.
        const auto copy = dir / "child";
        std::filesystem::copy_file(exe, copy);
        ::chmod(copy.c_str(), 0755);
        exe = copy.string();
    }
    const auto r = run_command("TSB_CHILD_FILE='" + path.string() + "' " + as_nobody + "'" + exe +
                               "' --gtest_also_run_disabled_tests --gtest_filter=FileStorageAsOtherUser.DISABLED_Child"
                               " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    // The exit status is also 0 when the filter matches no test, so the output must show that one
    // test really ran.
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

TEST(MemoryStorage, EdgeCases) {
    MemoryStorage m;
    EXPECT_TRUE(*m.is_empty());
    EXPECT_EQ(*m.append(bytes_of("ab")), 0u);
    MemoryStorage copy = m;  // shares the bytes
    // Writes three bytes past the end of "ab". The gap is filled with zeros, as in a file, and the
    // change shows through the first object.
    ASSERT_TRUE(copy.write_at(5, bytes_of("z")));
    EXPECT_EQ(m.snapshot(), (Bytes{'a', 'b', 0, 0, 0, 'z'}));

    Bytes none;
    EXPECT_TRUE(m.read_at(6, none));
    Bytes one(1);
    auto past = m.read_at(6, one);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), TsbError::io("đọc quá cuối file"));
    // UINT64_MAX + 1 wraps to 0, which would look like a valid end if the sum were not guarded.
    EXPECT_FALSE(m.read_at(UINT64_MAX, one));

    ASSERT_TRUE(m.set_len(2));
    EXPECT_EQ(*m.len(), 2u);
    ASSERT_TRUE(m.set_len(10));  // growing through set_len keeps the size here
    EXPECT_EQ(*m.len(), 2u);
    EXPECT_TRUE(m.sync());
    EXPECT_TRUE(m.is_exclusive());
}

TEST(ReadOnlyStorage, ReadsThroughAndRefusesEveryChange) {
    TempDir dir;
    auto f = open_file_storage(dir / "v.tsb", true);
    ASSERT_TRUE(f);
    ASSERT_TRUE((*f)->append(bytes_of("data")));
    // The storage underneath is writable and was opened as the only user of the file, so each
    // refusal below, and the false is_exclusive(), must come from the wrapper.
    ReadOnlyStorage ro(std::shared_ptr<FileStorage>(std::move(*f)));
    EXPECT_FALSE(ro.is_exclusive());
    EXPECT_EQ(*ro.len(), 4u);
    EXPECT_EQ(read_back(ro), bytes_of("data"));
    const TsbError read_only = TsbError::of(TsbErrorKind::ReadOnly);
    EXPECT_EQ(ro.append(bytes_of("x")).error(), read_only);
    EXPECT_EQ(ro.write_at(0, bytes_of("x")).error(), read_only);
    EXPECT_EQ(ro.set_len(0).error(), read_only);
    // sync is refused like the calls that change data, so code that ends with a sync cannot run on
    // this storage unchanged.
    EXPECT_EQ(ro.sync().error(), read_only);
    EXPECT_EQ(read_back(ro), bytes_of("data"));
}

TEST(FaultStorage, EachActionAtTheNthCall) {
    struct Case {
        const char* name;
        // A plan names an operation, a call number and an action. With no operation given, the
        // number counts calls of every kind, so 3 is the append of "defg". With one given, it
        // counts calls of that kind, so the second Sync is call 5.
        FaultPlan plan;
        // Tearing the second append after 2 bytes leaves "abc" + "de". The cut at 5 bytes leaves
        // the same text, and tearing the write after 0 bytes leaves "abcdefg". A power cut at call
        // 4 falls back to the state of the last sync, "abc". After a plain failure the later calls
        // still work, so "X" is written in those cases.
        Bytes after;  // what a reopen sees
        bool dead;
    };
    // Calls: 1 append "abc", 2 sync, 3 append "defg", 4 write_at(0,"X"), 5 sync
    const Case cases[] = {
        {"fail-append", {std::nullopt, 3, FaultAction::Fail}, bytes_of("Xbc"), false},
        {"fail-sync-only", {FaultOp::Sync, 2, FaultAction::Fail}, bytes_of("Xbcdefg"), false},
        {"tear-append", {FaultOp::Append, 2, FaultAction::Tear, 2}, bytes_of("abcde"), true},
        {"tear-write", {FaultOp::WriteAt, 1, FaultAction::Tear, 0}, bytes_of("abcdefg"), true},
        {"cut", {std::nullopt, 3, FaultAction::CutAt, 0, 5}, bytes_of("abcde"), true},
        {"power-cut", {std::nullopt, 4, FaultAction::PowerCut}, bytes_of("abc"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultStorage keep;
        keep.arm(c.plan);
        // The copy shares its state with keep. The calls go through s, while the plan is armed and
        // the outcome is read through keep, which still answers after the store has died.
        FaultStorage s = keep;
        (void)s.append(bytes_of("abc"));
        (void)s.sync();
        (void)s.append(bytes_of("defg"));
        (void)s.write_at(0, bytes_of("X"));
        (void)s.sync();
        EXPECT_TRUE(keep.fired());
        EXPECT_EQ(keep.dead(), c.dead);
        EXPECT_EQ(keep.after_crash(), c.after);
    }
}

TEST(FaultStorage, CountsCallsWhenDisarmed) {
    FaultStorage s;
    (void)s.append(bytes_of("a"));
    (void)s.set_len(0);
    (void)s.sync();
    EXPECT_EQ(s.calls(), 3u);
    // The append was undone by set_len(0) before the sync, so the durable bytes are empty.
    EXPECT_EQ(s.durable(), Bytes{});
}

}  // namespace
}  // namespace velqa::tsb
