// lesson bundle-check FILE: the bundle's summary, or "CODE: message" (exit 1).
#include <fmt/format.h>

#include "cli.hpp"
#include "velqa-lesson/bundle.hpp"

int lesson_bundle_check(const lesson_cli::Args& args) {
    // No option here takes a value, so words starting with "--" are dropped and every other word
    // counts as a file.
    const auto files = lesson_cli::positional(args, {});
    if (files.size() != 1) {
        std::cerr << "lesson bundle-check: cần đúng một tệp\n";
        return 2;
    }
    const auto text = lesson_cli::read_file(files[0]);
    if (!text) {
        std::cerr << "lesson: không đọc được " << files[0] << "\n";
        return 1;
    }
    const auto bundle = velqa::lesson::parse_lesson_bundle(*text);
    if (!bundle) {
        // A bundle that does not parse is a result of the check, so its line goes to stdout, while
        // usage and read errors go to stderr.
        std::cout << bundle.error().text() << "\n";
        return 1;
    }
    std::size_t roots = 0, mainline = 0;
    for (const auto& n : bundle->nodes) {
        // A node without a parent is a root; a bundle may have several, and they count in the
        // total as well.
        roots += n.parent_id ? 0 : 1;
        mainline += n.mainline ? 1 : 0;
    }
    std::size_t counts[6] = {};
    // The event kind's numeric value is the index, so the six slots and the labels printed below
    // must follow the enum's order. A new kind needs a slot and a label here.
    for (const auto& e : bundle->events) ++counts[std::size_t(e.kind)];
    std::cout << fmt::format("lesson_key {}\nrevision {}\nvideo {} {} ms\n", bundle->lesson_key, bundle->revision,
                             bundle->video_sha256, bundle->duration_ms);
    std::cout << fmt::format("nodes {} (roots {}, main line {})\n", bundle->nodes.size(), roots, mainline);
    std::cout << fmt::format("events {} (move {}, reset {}, arrow {}, circle {}, section {}, card {})\n",
                             bundle->events.size(), counts[0], counts[1], counts[2], counts[3], counts[4], counts[5]);
    // A bundle without an initial node prints "-".
    std::cout << fmt::format("initial {}\npositions {}\n", bundle->initial_node_id.value_or("-"),
                             velqa::lesson::collect_timeline_positions(*bundle).size());
    return 0;
}
