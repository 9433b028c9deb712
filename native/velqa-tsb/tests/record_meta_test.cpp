// Saving a record's tree again and editing its header: revisions, identity marks, the
// duplicate guard, and edits that do or do not reach the moves.
#include "velqa-tsb/library2.hpp"

#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/write_record.hpp"

#include "library_fixtures.hpp"

namespace velqa::tsb {
namespace {

using namespace testing;

// Every test begins with one sample record already written and indexed, known by `id`. Tests edit
// it through the library's calls and read it back with `get` to see what changed.
class RecordMeta : public ::testing::Test {
public:
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    std::string id;

    void SetUp() override { id = add(sample_record()); }
    // Writes the tree under the manifest's next ordinal and indexes the entry in a separate step,
    // then returns the id the write gave it. The first child of the root is accessed directly, so
    // the record must have at least one.
    std::string add(record::CanonicalRecord r) {
        r.root.children[0].ext.clear();
        auto w = write_record_v3(lib.container, record::flatten_record_tree(r), std::nullopt,
                                 lib.container.manifest.next_game_ord);
        EXPECT_TRUE(w) << to_text(w.error());
        EXPECT_TRUE(update_record_query_index(lib, w->entry));
        return w->entry.game_id;
    }
    // For records known to exist only: the result and the optional inside it are both opened
    // without a check.
    StoredRecord get(const std::string& g) { return **resolve_stored_record(lib, g); }
};

TEST_F(RecordMeta, SavingRaisesRevisionAndGenerationAndGuardsDuplicates) {
    // A revision that is a number goes up by one, 7 to 8; text that is not a number counts as
    // zero, so "abc" becomes 1.
    for (const auto& [before, after] : std::vector<std::pair<std::string, std::string>>{{"7", "8"}, {"abc", "1"}}) {
        StoredRecord e = get(id);
        e.revision = before;
        ASSERT_TRUE(put_stored_record(lib.container, e));
        auto tree = load_record_tree(lib, id);
        ASSERT_TRUE(tree);
        ASSERT_TRUE(save_record_tree(lib, *uuid_from_text(id), *tree));
        EXPECT_EQ(get(id).revision, after);
    }
    const StoredRecord saved = get(id);
    // The generation is kept apart from the revision: two saves leave it at 2, although the
    // revision was overwritten between them and ended at 1.
    EXPECT_EQ(saved.extra.at("tsb.index_gen"), velqa::base::Json(2));
    EXPECT_EQ(saved.extra.at("tsb.record_hash").if_string()->size(), 32u);
    EXPECT_EQ(saved.extra.at("tsb.ply_main"), velqa::base::Json(2));

    // Saving a second record with the first one's content is refused.
    record::CanonicalRecord other = sample_record();
    // The second record starts with another title and one branch fewer, so the clash below comes
    // from the tree being saved and not from the record's own content.
    other.meta.title = "khác";
    other.root.children.pop_back();
    const std::string second = add(other);
    auto first_tree = load_record_tree(lib, id);
    ASSERT_TRUE(first_tree);
    auto dup = save_record_tree(lib, *uuid_from_text(second), *first_tree);
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().kind, TsbErrorKind::DuplicateContent);
    // The error message is the id of the record that already holds this content, so a caller can
    // lead the user to it.
    EXPECT_EQ(dup.error().message, id);
}

TEST_F(RecordMeta, EditsOfTheHeader) {
    const StoredRecord before = get(id);
    RecordMetaEdit title;
    title.fields = {{1, "Tên mới"}};
    title.tags_add = {"a", "a", "pháo đầu"};
    title.tags_remove = {"khai cuộc"};
    title.stars = 5;
    ASSERT_TRUE(set_record_meta(lib, id, title));
    StoredRecord after = get(id);
    EXPECT_EQ(after.meta.title, "Tên mới");
    // A tag given twice is added once, and one already present keeps its place instead of being
    // repeated.
    EXPECT_EQ(after.meta.tags, (std::vector<std::string>{"pháo đầu", "a"}));
    EXPECT_EQ(after.tsb_page, before.tsb_page);  // the moves were not opened
    EXPECT_EQ(after.revision, before.revision);

    RecordMetaEdit bad;
    bad.stars = 6;
    EXPECT_EQ(set_record_meta(lib, id, bad).error(), TsbError::bad_schema("stars >5"));
    // Clearing the edit drops the bad star value, so the next refusal can only come from the
    // field.
    bad = {};
    bad.fields = {{2, "x"}};
    EXPECT_EQ(set_record_meta(lib, id, bad).error(), TsbError::bad_schema("field cannot be edited through set_meta"));
    // Refused edits must leave the whole record as it was.
    EXPECT_EQ(get(id), after);

    auto smart = create_library_folder(lib, 0, "smart", std::string("{}"));
    auto plain = create_library_folder(lib, 0, "plain");
    ASSERT_TRUE(smart && plain);
    RecordMetaEdit move;
    // A folder created with a query text cannot hold records by hand, so it is refused as a
    // target.
    move.folders = std::vector<std::uint32_t>{*smart};
    EXPECT_EQ(set_record_meta(lib, id, move).error(), TsbError::bad_schema("target folder"));
    // Repeated folder ids are stored as given, unlike repeated tags.
    move.folders = std::vector<std::uint32_t>{*plain, *plain};
    ASSERT_TRUE(set_record_meta(lib, id, move));
    EXPECT_EQ(get(id).folders, (std::vector<std::uint32_t>{*plain, *plain}));
    // An empty list takes the record out of its folders; an edit that leaves `folders` unset keeps
    // them, as the identity test shows.
    move.folders = std::vector<std::uint32_t>{};
    ASSERT_TRUE(set_record_meta(lib, id, move));
    EXPECT_TRUE(get(id).folders.empty());
}

TEST_F(RecordMeta, AnIdentityEditSavesTheTreeAndKeepsTheSavedRecord) {
    RecordMetaEdit folders;
    auto plain = create_library_folder(lib, 0, "plain");
    ASSERT_TRUE(plain);
    // Set beforehand so the test can see that saving the tree does not lose what only the header
    // knows.
    folders.folders = std::vector<std::uint32_t>{*plain};
    ASSERT_TRUE(set_record_meta(lib, id, folders));
    {  // identity marks as a saved record has them
        auto tree = load_record_tree(lib, id);
        ASSERT_TRUE(tree);
        ASSERT_TRUE(save_record_tree(lib, *uuid_from_text(id), *tree));
    }
    const StoredRecord before = get(id);
    RecordMetaEdit event;
    // Field 4 is the event, which belongs to the record's identity, so this edit rewrites the tree
    // and raises the revision, while the stars in the same edit must still be applied.
    event.fields = {{4, "Giải mới"}};
    event.stars = 2;
    ASSERT_TRUE(set_record_meta(lib, id, event));
    const StoredRecord after = get(id);
    EXPECT_EQ(after.meta.event, "Giải mới");
    EXPECT_EQ(after.meta.user_stars, 2);
    EXPECT_EQ(after.folders, std::vector<std::uint32_t>{*plain});
    EXPECT_NE(after.revision, before.revision);
    EXPECT_NE(after.tsb_page, before.tsb_page);  // names the tree just saved
    ASSERT_TRUE(after.extra.contains("tsb.record_hash"));
    if (before.extra.contains("tsb.record_hash")) {
        EXPECT_NE(after.extra.at("tsb.record_hash"), before.extra.at("tsb.record_hash")); }
    auto tree = load_record_tree(lib, id);
    ASSERT_TRUE(tree) << to_text(tree.error());
    // The new event has to be in the saved tree as well as in the header, or the two would
    // disagree on the next load.
    EXPECT_EQ(tree->meta.event, "Giải mới");
}

TEST_F(RecordMeta, SummariesReadNumbersWithoutFailing) {
    StoredRecord e = get(id);
    // Unreadable text and a negative ply count both become 0 in the summary, and an empty `ecco`
    // becomes an absent one.
    e.node_count = "abc";
    e.extra["tsb.ply_main"] = velqa::base::Json(-3);
    e.meta.ecco = "";
    e.trashed = true;
    const RecordSummary s = build_record_summary(e);
    EXPECT_EQ(s.node_count, 0u);
    EXPECT_EQ(s.ply_main, 0u);
    EXPECT_FALSE(s.ecco);
    EXPECT_TRUE(s.trashed);
}

}  // namespace
}  // namespace velqa::tsb
