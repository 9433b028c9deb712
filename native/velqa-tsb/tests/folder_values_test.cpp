// Stored folder values and folder counters, and loading every folder with its items.
#include "velqa-tsb/folders.hpp"

#include "velqa-tsb/libinfo_format.hpp"

#include "library_fixtures.hpp"

namespace velqa::tsb {
namespace {

using namespace testing;

// Chosen to strain the encoding: a negative order, quotes in the note, provenance out of name
// order, and a repeated tag that has to survive. The item list stays empty because items have a
// tree of their own and aren't part of the folder value.
Folder sample_folder() {
    Folder f;
    f.id = 7;
    f.parent = 2;
    f.order = -3;
    f.name = "Khai cuộc";
    f.icon = "book";
    f.color = 0xFF00FF;
    f.note = "ghi \"chú\"";
    f.provenance = {{"from", "v1"}, {"a", "b"}};
    f.collection = Collection{"Tác giả", {"x", "x", "y"}, 2, {{"Chương 1", 0}, {"Chương 2", 3}}, {}};
    return f;
}

// A complete folder without the collection member. The %s is a plain marker that folder_json
// replaces, not a format for printf.
const char* kFolderJson = R"({"id":7,"parent":2,"smart":false,"order":-3,"name":"n","icon":"","color":0,"note":"",)"
                          R"("query":"","provenance":{"k":"v"}%s})";

// The tail lands after the last member and inside the closing brace, so a tail that isn't empty
// has to start with a comma.
std::string folder_json(std::string_view tail) {
    std::string s = kFolderJson;
    s.replace(s.find("%s"), 2, tail);
    return s;
}

TEST(FolderValues, EncodingListsEveryMemberInNameOrderAndRoundTrips) {
    const Folder f = sample_folder();
    auto bytes = encode_folder_record(f);
    ASSERT_TRUE(bytes);
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // Each search starts where the previous name was found, so the test passes only if the names
    // appear in this order. The members of the collection and its sections are nested, which puts
    // author to tags between collection and color.
    std::size_t at = 0;
    for (const char* name : {"collection", "author", "cover", "sections", "start", "title", "tags", "color", "icon",
                             "id", "name", "note", "order", "parent", "provenance", "query", "smart"}) {
        const std::size_t next = text.find(name, at);
        ASSERT_NE(next, std::string_view::npos) << name;
        at = next;
    }
    auto back = decode_folder_record(*bytes);
    ASSERT_TRUE(back) << to_text(back.error());
    EXPECT_EQ(*back, f);
    // Encoding the decoded folder again must give the same bytes, so a folder that is read and
    // written back unchanged keeps its stored value.
    EXPECT_EQ(encode_folder_record(*back), bytes);

    Folder plain;
    plain.id = 1;
    plain.name = "A";
    // Object of 11 members; keys as length-prefixed text; null 00, false 01, integers 03 and
    // zigzag, text 06, object 08.
    EXPECT_EQ(hex(*encode_folder_record(plain)),
              "c501"
              "080b"
              "0a636f6c6c656374696f6e"
              "00"
              "05636f6c6f72"
              "0300"
              "0469636f6e"
              "0600"
              "026964"
              "0302"
              "046e616d65"
              "060141"
              "046e6f7465"
              "0600"
              "056f72646572"
              "0300"
              "06706172656e74"
              "0300"
              "0a70726f76656e616e6365"
              "0800"
              "057175657279"
              "0600"
              "05736d617274"
              "01");
    // The arguments are next id and then count, but the members are stored in name order, count
    // first. Zigzag doubles a number that isn't negative, so count 4 appears as 08 and next id 5
    // as 0a.
    EXPECT_EQ(hex(*encode_folder_state(5, 4)),
              "c501"
              "0802"
              "05636f756e74"
              "0308"
              "076e6578745f6964"
              "030a");
}

TEST(FolderValues, ReadersAcceptBothCarriersAndForms) {
    // The array form has no names, so position decides the meaning: id, parent, smart, order,
    // name, icon, color, note, query, provenance and collection, in the member order of the JSON
    // above. The nested collection is author, tags, cover and sections.
    const std::string arr = R"([7,2,true,-7,"n","i",5,"","q",{},["a",["t"],3,[["s",0]]]])";
    const std::pair<const char*, std::string> ok[] = {
        {"object without collection", folder_json("")},
        {"collection null", folder_json(R"(,"collection":null)")},
        {"unknown member", folder_json(R"(,"colour":[1,{}])")},
        {"white space around", " \n\t" + folder_json("") + " \r\n"},
        {"array form with a collection array", arr},
    };
    for (const auto& [name, text] : ok) {
        SCOPED_TRACE(name);
        auto f = decode_folder_record(bytes_view(text));
        ASSERT_TRUE(f) << to_text(f.error());
        // Whatever form a folder was read from, encoding it and reading it back must give the same
        // folder. This ties the accepted JSON forms to the binary one.
        auto blob = encode_folder_record(*f);
        ASSERT_TRUE(blob);
        EXPECT_EQ(decode_folder_record(*blob), f);
    }
    auto a = decode_folder_record(bytes_view(arr));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->order, -7);
    EXPECT_TRUE(a->smart);
    ASSERT_TRUE(a->collection);
    EXPECT_EQ(a->collection->cover, 3);
    EXPECT_EQ(a->collection->sections, (std::vector<Section>{{"s", 0}}));

    // In array form the next id comes first and the count second, unlike the name order of the
    // encoded object.
    auto state = decode_folder_state(bytes_view(R"([9,3])"));
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, (FolderState{9, 3}));
}

TEST(FolderValues, ReadersRefuseWhatIsNotAFolder) {
    struct Case {
        const char* name;
        std::string text;
        const char* message;  // part of the BadSchema message
    };
    // A short array is refused for its length, but one with 12 elements is read up to the eleventh
    // and then fails on what follows, hence the different message. An empty message matches any
    // text, so the damaged binary value is checked for the error kind alone.
    const Case cases[] = {
        {"no provenance",
         R"({"id":7,"parent":2,"smart":false,"order":-3,"name":"n","icon":"","color":0,"note":"","query":""})",
         "missing field `provenance`"},
        {"repeated member", folder_json(R"(,"id":8)"), "duplicate field `id`"},
        {"10 elements", R"([7,2,true,-7,"n","i",5,"","q",{}])", "struct Folder with 11 elements"},
        {"12 elements", R"([7,2,true,-7,"n","i",5,"","q",{},null,1])", "trailing characters"},
        {"cover 256", folder_json(R"(,"collection":["a",[],256,[]])"), "u8"},
        {"id -1", R"({"id":-1})", "u32"},
        {"id 2^32", R"({"id":4294967296})", "u32"},
        {"order 1.5", R"({"order":1.5})", "floating point"},
        {"null text", R"({"name":null})", "null"},
        {"trailing text", folder_json("") + " x", "trailing characters"},
        {"a number", "5", "struct Folder"},
        {"damaged TBV", std::string("\xC5\x01\x09\x05", 4), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = decode_folder_record(bytes_view(c.text));
        ASSERT_FALSE(f);
        EXPECT_EQ(f.error().kind, TsbErrorKind::BadSchema);
        EXPECT_NE(f.error().message.find(c.message), std::string::npos) << f.error().message;
        // A value starting with byte C5 is read as binary, and its message must not speak of a
        // line as an error in JSON text would.
        if (c.text.starts_with("\xC5")) {
            EXPECT_EQ(f.error().message.find("line"), std::string::npos);
        }
    }
    // Both counters are required in either form: one array element is too few, and an object
    // without the count is refused too.
    EXPECT_FALSE(decode_folder_state(bytes_view("[1]")));
    EXPECT_FALSE(decode_folder_state(bytes_view(R"({"next_id":1})")));
}

class FolderLoad : public ::testing::Test {
public:
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);

    // Writes the folder value directly into its tree. A key of its own can be given so that the
    // key and the id inside the value disagree.
    void put_folder(const Folder& f, std::optional<Bytes> key = std::nullopt) {
        const auto k = folder_key(f.id);
        ASSERT_TRUE(
            paged_tree_put(lib.container, kFoldersTree, key ? ByteView(*key) : ByteView(k), *encode_folder_record(f)));
    }
    // The key is the folder id in four bytes and the position in eight, both with the high byte
    // first. Byte order then equals numeric order, so a scan meets the items of a folder together
    // and by rising position. Position 1 << 40 sets byte 6 and sorts after position 9, which sets
    // byte 11.
    static Bytes item_key(std::uint32_t folder, std::uint64_t pos) {
        Bytes k(12);
        const auto f = folder_key(folder);
        std::copy(f.begin(), f.end(), k.begin());
        for (int i = 0; i < 8; ++i) k[4 + i] = static_cast<std::uint8_t>(pos >> (56 - 8 * i));
        return k;
    }
    // Puts the number into the last four bytes of a 16-byte id. For numbers below 256, byte 15
    // alone tells the ids apart, which the order test uses.
    static Bytes game(std::uint32_t n) {
        Bytes g(16, 0);
        g[12] = static_cast<std::uint8_t>(n >> 24);
        g[13] = static_cast<std::uint8_t>(n >> 16);
        g[14] = static_cast<std::uint8_t>(n >> 8);
        g[15] = static_cast<std::uint8_t>(n);
        return g;
    }
    static Folder named(std::uint32_t id, std::string name, bool collection = false) {
        Folder f;
        f.id = id;
        f.name = std::move(name);
        if (collection) f.collection.emplace();
        return f;
    }
};

TEST_F(FolderLoad, NothingStoredGivesTheDefaults) {
    auto state = read_folder_state(lib.container);
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, (FolderState{1, 0}));
    // Counters are stored but no folder is. The load still succeeds with an empty table and takes
    // the next id from the counters, so ids don't start again at 1.
    ASSERT_TRUE(paged_tree_put(lib.container, kSettingsTree, bytes_view("folder_state"), *encode_folder_state(12, 3)));
    auto set = load_all_folders(lib.container);
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->folders.empty());
    EXPECT_EQ(set->next_id, 12u);
}

TEST_F(FolderLoad, CollectionsGetTheirItemsInPositionOrder) {
    put_folder(named(1, "a"));
    put_folder(named(2, "tập", true));
    put_folder(named(3, "xóa"));
    // An empty value marks folder 3 as removed, so it must be missing from the loaded table.
    ASSERT_TRUE(paged_tree_put(lib.container, kFoldersTree, folder_key(3), Bytes{}));
    // The items are listed out of order on purpose: by position they are 5, 7 and 1 << 40, which
    // gives games 1, 2 and 3. The entry at 9 is a removal, and the one under folder 1 is passed
    // over because that folder isn't a collection.
    std::vector<KeyValue> items = {{item_key(2, 1ull << 40), game(3)},
                                   {item_key(2, 5), game(1)},
                                   {item_key(2, 9), Bytes{}},
                                   {item_key(2, 7), game(2)},
                                   {item_key(1, 1), game(9)}};
    for (const auto& [k, v] : items) ASSERT_TRUE(paged_tree_put(lib.container, kFolderItemsTree, k, v));
    auto set = load_all_folders(lib.container);
    ASSERT_TRUE(set) << to_text(set.error());
    ASSERT_EQ(set->folders.size(), 2u);
    EXPECT_FALSE(set->folders.at(1).collection);
    const auto& got = set->folders.at(2).collection->items;
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(got[i][15], i + 1);
}

TEST_F(FolderLoad, BadKeysAndItemsAreRefused) {
    struct Case {
        const char* name;
        std::function<void(FolderLoad&)> setup;
        TsbError want;
    };
    // A folder key has to be four bytes, equal the id inside the value and not be 0. An item needs
    // a 12-byte key and a 16-byte value. One bad entry makes the whole load fail.
    const Case cases[] = {
        {"8-byte key",
         [](FolderLoad& t) {
             t.put_folder(named(5, "a"), Bytes{0, 0, 0, 0, 0, 0, 0, 5});
         },
         TsbError::bad_schema("folder id")},
        {"key 5 for id 6",
         [](FolderLoad& t) {
             t.put_folder(named(6, "a"), Bytes{0, 0, 0, 5});
         },
         TsbError::bad_schema("folder id")},
        {"id 0", [](FolderLoad& t) { t.put_folder(named(0, "a")); }, TsbError::bad_schema("folder id")},
        {"short item value",
         [](FolderLoad& t) {
             t.put_folder(named(1, "c", true));
             ASSERT_TRUE(paged_tree_put(t.lib.container, kFolderItemsTree, item_key(1, 0), Bytes(15, 1)));
         },
         TsbError::bad_schema("folder item")},
        {"short item key",
         [](FolderLoad& t) {
             t.put_folder(named(1, "c", true));
             ASSERT_TRUE(paged_tree_put(t.lib.container, kFolderItemsTree, Bytes{0, 0, 0, 1, 0}, game(1)));
         },
         TsbError::bad_schema("folder item")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one library, so both trees are dropped before each setup. Otherwise the
        // bad entry of one case would cause the error in the next.
        remove_tree(lib.container, kFoldersTree);
        remove_tree(lib.container, kFolderItemsTree);
        c.setup(*this);
        auto set = load_all_folders(lib.container);
        ASSERT_FALSE(set);
        EXPECT_EQ(set.error(), c.want);
    }
}

TEST_F(FolderLoad, LimitsOfFoldersAndItems) {
    std::vector<KeyValue> folders;
    // Exactly 100,000 folders, of which only the first is a collection, and then 100,000 items in
    // it. Both limits are met at once and the load must still succeed.
    for (std::uint32_t id = 1; id <= 100'000; ++id) {
        const auto key = folder_key(id);
        folders.emplace_back(Bytes(key.begin(), key.end()),
                             *encode_folder_record(named(id, std::to_string(id), id == 1)));
    }
    ASSERT_TRUE(paged_tree_put_batch(lib.container, kFoldersTree, folders));
    std::vector<KeyValue> items;
    for (std::uint32_t i = 0; i < 100'000; ++i) items.emplace_back(item_key(1, i), game(i));
    ASSERT_TRUE(paged_tree_put_batch(lib.container, kFolderItemsTree, items));
    auto set = load_all_folders(lib.container);
    ASSERT_TRUE(set) << to_text(set.error());
    EXPECT_EQ(set->folders.size(), 100'000u);
    EXPECT_EQ(set->folders.at(1).collection->items.size(), 100'000u);

    // Position 100,000 follows the last used one, 99,999, so this is item 100,001 and the load
    // fails.
    ASSERT_TRUE(paged_tree_put(lib.container, kFolderItemsTree, item_key(1, 100'000), game(1)));
    EXPECT_EQ(load_all_folders(lib.container).error(), TsbError::limit("collection items"));
    // Emptying the value removes the extra item, which then no longer counts. Without this, the
    // last check could fail on the items and not on the number of folders.
    ASSERT_TRUE(paged_tree_put(lib.container, kFolderItemsTree, item_key(1, 100'000), Bytes{}));
    put_folder(named(100'001, "thừa"));
    EXPECT_EQ(load_all_folders(lib.container).error(), TsbError::limit("folder count"));
}

}  // namespace
}  // namespace velqa::tsb
