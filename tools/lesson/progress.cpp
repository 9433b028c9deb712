// lesson progress FILE: a progress report's rows, or the error that refuses it (exit 1).
#include "cli.hpp"
#include "velqa-app/learn/progress_rows.hpp"

#include <fmt/format.h>

#include <iostream>

// Wrong usage returns 2 and an unreadable file 1, both reported on standard error. A report that
// parsing refuses also returns 1, but its message goes to standard output, where the rows would
// be.
int lesson_progress(const lesson_cli::Args& args) {
    const auto files = lesson_cli::positional(args, {});
    if (files.size() != 1) {
        std::cerr << "lesson progress: one FILE\n";
        return 2;
    }
    const auto text = lesson_cli::read_file(files[0]);
    if (!text) {
        std::cerr << "lesson progress: cannot read " << files[0] << "\n";
        return 1;
    }
    const auto report = velqa::app::parse_progress_report(*text);
    if (!report) {
        fmt::print("error: {}\n", report.error().text());
        return 1;
    }
    fmt::print("{} rows\n", report->items.size());
    // Rows come out in the order the report holds them.
    for (const auto& row : report->items)
        fmt::print("{} position_ms {} completed {} updated_ms {}\n", row.item_id, row.position_ms,
                   row.completed ? "true" : "false", row.updated_ms);
    return 0;
}
