// A fixture library damaged on disk by a seeded mutation loop (bytes changed, runs zeroed,
// the file cut short), then opened the way the shelf is: the collection opened, a folder
// listed, the search run and a note saved. Each must answer or give a notice, never crash;
// run under ASan/UBSan (VELQA_SANITIZE=address,undefined) to catch what it reads wrongly.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "shelf_fixture.hpp"
#include "velqa-screens/shelf/shelf_commands.hpp"
#include "velqa-screens/shelf/shelf_search.hpp"

namespace velqa::screens {
namespace {

using shelf_testing::ShelfFixture;
namespace fs = std::filesystem;

std::vector<char> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& p, const std::vector<char>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// One seeded damage: a few bytes changed, a run zeroed, or the tail cut.
std::vector<char> damaged(std::vector<char> bytes, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    auto below = [&](std::size_t n) { return n == 0 ? 0 : std::size_t(rng() % n); };
    switch (rng() % 3) {
        case 0:
            for (std::size_t i = 0, n = 1 + below(8); i < n; ++i) bytes[below(bytes.size())] ^= char(1 + below(255));
            break;
        case 1: {
            const std::size_t at = below(bytes.size()), len = std::min<std::size_t>(1 + below(512), bytes.size() - at);
            std::fill_n(bytes.begin() + std::ptrdiff_t(at), len, '\0');
            break;
        }
        default: bytes.resize(below(bytes.size())); break;
    }
    return bytes;
}

struct Counts {
    int answers = 0;
    int notices = 0;
};

TEST(ShelfDamage, ADamagedLibraryAnswersOrGivesANotice) {
    ShelfFixture fx;
    const std::uint32_t set = fx.collection(0, "Khai cuộc");
    const std::uint32_t plain = fx.folder(0, "Giải");
    std::vector<std::string> keys;
    for (int i = 0; i < 24; ++i)
        keys.push_back(fx.game({.n = i, .folders = {i % 2 ? set : plain}, .title = fmt::format("Ván hay {}", i)}));
    fx.commit();
    const fs::path store = *fx.library().active_path;
    const fs::path rel = fs::relative(store, fx.data_dir());
    fx.reopen();
    fx.reopen();  // the state an opening leaves (catalog written, store compacted or not)
    const fs::path pristine = fx.data_dir().parent_path() / (fx.data_dir().filename().string() + "-pristine");
    fs::remove_all(pristine);
    fs::copy(fx.data_dir(), pristine, fs::copy_options::recursive);
    const std::vector<char> original = read_bytes(pristine / rel);
    ASSERT_GT(original.size(), 1000u);

    std::map<std::string, Counts> counts;
    const fs::path work = fx.data_dir().parent_path() / (fx.data_dir().filename().string() + "-work");
    for (std::uint64_t seed = 1; seed <= 150; ++seed) {
        fs::remove_all(work);
        fs::copy(pristine, work, fs::copy_options::recursive);
        write_bytes(work / rel, damaged(original, seed));
        app::LibraryState library = app::open_library_workspace(work);
        (library.open_error ? counts["opening the store"].notices : counts["opening the store"].answers) += 1;
        ShelfLibrary ctx{work, library, [] { return std::optional<std::int64_t>(1'700'000'000'000); }};

        ShelfState s;
        shelf_open_collection(s, ctx, 0, set, false, 0, false);
        const bool opened = s.open_game.has_value();
        const bool told = s.dialog && s.dialog->kind == ShelfDialog::Kind::Notice && !s.dialog->text.empty();
        EXPECT_TRUE(opened || told) << "seed " << seed;
        (opened ? counts["opening the collection"].answers : counts["opening the collection"].notices) += 1;

        // The listing has no notice of its own: it answers with what it could read.
        (void)shelf_collections_in(s, library.active, plain, 0);
        counts["listing"].answers += 1;

        s.search_text = "hay";
        s.search_edit_time = -1.0;
        s.library_revision = app::library_change_stamp(library.active);
        const auto found = build_shelf_search_results(s, library.active, 0.0);
        EXPECT_TRUE(found.has_value()) << "seed " << seed;
        counts["search"].answers += 1;

        const ShelfOutcome saved =
            apply_shelf_command(s, library, SaveNote{record::node_id_from_number(1), keys[seed % keys.size()], "ghi"});
        const auto* failed = std::get_if<shelf_outcome::Failed>(&saved);
        EXPECT_TRUE(failed || std::holds_alternative<shelf_outcome::Done>(saved)) << "seed " << seed;
        if (failed) {
            EXPECT_FALSE(failed->message.empty()) << "seed " << seed;
        }
        (failed ? counts["saving a note"].notices : counts["saving a note"].answers) += 1;
    }
    fs::remove_all(work);
    fs::remove_all(pristine);
    int answers = 0, notices = 0;
    for (const auto& [step, c] : counts) {
        std::printf("[shelf-damage] %s: %d answered, %d notices\n", step.c_str(), c.answers, c.notices);
        answers += c.answers;
        notices += c.notices;
    }
    EXPECT_GT(counts["saving a note"].answers, 0);
    EXPECT_GT(counts["saving a note"].notices, 0);
    EXPECT_GT(notices, 0);
    EXPECT_GT(answers, 0);
}

}  // namespace
}  // namespace velqa::screens
