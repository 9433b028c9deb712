// A deterministic library of generated games for benchmarks and tests: openings skewed over
// a few hundred seeded lines (line k is picked about 1/(k+1) as often as line 0), then legal
// random play to 60-160 plies with short side lines; 2,000 players (Vietnamese names, some
// Chinese), events, rounds, dates and 50 folders. Game i depends only on the seed and i.
#pragma once

#include "velqa-tsb/library2.hpp"

#include "velqa-record/record.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velqa::librarygen {

inline constexpr std::size_t kPlayers = 2000;
inline constexpr std::size_t kFolders = 50;
inline constexpr std::size_t kOpeningLines = 300;

class LibraryGenerator {
public:
    explicit LibraryGenerator(std::uint64_t seed);

    const std::vector<std::string>& players() const { return players_; }
    const std::vector<std::string>& folder_names() const { return folders_; }
    // The moves of opening line k and the position after them.
    const std::vector<std::string>& opening_line(std::size_t k) const { return lines_[k].moves; }
    const std::string& opening_line_fen(std::size_t k) const { return lines_[k].fen_after; }
    // Which opening line and folder game i uses (cheap: no moves played).
    std::size_t game_opening(std::uint64_t i) const;
    std::size_t game_folder(std::uint64_t i) const;
    std::pair<std::size_t, std::size_t> game_players(std::uint64_t i) const;

    record::CanonicalRecord game(std::uint64_t i) const;

private:
    struct Line {
        std::vector<std::string> moves;
        std::string fen_after;
    };
    std::uint64_t seed_;
    std::vector<std::string> players_;
    std::vector<std::string> folders_;
    std::vector<std::string> events_;
    std::vector<Line> lines_;
    std::vector<double> line_weights_;  // cumulative
};

struct GenerateStats {
    std::uint64_t games = 0;
    std::uint64_t added = 0, merged = 0, suspects = 0;
    double add_seconds = 0;    // add_game_record and commits only
    double total_seconds = 0;  // with playing out the games
};

// Files the folders (created when missing) and adds games [0, count) through add_game_record,
// committing every `commit_every` games and at the end. `progress` sees the count done.
velqa::tsb::TsbResult<GenerateStats> add_generated_games(velqa::tsb::TsbLibrary& lib, const LibraryGenerator& gen,
                                                         std::uint64_t count, std::uint64_t commit_every,
                                                         const std::function<void(std::uint64_t)>& progress = {});

// A new unencrypted library file at `path` (refused when it exists) holding `count` games.
velqa::tsb::TsbResult<GenerateStats> generate_library_file(const std::string& path, std::uint64_t seed,
                                                           std::uint64_t count, std::uint64_t commit_every,
                                                           const std::function<void(std::uint64_t)>& progress = {});

// The library file at `path`, generated once: written to `path`.part (its folders made) and
// renamed, so a run cut short never leaves a half library under the real name. An existing
// file is kept as it is.
velqa::tsb::TsbStatus ensure_library_file(const std::string& path, std::uint64_t seed, std::uint64_t count,
                                          std::uint64_t commit_every);

}  // namespace velqa::librarygen
