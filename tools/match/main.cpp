// match: two UCI engines play the built-in openings (or those of a file), each
// twice with colours swapped, at a fixed time per move; prints every game and
// the first engine's score with its 95% interval. With --jobs N, N pairs of
// engine processes play games side by side.
//
//   match --engine CMD [--option "name N value V"]... [--ranks-from-one]
//         --engine CMD [...] [--movetime MS [--movetime-a MS] [--depth D [--depth-a D]]
//                             | --tc BASE+INC [--tc-a BASE+INC]] [--games N]
//         [--max-plies N] [--jobs N] [--openings FILE] [--games-out FILE] [--losses-out FILE]
//
// --games-out appends every game, --losses-out the games the first engine lost, one a
// line in the training games' format with the scores left to be filled ("R|B|D
// move:x ... move:? ..."; the opening's moves are 'x'), for nnue-train/relabel_games.py.
//
// --tc plays on a clock (seconds, "3+0.05"): engines get go wtime btime winc binc
// and one whose answer takes longer than it had left loses on time. --tc-a gives
// the first engine a clock of its own (time odds).
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "match_game.hpp"
#include "uci_engine.hpp"

using namespace velqa::match;

namespace {

bool parse_int(std::string_view s, int& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && out > 0;
}

std::string elo_text(double e) {
    if (std::isinf(e)) return e > 0 ? "+inf" : "-inf";
    return fmt::format("{:+.0f}", e);
}

int usage() {
    std::fputs(
        "usage: match --engine CMD [--option \"name N value V\"]... [--ranks-from-one]\n"
        "             --engine CMD [...] [--movetime MS [--movetime-a MS] [--depth D [--depth-a D]] | --tc BASE+INC "
        "[--tc-a BASE+INC]] [--games N]\n"
        "             [--max-plies N] [--jobs N] [--openings FILE] [--games-out FILE] [--losses-out FILE]\n",
        stderr);
    return 2;
}

// One opening per line, moves in our coordinates separated by spaces; blank
// lines and lines starting with '#' are skipped.
std::optional<std::vector<std::vector<std::string>>> read_openings(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::vector<std::vector<std::string>> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::vector<std::string> moves;
        for (std::string m; words >> m;) moves.push_back(m);
        if (!moves.empty()) out.push_back(std::move(moves));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<EngineConfig> configs;
    GameOptions options;
    int games = 0;
    int jobs = 1;
    std::string openings_path;
    std::optional<TimeControl> clock_a;
    std::optional<int> movetime_a, depth_a;
    std::string games_out_path, losses_out_path;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--engine" && has_value) {
            configs.push_back({argv[++i], {}, false});
        } else if (a == "--option" && has_value && !configs.empty()) {
            configs.back().setoptions.push_back(std::string("setoption ") + argv[++i]);
        } else if (a == "--ranks-from-one" && !configs.empty()) {
            configs.back().ranks_from_one = true;
        } else if (a == "--movetime" && has_value) {
            if (!parse_int(argv[++i], options.movetime_ms)) return usage();
        } else if (a == "--movetime-a" && has_value) {
            int ms = 0;
            if (!parse_int(argv[++i], ms)) return usage();
            movetime_a = ms;
        } else if (a == "--depth" && has_value) {
            int d = 0;
            if (!parse_int(argv[++i], d) || d < 1) return usage();
            options.depth = d;
        } else if (a == "--depth-a" && has_value) {
            int d = 0;
            if (!parse_int(argv[++i], d) || d < 1) return usage();
            depth_a = d;
        } else if (a == "--tc" && has_value) {
            options.clock = parse_time_control(argv[++i]);
            if (!options.clock) return usage();
        } else if (a == "--tc-a" && has_value) {
            clock_a = parse_time_control(argv[++i]);
            if (!clock_a) return usage();
        } else if (a == "--games" && has_value) {
            if (!parse_int(argv[++i], games)) return usage();
        } else if (a == "--jobs" && has_value) {
            if (!parse_int(argv[++i], jobs)) return usage();
        } else if (a == "--openings" && has_value) {
            openings_path = argv[++i];
        } else if (a == "--games-out" && has_value) {
            games_out_path = argv[++i];
        } else if (a == "--losses-out" && has_value) {
            losses_out_path = argv[++i];
        } else if (a == "--max-plies" && has_value) {
            if (!parse_int(argv[++i], options.max_plies)) return usage();
        } else {
            return usage();
        }
    }
    if (configs.size() != 2 || (clock_a && !options.clock) || (movetime_a && options.clock) ||
        ((options.depth || depth_a) && options.clock))
        return usage();
    std::vector<std::vector<std::string>> openings(builtin_openings().begin(), builtin_openings().end());
    if (!openings_path.empty()) {
        auto read = read_openings(openings_path);
        if (!read || read->empty()) {
            fmt::print(stderr, "[match] no openings in {}\n", openings_path);
            return 1;
        }
        openings = std::move(*read);
    }
    if (games == 0) games = static_cast<int>(openings.size()) * 2;
    std::ofstream games_out, losses_out;
    for (auto [path, out] : {std::pair{&games_out_path, &games_out}, std::pair{&losses_out_path, &losses_out}}) {
        if (path->empty()) continue;
        out->open(*path, std::ios::app);
        if (!*out) {
            fmt::print(stderr, "[match] cannot write {}\n", *path);
            return 1;
        }
    }
    jobs = std::min(jobs, games);

    // Each job owns one pair of engines; games are handed out in order.
    std::vector<std::array<std::unique_ptr<UciEngine>, 2>> pairs(static_cast<std::size_t>(jobs));
    for (auto& pair : pairs)
        for (int e = 0; e < 2; ++e) {
            pair[e] = std::make_unique<UciEngine>(configs[e]);
            if (auto r = pair[e]->start(); !r) {
                fmt::print(stderr, "[match] {}: {}\n", configs[e].command, r.error());
                return 1;
            }
        }
    const std::string names[2] = {"A:" + pairs[0][0]->name(), "B:" + pairs[0][1]->name()};

    std::vector<double> scores(static_cast<std::size_t>(games), 0.5);
    int time_losses[2] = {0, 0};
    std::atomic<int> next{0};
    std::mutex print_mutex;
    std::optional<std::string> failure;
    auto play = [&](std::array<std::unique_ptr<UciEngine>, 2>& engines) {
        for (int g; (g = next.fetch_add(1)) < games;) {
            const auto& opening = openings[static_cast<std::size_t>(g / 2) % openings.size()];
            const int red = g % 2;  // A takes Red first, then the same opening with colours swapped
            GameOptions game_options = options;
            game_options.side_clock[red] = clock_a;  // A is Red when red is 0, Black when 1
            game_options.side_movetime[red] = movetime_a;
            game_options.side_depth[red] = depth_a;
            auto result = play_game(*engines[red], *engines[1 - red], opening, game_options);
            std::lock_guard lock(print_mutex);
            if (!result) {
                failure = result.error();
                next = games;
                return;
            }
            double a_score = 0.5;
            if (result->outcome != Outcome::Draw)
                a_score = (result->outcome == Outcome::RedWins) == (red == 0) ? 1.0 : 0.0;
            scores[static_cast<std::size_t>(g)] = a_score;
            if (result->reason.starts_with("time")) ++time_losses[a_score == 0.0 ? 0 : 1];
            const char* text = result->outcome == Outcome::RedWins     ? "1-0"
                               : result->outcome == Outcome::BlackWins ? "0-1"
                                                                       : "1/2-1/2";
            std::string line;
            for (const std::string& m : opening) line += (line.empty() ? "" : " ") + m;
            if (games_out.is_open() || (losses_out.is_open() && a_score == 0.0)) {
                const std::string record = training_game_line(*result, opening.size());
                if (games_out.is_open()) games_out << record << '\n' << std::flush;
                if (losses_out.is_open() && a_score == 0.0) losses_out << record << '\n' << std::flush;
            }
            fmt::print("[match] game {}: {} (red) vs {} (black), opening {}: {} ({}, {} plies)\n", g + 1, names[red],
                       names[1 - red], line, text, result->reason, result->moves.size());
            std::fflush(stdout);
        }
    };
    {
        std::vector<std::jthread> threads;
        for (auto& pair : pairs) threads.emplace_back([&play, &pair] { play(pair); });
    }
    if (failure) {
        fmt::print(stderr, "[match] {}\n", *failure);
        return 1;
    }
    const ScoreSummary s = summarize(scores);
    fmt::print("[match] {} vs {}: {} games, +{} ={} -{}, score {:.1f}% ± {:.1f}%, Elo {} [{}, {}]\n", names[0],
               names[1], s.games, s.wins, s.draws, s.losses, 100.0 * s.score, 100.0 * s.error, elo_text(s.elo),
               elo_text(s.elo_low), elo_text(s.elo_high));
    if (options.clock)
        fmt::print("[match] lost on time: {} {}, {} {}\n", names[0], time_losses[0], names[1], time_losses[1]);
    return 0;
}
