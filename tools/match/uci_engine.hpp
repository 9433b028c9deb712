// A UCI engine in a child process, spoken to over pipes, as a match Player.
// The command line is split on spaces and run without a shell. Every line is
// read with a deadline, so a hung engine loses on time instead of hanging the
// match; an engine that died or hung is started again for the next game.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "match_game.hpp"

namespace velqa::match {

struct EngineConfig {
    std::string command;                  // program path and its arguments
    std::vector<std::string> setoptions;  // full lines, e.g. "setoption name Hash value 64"
    bool ranks_from_one = false;          // its ranks run 1-10 where ours run 0-9
};

// Coordinate text between our ranks (0-9) and ranks 1-10; empty when the text is not a move.
std::string to_ranks_from_one(std::string_view ours);
std::string from_ranks_from_one(std::string_view theirs);

class UciEngine final : public Player {
public:
    explicit UciEngine(EngineConfig config) : config_(std::move(config)) {}
    UciEngine(const UciEngine&) = delete;
    UciEngine& operator=(const UciEngine&) = delete;
    ~UciEngine() override { stop(); }

    std::expected<void, std::string> start();
    std::expected<void, std::string> new_game() override;
    std::expected<std::string, std::string> best_move(std::span<const std::string> moves,
                                                      const MoveRequest& request) override;
    const std::string& name() const { return name_; }

private:
    std::expected<void, std::string> send(std::string_view line);
    std::expected<std::string, std::string> read_line(std::chrono::steady_clock::time_point deadline);
    std::expected<void, std::string> wait_for(std::string_view token, std::chrono::milliseconds limit);
    void stop();

    EngineConfig config_;
    std::string name_;
    pid_t pid_ = -1;
    int to_fd_ = -1, from_fd_ = -1;
    std::string buffer_;
};

}  // namespace velqa::match
