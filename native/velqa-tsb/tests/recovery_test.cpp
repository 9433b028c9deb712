// Opening files at their last whole commit: damaged tails, the backward scan, hard errors,
// access modes, key slots and the roots record.
#include "velqa-tsb/codec.hpp"
#include "velqa-tsb/commit_format.hpp"
#include "velqa-tsb/header_format.hpp"

#include "container_support.hpp"

#include <gtest/gtest.h>

#include <random>

namespace velqa::tsb {
namespace {

using testing::bytes_of;
using testing::commit_with_page;
using testing::make_container;
using testing::reopen;

// Compared as a whole with the report's warnings, so the wording here and in the library must
// change together.
const char* kWarning = "đuôi file hỏng — đã lùi về điểm lưu hợp lệ gần nhất";

// A plain file with `commits` commits; returns its bytes.
Bytes committed_file(int commits, bool encrypted = false) {
    // The container works on a copy that shares its bytes with mem, so the snapshot taken at the
    // end holds the commits.
    MemoryStorage mem;
    TsbContainer c = make_container(mem, encrypted);
    // The same root name is used in each round, so the newest commit wins: after two commits
    // "records" reads "trang 1".
    for (int i = 0; i < commits; ++i) commit_with_page(c, "records", "trang " + std::to_string(i));
    return mem.snapshot();
}

// The seed fixes the bytes, and std::mt19937 gives the same sequence with any standard library, so
// a failing case can be repeated.
Bytes random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

TEST(Recovery, IntactFileOpensAtItsEnd) {
    const Bytes f = committed_file(2);
    auto c = reopen(f, false);
    ASSERT_TRUE(c) << to_text(c.error());
    EXPECT_EQ(c->manifest.generation, 2u);
    EXPECT_EQ(c->append_offset, f.size());
    // An undamaged file ends with its 64-byte trailer, so no backward scan is needed to find it.
    EXPECT_EQ(c->last_trailer_offset, f.size() - 64);
    EXPECT_FALSE(c->tail_cut_pending);
    EXPECT_FALSE(c->report.damaged_tail_bytes);
    EXPECT_TRUE(c->report.warnings.empty());
    EXPECT_FALSE(c->read_only);
    // Opening stops at the manifest. The roots map can be used only after load_roots_v2 has read
    // the ROOTS frame.
    ASSERT_TRUE(load_roots_v2(*c));
    ASSERT_EQ(c->roots.size(), 1u);
    EXPECT_EQ(read_frame_at(*c, c->roots.at("records").stored)->payload, bytes_of("trang 1"));
}

// Follows a damaged file through open, append and commit. Opening only notes the damage; the cut
// waits for the first append, so a file that is merely looked at keeps its bytes.
TEST(Recovery, GarbageTailIsReportedThenCutByTheFirstAppend) {
    const Bytes f = committed_file(2);
    Bytes damaged = f;
    const Bytes garbage = random_bytes(777, 3);
    damaged.insert(damaged.end(), garbage.begin(), garbage.end());
    MemoryStorage mem(damaged);
    auto c = open_container(std::make_unique<MemoryStorage>(mem), {}, OpenMode::Auto);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->report.damaged_tail_bytes, 777u);
    EXPECT_EQ(c->report.warnings, std::vector<std::string>{kWarning});
    EXPECT_TRUE(c->tail_cut_pending);
    // The append position is the end of the last whole commit, not the end of the file.
    EXPECT_EQ(c->append_offset, f.size());
    EXPECT_EQ(*mem.len(), damaged.size());  // opening writes nothing

    auto first = append_frame(*c, 11, bytes_of("một"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->offset, f.size());
    EXPECT_FALSE(c->tail_cut_pending);
    const std::uint64_t after_first = *mem.len();
    // The length shows that the 777 garbage bytes are gone: what remains is the good part plus one
    // frame.
    EXPECT_EQ(after_first, f.size() + first->frame_len);
    // With the flag cleared, the second append goes right behind the first. Cutting back to the
    // old end again would drop the frame just written.
    auto second = append_frame(*c, 11, bytes_of("hai"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->offset, after_first);
    // commit_v3 needs the store version, which loading the roots sets, so this has to come before
    // the commit.
    ASSERT_TRUE(load_roots_v2(*c));
    ASSERT_TRUE(commit_v3(*c));
    auto again = reopen(mem.snapshot(), false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->manifest.generation, 3u);
    EXPECT_TRUE(again->report.warnings.empty());
}

TEST(Recovery, TrailerMagicAcrossAWindowBoundaryIsFound) {
    const Bytes f = committed_file(1);
    // Put the valid trailer's magic across the boundary of the first 1 MiB window.
    const std::size_t garbage = 1'048'576 + 3 - 64;
    Bytes damaged = f;
    const Bytes g = random_bytes(garbage, 7);
    damaged.insert(damaged.end(), g.begin(), g.end());
    // The last 1 MiB of the file starts 3 bytes into the trailer: "TSB" lies before the boundary
    // and "TRAIL" behind it. A scan that searched each window on its own, without overlap, would
    // find the magic in neither.
    ASSERT_EQ(damaged.size() - 1'048'576, f.size() - 64 + 3);
    auto c = reopen(damaged, false);
    ASSERT_TRUE(c) << to_text(c.error());
    EXPECT_EQ(c->last_trailer_offset, f.size() - 64);
    // The trailer itself is not part of the damage; the count starts right behind it.
    EXPECT_EQ(c->report.damaged_tail_bytes, garbage);
}

// A magic alone does not make a trailer, and neither does a correct CRC: the manifest it points to
// must be readable too.
TEST(Recovery, FalseTrailersInGarbageArePassedOver) {
    const Bytes f = committed_file(1);
    Bytes damaged = f;
    Bytes g = random_bytes(300, 9);
    const std::string magic = "TSBTRAIL";
    std::copy(magic.begin(), magic.end(), g.begin() + 10);   // bad CRC behind it
    std::copy(magic.begin(), magic.end(), g.begin() + 280);  // too close to the end for a trailer
    damaged.insert(damaged.end(), g.begin(), g.end());
    // A well-formed trailer naming a manifest that is not there.
    const CommitTrailer fake{9, f.size(), 300, 0, reopen(f, false)->header.file_id};
    // The CRC is right and the file id is the real one, so the trailer decodes well. It fails only
    // because the manifest it names, at f.size() with length 300, is the random garbage. Its
    // generation 9 must not win over the real 1.
    const auto ft = encode_commit_trailer(fake);
    damaged.insert(damaged.end(), ft.begin(), ft.end());
    auto c = reopen(damaged, false);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->manifest.generation, 1u);
    // 300 garbage bytes plus the 64 of the false trailer.
    EXPECT_EQ(c->report.damaged_tail_bytes, 364u);
}

TEST(Recovery, NoValidTrailer) {
    MemoryStorage fresh;
    make_container(fresh, false);
    EXPECT_EQ(reopen(fresh.snapshot(), false).error(), TsbError::of(TsbErrorKind::NoValidTrailer));
    // Both trailers have to be spoiled; with one left whole, the open would fall back to that
    // commit. The flipped bit at 20 lies in the manifest offset, inside the range the CRC covers,
    // and leaves the magic alone.
    Bytes f = committed_file(2);
    // Spoil every trailer's CRC.
    for (std::size_t i = 4224; i + 8 <= f.size(); ++i)
        if (std::equal(commit_format::kTrailerMagic.begin(), commit_format::kTrailerMagic.end(), f.begin() + i))
            f[i + 20] ^= 1;
    EXPECT_EQ(reopen(f, false).error(), TsbError::of(TsbErrorKind::NoValidTrailer));
}

TEST(Recovery, DamagedFrameShowsOnlyWhenRead) {
    const Bytes f = committed_file(1);
    auto probe = reopen(f, false);
    // The commit puts the ROOTS segment last in the manifest. A whole copy is opened first just to
    // learn where that frame lies.
    const SegEntry roots = probe->manifest.segments.back();
    Bytes damaged = f;
    damaged[roots.offset + 50] ^= 1;  // inside the ROOTS frame's body
    auto c = reopen(damaged, false);
    ASSERT_TRUE(c);  // the end trailer and its manifest are intact
    EXPECT_TRUE(c->report.warnings.empty());
    // The frame's CRC is checked when it is read, and the error carries the frame's offset.
    EXPECT_EQ(load_roots_v2(*c).error(), TsbError::frame_crc(roots.offset));
}

TEST(Recovery, AccessModes) {
    const Bytes f = committed_file(1);
    FaultStorage shared(f);
    // Stands for a file that someone else holds. Write mode then fails, while Auto falls back to
    // reading.
    shared.set_exclusive(false);
    auto w = open_container(std::make_unique<FaultStorage>(shared), {}, OpenMode::Write);
    EXPECT_EQ(w.error(), TsbError::of(TsbErrorKind::Locked));
    auto a = open_container(std::make_unique<FaultStorage>(shared), {}, OpenMode::Auto);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->read_only);
    EXPECT_EQ(commit_v3(*a).error().kind, TsbErrorKind::BadSchema);  // roots not loaded: store version unset
    // The store version is checked before the access mode, so the ReadOnly error shows only once
    // the roots are loaded.
    ASSERT_TRUE(load_roots_v2(*a));
    EXPECT_EQ(commit_v3(*a).error(), TsbError::of(TsbErrorKind::ReadOnly));
    EXPECT_TRUE(reopen(f, false, OpenMode::Read)->read_only);

    // READ_ONLY in the header: read-only in every mode.
    Bytes ro = f;
    // The flag is set by parsing the 128 header bytes and encoding them again, which keeps the
    // header in a form the open accepts.
    FileHeader h = *parse_file_header(ByteView(ro).first(128));
    h.flags |= header_format::kFlagReadOnly;
    const auto hb = encode_file_header(h);
    std::copy(hb.begin(), hb.end(), ro.begin());
    // Unlike a held file, a file marked read-only does open in Write mode; the refusal comes at
    // the first change.
    for (OpenMode m : {OpenMode::Auto, OpenMode::Read, OpenMode::Write}) {
        auto c = reopen(ro, false, m);
        ASSERT_TRUE(c);
        EXPECT_TRUE(c->read_only);
        EXPECT_EQ(append_frame(*c, 11, {}).error(), TsbError::of(TsbErrorKind::ReadOnly));
        // This file is not encrypted, which would be an error of its own, so the result also shows
        // that read-only is checked first.
        EXPECT_EQ(set_library_password(*c, "x").error(), TsbError::of(TsbErrorKind::ReadOnly));
    }
}

// A whole commit that uses something unknown must end the open. Falling back to the older commit
// would show outdated data as if it were current.
TEST(Recovery, HardErrorsStopTheSearch) {
    struct Case {
        const char* name;
        std::function<void(TsbContainer&)> before_second_commit;
        TsbError want;
    };
    const Case cases[] = {
        {"required feature",
         [](TsbContainer& c) {
             // "book1" is known and passes; the error names the feature that is not.
             c.manifest.features = {"book1", "zstd-pages"};
         },
         TsbError::unknown_feature("zstd-pages")},
        {"critical kind",
         [](TsbContainer& c) {
             // append_frame takes any kind used here without complaint. The kind is judged on
             // opening, from the manifest's segment list.
             auto e = append_frame(c, 13, bytes_of("?"));
             c.manifest.segments.push_back(*e);
         },
         TsbError::unknown_kind(13)},
        {"book kind without book1",
         [](TsbContainer& c) {
             // Kind 20 is valid only when the manifest also lists "book1", which this commit does
             // not; the accepted case below adds it.
             auto e = append_frame(c, 20, bytes_of("?"));
             c.manifest.segments.push_back(*e);
         },
         TsbError::unknown_kind(20)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MemoryStorage mem;
        TsbContainer c = make_container(mem, false);
        // Gives the file a valid older commit, so that a wrong fallback would succeed and be
        // noticed.
        commit_with_page(c, "records", "a");
        k.before_second_commit(c);
        ASSERT_TRUE(commit_v3(c));
        Bytes f = mem.snapshot();
        EXPECT_EQ(reopen(f, false).error(), k.want);
        f.push_back(0);  // found by the scan too, with the older commit valid behind it
        EXPECT_EQ(reopen(f, false).error(), k.want);
    }
    // Optional kinds and book kinds with "book1" are accepted.
    MemoryStorage mem;
    TsbContainer c = make_container(mem, false);
    c.manifest.features = {"book1"};
    // Kind 200 is as unknown as 13 but optional, so it does not stop the open.
    for (std::uint8_t kind : {200, 20, 21}) c.manifest.segments.push_back(*append_frame(c, kind, bytes_of("ok")));
    ASSERT_TRUE(commit_v3(c));
    EXPECT_TRUE(reopen(mem.snapshot(), false));
}

TEST(KeySlots, PasswordsAndNeeds) {
    MemoryStorage mem;
    TsbContainer c = make_container(mem, true);
    // A second password slot wrapping the same data key.
    auto second = build_key_slot(c.header.file_id, testing::cheap_spec(true, "mật khẩu hai"), c.data_key->bytes(),
                                 *c.entropy);
    ASSERT_TRUE(second);
    std::vector<KeySlot> slots = c.key_slots.slots;
    slots.push_back(*second);
    // The slots are stored in the prologue, outside the commits. The commit that follows gives the
    // file the trailer it needs to be opened.
    ASSERT_TRUE(rewrite_key_slots(c, slots));
    commit_with_page(c, "records", "bí mật");
    const Bytes f = mem.snapshot();

    auto none = reopen(f, false);
    ASSERT_FALSE(none);
    // The error lists one need per slot, so two password slots give Password twice.
    EXPECT_EQ(none.error(), TsbError::no_usable_slot({KeySlotNeed::Password, KeySlotNeed::Password}));
    // Here a password was given and fitted neither slot, which is a different error from having
    // nothing to try.
    EXPECT_EQ(reopen(f, true, OpenMode::Auto, "sai rồi").error(), TsbError::of(TsbErrorKind::WrongPassword));
    // Both slots wrap the same data key, so either password reads the same frame.
    for (const char* pw : {testing::kPassword, "mật khẩu hai"}) {
        auto ok = reopen(f, true, OpenMode::Auto, pw);
        ASSERT_TRUE(ok) << pw;
        ASSERT_TRUE(load_roots_v2(*ok));
        EXPECT_EQ(read_frame_at(*ok, ok->roots.at("records").stored)->payload, bytes_of("bí mật"));
    }
}

TEST(KeySlots, SlotListRules) {
    {
        MemoryStorage mem;
        TsbContainer c = make_container(mem, false);
        // rewrite_key_slots stores the list as given; the rules about its contents are applied
        // when the file is opened.
        ASSERT_TRUE(rewrite_key_slots(c, {KeySlot::none(), KeySlot::none()}));
        commit_with_page(c, "t", "x");
        EXPECT_EQ(reopen(mem.snapshot(), false).error(),
                  TsbError::bad_schema("file không mã hóa phải có đúng một slot NONE"));
    }
    {
        MemoryStorage mem;
        TsbContainer c = make_container(mem, true);
        std::vector<KeySlot> slots = c.key_slots.slots;
        // The password slot still fits the given password, yet the NONE slot beside it is enough
        // to refuse the file.
        slots.push_back(KeySlot::none());
        ASSERT_TRUE(rewrite_key_slots(c, slots));
        commit_with_page(c, "t", "x");
        EXPECT_EQ(reopen(mem.snapshot(), true).error(), TsbError::bad_schema("file mã hóa có slot NONE"));
    }
    {
        // Only an Other slot: nothing can be tried.
        MemoryStorage mem;
        TsbContainer c = make_container(mem, true);
        KeySlot other;
        other.kind = KeySlotKind::Other;
        other.type = 7;
        other.body = {1, 2};
        ASSERT_TRUE(rewrite_key_slots(c, {other}));
        commit_with_page(c, "t", "x");
        // The password finds no slot to be tried on, and an Other slot adds nothing to the list of
        // needs, so that list is empty.
        EXPECT_EQ(reopen(mem.snapshot(), true).error(), TsbError::no_usable_slot({}));
    }
    {
        // Parameters beyond the bounds end the open with the Argon2 error.
        MemoryStorage mem;
        TsbContainer c = make_container(mem, true);
        std::vector<KeySlot> slots = c.key_slots.slots;
        // The slot is changed after it was built. The open reports the limit even though the
        // password is the right one, so this must not be turned into WrongPassword.
        slots[0].password.t_cost = 11;
        ASSERT_TRUE(rewrite_key_slots(c, slots));
        commit_with_page(c, "t", "x");
        EXPECT_EQ(reopen(mem.snapshot(), true).error(), TsbError::limit("tham số Argon2 ngoài giới hạn"));
    }
}

TEST(KeySlots, SetLibraryPassword) {
    MemoryStorage mem;
    TsbContainer c = make_container(mem, true);
    KeySlot other;
    other.kind = KeySlotKind::Other;
    other.type = 7;
    other.flags = 0x5C;
    other.body = {9, 8, 7};
    // The Other slot comes first, to show that a password change finds the password slot by kind
    // and not by position.
    std::vector<KeySlot> slots = {other, c.key_slots.slots[0]};
    ASSERT_TRUE(rewrite_key_slots(c, slots));
    commit_with_page(c, "records", "dữ liệu");
    const std::uint64_t gen = c.key_slots.generation;

    ASSERT_TRUE(set_library_password(c, "mới một"));
    ASSERT_TRUE(set_library_password(c, "mới hai"));
    // One step per change, so two changes add 2.
    EXPECT_EQ(c.key_slots.generation, gen + 2);
    // The new password slot takes the place of the old one, and the slot of unknown kind keeps its
    // type, flags and body.
    ASSERT_EQ(c.key_slots.slots.size(), 2u);
    EXPECT_TRUE(key_slots_equal({c.key_slots.slots[0]}, {other}));
    EXPECT_EQ(c.key_slots.slots[1].kind, KeySlotKind::Password);
    const Bytes f = mem.snapshot();
    // The two areas start at 128 and 2176. Both must carry the newest generation and the same
    // bytes: an older copy left in one of them would still hold a slot that the former password
    // opens.
    auto a = decode_key_slot_area(ByteView(f).subspan(128, 2048));
    auto b = decode_key_slot_area(ByteView(f).subspan(2176, 2048));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->second, gen + 2);
    EXPECT_EQ(b->second, gen + 2);
    EXPECT_EQ(ByteView(f).subspan(128, 2048).size(), 2048u);
    EXPECT_TRUE(std::equal(f.begin() + 128, f.begin() + 2176, f.begin() + 2176));

    // Neither the first password nor the one in between opens the file any more.
    EXPECT_EQ(reopen(f, true).error(), TsbError::of(TsbErrorKind::WrongPassword));
    EXPECT_EQ(reopen(f, true, OpenMode::Auto, "mới một").error(), TsbError::of(TsbErrorKind::WrongPassword));
    auto ok = reopen(f, true, OpenMode::Auto, "mới hai");
    ASSERT_TRUE(ok);
    ASSERT_TRUE(load_roots_v2(*ok));
    // This frame was written before the change. It still reads because only the wrapping of the
    // data key is new, not the key.
    EXPECT_EQ(read_frame_at(*ok, ok->roots.at("records").stored)->payload, bytes_of("dữ liệu"));

    MemoryStorage plain;
    TsbContainer p = make_container(plain, false);
    // A plain file cannot gain a password in place; the message sends the user to an export into a
    // new file.
    EXPECT_EQ(set_library_password(p, "x").error(),
              TsbError::bad_schema("thư viện không mã hóa: xuất sang file mới để đặt mật khẩu"));
}

TEST(KeySlots, PasswordChangeAfterADamagedTailWritesOnlyTheAreas) {
    Bytes f = committed_file(1, true);
    const std::size_t good = f.size();
    f.insert(f.end(), 100, 0xEE);
    MemoryStorage mem(f);
    auto c = open_container(std::make_unique<MemoryStorage>(mem), testing::creds_for(true), OpenMode::Write);
    ASSERT_TRUE(c);
    // The cut is still pending when the password changes, and the change must leave it so: only an
    // append removes the tail.
    ASSERT_TRUE(c->tail_cut_pending);
    ASSERT_TRUE(set_library_password(*c, "mới"));
    const Bytes after = mem.snapshot();
    EXPECT_EQ(after.size(), f.size());
    // From 4224 on, behind the header and both slot areas, the bytes are untouched, the 100
    // damaged ones included.
    EXPECT_TRUE(std::equal(after.begin() + 4224, after.end(), f.begin() + 4224));
    EXPECT_EQ(reopen(after, true, OpenMode::Auto, "mới")->report.damaged_tail_bytes, after.size() - good);
}

TEST(Roots, VersionChecksAndRecordErrors) {
    MemoryStorage mem;
    TsbContainer c = make_container(mem, false);
    commit_with_page(c, "records", "a");
    // Writes the payload as a proper frame of kind 12 and makes it the only segment, so
    // load_roots_v2 finds it and any error comes from the payload itself.
    auto roots_with = [&](const Bytes& payload) {
        auto e = append_frame(c, 12, payload);
        c.manifest.segments = {*e};
        return load_roots_v2(c);
    };
    auto name = [](std::string_view n) {
        Bytes b;
        write_bytes_prefixed(b, ByteView(reinterpret_cast<const std::uint8_t*>(n.data()), n.size()));
        write_seg_entry(b, SegEntry{1, 10, 4224, 60, 60, 0});
        return b;
    };
    // Builds version byte 3, the count and then the entries exactly as named, without sorting or
    // checking, which is how the badly ordered records below come about.
    auto record = [&](std::initializer_list<std::string_view> names, std::uint64_t count) {
        Bytes b{3};
        write_varint_u64(b, count);
        for (auto n : names) {
            Bytes one = name(n);
            b.insert(b.end(), one.begin(), one.end());
        }
        return b;
    };
    Bytes trailing = record({"a"}, 1);
    trailing.push_back(0);
    // One entry is announced with a name of 50 bytes, but a single byte follows.
    Bytes long_name{3, 1, 50, 'a'};
    struct Case {
        const char* name;
        Bytes payload;
        TsbError want;
    };
    // Each payload breaks one rule. In "count" five entries are claimed with one byte left; in
    // "utf8" 0xFF can never occur in valid text; "repeat" shows that equal names fail the same
    // check as falling ones.
    const Case cases[] = {
        {"version", Bytes{2, 0}, TsbError::bad_schema("roots version")},
        {"count", Bytes{3, 5, 0}, TsbError::bad_schema("roots count")},
        {"name", long_name, TsbError::bad_schema("roots name")},
        {"utf8", record({"\xFF"}, 1), TsbError::bad_schema("roots utf8")},
        {"order", record({"b", "a"}, 2), TsbError::bad_schema("roots names not strictly sorted")},
        {"repeat", record({"a", "a"}, 2), TsbError::bad_schema("roots names not strictly sorted")},
        {"trailing", trailing, TsbError::bad_schema("roots trailing bytes")},
    };
    for (const Case& k : cases) EXPECT_EQ(roots_with(k.payload).error(), k.want) << k.name;
    // "a" before "ab" is right: a prefix sorts first.
    ASSERT_TRUE(roots_with(record({"a", "ab", "b"}, 3)));
    EXPECT_EQ(c.roots.size(), 3u);

    c.manifest.segments.clear();
    EXPECT_EQ(load_roots_v2(c).error(), TsbError::bad_schema("missing roots"));
    c.header.version = 1;
    // The manifest has no ROOTS segment at this point either, so the version is judged before the
    // segments are searched.
    EXPECT_EQ(load_roots_v2(c).error(), TsbError::unsupported_major(1));
}

TEST(Roots, Version2JsonForms) {
    MemoryStorage mem;
    TsbContainer c = make_container(mem, false);
    c.header.version = 2;
    // Same method as for version 3, but the payload is JSON text, read as such because the header
    // says version 2.
    auto roots_with = [&](std::string_view json) {
        auto e = append_frame(c, 12, ByteView(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
        c.manifest.segments = {*e};
        return load_roots_v2(c);
    };
    const std::string entry = R"({"seg_id":4,"kind":10,"offset":5000,"frame_len":80,"aux_a":80,"aux_b":0})";
    ASSERT_TRUE(roots_with(R"({"version":2,"trees":{"records":)" + entry + R"(,"folders":)" + entry + "}}"));
    EXPECT_EQ(c.store_version, 2);
    ASSERT_EQ(c.roots.size(), 2u);
    // "folders" was written after "records" in the text; the map orders by name, whatever the
    // order in the file.
    EXPECT_EQ(c.roots.begin()->first, "folders");
    EXPECT_EQ(c.roots.at("records").stored, (SegEntry{4, 10, 5000, 80, 80, 0}));
    // The array form gives the same fields by position: version first, then the trees.
    ASSERT_TRUE(roots_with(R"([2,{"settings":)" + entry + "}]"));
    // Loading replaces the earlier roots instead of adding to them; otherwise there would be
    // three.
    EXPECT_EQ(c.roots.size(), 1u);
    EXPECT_EQ(roots_with(R"({"version":3,"trees":{}})").error(), TsbError::bad_schema("roots version"));
    auto syntax = roots_with("{\"version\":2,\n\"trees\":{\"a\":1}}");
    ASSERT_FALSE(syntax);
    EXPECT_NE(syntax.error().message.find(" at line 2 column"), std::string::npos) << syntax.error().message;
    EXPECT_EQ(roots_with(R"({"version":2})").error().message.rfind("missing field `trees`", 0), 0u);
    // Writing needs version 3.
    EXPECT_EQ(commit_v3(c).error(), TsbError::bad_schema("thư viện v2 phải migrate sang v3 trước khi ghi"));
}

TEST(Commit, SuccessiveCommits) {
    MemoryStorage mem;
    TsbContainer c = make_container(mem, false);
    ASSERT_EQ(*commit_v3(c), 1u);
    const std::uint64_t first_trailer = c.last_trailer_offset;
    const Bytes f1 = mem.snapshot();
    auto t1 = decode_commit_trailer(ByteView(f1).subspan(first_trailer, 64));
    // Offset 0 holds the file header and can never be a trailer, so it serves as the mark for "no
    // earlier commit".
    EXPECT_EQ(t1->prev_trailer_offset, 0u);
    EXPECT_GE(t1->manifest_offset, 4224u);
    EXPECT_EQ(c.manifest.dead_bytes, 0u);
    ASSERT_EQ(c.manifest.segments.size(), 1u);
    EXPECT_EQ(c.manifest.segments[0].kind, 12);
    // Even a container without roots gets a ROOTS frame, holding version 3 and a count of 0.
    EXPECT_EQ(read_frame_at(c, c.manifest.segments[0])->payload, (Bytes{3, 0}));
    EXPECT_EQ(c.manifest.format_tag, "T3");

    ASSERT_EQ(*commit_v3(c), 2u);
    // The second commit's ROOTS entry replaces the first one, so the list does not grow with each
    // commit.
    ASSERT_EQ(c.manifest.segments.size(), 1u);
    const Bytes f2 = mem.snapshot();
    // Each trailer points back to the one before it.
    EXPECT_EQ(decode_commit_trailer(ByteView(f2).subspan(c.last_trailer_offset, 64))->prev_trailer_offset,
              first_trailer);
    EXPECT_GT(c.manifest.dead_bytes, 0u);  // the first ROOTS, manifest and trailer
    EXPECT_EQ(c.manifest.next_seg_id, c.next_seg_id);

    // The flush writes every Dirty root first; one whose page is gone, or a root that is
    // still not Stored after it, fails the commit.
    c.roots["dirty"] = PageRef{PageRef::Kind::Dirty, {}, 1};
    EXPECT_EQ(commit_v3(c).error(), TsbError::bad_schema("trang bẩn mất"));
    c.roots["dirty"] = PageRef::empty();
    EXPECT_EQ(commit_v3(c).error(), TsbError::bad_schema("root chưa ghi"));
}

TEST(Commit, CarriesLibraryCountersAndReachableBytes) {
    MemoryStorage mem;
    TsbContainer c = make_container(mem, false);
    // These values are set on the manifest directly. commit_v3 has to carry them over, since it
    // works out only part of the manifest anew.
    c.manifest.next_game_ord = 12;
    c.manifest.live_records = 5;
    c.manifest.trashed_records = 2;
    c.manifest.properties = {{"posidx.pending", Bytes{1}}};
    commit_with_page(c, "records", "x");
    auto r = reopen(mem.snapshot(), false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->manifest.next_game_ord, 12u);
    EXPECT_EQ(r->manifest.live_records, 5u);
    EXPECT_EQ(r->manifest.trashed_records, 2u);
    EXPECT_EQ(r->manifest.properties, c.manifest.properties);
    const SegEntry roots = r->manifest.segments.back();
    const SegEntry page = c.roots.at("records").stored;
    // In the ROOTS entry aux_a holds the bytes reachable through it: its own frame plus the page.
    // With frames of 60 and 70 bytes it would be 130.
    EXPECT_EQ(roots.aux_a, roots.frame_len + page.frame_len);
    EXPECT_EQ(r->manifest.dead_bytes, 0u);  // the page is reachable through the ROOTS entry
}

TEST(RecoveryMutation, OpenSurvivesMutatedFiles) {
    std::mt19937_64 rng(9108);
    const Bytes f = committed_file(3);
    int opened = 0, refused = 0;
    for (int i = 0; i < 3000; ++i) {
        Bytes m = f;
        // The limit is drawn again on each pass, so there is at least one change and at most four,
        // with fewer being likelier. Moving the draw out of the loop would shift the whole
        // sequence that the seed gives.
        for (int k = 0; k < 1 + static_cast<int>(rng() % 4); ++k) {
            // Only bytes from 4224 on are changed, so the header and key slots stay whole and the
            // test reaches the trailers, manifests and frames.
            const std::size_t at = 4224 + rng() % (m.size() - 4224);
            m[at] = static_cast<std::uint8_t>(rng());
        }
        // At least the prologue remains, and at least one byte is cut off.
        if (rng() % 3 == 0) m.resize(4224 + rng() % (m.size() - 4224));
        auto c = reopen(m, false);
        // The conditional picks one of the two counters, and that one is incremented.
        ++(c ? opened : refused);
        // The roots may well fail to load here; what counts is that the call returns.
        if (c) (void)load_roots_v2(*c);
    }
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
}

TEST(RecoveryMutation, RootsDecodersSurviveMutatedRecords) {
    std::mt19937_64 rng(9112);
    // Version 3 and a count of 2, followed by the two entries in sorted order, so the record is
    // valid before it is changed.
    Bytes v3{3, 2};
    for (std::string_view n : {"folders", "records"}) {
        write_bytes_prefixed(v3, ByteView(reinterpret_cast<const std::uint8_t*>(n.data()), n.size()));
        write_seg_entry(v3, SegEntry{1, 10, 4224, 60, 60, 0});
    }
    const std::string v2 =
        R"({"version":2,"trees":{"a":{"seg_id":1,"kind":10,"offset":4224,"frame_len":60,"aux_a":60,"aux_b":0}}})";
    int loaded = 0, refused = 0;
    for (int i = 0; i < 4000; ++i) {
        MemoryStorage mem;
        TsbContainer c = make_container(mem, false);
        const bool json = i % 2 == 1;
        // The header version decides which decoder runs, so it has to match the form of the
        // payload: odd rounds use JSON, even ones the binary record.
        c.header.version = json ? 2 : 3;
        Bytes p = json ? bytes_of(v2) : v3;
        for (int k = 0; k < 1 + static_cast<int>(rng() % 3); ++k)
            p[rng() % p.size()] = static_cast<std::uint8_t>(rng());
        if (rng() % 4 == 0) p.resize(rng() % (p.size() + 1));
        // The payload is changed before it is framed, so the frame's CRC matches and the damage
        // reaches the decoder instead of being stopped by the checksum.
        auto e = append_frame(c, 12, p);
        ASSERT_TRUE(e);
        c.manifest.segments = {*e};
        ++(load_roots_v2(c) ? loaded : refused);
    }
    // Some records must still load, for instance when a change hits only a number in an entry;
    // otherwise the accepting path would go untested.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace velqa::tsb
