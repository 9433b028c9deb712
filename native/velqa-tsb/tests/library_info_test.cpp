/*
 * Checks that library info survives encoding, decoding and storage in a new library. The codec
 * tests start from one hand-written encoding of the defaults, change or cut its bytes, and expect
 * either the same info back or a refusal. The init tests go through a container instead: one
 * closes the library, reopens the stored bytes and reads the settings tree, the other makes a sync
 * fail and expects no library to be left behind.
 */
#include "velqa-tsb/library_info.hpp"

#include "velqa-tsb/libinfo_format.hpp"
#include "velqa-tsb/paged.hpp"

#include "container_support.hpp"

#include <gtest/gtest.h>

#include <random>

namespace velqa::tsb {
namespace {

using testing::make_container;
using testing::reopen;

Bytes str_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// library_info_new("") as written by hand: five texts, three bytes, "T3", no properties.
const Bytes kEmptyNameDefaults = {0x00, 0x00, 0x00, 0x00, 0x02, 'v', 'i', 0x00, 0x28, 0x01, 0x02, 'T', '3', 0x00};

// The offsets hold only because the first four texts take one zero length byte each and the
// language takes bytes 4 to 6, which puts the three single bytes at 7, 8 and 9. A longer name in
// the base bytes would shift them.
Bytes with_bytes(std::uint8_t policy, std::uint8_t max_ply, std::uint8_t mirror) {
    Bytes b = kEmptyNameDefaults;
    b[7] = policy;
    b[8] = max_ply;
    b[9] = mirror;
    return b;
}

// Both directions are compared with fixed bytes, because a plain round trip would still pass if
// the encoder and decoder shared the same mistake. The 0x28 in those bytes is the 40 expected
// here.
TEST(LibraryInfo, DefaultsEncodeToTheHandWrittenBytesAndBack) {
    const LibraryInfo info = library_info_new("");
    EXPECT_EQ(encode_libinfo(info), kEmptyNameDefaults);
    auto back = decode_libinfo_frame(kEmptyNameDefaults);
    ASSERT_TRUE(back) << to_text(back.error());
    EXPECT_EQ(*back, info);
    EXPECT_EQ(back->language, "vi");
    EXPECT_EQ(back->posidx_max_ply, 40);
    EXPECT_EQ(back->posidx_mirror, 1);
}

TEST(LibraryInfo, EveryFieldAndPropertyRoundTripsInOrder) {
    LibraryInfo info = library_info_new("Kỳ phổ của tôi");
    info.extra_text_1 = "một";
    info.extra_text_3 = "ba";
    info.language = "en";
    info.export_policy = 2;
    info.posidx_max_ply = 255;
    info.posidx_mirror = 0;
    info.format_tag = "X";
    // The key z appears twice, the keys are unsorted and one value is empty, so the test fails if
    // properties are sorted, merged by key or dropped when empty.
    info.properties = {{"z", {1, 2, 3}}, {"a", {}}, {"z", {0}}};
    const LibraryInfo copy = info;
    EXPECT_EQ(copy, info);
    auto back = decode_libinfo_frame(encode_libinfo(copy));
    ASSERT_TRUE(back) << to_text(back.error());
    EXPECT_EQ(*back, info);
}

TEST(LibraryInfo, DecoderRefusesBadBytesWithTheirMessages) {
    Bytes trailing = kEmptyNameDefaults;
    trailing.push_back(0x00);
    // Without its last byte the input ends before the property count.
    Bytes cut = kEmptyNameDefaults;
    cut.pop_back();
    Bytes too_many_props = kEmptyNameDefaults;
    too_many_props.back() = 0x01;  // one property, no bytes for it
    struct Case {
        const char* name;
        Bytes in;
        std::optional<std::string> message;  // none: decodes
    };
    const Case cases[] = {
        {"policy 2, mirror 1", with_bytes(2, 40, 1), std::nullopt},
        {"policy 3", with_bytes(3, 40, 1), "export_policy lạ"},
        {"policy 255", with_bytes(255, 40, 1), "export_policy lạ"},
        {"mirror 2", with_bytes(0, 40, 2), "posidx_mirror lạ"},
        {"one byte more", trailing, "còn byte thừa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = decode_libinfo_frame(c.in);
        if (!c.message) {
            EXPECT_TRUE(got);
            continue;
        }
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), TsbError::bad_schema(*c.message));
    }
    // Cut data fails in the primitives, with whatever kind they give; never decodes.
    EXPECT_FALSE(decode_libinfo_frame(cut));
    EXPECT_FALSE(decode_libinfo_frame(too_many_props));
    // Each proper prefix, from no bytes up to 13 of the 14, must be refused, so no field may be
    // taken as optional at the end of the data.
    for (std::size_t n = 0; n < kEmptyNameDefaults.size(); ++n) {
        EXPECT_FALSE(decode_libinfo_frame(ByteView(kEmptyNameDefaults).first(n))) << n;
    }
}

TEST(LibraryInfo, AnyMaxPlyIsTakenAsItIs) {
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would not
    // end.
    for (int ply = 0; ply <= 255; ++ply) {
        auto got = decode_libinfo_frame(with_bytes(0, static_cast<std::uint8_t>(ply), 1));
        ASSERT_TRUE(got) << ply;
        EXPECT_EQ(got->posidx_max_ply, ply);
    }
}

TEST(LibraryInfo, DecoderSurvivesMutatedBytes) {
    LibraryInfo info = library_info_new("Thư viện");
    info.properties = {{"a", {1, 2}}, {"b", {}}};
    const Bytes seed = encode_libinfo(info);
    // The fixed seed makes each round repeatable. A round starts from the good bytes and
    // overwrites or erases one of them.
    std::mt19937_64 rng(124);
    for (int round = 0; round < 5000; ++round) {
        Bytes b = seed;
        const std::size_t at = rng() % b.size();
        if (rng() % 2)
            b[at] = static_cast<std::uint8_t>(rng());
        else
            b.erase(b.begin() + static_cast<std::ptrdiff_t>(at));
        auto got = decode_libinfo_frame(b);
        // A changed byte may still give valid info, so success is allowed. What is required is
        // that the decoded value comes back equal after another encode and decode.
        if (got) { EXPECT_EQ(decode_libinfo_frame(encode_libinfo(*got)), got); }
    }
}

TEST(LibraryInit, CommitsTheInfoAndAnUpToDateQueryIndex) {
    MemoryStorage storage;
    LibraryInfo info = library_info_new("Thư viện");
    info.properties = {{"k", {9}}};
    auto lib = library_init_new(make_container(storage, false), info);
    ASSERT_TRUE(lib) << to_text(lib.error());
    EXPECT_EQ(lib->info, info);
    (void)TsbLibrary(std::move(*lib));  // closed here

    // The library was moved into a temporary and destroyed before this snapshot, so the checks see
    // only what reached the storage.
    auto c = reopen(storage.snapshot(), false, OpenMode::Read);
    ASSERT_TRUE(c) << to_text(c.error());
    ASSERT_TRUE(load_roots_v2(*c));
    auto stored = paged_tree_get_named(*c, kSettingsTree, str_bytes(kLibinfoKey));
    ASSERT_TRUE(stored) << to_text(stored.error());
    // The outer result tells a failed read from a good one, and the inner optional tells a missing
    // key from a stored value.
    ASSERT_TRUE(stored->has_value());
    EXPECT_EQ(decode_libinfo_frame(**stored), info);
    auto query = paged_tree_get_named(*c, kSettingsTree, str_bytes(kQueryIndexKey));
    ASSERT_TRUE(query && query->has_value());
    EXPECT_EQ(**query, Bytes{1});
}

TEST(LibraryInit, AFailedCommitIsReturnedAndLeavesNoCommit) {
    FaultStorage storage;
    TsbContainer c = make_container(storage, false);
    // Armed only after the container exists, so the fault hits the work of library_init_new and
    // not the setup.
    storage.arm(FaultPlan{FaultOp::Sync, 1, FaultAction::Fail});
    auto lib = library_init_new(std::move(c), library_info_new("x"));
    ASSERT_FALSE(lib);
    // Shows that the error came from the planned fault and not from some other cause.
    EXPECT_TRUE(storage.fired());
    EXPECT_FALSE(reopen(storage.after_crash(), false, OpenMode::Read));
}

}  // namespace
}  // namespace velqa::tsb
