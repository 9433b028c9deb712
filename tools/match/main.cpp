// match: two UCI engines play the built-in openings, each twice with colours
// swapped, at a fixed time per move; prints every game and the first engine's
// score with its 95% interval.
//
//   match --engine CMD [--option "name N value V"]... [--ranks-from-one]
//         --engine CMD [...] [--movetime MS] [--games N] [--max-plies N]
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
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
    std::fputs("usage: match --engine CMD [--option \"name N value V\"]... [--ranks-from-one]\n"
               "             --engine CMD [...] [--movetime MS] [--games N] [--max-plies N]\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<EngineConfig> configs;
    GameOptions options;
    int games = 0;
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
        } else if (a == "--games" && has_value) {
            if (!parse_int(argv[++i], games)) return usage();
        } else if (a == "--max-plies" && has_value) {
            if (!parse_int(argv[++i], options.max_plies)) return usage();
        } else {
            return usage();
        }
    }
    if (configs.size() != 2) return usage();
    const auto openings = builtin_openings();
    if (games == 0) games = static_cast<int>(openings.size()) * 2;

    std::vector<std::unique_ptr<UciEngine>> engines;
    for (EngineConfig& c : configs) {
        engines.push_back(std::make_unique<UciEngine>(c));
        if (auto r = engines.back()->start(); !r) {
            fmt::print(stderr, "[match] {}: {}\n", c.command, r.error());
            return 1;
        }
    }
    const std::string names[2] = {"A:" + engines[0]->name(), "B:" + engines[1]->name()};

    std::vector<double> scores;
    for (int g = 0; g < games; ++g) {
        const auto& opening = openings[static_cast<std::size_t>(g / 2) % openings.size()];
        const int red = g % 2;  // A takes Red first, then the same opening with colours swapped
        auto result = play_game(*engines[red], *engines[1 - red], opening, options);
        if (!result) {
            fmt::print(stderr, "[match] {}\n", result.error());
            return 1;
        }
        double a_score = 0.5;
        if (result->outcome != Outcome::Draw) a_score = (result->outcome == Outcome::RedWins) == (red == 0) ? 1.0 : 0.0;
        scores.push_back(a_score);
        const char* text = result->outcome == Outcome::RedWins ? "1-0" : result->outcome == Outcome::BlackWins ? "0-1" : "1/2-1/2";
        std::string line;
        for (const std::string& m : opening) line += (line.empty() ? "" : " ") + m;
        fmt::print("[match] game {}: {} (red) vs {} (black), opening {}: {} ({}, {} plies)\n", g + 1, names[red],
                   names[1 - red], line, text, result->reason, result->moves.size());
        std::fflush(stdout);
    }
    const ScoreSummary s = summarize(scores);
    fmt::print("[match] {} vs {}: {} games, +{} ={} -{}, score {:.1f}% ± {:.1f}%, Elo {} [{}, {}]\n", names[0], names[1],
               s.games, s.wins, s.draws, s.losses, 100.0 * s.score, 100.0 * s.error, elo_text(s.elo),
               elo_text(s.elo_low), elo_text(s.elo_high));
    return 0;
}
