// Four small services of library management: the lesson player's session slot (reports from
// the player's threads, accepted only for the current ticket), the engine score turned into a
// review advantage, the settings of a practice game, and the rows of a private book's moves.
#pragma once

#include "velqa-core/rules.hpp"
#include "velqa-record/session_settings.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace velqa::app {

struct DrillExercise;
struct EngineReply;

// --- the lesson player session slot ---------------------------------------------------------

struct PlayerProgress {
    std::uint32_t position_ms = 0;
    std::uint32_t duration_ms = 0;
    std::uint32_t state = 0;  // 2: ended; else the kind of the last report with a position
    friend bool operator==(const PlayerProgress&, const PlayerProgress&) = default;
};

struct PlayerStateReport {
    std::uint32_t position_ms = 0;
    std::uint32_t duration_ms = 0;
    std::uint32_t kind = 0;
    friend bool operator==(const PlayerStateReport&, const PlayerStateReport&) = default;
};

// One per process (the application owns it and hands it to the player's callbacks). Every
// member runs under the one mutex and holds it only for its own few steps; a thread that ended
// while holding it leaves the slot broken: every call then gives no result.
class PlayerSessionSlot {
public:
    std::optional<std::uint64_t> begin_job_ticket();
    std::optional<PlayerProgress> read_job_progress(std::uint64_t ticket);
    void end_job_ticket(std::uint64_t ticket);

    // The writers of the player's callbacks; times in seconds (not finite: 0).
    void on_player_chrome_command(std::uint64_t ticket, std::uint32_t code);
    void on_player_time_update(std::uint64_t ticket, double seconds);
    void on_player_state(std::uint64_t ticket, double position_s, double duration_s, std::uint32_t kind);
    // The same two in whole milliseconds, as the native player sends them.
    void on_player_state_report(std::uint64_t ticket, std::uint32_t position_ms, std::uint32_t duration_ms,
                                std::uint32_t kind);
    void on_player_time_ms(std::uint64_t ticket, std::uint32_t position_ms);

    // What the interface drains: the last time, and the reports and commands so far.
    struct Drained {
        std::optional<std::uint32_t> time;
        std::vector<PlayerStateReport> state_reports;
        std::vector<std::uint32_t> commands;
    };
    Drained drain();
    // Marks the slot broken, as a thread ending inside the lock would.
    void mark_broken();

private:
    bool accepts(std::uint64_t ticket) const { return ticket > 0 && ticket == current_ && !ended_; }
    void clear_session();

    std::mutex mutex_;
    bool broken_ = false;
    std::vector<PlayerStateReport> state_reports_;
    std::vector<std::uint32_t> commands_;
    std::optional<std::uint32_t> time_;
    std::optional<std::uint32_t> position_;
    std::optional<std::uint32_t> state_known_;
    std::uint32_t duration_ = 0;
    std::uint32_t kind_ = 0;
    std::uint64_t generation_ = 0;
    std::uint64_t current_ = 0;
    bool ended_ = false;
};

// Seconds to whole milliseconds, truncated; not finite or negative gives 0.
std::uint32_t player_millis(double seconds);

// --- engine score to review advantage -------------------------------------------------------

struct EngineScore {
    std::optional<std::int32_t> mate;
    std::optional<std::int32_t> centipawns;
};
// Thousandths from -1000 to 1000, oriented by the move's side flag and the review's view
// flag; none when the answer has no score.
std::optional<std::int32_t> review_advantage(const EngineScore& score, bool side_flag, bool view_flag);
// The first line's score of an engine answer, mate before centipawns; none without lines.
EngineScore review_score_of(const EngineReply& reply);
// The verdict of a tried move from the engine's score of the position after it: the card
// mover's advantage (the engine scores for Black to move after a Red move) or, without a
// score, the unscored text. Every road that scores a tried move comes here.
void record_review_score(DrillExercise& step, const EngineScore& score);

// --- practice settings ----------------------------------------------------------------------

// A copy that plays the engine at level 20; everything else, the side included, kept.
record::SessionSettings practice_settings_from(const record::SessionSettings& play);

// --- private-book move rows -----------------------------------------------------------------

// One book-move row: coordinate text, WXF text, count, score, weight, source mark.
struct BookMoveRow {
    std::string uci;
    std::string wxf;
    std::uint32_t count = 1;
    std::int32_t score = 0;
    std::uint64_t weight = 1;
    std::uint8_t source = 3;  // 3: from a private book
    friend bool operator==(const BookMoveRow&, const BookMoveRow&) = default;
};

// A book's scores are signed: a candidate below zero is far from a best one above it.
struct BookCandidate {
    std::string uci;
    std::int32_t score = 0;
};

// The rows of a private book's candidates, produced one at a time; candidates that are not
// a legal move for the side are dropped.
class PrivateBookMoveRows {
public:
    PrivateBookMoveRows(std::span<const BookCandidate> candidates, std::span<const core::Piece> pieces, core::Side side,
                        std::int32_t reference)
        : candidates_(candidates), pieces_(pieces), side_(side), reference_(reference) {}
    std::optional<BookMoveRow> next();

private:
    std::span<const BookCandidate> candidates_;
    std::span<const core::Piece> pieces_;
    core::Side side_;
    std::int32_t reference_;
    std::size_t at_ = 0;
};

inline PrivateBookMoveRows private_book_move_rows(std::span<const BookCandidate> candidates,
                                                  std::span<const core::Piece> pieces, core::Side side,
                                                  std::int32_t reference) {
    return {candidates, pieces, side, reference};
}
// ((1000 - d) * 6554) / 65536 + 1 for a distance d = reference - score of at most 1000, else 1.
std::uint64_t private_book_weight(std::int32_t reference, std::int32_t score);

}  // namespace velqa::app
