/*
 * Builds folder tables in memory, encodes them with folders_payload and checks what
 * decode_v1_folders_frame makes of the bytes. The first test pins the encoder to a hand-written
 * table, which lets the later tests use it to produce their input. Valid tables must come back
 * equal, with next_id one above the highest id. Broken tables must fail with an exact TsbError, so
 * a changed message or a changed order of checks shows up as a test failure.
 */
#include "velqa-tsb/folders.hpp"

#include "grec_test_writer.hpp"
#include "v1_test_writer.hpp"

#include <gtest/gtest.h>

namespace velqa::tsb {
namespace {

using testing::folders_payload;
using testing::from_hex;

Folder plain(std::uint32_t id, std::uint32_t parent, std::string name) {
    Folder f;
    f.id = id;
    f.parent = parent;
    f.name = std::move(name);
    return f;
}

// The name holds the id, so two top-level collections do not clash by name. The tags are unsorted
// and hold "b" twice, so an equal round trip shows that the decoder neither sorts nor merges them.
// Items are UUIDs filled with 1, 2, 3 and so on, which stay distinct up to 255 items.
Folder collection(std::uint32_t id, std::size_t items, std::vector<std::uint32_t> starts, std::uint8_t cover = 0) {
    Folder f = plain(id, 0, "Tập " + std::to_string(id));
    Collection c;
    c.author = "tác giả";
    c.tags = {"b", "a", "b"};
    c.cover = cover;
    for (std::size_t i = 0; i < items; ++i) {
        Uuid g{};
        g.fill(static_cast<std::uint8_t>(i + 1));
        c.items.push_back(g);
    }
    for (auto s : starts) c.sections.push_back(Section{"chương " + std::to_string(s), s});
    f.collection = std::move(c);
    return f;
}

// A chain of `n` folders, each inside the previous one.
std::vector<Folder> chain(std::uint32_t n) {
    // Id 1 gets parent 0 and so sits at the top level. The shared name "c" is accepted because no
    // two of these folders have the same parent.
    std::vector<Folder> out;
    for (std::uint32_t id = 1; id <= n; ++id) out.push_back(plain(id, id - 1, "c"));
    return out;
}

TEST(V1Folders, WriterMatchesTheHandWrittenTable) {
    Folder f = plain(3, 0, "Khai cuộc");
    f.smart = true;
    f.order = -2;
    f.color = 0x11223344;
    f.query = "{}";
    f.provenance = {{"k", "v"}};
    // 01 | id 03 parent 00 flags 01 order zz(-2)=03 | name | icon "" | colour LE | note "" | query | 1 pair
    const Bytes hand = from_hex(
        "01 03 00 01 03 0b 4b 68 61 69 20 63 75 e1 bb 99 63 00 44 33 22 11 00 02 7b 7d"
        " 01 01 6b 01 76");
    // Encoder and decoder are both held against the same literal, so a matching mistake in the two
    // cannot cancel out.
    EXPECT_EQ(folders_payload({f}), hand);
    auto got = decode_v1_folders_frame(hand);
    ASSERT_TRUE(got) << to_text(got.error());
    EXPECT_EQ(got->folders.at(3), f);
    EXPECT_EQ(got->next_id, 4u);
}

TEST(V1Folders, TablesRoundTripWithCollectionsAndNextId) {
    Folder inner = plain(9, 2, "Trung cuộc");
    inner.icon = "star";
    inner.note = "ghi chú";
    // Folder 12 repeats the name of its own parent 2, which is allowed because names clash only
    // between siblings. The sections start at 0, 2 and 5 of six items, 5 being the last index.
    const std::vector<Folder> folders = {plain(2, 0, "Gốc"), collection(5, 6, {0, 2, 5}, 3), inner,
                                         plain(12, 2, "Gốc")};
    auto got = decode_v1_folders_frame(folders_payload(folders));
    ASSERT_TRUE(got) << to_text(got.error());
    ASSERT_EQ(got->folders.size(), folders.size());
    for (const Folder& f : folders) EXPECT_EQ(got->folders.at(f.id), f);
    EXPECT_EQ(got->next_id, 13u);
    EXPECT_FALSE(got->folders.at(5).smart);

    // A lone zero count is a complete table. Ids then start at 1, since 0 is refused as a folder
    // id.
    auto empty = decode_v1_folders_frame(Bytes{0x00});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->folders.empty());
    EXPECT_EQ(empty->next_id, 1u);

    // The highest id a table may hold: its successor 4294967295 still fits in 32 bits. A folder
    // with id 4294967295 would leave no next id and is refused in the next test.
    auto top = decode_v1_folders_frame(folders_payload({plain(4'294'967'294u, 0, "x")}));
    ASSERT_TRUE(top) << to_text(top.error());
    EXPECT_EQ(top->next_id, 4'294'967'295u);
    ASSERT_TRUE(decode_v1_folders_frame(folders_payload(chain(64))));
}

TEST(V1Folders, RefusesBadTables) {
    auto with = [](std::vector<Folder> folders, auto change) {
        Bytes b = folders_payload(folders);
        change(b);
        return b;
    };
    // Small values take one byte, so offsets are fixed: at(1, 0) clears the id and at(3, 3) sets
    // the flags to 3.
    const Bytes one = folders_payload({plain(1, 0, "a")});  // count, id, parent, flags, ...
    auto at = [&](std::size_t i, std::uint8_t v) {
        Bytes b = one;
        b[i] = v;
        return b;
    };
    Bytes big_id = one;  // id 2^32
    big_id.erase(big_id.begin() + 1);
    // Four varint bytes with empty seven-bit groups, then 0x10 << 28 = 2^32, one more than a
    // 32-bit id can hold.
    big_id.insert(big_id.begin() + 1, {0x80, 0x80, 0x80, 0x80, 0x10});
    // Ten bytes for each of the 100001 folders, so the count passes the check against the
    // remaining bytes and the folder limit is what refuses it.
    Bytes too_many(1'000'010, 0);
    {
        Bytes head;
        write_varint_u64(head, 100'001);
        too_many.insert(too_many.begin(), head.begin(), head.end());
    }
    Folder smart = plain(1, 0, "s");
    smart.smart = true;
    Folder twin_a = plain(1, 0, "a"), twin_b = plain(2, 0, "a");
    // Both parents exist, but walking up from either folder never arrives at parent 0.
    Folder cycle_a = plain(1, 2, "a"), cycle_b = plain(2, 1, "b");
    Folder dup_item = collection(1, 2, {});
    dup_item.collection->items[1] = dup_item.collection->items[0];

    const TsbError parent = TsbError::bad_schema("thư mục cha không hợp lệ");
    const TsbError deep = TsbError::bad_schema("cây thư mục có chu trình hoặc quá sâu");
    const TsbError starts = TsbError::bad_schema("mốc chương không tăng / vượt số bài");
    struct Case {
        const char* name;
        Bytes in;
        TsbError want;
    };
    // The last case carries both a sibling name clash and a spare byte. The spare byte must be the
    // one reported, so the layout is checked to its end before the tree rules run.
    const Case cases[] = {
        {"byte after an empty table", Bytes{0x00, 0x00}, TsbError::bad_schema("còn byte thừa")},
        {"count over a tenth of the bytes", Bytes{0x02, 1, 0, 0, 0, 1, 0x61, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         TsbError::bad_schema("số phần tử vượt dữ liệu còn lại")},
        {"100001 folders", too_many, TsbError::limit("quá nhiều thư mục")},
        {"id 0", at(1, 0), TsbError::bad_schema("folder_id")},
        {"id 2^32", big_id, TsbError::bad_schema("folder_id")},
        {"id u32 max", folders_payload({plain(4'294'967'295u, 0, "x")}), TsbError::limit("folder allocator exhausted")},
        {"flags 3", at(3, 3), TsbError::bad_schema("cờ thư mục dự trữ")},
        {"empty name", folders_payload({plain(1, 0, "")}), TsbError::bad_schema("thư mục trùng id hoặc tên rỗng")},
        {"same id twice", folders_payload({plain(1, 0, "a"), plain(1, 0, "b")}),
         TsbError::bad_schema("thư mục trùng id hoặc tên rỗng")},
        {"cover 4", folders_payload({collection(1, 1, {}, 4)}), TsbError::bad_schema("bìa tập")},
        {"item twice", folders_payload({dup_item}), TsbError::bad_schema("bài trùng trong tập")},
        {"starts 0, 0", folders_payload({collection(1, 6, {0, 0})}), starts},
        {"start 6 over 6 items", folders_payload({collection(1, 6, {6})}), starts},
        {"section without items", folders_payload({collection(1, 0, {0})}), starts},
        {"two top-level folders of one name", folders_payload({twin_a, twin_b}),
         TsbError::bad_schema("trùng tên thư mục cùng cấp")},
        {"under a smart folder", folders_payload({smart, plain(2, 1, "x")}), parent},
        {"under a collection", folders_payload({collection(1, 1, {}), plain(2, 1, "x")}), parent},
        {"under a missing folder", folders_payload({plain(2, 7, "x")}), parent},
        {"65 levels", folders_payload(chain(65)), deep},
        {"each other's parent", folders_payload({cycle_a, cycle_b}), deep},
        {"layout before tree", with({twin_a, twin_b}, [](Bytes& b) { b.push_back(0); }),
         TsbError::bad_schema("còn byte thừa")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = decode_v1_folders_frame(c.in);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.want);
    }
    auto flags_one = decode_v1_folders_frame(at(3, 1));
    ASSERT_TRUE(flags_one);
    EXPECT_TRUE(flags_one->folders.at(1).smart);
    EXPECT_FALSE(flags_one->folders.at(1).collection);
}

}  // namespace
}  // namespace velqa::tsb
