// lesson-gen bundle --seed N [--nodes K]: a generated lesson bundle on standard output.
#include "bundle_gen.hpp"
#include "cli.hpp"

// Returns 2 with a usage text when --seed is missing or either number doesn't parse. A missing
// --nodes falls back to the default of BundleGenOptions, while a malformed one is an error and not
// the default.
int gen_bundle(const lesson_cli::Args& args) {
    lesson_gen::BundleGenOptions options;
    const auto seed = lesson_cli::option(args, "--seed");
    const auto nodes = lesson_cli::option(args, "--nodes");
    const auto seed_n = seed ? lesson_cli::to_u64(*seed) : std::nullopt;
    const auto nodes_n = nodes ? lesson_cli::to_u64(*nodes) : std::optional<std::uint64_t>(options.nodes);
    if (!seed_n || !nodes_n) {
        std::cerr << "lesson-gen bundle: cần --seed N và tùy chọn --nodes K (số nguyên không âm)\n";
        return 2;
    }
    options.seed = *seed_n;
    options.nodes = *nodes_n;
    std::cout << lesson_gen::generate_bundle_text(options);
    return 0;
}
