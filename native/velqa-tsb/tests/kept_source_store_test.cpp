// Keeping sources: content keys against sha256sum, chunking at the 1 MiB boundaries, aliases,
// descriptors stored as JSON text, read-only libraries and a store cut by a failing append.
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/sources.hpp"
#include "velqa-tsb/storage.hpp"
#include "velqa-tsb/tbv.hpp"

#include "library_fixtures.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <fstream>
#include <random>

namespace velqa::tsb {
namespace {

using testing::new_library;

// Fills n bytes with the low eight bits of successive draws, so one seed and length give the same
// bytes in each run. The tests use different seeds where they need different content keys. A
// length of 0 gives an empty buffer.
Bytes pattern(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

// The stream is a temporary, so it is flushed and closed at the end of its statement. The file is
// therefore complete before the returned path reaches sha256sum or the tool.
std::string write_file(const std::filesystem::path& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
    return path.string();
}

// Counts the chunk entries whose key starts with the source's content key. The cap of 1000 is far
// above the nine chunks of the largest source here. A failing scan marks the test as failed and
// yields 0.
std::size_t chunk_count(TsbContainer& c, const std::string& key) {
    auto entries = paged_tree_scan_named(c, "source_chunks", key_of(key), std::nullopt, 1000);
    EXPECT_TRUE(entries);
    return entries ? entries->size() : 0;
}

// The content key is compared with the output of sha256sum, so a hashing mistake shared by writer
// and reader would still show. The library is then closed and read back from disk.
TEST(KeptSourceStore, KeysAndChunksMatchOutsideTools) {
    testing::TempDir dir;
    const auto lib_path = dir / "lib.tsb";
    struct Case {
        std::size_t size;
        std::size_t chunks;
    };
    // A chunk holds up to 1,048,576 bytes: exactly that many still fit in one, one byte more opens
    // a second, and 9 MiB fill nine with no empty tenth. An empty source has a descriptor but no
    // chunks.
    const Case cases[] = {{0, 0}, {1, 1}, {1'048'576, 1}, {1'048'577, 2}, {9 * 1'048'576, 9}};
    std::vector<std::pair<std::string, Bytes>> kept;
    {
        // The inner scope destroys the library before the same path is opened again, so the second
        // half sees what was committed to the file and nothing held in memory.
        auto storage = open_file_storage(lib_path, true);
        ASSERT_TRUE(storage) << to_text(storage.error());
        auto c = create_container(std::move(*storage), KeySlotSpec::none(),
                                  std::make_unique<testing::SeededEntropy>(3));
        ASSERT_TRUE(c);
        auto lib = library_init_new(std::move(*c), library_info_new("nguồn"));
        ASSERT_TRUE(lib);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            Bytes src = pattern(cases[i].size, i);
            const std::string file = write_file(dir / ("src" + std::to_string(i)), src);
            auto info = store_kept_source(*lib, "tệp " + std::to_string(i) + ".xqf", "xqf", src);
            ASSERT_TRUE(info) << to_text(info.error());
            // sha256sum prints 64 hex digits and then the file name; the cut keeps the digits.
            EXPECT_EQ(info->sha256, testing::run_command("sha256sum " + file).out.substr(0, 64));
            EXPECT_EQ(info->length, std::to_string(cases[i].size));
            EXPECT_TRUE(info->aliases.empty());
            EXPECT_EQ(chunk_count(lib->container, info->sha256), cases[i].chunks) << cases[i].size;
            // Moved last, because the checks above still need the bytes; after reopening they are
            // the reference for the stored content.
            kept.emplace_back(info->sha256, std::move(src));
        }
        // The last chunk of 1 MiB + 1 is number 1, one byte long.
        auto last = paged_tree_get_named(lib->container, "source_chunks", source_chunk_key(kept[3].first, 1));
        // Two levels are tested: whether the lookup worked, and whether the key exists.
        ASSERT_TRUE(last && *last);
        EXPECT_GT(decode_blob_ref(**last)->frame_len, 0u);
        ASSERT_TRUE(commit_tsb_library(*lib));
    }
    auto reopened = open_tsb_library(std::move(*open_file_storage(lib_path, false)), OpenCredentials(), OpenMode::Auto,
                                     false);
    ASSERT_TRUE(reopened) << to_text(reopened.error());
    for (const auto& [key, src] : kept) {
        EXPECT_TRUE(verify_kept_source(reopened->container, key));
        // An empty source has no range to read; the verification above has already covered its
        // descriptor.
        if (src.empty()) continue;
        // The request is capped at kSourceReadMax, so for a source longer than that the comparison
        // covers its beginning.
        auto all = read_source_bytes(reopened->container, key, 0, std::min<std::uint64_t>(src.size(), kSourceReadMax));
        ASSERT_TRUE(all);
        EXPECT_TRUE(std::equal(all->begin(), all->end(), src.begin()));
    }
}

// The container's append offset shows whether a call wrote anything: it must stand still for a
// name already known and may move when a new alias is recorded.
TEST(KeptSourceStore, SameBytesUnderNewNamesBecomeAliases) {
    MemoryStorage mem;
    TsbLibrary lib = new_library(mem);
    const Bytes src = pattern(5000, 9);
    auto first = store_kept_source(lib, "a.cbl", "cbl", src);
    ASSERT_TRUE(first);
    const auto end_after_first = lib.container.append_offset;

    // Same name again: nothing is written.
    auto again = store_kept_source(lib, "a.cbl", "other", src);
    ASSERT_TRUE(again);
    // The family "other" offered with the known name is dropped, and the descriptor comes back
    // exactly as first stored.
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(lib.container.append_offset, end_after_first);

    auto second = store_kept_source(lib, "b.cbl", "pgn", src);  // the later family is ignored
    auto third = store_kept_source(lib, "c.cbl", "pgn", src);
    ASSERT_TRUE(second && third);
    // The third call also returns b.cbl, which shows that the alias added by the second call was
    // kept in the descriptor. The first name never becomes an alias.
    EXPECT_EQ(third->aliases, (std::vector<std::string>{"b.cbl", "c.cbl"}));
    EXPECT_EQ(third->name, "a.cbl");
    EXPECT_EQ(third->family, "cbl");
    const auto end_after_aliases = lib.container.append_offset;
    // A name that is already an alias counts as known too, so the list does not grow and no bytes
    // are appended.
    auto repeat_alias = store_kept_source(lib, "b.cbl", "cbl", src);
    ASSERT_TRUE(repeat_alias);
    EXPECT_EQ(repeat_alias->aliases, third->aliases);
    EXPECT_EQ(lib.container.append_offset, end_after_aliases);
    EXPECT_EQ(chunk_count(lib.container, first->sha256), 1u);  // chunks never written twice

    // Other bytes under a used name: a second, independent source.
    auto other = store_kept_source(lib, "a.cbl", "cbl", pattern(10, 1));
    ASSERT_TRUE(other);
    EXPECT_NE(other->sha256, first->sha256);
    EXPECT_TRUE(other->aliases.empty());
    // Storing other bytes as a.cbl leaves the first source with its two aliases, since sources are
    // found by content key and not by name.
    EXPECT_EQ((*get_source_info(lib.container, first->sha256))->aliases.size(), 2u);
}

TEST(KeptSourceStore, DescriptorAsJsonTextReadsLikeTbv) {
    // Two spellings are tried: an array with the fields in a fixed order, and an object with named
    // fields in a different order. Both begin with white space, which the reader has to skip
    // before it can tell the form.
    for (bool array_form : {false, true}) {
        MemoryStorage mem;
        TsbLibrary lib = new_library(mem);
        const Bytes src = pattern(300, 4);
        auto info = store_kept_source(lib, "x.pgn", "pgn", src);
        ASSERT_TRUE(info);
        const std::string text = array_form ? R"(  [")" + info->sha256 + R"(", "x.pgn", "pgn", "300", []])"
                                            : "\n\t{\"length\": \"300\", \"aliases\": [], \"sha256\": \"" +
                                                  info->sha256 + R"(", "name": "x.pgn", "family": "pgn"})";
        // Replaces the descriptor under the same content key; the chunks stay as they were.
        ASSERT_TRUE(paged_tree_put(lib.container, "sources", key_of(info->sha256), key_of(text)));
        // A new name forces the store to decode the text descriptor, add the alias and write the
        // result back.
        auto alias = store_kept_source(lib, "y.pgn", "pgn", src);
        ASSERT_TRUE(alias) << to_text(alias.error());
        EXPECT_EQ(alias->aliases, (std::vector<std::string>{"y.pgn"}));
        EXPECT_EQ(alias->length, "300");
        // Rewritten as TBV.
        auto stored = paged_tree_get_named(lib.container, "sources", key_of(info->sha256));
        ASSERT_TRUE(stored && *stored);
        // Had the text been left in place, this byte would be a space for the array form or a
        // newline for the object form.
        EXPECT_EQ((**stored)[0], 0xC5);
    }
}

TEST(KeptSourceStore, DamagedDescriptorIsAnError) {
    MemoryStorage mem;
    TsbLibrary lib = new_library(mem);
    const Bytes src = pattern(30, 2);
    auto info = store_kept_source(lib, "x", "f", src);
    ASSERT_TRUE(info);
    // The text is valid JSON, but sha256 is a number and the other fields are absent. Storing the
    // same bytes again must report this and not replace the descriptor with a fresh one.
    ASSERT_TRUE(paged_tree_put(lib.container, "sources", key_of(info->sha256), key_of(R"({"sha256": 1})")));
    auto r = store_kept_source(lib, "y", "f", src);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, TsbErrorKind::BadSchema);
}

// The caller passes a name and bytes but no family; the function sets "derived:cbl21" itself and
// marks the library as changed.
TEST(KeptSourceStore, DerivedSourcesNeedAWritableLibrary) {
    MemoryStorage mem;
    TsbLibrary lib = new_library(mem);
    auto stored = store_derived_cbl21_source(lib, std::string(64, 'a') + ".expanded", pattern(100, 5));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->family, "derived:cbl21");
    EXPECT_TRUE(lib.changed);

    // Cleared by hand, so that the last check speaks for the refused call alone and not for the
    // successful one before it.
    lib.changed = false;
    lib.container.read_only = true;
    auto refused = store_derived_cbl21_source(lib, "b.expanded", pattern(100, 6));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, TsbErrorKind::ReadOnly);
    EXPECT_FALSE(lib.changed);
}

// The source takes four chunks, three full ones and one of 7 bytes. Failing the first, second or
// third append stops the store before the descriptor is written, so no descriptor ever points at
// chunks that are missing.
TEST(KeptSourceStore, FailedChunkLeavesNoDescriptorAndARetryStores) {
    const Bytes src = pattern(3 * 1'048'576 + 7, 8);
    for (std::uint64_t k = 1; k <= 3; ++k) {
        FaultStorage fault;
        auto lib = library_init_new(testing::make_container(fault, false), library_info_new("lỗi"));
        ASSERT_TRUE(lib);
        // Armed after the library has been created, so the failure falls within the store and not
        // within the setup.
        fault.arm(FaultPlan{FaultOp::Append, k, FaultAction::Fail});
        auto failed = store_kept_source(*lib, "big.cbl", "cbl", src);
        ASSERT_FALSE(failed) << k;
        fault.disarm();
        auto none = paged_tree_scan_named(lib->container, "sources", {}, std::nullopt, 10);
        ASSERT_TRUE(none);
        EXPECT_TRUE(none->empty()) << k;
        // The retry runs on the same library object without reopening it, so its state in memory
        // must still be usable after the failure.
        auto stored = store_kept_source(*lib, "big.cbl", "cbl", src);
        ASSERT_TRUE(stored) << to_text(stored.error());
        EXPECT_TRUE(verify_kept_source(lib->container, stored->sha256));
        // Four entries again: chunks written before the failure neither add to the count nor stay
        // as gaps.
        EXPECT_EQ(chunk_count(lib->container, stored->sha256), 4u);
    }
}

TEST(KeptSourceStoreSlow, SixtyFourMebibytesKeepTheHeapFlat) {
    testing::TempDir dir;
    auto storage = open_file_storage(dir / "big.tsb", true);
    ASSERT_TRUE(storage);
    auto c = create_container(std::move(*storage), KeySlotSpec::none(), std::make_unique<testing::SeededEntropy>(5));
    ASSERT_TRUE(c);
    auto lib = library_init_new(std::move(*c), library_info_new("lớn"));
    ASSERT_TRUE(lib);
    // Built before the first heap reading, so the source buffer itself does not enter the
    // difference.
    const Bytes src = pattern(64u * 1024u * 1024u, 12);
    malloc_trim(0);
    const auto before = mallinfo2().uordblks;
    auto info = store_kept_source(*lib, "big.dat", "book:dat", src);
    ASSERT_TRUE(info) << to_text(info.error());
    const auto after = mallinfo2().uordblks;
    // The counters are unsigned; when the heap has shrunk, a plain subtraction would wrap round to
    // a huge number, so that case counts as 0.
    EXPECT_LT(after > before ? after - before : 0, 2u * 1024u * 1024u);
}

}  // namespace
}  // namespace velqa::tsb

namespace velqa::tsb {
namespace {

TEST(KeptSourceStoreTool, KeepThenSourceGivesTheFileBack) {
    const std::string tool = std::string(VELQA_BINARY_DIR) + "/tools/tsbtool/tsbtool";
    // Skips when the tool has not been built or cmp is absent, so the library tests can run
    // without either.
    if (!std::filesystem::exists(tool) || !testing::have_tool("cmp")) GTEST_SKIP() << "tsbtool not built";
    testing::TempDir dir;
    // The space and accents in the name test the quoting and the name output, the upper-case
    // extension must yield the family xqf, and the size needs a second chunk.
    const std::string file = write_file(dir / "Ván Mẫu.XQF", pattern(1'048'577, 21));
    {
        // The library is released at the end of this scope, before the tool opens the file from
        // its own process.
        auto s = open_file_storage(dir / "lib.tsb", true);
        ASSERT_TRUE(s);
        auto c = create_container(std::move(*s), KeySlotSpec::none());
        ASSERT_TRUE(c);
        ASSERT_TRUE(library_init_new(std::move(*c), library_info_new("kho")));
    }
    const std::string lib = (dir / "lib.tsb").string();
    auto kept = testing::run_command(tool + " keep " + lib + " '" + file + "'");
    ASSERT_EQ(kept.status, 0) << kept.out;
    const std::string key = testing::run_command("sha256sum '" + file + "'").out.substr(0, 64);
    EXPECT_EQ(kept.out, "sha256 " + key + "\nname Ván Mẫu.XQF\nfamily xqf\nlength 1048577\n");
    auto again = testing::run_command(tool + " keep " + lib + " '" + file + "' other.xqf xqf");
    // The given name other.xqf differs from the stored one, so it is added as an alias line while
    // the first name stays.
    EXPECT_EQ(again.out, "sha256 " + key + "\nname Ván Mẫu.XQF\nfamily xqf\nlength 1048577\nalias other.xqf\n");
    // cmp runs only if the tool succeeded, so status 0 means both that the source was written out
    // and that it equals the file.
    auto back = testing::run_command(tool + " source " + lib + " " + key + " > " + (dir / "back").string() +
                                     " && cmp '" + file + "' " + (dir / "back").string());
    EXPECT_EQ(back.status, 0) << back.out;
}

}  // namespace
}  // namespace velqa::tsb
