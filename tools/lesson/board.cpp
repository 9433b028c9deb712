// lesson board FILE --at MS [--at MS ...]: the lesson board at each time, seeking in order:
// the node, its FEN, the marks resolved on the board and the section.
#include <fmt/format.h>

#include "cli.hpp"
#include "velqa-app/learn/lesson_board.hpp"
#include "velqa-lesson/bundle.hpp"

namespace {

std::string mark_text(const velqa::app::BoardOverlayMark& m) {
    // Files 0..8 become a..i and ranks count down from 9, so rank 0 is written 9 and rank 9 is
    // written 0: file 4, rank 2 gives "e7".
    const auto square = [](int file, int rank) { return fmt::format("{}{}", char('a' + file), char('0' + 9 - rank)); };
    if (m.kind == velqa::app::BoardOverlayMark::kRing) return fmt::format("ring piece {}", m.id);
    // Every kind other than kRing is written as an arrow.
    return fmt::format("arrow {}{} #{}", square(m.from_file, m.from_rank), square(m.to_file, m.to_rank), m.index);
}

}  // namespace

int lesson_board(const lesson_cli::Args& args) {
    const auto files = lesson_cli::positional(args, {"--at"});
    std::vector<std::uint64_t> times;
    // The value is not skipped, but it is only looked at again as a possible "--at", which to_u64
    // has already refused. A trailing "--at" with no word after it adds no time.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--at") {
            const auto t = lesson_cli::to_u64(args[i + 1]);
            if (!t) {
                std::cerr << "lesson board: --at cần số mili giây\n";
                return 2;
            }
            // Times stay in the order given, repeats included, because the seeks below depend on
            // it.
            times.push_back(*t);
        }
    if (files.size() != 1 || times.empty()) {
        std::cerr << "lesson board: cần một tệp và ít nhất một --at MS\n";
        return 2;
    }
    const auto text = lesson_cli::read_file(files[0]);
    if (!text) {
        std::cerr << "lesson: không đọc được " << files[0] << "\n";
        return 1;
    }
    auto bundle = velqa::lesson::parse_lesson_bundle(*text);
    // Bad arguments go to stderr with exit 2; what is wrong with the bundle is this command's
    // result, so it goes to stdout with exit 1.
    if (!bundle) {
        std::cout << bundle.error().text() << "\n";
        return 1;
    }
    // The bundle is moved into the board, so later lookups go through board->bundle.
    auto board = velqa::app::open_lesson_board(std::move(*bundle));
    if (!board) {
        std::cout << "không mở được bàn bài học: " << board.error() << "\n";
        return 1;
    }
    for (const std::uint64_t t : times) {
        // All times share one board, so "(moved)" depends on the seeks before it: "--at 5000 --at
        // 1000" seeks backwards from 5000.
        const bool changed = velqa::app::lesson_board_seek(*board, t);
        const auto& view = board->view;
        std::cout << fmt::format("at {} ms{}\n", t, changed ? " (moved)" : "");
        // With no node at this time, the marks, section and cover lines are left out as well.
        if (!view.node_id) {
            std::cout << "  node -\n";
            continue;
        }
        const auto* node = velqa::lesson::lesson_bundle_find_node(board->bundle, *view.node_id);
        // A node without a move text is printed as "gốc" (root), and a missing record index as 0.
        const auto move = board->move_texts.find(*view.node_id);
        std::cout << fmt::format("  node {} (record {}, {})\n", *view.node_id, view.record_index.value_or(0),
                                 move == board->move_texts.end() ? "gốc" : move->second);
        std::cout << fmt::format("  fen {}\n", node ? node->fen : "-");
        for (const auto& m : view.marks)
            std::cout << fmt::format("  mark {} {}\n", m.kind == velqa::app::LessonMark::Kind::Arrow ? "arrow" : "circle",
                                     m.squares);
        // The "mark" lines above give the squares as the view holds them; these "board" lines give
        // the same moment as overlay marks, with arrows as square pairs and rings by piece id.
        for (const auto& m : velqa::app::lesson_board_marks(*board)) std::cout << "  board " << mark_text(m) << "\n";
        if (view.current_section)
            std::cout << fmt::format("  section {} | {} | {}\n", view.current_section->section_id,
                                     view.current_section->label, view.current_section->title);
        if (view.board_covered) std::cout << "  covered\n";
    }
    return 0;
}
