// lesson-gen: generated lesson content from the command line. Each subcommand
// lives in <name>.cpp as `int <fn>(const lesson_cli::Args&)`; add one line for it below.
#include "cli.hpp"

// X("name", function, "usage"): one line a subcommand.
#define GEN_COMMANDS(X) \
    X("bundle", gen_bundle, "--seed N [--nodes K]") \
    X("release", gen_release, "--seed N --out DIR (--hls DIR [--bundle FILE] | --scene)") \
    X("scene", gen_scene, "--out DIR [--seed N] [--desc FILE]") \
    /* one line above this for each subcommand */

#define GEN_DECLARE(name, fn, usage) int fn(const lesson_cli::Args&);
GEN_COMMANDS(GEN_DECLARE)

namespace {
#define GEN_ENTRY(name, fn, usage) lesson_cli::Command{name, fn, usage},
const std::vector<lesson_cli::Command> kCommands = {GEN_COMMANDS(GEN_ENTRY)};
}  // namespace

int main(int argc, char** argv) { return lesson_cli::dispatch("lesson-gen", kCommands, argc, argv); }
