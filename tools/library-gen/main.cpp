// library-gen: writes a new library file of generated games (see library_gen.hpp).
//   library-gen OUT.tsb [--games N] [--seed S] [--commit-every K]
#include "library_gen.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <string>

namespace {

int usage() {
    fmt::print(stderr, "dùng: library-gen OUT.tsb [--games N] [--seed S] [--commit-every K]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    // An option in the output's place is a mistake, never a file to write gigabytes into.
    if (const std::string first = argv[1]; first == "--help" || first == "-h") {
        usage();
        return 0;
    } else if (first.starts_with('-')) {
        return usage();
    }
    std::uint64_t games = 100'000, seed = 1, commit_every = 1000;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        char* end = nullptr;
        const std::uint64_t v = std::strtoull(argv[i + 1], &end, 10);
        if (end == argv[i + 1] || *end != '\0') return usage();
        if (opt == "--games")
            games = v;
        else if (opt == "--seed")
            seed = v;
        else if (opt == "--commit-every" && v > 0)
            commit_every = v;
        else
            return usage();
    }
    if (argc % 2 != 0) return usage();
    auto stats = velqa::librarygen::generate_library_file(argv[1], seed, games, commit_every, [&](std::uint64_t n) {
        if (n % 10'000 == 0) fmt::print(stderr, "[library-gen] {} / {}\n", n, games);
    });
    if (!stats) {
        fmt::print(stderr, "[library-gen] {} ({})\n", velqa::tsb::format_tsb_error_code(stats.error()),
                   velqa::tsb::to_text(stats.error()));
        return 1;
    }
    fmt::print("games: {}\nadded: {}\nmerged: {}\nsuspects: {}\nadd seconds: {:.1f}\ntotal seconds: {:.1f}\n",
               stats->games, stats->added, stats->merged, stats->suspects, stats->add_seconds, stats->total_seconds);
    return 0;
}
