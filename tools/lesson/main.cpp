// lesson: the lesson content and learning tools from the command line. Each subcommand
// lives in <name>.cpp as `int <fn>(const lesson_cli::Args&)`; add one line for it below.
#include "cli.hpp"

// X("name", function, "usage"): one line a subcommand.
#define LESSON_COMMANDS(X) \
    X("bundle-check", lesson_bundle_check, "FILE") \
    X("board", lesson_board, "FILE --at MS [--at MS ...]") \
    X("listing", lesson_listing, "--seed N [--search TEXT] [--level L]") \
    X("progress", lesson_progress, "FILE") \
    X("release-check", lesson_release_check, "DIR") \
    X("index-check", lesson_index_check, "FILE") \
    X("playlist", lesson_playlist, "FILE") \
    X("scene-check", lesson_scene_check, "DOC") \
    X("scene-eval", lesson_scene_eval, "DOC --tick N [--tick N ...]") \
    X("scene-audio", lesson_scene_audio, "DOC N OUT.aac") \
    X("profile", lesson_profile, "[--text]") \
    X("review", lesson_review, "STATE.json --scope HEX [--add BUNDLE --red]") \
    /* one line above this for each subcommand */

#define LESSON_DECLARE(name, fn, usage) int fn(const lesson_cli::Args&);
LESSON_COMMANDS(LESSON_DECLARE)

namespace {
#define LESSON_ENTRY(name, fn, usage) lesson_cli::Command{name, fn, usage},
const std::vector<lesson_cli::Command> kCommands = {LESSON_COMMANDS(LESSON_ENTRY)};
}  // namespace

int main(int argc, char** argv) { return lesson_cli::dispatch("lesson", kCommands, argc, argv); }
