// Opening trees: the store's checks, save and load; the position index; the machine's moves;
// the editor's commands and queries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "velqa-app/study/opening.hpp"
#include "velqa-core/fen.hpp"

namespace velqa::app {
namespace {

namespace fs = std::filesystem;

// The usual starting position with Red to move. It is the start of each record built by
// tree_record unless a test overrides start_fen, and also the key used to look moves up, so the
// moves in these tests must be legal from here.
constexpr const char* kStartFen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";
// Expected from two situations in SaveLoadAndOtherWindows: the file was rewritten since this
// workspace last read or wrote it, and the file is gone although the workspace remembers its
// bytes.
constexpr const char* kChanged = "Kho binh pháp đã đổi ở cửa sổ khác; mở lại trước khi lưu";

// Gives a test its own directory and deletes it when the test ends, also after a failed ASSERT
// returns early. Store and lock files from different tests therefore cannot collide.
class TempDir {
public:
    TempDir() {
        std::string t = (fs::temp_directory_path() / "velqa-opening-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer; after the
        // call t holds the real directory name.
        if (::mkdtemp(t.data())) path_ = t;
    }
    ~TempDir() {
        // The error_code overload reports failure without throwing, which matters because an
        // exception leaving a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    fs::path operator/(const std::string& n) const { return path_ / n; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Reads in binary so the result can be compared byte for byte with remembered_bytes. A file that
// cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Ids come from a chosen number so tests can name nodes. Nothing here checks the move text or the
// uniqueness of ids; tests rely on that to build unreadable moves such as "zz" and repeated ids.
record::RecordNode move_node(std::uint64_t n, const char* text, std::vector<record::RecordNode> children = {}) {
    record::RecordNode node;
    node.id = record::node_id_from_number(n);
    node.move_uci = text;
    node.children = std::move(children);
    return node;
}

// The root takes number 1000, well away from the small numbers tests give to moves, so looking up
// a move's id cannot hit the root.
record::CanonicalRecord tree_record(const char* title, std::vector<record::RecordNode> children) {
    record::CanonicalRecord r;
    r.meta.title = title;
    r.start_fen = kStartFen;
    r.root.id = record::node_id_from_number(1000);
    r.root.children = std::move(children);
    return r;
}

// The description is left empty and the level defaults to 3, a value validation accepts; tests of
// the level bounds pass 0 and 11 themselves.
OpeningTree tree(std::string id, record::CanonicalRecord r, std::uint8_t level = 3) {
    return {std::move(id), "", true, level, std::move(r)};
}

// Battle settings keep their defaults, so a test that depends on them has to assign battle
// afterwards.
Catalog catalog_of(std::vector<OpeningTree> trees) {
    Catalog c;
    c.version = 1;
    c.trees = std::move(trees);
    return c;
}

TEST(OpeningStore, TreesAreNamedAndFoundByTheirTitle) {
    OpeningTree named = tree("t1", tree_record("  Thuận pháo  ", {}));
    OpeningTree described = tree("t2", tree_record("Bình phong mã", {}));
    described.description = "Đen lên mã hai cánh";
    // A title of spaces alone is empty once trimmed, so the name falls back to the tree's id.
    const OpeningTree blank = tree("t3", tree_record(" ", {}));
    EXPECT_EQ(opening_tree_name(named), "Thuận pháo");  // a new tree's description is empty
    EXPECT_EQ(opening_tree_name(described), "Bình phong mã");
    EXPECT_EQ(opening_tree_name(blank), "t3");
    // The search text is trimmed, ignores case and Vietnamese marks, and must occur as one phrase:
    // "thuan phao x" fails although two of its words match. Blank text matches. "DEN LEN" finds
    // "Đen lên" in the description, which needs đ mapped to d explicitly, because Unicode does not
    // decompose that letter.
    const struct {
        const OpeningTree* tree;
        const char* search;
        bool found;
    } cases[] = {
        {&named, "thuận", true},   {&named, "  THUẬN PHÁO ", true}, {&named, "thuan", true},
        {&named, "   ", true},     {&described, "hai cánh", true},  {&described, "phong", true},
        {&described, "pháo", false}, {&described, "DEN LEN", true},  {&named, "thuan phao x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(opening_tree_matches(*c.tree, c.search), c.found) << c.search;
}

TEST(OpeningStore, ValidationMessages) {
    std::vector<OpeningTree> many;
    // The ids are distinct and the titles valid, so the number of trees is the only thing left to
    // refuse.
    for (int i = 0; i < 1025; ++i) many.push_back(tree("t" + std::to_string(i), tree_record("x", {})));
    Catalog too_many = catalog_of(std::move(many));
    EXPECT_EQ(validate_opening_store(too_many).error(), "Phiên bản/kích thước kho binh pháp không hợp lệ");
    Catalog v2 = catalog_of({});
    v2.version = 2;
    EXPECT_EQ(validate_opening_store(v2).error(), "Phiên bản/kích thước kho binh pháp không hợp lệ");

    // Each catalog breaks one rule: a repeated id, an empty id, a level below the range, a level
    // above it, and a blank title. The last title includes U+3000, the ideographic space, so
    // trimming ASCII spaces alone would let it through.
    const std::vector<Catalog> bad_meta = {
        catalog_of({tree("a", tree_record("A", {})), tree("a", tree_record("B", {}))}),
        catalog_of({tree("", tree_record("A", {}))}),
        catalog_of({tree("a", tree_record("A", {}), 0)}),
        catalog_of({tree("a", tree_record("A", {}), 11)}),
        catalog_of({tree("a", tree_record(" \u3000 ", {}))}),
    };
    // Copies each catalog because validation takes one it can modify: it may switch battle off in
    // its argument, as the checks below show.
    for (auto c : bad_meta) EXPECT_EQ(validate_opening_store(c).error(), "Metadata cây binh pháp không hợp lệ");

    // The third node in depth-first order cannot be read.
    Catalog third = catalog_of(
        {tree("a", tree_record("Pháo đầu", {move_node(1, "h2e2", {move_node(2, "zz")}), move_node(3, "b2e2")}))});
    // Counting is depth first with the root as 0: h2e2 is 1, its child "zz" is 2, and b2e2 would
    // be 3. The message therefore names move 2 after the tree's title.
    auto err = validate_opening_store(third);
    ASSERT_FALSE(err);
    EXPECT_TRUE(err.error().starts_with("Pháo đầu · nước 2: ")) << err.error();  // the root is not counted
    auto two_generals = tree_record("G", {});
    // Two red generals stand on the last row. The fault is in the starting position itself, so it
    // is reported at move 0, before any move is replayed.
    two_generals.start_fen = "4k4/9/9/9/9/9/9/9/9/3KK4 w";
    Catalog gen = catalog_of({tree("a", two_generals)});
    EXPECT_EQ(validate_opening_store(gen).error(), "G · nước 0: Vị trí phải có đúng một Tướng mỗi bên");

    // Battle settings that do not fit switch play off.
    Catalog single = catalog_of({tree("a", tree_record("A", {})), tree("b", tree_record("B", {}))});
    // Validation still succeeds in these cases; only the enabled flag is cleared. Single with two
    // trees, Merged with one, and All with an unknown id do not fit, while Merged with two
    // existing trees stays on.
    single.battle = {true, BattleMode::Single, {"a", "b"}};
    ASSERT_TRUE(validate_opening_store(single));
    EXPECT_FALSE(single.battle.enabled);
    single.battle = {true, BattleMode::Merged, {"a"}};
    ASSERT_TRUE(validate_opening_store(single));
    EXPECT_FALSE(single.battle.enabled);
    single.battle = {true, BattleMode::All, {"nobody"}};
    ASSERT_TRUE(validate_opening_store(single));
    EXPECT_FALSE(single.battle.enabled);
    single.battle = {true, BattleMode::Merged, {"a", "b"}};
    ASSERT_TRUE(validate_opening_store(single));
    EXPECT_TRUE(single.battle.enabled);
}

TEST(OpeningStore, SaveLoadAndOtherWindows) {
    TempDir dir;
    // The "data" directory does not exist yet. Loading must treat that as an empty store, and the
    // first save must create the directory.
    const fs::path store = dir / "data" / "opening-trees.json";
    OpeningWorkspace ws = load_opening_store(store);
    EXPECT_FALSE(ws.load_error);
    EXPECT_TRUE(ws.catalog.trees.empty());
    EXPECT_EQ(ws.catalog.version, 1u);

    Catalog c = catalog_of({tree("a", tree_record("A", {move_node(1, "h2e2")}))});
    // Single with two ids, one of them unknown, does not fit. The save goes through, but the file
    // must show play switched off, which proves that validation runs before writing.
    c.battle = {true, BattleMode::Single, {"a", "b"}};
    ASSERT_TRUE(save_opening_store(ws, c, store));
    EXPECT_FALSE(fs::exists(dir / "data" / "opening-trees.opening-lock"));
    const std::string saved = slurp(store);
    // The workspace keeps the exact bytes it wrote. The next save compares them with the file to
    // notice a change made elsewhere.
    EXPECT_EQ(*ws.remembered_bytes, saved);
    EXPECT_NE(saved.find(R"("enabled":false,"mode":"Single")"), std::string::npos) << saved;  // written back off
    EXPECT_EQ(saved.find('\n'), std::string::npos);                                           // compact
    EXPECT_EQ(saved.find(": "), std::string::npos);
    // An independent parser confirms that the output is JSON, not merely something this program
    // can read back. It needs python3 on the PATH.
    int status = std::system(("python3 -c 'import json,sys; json.load(open(sys.argv[1]))' " + store.string()).c_str());
    EXPECT_EQ(status, 0);

    // Another window saved meanwhile: this one is refused and the file stays.
    OpeningWorkspace other = load_opening_store(store);
    Catalog c2 = c;
    c2.trees[0].description = "của cửa sổ kia";
    // This succeeds because other was loaded after the first save and remembers the current bytes.
    // ws still remembers the older ones, so its own save is refused next.
    ASSERT_TRUE(save_opening_store(other, c2, store));
    const std::string theirs = slurp(store);
    EXPECT_EQ(save_opening_store(ws, c, store).error(), kChanged);
    EXPECT_EQ(slurp(store), theirs);

    // A lock left behind blocks saving.
    std::ofstream(dir / "data" / "opening-trees.opening-lock");
    // other remembers the file as it stands, so the refusal can only come from the lock file. The
    // end of the message is the system's "file exists" error in Vietnamese.
    auto locked = save_opening_store(other, c, store);
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error(), "Kho đang được ghi hoặc còn khóa phục hồi: Tệp đã tồn tại");
    // Without removing the lock, the next save would stop at it and not reach the comparison with
    // the missing file.
    fs::remove(dir / "data" / "opening-trees.opening-lock");

    // The file vanished though this window remembers it.
    fs::remove(store);
    // A missing file is acceptable for a workspace that never saw one, but here bytes are
    // remembered, so the absence counts as a change and the file is not silently recreated.
    EXPECT_EQ(save_opening_store(other, c, store).error(), kChanged);
}

TEST(OpeningStore, LoadRefusals) {
    TempDir dir;
    const fs::path store = dir / "opening-trees.json";
    auto load_text = [&](const std::string& text) {
        std::ofstream(store, std::ios::binary | std::ios::trunc) << text;
        return load_opening_store(store);
    };
    auto ws = load_text(R"({"version":2,"trees":[],"battle":{"enabled":false,"mode":"Single","selected":[]}})");
    EXPECT_EQ(ws.load_error, "Phiên bản/kích thước kho binh pháp không hợp lệ");
    EXPECT_TRUE(ws.catalog.trees.empty());
    // A store that failed to load still allows editing in memory. Save and SetBattle are refused,
    // because writing the empty catalog would destroy the file the user may want to recover.
    ASSERT_TRUE(apply_opening_tree_command(ws, NewTree{}, store));
    EXPECT_EQ(apply_opening_tree_command(ws, Save{}, store).error(),
              "Kho bị lỗi; giữ nguyên dữ liệu gốc, không ghi đè");
    EXPECT_EQ(apply_opening_tree_command(ws, SetBattle{}, store).error(), "Kho binh pháp đang lỗi; không ghi đè");

    EXPECT_TRUE(load_text("{").load_error->starts_with("file không phải JSON hợp lệ: EOF while parsing"));
    // The byte 0xFF cannot begin a UTF-8 sequence, so the error points at index 0 and comes from
    // the encoding check, not from the JSON parser.
    EXPECT_EQ(load_text("\xff").load_error, "invalid utf-8 sequence of 1 bytes from index 0");
    // Left unclosed so that deep can append a nested value under "x". The load at 1040 levels
    // succeeds, so an unknown key is accepted, yet its nesting still counts towards the limit.
    const std::string head = R"({"version":1,"trees":[],"battle":{"enabled":false,"mode":"Single","selected":[]},"x":)";
    // 1040 levels reach the reader (on the large stack); 1041 are refused before it.
    auto deep = [&](std::size_t total) {
        // The enclosing object is one level, hence total - 1 brackets: 1039 arrays plus the object
        // make 1040.
        return head + std::string(total - 1, '[') + std::string(total - 1, ']') + "}";
    };
    // The message is evaluated only when the check fails, so load_error is dereferenced only when
    // it holds a value.
    EXPECT_FALSE(load_text(deep(1040)).load_error) << *load_text(deep(1040)).load_error;
    EXPECT_EQ(load_text(deep(1041)).load_error, "JSON depth limit");

    // Only a missing file means an empty store: a link to itself is an error.
    fs::remove(store);
    fs::create_symlink(store, store);
    auto looped = load_opening_store(store);
    ASSERT_TRUE(looped.load_error);
    EXPECT_NE(looped.load_error->find("liên kết lồng nhau"), std::string::npos) << *looped.load_error;
}

TEST(OpeningStore, SizeLimit) {
    TempDir dir;
    Catalog c = catalog_of({tree("a", tree_record("A", {}))});
    // Measures the catalog with an empty description. The letter 'd' needs no JSON escape and adds
    // exactly one byte, so filling up the difference lands precisely on the limit; one more letter
    // then exceeds it.
    const std::size_t base = write_opening_catalog_json(c).size();
    c.trees[0].description.assign(kOpeningStoreMaxBytes - base, 'd');
    ASSERT_EQ(write_opening_catalog_json(c).size(), kOpeningStoreMaxBytes);
    EXPECT_TRUE(write_opening_store_file(c, dir / "opening-trees.json"));
    c.trees[0].description += 'd';
    EXPECT_EQ(write_opening_store_file(c, dir / "big.json").error(), "Kho binh pháp vượt 32 MiB");
    // This call has two faults, an oversized catalog and a path without a directory. The size is
    // checked first, so that message wins; once the description is cleared, the directory message
    // appears.
    EXPECT_EQ(write_opening_store_file(c, "opening-trees.json").error(), "Kho binh pháp vượt 32 MiB");
    c.trees[0].description.clear();
    EXPECT_EQ(write_opening_store_file(c, "opening-trees.json").error(), "Thiếu thư mục binh pháp");
}

TEST(OpeningIndex, CountsTreesNotTranspositions) {
    // Two trees play h2e2; one reaches a position twice by transposition and plays the same
    // move from it both times.
    auto a = tree_record(
        "A", {move_node(1, "h2e2", {move_node(2, "h9g7", {move_node(3, "b0c2", {move_node(9, "b9c7")})})}),
              move_node(4, "b0c2", {move_node(5, "h9g7", {move_node(6, "h2e2", {move_node(10, "b9c7")})})})});
    auto b = tree_record("B", {move_node(7, "h2e2"), move_node(8, "b2e2")});
    const std::vector<record::CanonicalRecord> trees = {a, b};
    auto index = index_tree_positions(trees);
    ASSERT_TRUE(index) << index.error();
    const auto start = core::lookup_by_fen_key(*index, kStartFen);
    // The two trees offer four first moves but three distinct ones. h2e2 occurs in both and gets
    // weight 2; b0c2 and b2e2 get 1 each and are ordered by their text.
    ASSERT_EQ(start.size(), 3u);
    EXPECT_EQ(start[0].uci, "h2e2");
    EXPECT_EQ(start[0].weight, 2u);
    EXPECT_EQ(start[1].uci, "b0c2");  // equal weights by coordinate text
    EXPECT_EQ(start[2].uci, "b2e2");
    EXPECT_EQ(start[0].origin, BookMoveOrigin::FromOpeningTrees);
    // Reached by h2e2, h9g7, b0c2 and also by b0c2, h9g7, h2e2. The same tree plays b9c7 after
    // both, so its weight is 1, not 2. The text omits the trailing FEN fields, which the lookup
    // key does not need.
    const std::string both = "rnbakab1r/9/1c4nc1/p1p1p1p1p/9/9/P1P1P1P1P/1CN1C4/9/R1BAKABNR b";
    const auto twice = core::lookup_by_fen_key(*index, both);
    ASSERT_EQ(twice.size(), 1u);
    EXPECT_EQ(twice[0].uci, "b9c7");
    EXPECT_EQ(twice[0].weight, 1u);
    EXPECT_EQ(trees[0].root.children[0].move_uci, "h2e2");  // the callers' records are untouched

    // The unreadable move is the third below the root, so it is reported as move 3; a faulty start
    // position is again move 0.
    auto bad = tree_record("Z", {move_node(1, "h2e2", {move_node(2, "h9g7", {move_node(3, "xx")})})});
    auto failed = index_tree_positions(std::vector<record::CanonicalRecord>{bad});
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Nước 3: ")) << failed.error();
    auto two = tree_record("G", {});
    two.start_fen = "4k4/9/9/9/9/9/9/9/9/3KK4 w";
    EXPECT_EQ(index_tree_positions(std::vector<record::CanonicalRecord>{two}).error(),
              "Nước 0: Vị trí phải có đúng một Tướng mỗi bên");
    EXPECT_TRUE(index_tree_positions({})->empty());
}

TEST(OpeningBookMoves, HashesWeightsAndGates) {
    // Known reference values for both hashes. The splitmix64 finaliser alone maps 0 to 0, so this
    // result also shows that the increment is added first.
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(splitmix64_mix(0), 0xe220a8397b1dcdafull);
    // For four moves the bases are 1 + 1000·i/3 rounded down, giving 1, 334, 667 and 1001, and
    // each is squared. At level 5 the last-ranked move thus outweighs the first by about a million
    // to one.
    EXPECT_EQ(book_rank_weights(5, 4), (std::vector<std::uint64_t>{1, 334 * 334, 667 * 667, 1001 * 1001}));
    // The level decides which way the counts pull. At level 5 the move counted 1 gets 640 against
    // 130 for the move counted 3; at level 10 the latter leads 300 to 90. At level 14 a count of
    // 30 gets 40000 against 328 for a count of 2, and a count of 0 still keeps 64.
    EXPECT_EQ(tree_move_weights(5, {3, 1}), (std::vector<std::uint64_t>{2 * 65, 4 * 160}));
    EXPECT_EQ(tree_move_weights(10, {3, 1}), (std::vector<std::uint64_t>{300, 90}));
    EXPECT_EQ(tree_move_weights(14, {30, 2, 0}), (std::vector<std::uint64_t>{400 * 100, 4 * 82, 1 * 64}));

    OpeningWorkspace ws;
    int calls = 0;
    ws.book_source = [&](std::string_view) {
        ++calls;
        return std::vector<BookMove>{{"h2e2", "C2=5", std::nullopt, 0, BookMoveOrigin::FromLibraryBook},
                                     {"b2e2", "C8=5", std::nullopt, 0, BookMoveOrigin::FromLibraryBook}};
    };
    BookMoveRandom random;
    random.now_ns = [] { return std::optional<std::uint64_t>(123456789); };
    for (int level : {1, 2})
        for (int i = 0; i < 50; ++i) EXPECT_FALSE(choose_book_move(ws, kStartFen, level, false, random)) << level;
    EXPECT_EQ(calls, 0);  // the gate stops before the books are asked
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(choose_book_move(ws, kStartFen, 9, false, random));  // level 9 always passes the gate
        // At level 16 the first book move is chosen on each of the 20 draws, whereas the level 12
        // draws below produce both moves.
        EXPECT_EQ(choose_book_move(ws, kStartFen, 16, false, random)->uci, "h2e2");
    }
    EXPECT_EQ(calls, 1);  // cached
    // The same counter and clock give the same choice; the counter alone makes calls differ.
    BookMoveRandom a, b;
    // With the clock fixed, each generator's counter is the only thing that changes between calls.
    // The sequences are therefore repeatable, and the checks that both moves turn up within 30
    // draws cannot fail by chance.
    a.now_ns = b.now_ns = [] { return std::optional<std::uint64_t>(42); };
    std::string seq_a, seq_b;
    for (int i = 0; i < 30; ++i) {
        seq_a += choose_book_move(ws, kStartFen, 12, false, a)->uci;
        seq_b += choose_book_move(ws, kStartFen, 12, false, b)->uci;
    }
    EXPECT_EQ(seq_a, seq_b);
    EXPECT_NE(seq_a.find("h2e2"), std::string::npos);
    EXPECT_NE(seq_a.find("b2e2"), std::string::npos);

    // One tree move at the position: played at every level from 3, no gate.
    ws.catalog = catalog_of({tree("a", tree_record("A", {move_node(1, "h0g2")}))});
    ws.catalog.battle = {true, BattleMode::All, {}};
    // The catalog was assigned directly, not through a command, so the index has to be rebuilt by
    // hand before choose_book_move can see the tree.
    ws.tree_index = *index_battle_trees(ws.catalog);
    for (int level = 3; level <= 20; ++level)
        EXPECT_EQ(choose_book_move(ws, kStartFen, level, false, random)->uci, "h0g2");
    // Level 1 gets no move even when a tree has one, unless the fourth argument is true. The book
    // source does not offer h0g2, so seeing that move shows the tree is used ahead of the books.
    EXPECT_FALSE(choose_book_move(ws, kStartFen, 1, false, random));
    EXPECT_EQ(choose_book_move(ws, kStartFen, 1, true, random)->uci, "h0g2");
    // A title is reported when Single mode selects one tree; in All mode there is no single tree
    // to name.
    EXPECT_EQ(selected_battle_tree_title(ws), std::nullopt);
    ws.catalog.battle = {true, BattleMode::Single, {"a"}};
    EXPECT_EQ(selected_battle_tree_title(ws), "A");
}

TEST(OpeningBookMoves, CacheBounds) {
    OpeningWorkspace ws;
    // The source returns no moves, yet the cache grows below: an empty answer is stored too, so
    // positions unknown to the books are not asked for again.
    ws.book_source = [](std::string_view) { return std::vector<BookMove>{}; };
    // Distinct positions: two red soldiers on distinct ranks between the generals.
    std::vector<std::string> fens;
    // Writes one row of a FEN, leaving out a zero count of empty squares: file 0 gives "p8", file
    // 3 gives "3p5" and file 8 gives "8p".
    auto row = [](char piece, int file) {
        return (file ? std::to_string(file) : std::string()) + piece +
               (8 - file ? std::to_string(8 - file) : std::string());
    };
    for (int a = 0; a < 36; ++a)
        for (int b = 0; b < 36; ++b) {
            std::vector<std::string> rows(10, "9");
            rows[0] = "4k4";
            rows[9] = "4K4";
            // The black soldier goes on rows 1 to 4 and the red one on rows 5 to 8, so each pair
            // (a, b) gives a different position, 1296 in total. For example, a = 10 puts "1p7" on
            // row 2.
            rows[1 + a / 9] = row('p', a % 9);
            rows[5 + b / 9] = row('P', b % 9);
            std::string fen;
            for (int i = 0; i < 10; ++i) fen += (i ? "/" : "") + rows[i];
            fens.push_back(fen + " w");
        }
    ASSERT_GE(fens.size(), 514u);
    for (int i = 0; i < 513; ++i) book_moves_cached(ws, fens[i]);
    EXPECT_EQ(ws.book_cache.size(), 513u);
    // The 514th position empties the whole cache and is then stored alone, leaving 1 entry. Text
    // that is not a FEN adds nothing.
    book_moves_cached(ws, fens[513]);
    EXPECT_EQ(ws.book_cache.size(), 1u);
    book_moves_cached(ws, "not a fen");
    EXPECT_EQ(ws.book_cache.size(), 1u);
}

TEST(OpeningEditor, CommandsAndQueries) {
    TempDir dir;
    const fs::path store = dir / "opening-trees.json";
    OpeningWorkspace ws = load_opening_store(store);
    EXPECT_EQ(apply_opening_tree_command(ws, PlayMove{"h2e2"}, store).error(), "Chưa mở cây");
    ASSERT_TRUE(apply_opening_tree_command(ws, NewTree{}, store));
    EXPECT_EQ(ws.open->record.meta.title, "Binh pháp mới");
    EXPECT_TRUE(ws.dirty);
    ASSERT_TRUE(apply_opening_tree_command(ws, PlayMove{"C2=5"}, store));  // WXF resolves to h2e2
    const auto after_h2e2 = ws.open->current;
    // The three replies become children of the current node, which does not move. PlayMove, by
    // contrast, steps into the move it plays.
    ASSERT_TRUE(apply_opening_tree_command(ws, AddMoves{{"h9g7", "b9c7", "h7e7"}}, store));
    EXPECT_EQ(ws.open->current, after_h2e2);
    EXPECT_EQ(record::find_node_by_id(ws.open->record.root, after_h2e2)->children.size(), 3u);
    EXPECT_EQ(opening_tree_child_moves(ws).size(), 3u);
    const auto arrows = opening_tree_child_arrows(ws);
    ASSERT_EQ(arrows.size(), 3u);
    EXPECT_FLOAT_EQ(arrows[0].r, 28 / 255.0f);  // #1CDACB
    // Hiding the view suppresses only the arrows; the children remain in the tree.
    ASSERT_TRUE(apply_opening_tree_command(ws, SetTreeView{false}, store));
    EXPECT_TRUE(opening_tree_child_arrows(ws).empty());
    ASSERT_TRUE(apply_opening_tree_command(ws, SetTreeView{true}, store));

    // One undo removes all three; an illegal text adds nothing.
    ASSERT_TRUE(apply_opening_tree_command(ws, Undo{}, store));
    EXPECT_TRUE(record::find_node_by_id(ws.open->record.root, after_h2e2)->children.empty());
    ASSERT_TRUE(apply_opening_tree_command(ws, Redo{}, store));
    EXPECT_EQ(record::find_node_by_id(ws.open->record.root, after_h2e2)->children.size(), 3u);
    // h9g7 is already present, but a0a5 is illegal because a0 holds a red chariot and Black is to
    // move. One bad text refuses the whole batch.
    EXPECT_FALSE(apply_opening_tree_command(ws, AddMoves{{"h9g7", "a0a5"}}, store));
    EXPECT_EQ(record::find_node_by_id(ws.open->record.root, after_h2e2)->children.size(), 3u);
    const auto undo_depth = ws.open->undo.size();
    // A command that changes nothing must succeed without pushing a snapshot, otherwise the next
    // Undo would appear to do nothing.
    ASSERT_TRUE(apply_opening_tree_command(ws, AddMoves{{"h9g7", "b9c7"}}, store));  // all present
    EXPECT_EQ(ws.open->undo.size(), undo_depth);

    // An existing move only moves to it: no undo snapshot, the flag kept.
    ws.dirty = false;
    ASSERT_TRUE(apply_opening_tree_command(ws, PlayMove{"h9g7"}, store));
    EXPECT_EQ(ws.open->undo.size(), undo_depth);
    EXPECT_FALSE(ws.dirty);
    ASSERT_TRUE(apply_opening_tree_command(ws, PlayMove{"h0g2"}, store));
    const auto deep = ws.open->current;
    EXPECT_TRUE(ws.dirty);
    ASSERT_TRUE(apply_opening_tree_command(ws, SetComment{"nước chính"}, store));
    EXPECT_EQ(record::find_node_by_id(ws.open->record.root, deep)->comment_mine, "nước chính");
    // Both sides are compared in normalised form because the expected text is written without the
    // trailing FEN fields.
    EXPECT_EQ(*opening_tree_node_fen(ws),
              *core::normalize_fen("rnbakab1r/9/1c4nc1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C1N2/9/RNBAKAB1R b"));

    EXPECT_EQ(apply_opening_tree_command(ws, GoToNode{record::node_id_from_number(999999)}, store).error(),
              "Không tìm thấy nước đi");
    EXPECT_EQ(apply_opening_tree_command(ws, DeleteBranch{ws.open->record.root.id}, store).error(),
              "Không thể xóa gốc");
    EXPECT_EQ(apply_opening_tree_command(ws, DeleteBranch{record::node_id_from_number(999999)}, store).error(),
              "Không tìm thấy nhánh");
    // Deleting the current node's grandparent leaves the grandparent's parent current.
    const auto h9g7 = record::find_node_by_id(ws.open->record.root, after_h2e2)->children[0].id;
    // The current node is h0g2, a child of h9g7, so it disappears with the branch. The current id
    // must then move to h9g7's parent, or it would name a node no longer in the tree.
    ASSERT_TRUE(apply_opening_tree_command(ws, DeleteBranch{h9g7}, store));
    EXPECT_EQ(ws.open->current, after_h2e2);

    // Saving a never-saved tree stores it under its root id with level 1; again replaces it.
    ASSERT_TRUE(apply_opening_tree_command(ws, Save{}, store));
    ASSERT_EQ(ws.catalog.trees.size(), 1u);
    // Using the root's id as the store id keeps it stable between saves, which is how the second
    // Save replaces the entry instead of adding another.
    EXPECT_EQ(ws.catalog.trees[0].id, std::string(ws.open->record.root.id.str()));
    EXPECT_EQ(ws.catalog.trees[0].level, 1);
    EXPECT_FALSE(ws.dirty);
    ASSERT_TRUE(apply_opening_tree_command(ws, SetTitle{"Pháo đầu"}, store));
    ASSERT_TRUE(apply_opening_tree_command(ws, SetHumanRed{false}, store));
    ASSERT_TRUE(apply_opening_tree_command(ws, Save{}, store));
    ASSERT_EQ(ws.catalog.trees.size(), 1u);
    EXPECT_FALSE(ws.catalog.trees[0].human_red);
    // SetTitle accepts a blank title and only Save refuses it. The dirty flag must survive the
    // refusal so that the edit still counts as unsaved.
    ASSERT_TRUE(apply_opening_tree_command(ws, SetTitle{"  "}, store));
    EXPECT_EQ(apply_opening_tree_command(ws, Save{}, store).error(), "Metadata cây binh pháp không hợp lệ");
    EXPECT_TRUE(ws.dirty);

    // Reloaded from the file: the same trees.
    OpeningWorkspace again = load_opening_store(store);
    ASSERT_FALSE(again.load_error) << *again.load_error;
    // Equality here also shows that the refused save left both the catalog in memory and the file
    // at the last good version.
    EXPECT_EQ(again.catalog, ws.catalog);
    ASSERT_TRUE(apply_opening_tree_command(again, OpenTree{ws.catalog.trees[0].id}, store));
    EXPECT_EQ(again.open->record, ws.catalog.trees[0].record);
    EXPECT_FALSE(again.dirty);
    EXPECT_EQ(apply_opening_tree_command(again, OpenTree{"nope"}, store).error(), "Không tìm thấy cây");
    // SetBattle takes effect without a separate Save: the one selected id exists, so play stays
    // enabled, and the position index is rebuilt straight away.
    ASSERT_TRUE(
        apply_opening_tree_command(again, SetBattle{{true, BattleMode::Single, {ws.catalog.trees[0].id}}}, store));
    EXPECT_TRUE(again.catalog.battle.enabled);
    EXPECT_FALSE(again.tree_index.empty());
}

// The store keeps the order of the trees' last changes: a tree saved again goes last.
TEST(OpeningEditor, ASavedTreeMovesToTheEndOfTheStore) {
    TempDir dir;
    const fs::path store = dir / "opening-trees.json";
    OpeningWorkspace ws = load_opening_store(store);
    std::vector<std::string> ids;
    for (const char* title : {"Một", "Hai", "Ba"}) {
        ASSERT_TRUE(apply_opening_tree_command(ws, NewTree{}, store));
        ASSERT_TRUE(apply_opening_tree_command(ws, SetTitle{title}, store));
        ASSERT_TRUE(apply_opening_tree_command(ws, Save{}, store));
        ids.push_back(ws.catalog.trees.back().id);
    }
    ASSERT_TRUE(apply_opening_tree_command(ws, OpenTree{ids[0]}, store));
    ASSERT_TRUE(apply_opening_tree_command(ws, PlayMove{"h2e2"}, store));
    ASSERT_TRUE(apply_opening_tree_command(ws, Save{}, store));
    std::vector<std::string> order;
    // The loaded workspace lives until the loop ends because trees is reached by plain member
    // access; going through a function that returns a reference would leave it dangling before
    // C++23. Reading from the file shows that the order was saved, not just held in memory.
    for (const OpeningTree& t : load_opening_store(store).catalog.trees) order.push_back(t.id);
    EXPECT_EQ(order, (std::vector<std::string>{ids[1], ids[2], ids[0]}));
}

TEST(OpeningEditor, NodeEditsAndArrowColours) {
    // Number 4 is used twice, at different depths, to show that both edits reach every node with
    // the id and do not stop at the first match.
    auto root = move_node(1, "", {move_node(2, "a", {move_node(4, "c")}), move_node(3, "b"), move_node(4, "c")});
    set_node_text_by_id(root, record::node_id_from_number(4), "x");
    EXPECT_EQ(root.children[0].children[0].comment_mine, "x");
    EXPECT_EQ(root.children[2].comment_mine, "x");
    remove_node_by_id(root, record::node_id_from_number(4));
    EXPECT_EQ(root.children.size(), 2u);
    EXPECT_TRUE(root.children[0].children.empty());

    // Eight children, the seventh (index 6) marked invalid: skipped but counted.
    record::RecordNode node = move_node(1, "");
    for (const char* m : {"a3a4", "c3c4", "e3e4", "g3g4", "i3i4", "b2b1", "h2h1", "b0c2"})
        node.children.push_back(move_node(2, m));
    // Arrows keep the child's position in the list, counted from 0. With index 6 skipped, the last
    // of the seven arrows still has index 7, so the other arrows do not change number when a
    // sibling is invalid.
    node.children[6].ext["validation.errors"] = "x";
    const auto arrows = record_child_arrow_step(node, kStartFen);
    ASSERT_EQ(arrows.size(), 7u);
    EXPECT_EQ(arrows.back().index, 7);
    node.children[6].ext.clear();
    const auto all = record_child_arrow_step(node, kStartFen);
    ASSERT_EQ(all.size(), 8u);
    // Index 6 has hue 31: channels round((C + 0.12) 255), round((C 31/60 + 0.12) 255), round(0.12 255).
    const double c = 0.76;
    EXPECT_FLOAT_EQ(all[6].r, float(std::round((c + 0.12) * 255) / 255));
    EXPECT_FLOAT_EQ(all[6].g, float(std::round((c * 31 / 60 + 0.12) * 255) / 255));
    EXPECT_FLOAT_EQ(all[6].b, float(std::round(0.12 * 255) / 255));
}

}  // namespace
}  // namespace velqa::app
