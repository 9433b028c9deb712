// The library handle: opening, the code text of errors, the last error of lenient
// operations and the key-slot summary; libraries on files and the version-2 fixture.
#include "velqa-tsb/library2.hpp"

#include "velqa-tsb/libinfo_format.hpp"

#include "library_fixtures.hpp"

#include <fstream>
#include <iterator>

namespace velqa::tsb {
namespace {

using namespace testing;

TEST(LibraryErrorCode, FollowsTheFormatsTableNotTheEnum) {
    // Each pair is a kind with the code text expected for it. The codes are written out as
    // literals, so a change to the mapping fails here instead of moving both sides together.
    const std::pair<TsbErrorKind, const char*> cases[] = {
        {TsbErrorKind::DuplicateContent, "TSB-E01"}, {TsbErrorKind::NotFound, "TSB-E02"},
        {TsbErrorKind::WrongPassword, "TSB-E08"},    {TsbErrorKind::FrameCrc, "TSB-E11"},
        {TsbErrorKind::NoValidTrailer, "TSB-E15"},   {TsbErrorKind::BadSchema, "TSB-E16"},
        {TsbErrorKind::LimitExceeded, "TSB-E17"},    {TsbErrorKind::Locked, "TSB-E18"},
        {TsbErrorKind::ReadOnly, "TSB-E19"},         {TsbErrorKind::Io, "TSB-E20"},
    };
    for (const auto& [kind, code] : cases) EXPECT_EQ(format_tsb_error_code(TsbError::of(kind)), code) << code;
    // The code depends on the kind alone: an error with its own message gives the same TSB-E16 as
    // the bare BadSchema kind in the table, and the message must not leak into the code.
    EXPECT_EQ(format_tsb_error_code(TsbError::bad_schema("không in thông điệp")), "TSB-E16");
}

TEST(LibraryKeySlots, SummaryFollowsTheSlotKinds) {
    KeySlot pw;
    pw.kind = KeySlotKind::Password;
    KeySlot other;
    other.kind = KeySlotKind::Other;
    using K = KeySlotSummary::Kind;
    EXPECT_EQ(summarize_key_slots({}).kind, K::Empty);
    // A slot of kind Other does not count as protection, so a list holding only such slots is
    // summarized like an empty one.
    EXPECT_EQ(summarize_key_slots({other}).kind, K::Empty);
    // One none() slot outweighs a password slot: a library that opens without a key is reported as
    // Unencrypted even if a password is also set.
    EXPECT_EQ(summarize_key_slots({KeySlot::none(), pw}).kind, K::Unencrypted);
    // Labels are gathered from password slots only: three slots go in, the Other one is passed
    // over, and two labels come out.
    const auto two = summarize_key_slots({pw, other, pw});
    EXPECT_EQ(two.kind, K::PasswordProtected);
    EXPECT_EQ(two.labels.size(), 2u);
}

TEST(LibraryOpen, ANewLibraryStartsCreatedAndReopensClean) {
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    EXPECT_TRUE(lib.folders.has_value());
    EXPECT_FALSE(lib.info_dirty || lib.folders_dirty || lib.changed);  // the first commit ran
    auto again = reopen_library(storage.snapshot());
    ASSERT_TRUE(again) << to_text(again.error());
    EXPECT_EQ(again->info.name, "thư viện thử");
    // The handle that created the library carries a folder table (checked above), while a reopened
    // one has none loaded. Code that takes a TsbLibrary must therefore accept both states of this
    // field.
    EXPECT_FALSE(again->folders.has_value());
    EXPECT_FALSE(again->last_error.has_value());
    EXPECT_FALSE(again->info_dirty || again->folders_dirty || again->changed);
}

TEST(LibraryOpen, RefusalsOfTheOpen) {
    {
        SCOPED_TRACE("creating on a storage holding one byte");
        // The container gets a copy of this MemoryStorage, and copies share their bytes. That is
        // why the snapshot below can tell whether the refused creation wrote anything.
        MemoryStorage storage(Bytes{0});
        auto c = create_container(std::make_unique<MemoryStorage>(storage), KeySlotSpec::none(),
                                  std::make_unique<SeededEntropy>(1));
        ASSERT_FALSE(c);
        EXPECT_EQ(c.error(), TsbError::bad_schema("tạo thư viện trên storage không rỗng"));
        EXPECT_EQ(storage.snapshot(), Bytes{0});
    }
    // The next two blocks share this library, and their order matters: the second one commits an
    // entry that makes an ordinary open fail, so the version refusal is tested first, while the
    // library is still intact.
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    {
        SCOPED_TRACE("legacy_v2 on version 3");
        // The legacy flag is refused on a version-3 library with the version in the error. A
        // version-2 file, by contrast, opens with the flag set or clear, as the fixture test below
        // shows.
        auto opened = reopen_library(storage.snapshot(), true);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), TsbError::unsupported_major(3));
    }
    {
        SCOPED_TRACE("older folder layout without legacy_v2");
        // One committed entry named "folders" in the settings tree is enough for the open to
        // refuse, here with a single zero byte as its value. The put itself succeeds; the check
        // belongs to the open.
        ASSERT_TRUE(paged_tree_put(lib.container, kSettingsTree, bytes_view("folders"), Bytes{0}));
        ASSERT_TRUE(commit_tsb_library(lib));
        auto opened = reopen_library(storage.snapshot());
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(),
                  TsbError::bad_schema("File test có settings/folders cũ; cần chuyển bản sao trước khi mở"));
    }
}

TEST(LibraryOpen, WithoutSettingsTheDescriptionIsTheDefault) {
    MemoryStorage storage;
    // Only the bare container is made and committed. library_init_new() is not called, so no
    // description is written for the open to find.
    TsbContainer c = make_container(storage, false);
    ASSERT_TRUE(commit_v3(c));
    (void)TsbContainer(std::move(c));  // closed here
    auto lib = reopen_library(storage.snapshot());
    ASSERT_TRUE(lib) << to_text(lib.error());
    // A missing description is not an error: the open fills in the same value as
    // library_info_new("") and so also its default language.
    EXPECT_EQ(lib->info, library_info_new(""));
    EXPECT_EQ(lib->info.language, "vi");
}

TEST(LibraryOpen, ANewFileLibraryReopensFromDisk) {
    TempDir dir;
    const auto path = dir / "lib.tsb";
    {
        // The flag is true for the call that makes the file and false for the later open of the
        // same path. The inner scope closes the first library before the second open.
        auto s = open_file_storage(path, true);
        ASSERT_TRUE(s);
        auto c = create_container(std::move(*s), KeySlotSpec::none());
        ASSERT_TRUE(c) << to_text(c.error());
        auto lib = library_init_new(std::move(*c), library_info_new("Kho"));
        ASSERT_TRUE(lib) << to_text(lib.error());
    }
    auto s = open_file_storage(path, false);
    ASSERT_TRUE(s);
    auto lib = open_tsb_library(std::move(*s), OpenCredentials(), OpenMode::Read, false);
    ASSERT_TRUE(lib) << to_text(lib.error());
    EXPECT_EQ(lib->info.language, "vi");
    EXPECT_EQ(lib->info.name, "Kho");
    EXPECT_EQ(lib->container.header.version, 3);
    // The file id has the layout of a version-7 UUID: the high half of byte 6 is 7 (0x70 to 0x7F),
    // and the top two bits of byte 8 are binary 10 (0x80 to 0xBF).
    EXPECT_EQ(lib->container.header.file_id[6] >> 4, 7);
    EXPECT_EQ(lib->container.header.file_id[8] >> 6, 2);
    auto q = paged_tree_get_named(lib->container, kSettingsTree, bytes_view("query_index"));
    // Two levels are tested: the outer one fails on a read error, the inner one on a key that is
    // absent. Both must hold before the double dereference below.
    ASSERT_TRUE(q && *q);
    EXPECT_EQ(**q, Bytes{1});
}

TEST(LibraryOpen, TheVersion2FixtureOpensAndRefusesWrites) {
    std::ifstream in(std::string(VELQA_TEST_DATA) + "/v2_library.tsb", std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A stream that could not be opened yields no bytes, so this catches a fixture that was not
    // found before the open reports something less clear.
    ASSERT_FALSE(bytes.empty());
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy);
        auto lib = reopen_library(bytes, legacy);
        ASSERT_TRUE(lib) << to_text(lib.error());
        EXPECT_EQ(lib->info, library_info_new(""));
        EXPECT_EQ(lib->container.header.version, 2);
        EXPECT_FALSE(lib->folders.has_value());  // it holds no older folder table
        // The refusal comes at the put, before any commit, and it names the migration that is
        // needed.
        auto put = paged_tree_put(lib->container, "records", bytes_view("x"), bytes_view("y"));
        ASSERT_FALSE(put);
        EXPECT_EQ(put.error(), TsbError::bad_schema("thư viện v2 phải migrate sang v3 trước khi ghi"));
    }
}

TEST(LibraryLastError, TheFirstFailureStaysUntilAnotherReplacesIt) {
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    store_flat_record(lib, test_game_id(1), wide_nodes(1));
    // The put takes raw bytes, so a lone "{" is stored without complaint under the key of game 2.
    // The damage shows only when the record is read.
    ASSERT_TRUE(paged_tree_put(lib.container, kRecordsTree, *uuid_from_text(test_game_id(2)), bytes_view("{")));
    EXPECT_FALSE(tsb_library_last_error(lib));
    // A lenient read answers false for a record it cannot decode and leaves the reason in the
    // handle; the next line finds it there as a schema error.
    EXPECT_FALSE(has_live_record(lib, test_game_id(2)));
    EXPECT_EQ(tsb_library_last_error(lib), "TSB-E16");
    // A successful read of the intact record does not clear the stored error, so TSB-E16 is still
    // there afterwards.
    EXPECT_TRUE(has_live_record(lib, test_game_id(1)));
    EXPECT_EQ(tsb_library_last_error(lib), "TSB-E16");
    // Only another failure changes the value: the limit error takes the place of the schema error.
    record_library_error(lib, TsbError::limit("x"));
    EXPECT_EQ(tsb_library_last_error(lib), "TSB-E17");
}

}  // namespace
}  // namespace velqa::tsb
