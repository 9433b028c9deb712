// study: the study tools from the command line.
//   study ecco [--fen FEN] MOVE...   code, name, completion ply and mirror flag of one game
//   study ecco --lines FILE          one game a line (coordinate moves), then the count per code
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "velqa-app/study/ecco.hpp"

namespace {

// The standard starting position with red to move. It is the default for a single game and the
// fixed start for the games read by --lines.
constexpr const char* kStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";

int usage() {
    std::cerr << "usage: study ecco [--fen FEN] MOVE...\n       study ecco --lines FILE\n";
    return 2;
}

// A result is one line of four tab-separated fields; an unclassified game gives a sentence without
// tabs.
std::string describe(const std::optional<velqa::app::EccoResult>& r) {
    if (!r) return "không phân loại (không từ thế chuẩn hoặc không có nước)";
    return fmt::format("{}\t{}\tply {}\t{}", r->code, r->name, r->completion_ply,
                       r->mirrored ? "mirrored" : "as played");
}

// Blank lines are skipped and not counted. A game without a class does not change the exit code; a
// file that cannot be opened gives 1.
int classify_lines(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        std::cerr << "study: không mở được " << path << "\n";
        return 1;
    }
    std::map<std::string, std::size_t> counts;
    std::size_t games = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> moves;
        for (std::string m; words >> m;) moves.push_back(m);
        if (moves.empty()) continue;
        const auto r = velqa::app::ecco_classify_game(kStart, moves);
        ++games;
        // Unclassified games share the "-" entry, so the counts add up to `games`.
        ++counts[r ? r->code : "-"];
        std::cout << describe(r) << "\n";
    }
    std::cout << "# games " << games << "\n";
    for (const auto& [code, n] : counts) std::cout << "# " << code << " " << n << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] != "ecco") return usage();
    args.erase(args.begin());
    if (args.size() == 2 && args[0] == "--lines") return classify_lines(args[1]);
    std::string fen = kStart;
    if (args.size() >= 2 && args[0] == "--fen") {
        fen = args[1];
        // From here on `args` holds moves alone. --fen is recognised in front of them, not between
        // or after them.
        args.erase(args.begin(), args.begin() + 2);
    }
    // Catches unknown options, a misplaced --fen and a --lines with the wrong number of arguments,
    // which would otherwise be taken for moves.
    for (const auto& a : args)
        if (a.starts_with("--")) return usage();
    std::cout << describe(velqa::app::ecco_classify_game(fen, args)) << "\n";
    return 0;
}
