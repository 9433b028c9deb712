/*
 * Collects player reports in a mutex-guarded slot, and turns engine scores, play settings and book
 * candidates into the values that review, practice and book rows use. A job takes a ticket from
 * begin_job_ticket, callbacks carrying it fill the slot, read_job_progress and drain read it, and
 * end_job_ticket empties it. Once mark_broken has run, the slot hands out no tickets and returns
 * nothing.
 */
#include "velqa-app/library/library_services.hpp"

#include "velqa-app/study/drill.hpp"
#include "velqa-core/notation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velqa::app {

// --- the session slot -----------------------------------------------------------------------

void PlayerSessionSlot::clear_session() {
    // Takes no lock, because both callers already hold mutex_. duration_ and kind_ keep their old
    // values; read_job_progress looks at them only once state_known_ is set, and the same report
    // sets all three.
    state_reports_.clear();
    commands_.clear();
    time_.reset();
    position_.reset();
    state_known_.reset();
    ended_ = false;
}

std::optional<std::uint64_t> PlayerSessionSlot::begin_job_ticket() {
    std::lock_guard lock(mutex_);
    if (broken_) return std::nullopt;
    clear_session();
    // Dropped before the limit check, so the previous ticket is dead even when no new one can be
    // issued. Zero stands for no ticket.
    current_ = 0;
    if (generation_ == static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    current_ = ++generation_;
    return current_;
}

std::optional<PlayerProgress> PlayerSessionSlot::read_job_progress(std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    if (broken_ || ticket == 0 || ticket != current_ || !position_) return std::nullopt;
    PlayerProgress p;
    p.position_ms = *position_;
    p.duration_ms = state_known_ ? duration_ : 0;
    // ended_ outranks kind_, since a final report with zero times sets ended_ but leaves kind_ as
    // it was.
    p.state = ended_ ? 2 : state_known_ ? kind_ : 0;
    return p;
}

void PlayerSessionSlot::end_job_ticket(std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    // A late end from an earlier job carries an old ticket and must not wipe the session that
    // replaced it.
    if (broken_ || ticket == 0 || ticket != current_) return;
    current_ = 0;
    clear_session();
}

void PlayerSessionSlot::on_player_chrome_command(std::uint64_t ticket, std::uint32_t code) {
    std::lock_guard lock(mutex_);
    if (broken_ || !accepts(ticket)) return;
    if (code == 1 || code == 2) commands_.push_back(code);
}

void PlayerSessionSlot::on_player_time_update(std::uint64_t ticket, double seconds) {
    on_player_time_ms(ticket, player_millis(seconds));
}

void PlayerSessionSlot::on_player_time_ms(std::uint64_t ticket, std::uint32_t ms) {
    std::lock_guard lock(mutex_);
    if (broken_ || !accepts(ticket)) return;
    time_ = ms;
    position_ = ms;
}

void PlayerSessionSlot::on_player_state(std::uint64_t ticket, double position_s, double duration_s,
                                        std::uint32_t kind) {
    on_player_state_report(ticket, player_millis(position_s), player_millis(duration_s), kind);
}

void PlayerSessionSlot::on_player_state_report(std::uint64_t ticket, std::uint32_t position, std::uint32_t duration,
                                               std::uint32_t kind) {
    std::lock_guard lock(mutex_);
    if (broken_ || !accepts(ticket) || kind > 2) return;
    // A report with both times zero keeps the last known ones: after 5000 of 60000, a 0/0 report
    // of kind 2 still reads as position 5000, now in state 2. It is queued for drain all the same.
    if (position != 0 || duration != 0) {
        position_ = position;
        state_known_ = position;
        duration_ = duration;
        kind_ = kind;
    }
    state_reports_.push_back({position, duration, kind});
    ended_ = kind == 2;
}

PlayerSessionSlot::Drained PlayerSessionSlot::drain() {
    std::lock_guard lock(mutex_);
    if (broken_) return {};
    // The lists are handed over once, but time_ is only copied, so later drains return it again
    // until a new time or a cleared session changes it.
    Drained out{time_, std::move(state_reports_), std::move(commands_)};
    // A moved-from vector has no guaranteed content, so both are emptied explicitly.
    state_reports_.clear();
    commands_.clear();
    return out;
}

void PlayerSessionSlot::mark_broken() {
    std::lock_guard lock(mutex_);
    broken_ = true;
}

std::uint32_t player_millis(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    const double ms = std::trunc(seconds * 1000.0);
    // Capped before the cast, because converting a double outside the integer's range is
    // undefined. Below the cap fractions are cut: 1.2345 s gives 1234.
    if (ms >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(ms);
}

// --- review advantage -----------------------------------------------------------------------

std::optional<std::int32_t> review_advantage(const EngineScore& score, bool side_flag, bool view_flag) {
    double v = 0;
    if (score.mate) {
        const std::int64_t m = *score.mate;
        // Nearer mates weigh more: mate in 3 gives 5700, and 10 or more gives 5000, the same as
        // the centipawn limit, so no centipawn score beats a mate. A mate of 0 takes the negative
        // branch and gives -6000.
        const double base = (60.0 - static_cast<double>(std::min<std::int64_t>(m < 0 ? -m : m, 10))) * 100.0;
        v = m >= 1 ? base : -base;
    } else if (score.centipawns) {
        v = std::clamp<double>(*score.centipawns, -5000.0, 5000.0);
    } else {
        return std::nullopt;
    }
    // Maps the score to between -1 and 1, then to thousandths: 100 centipawns give p of about
    // 0.5275, x of about 0.0549 and a result of 55. Each false flag flips the sign, so two cancel
    // out.
    const double p = 1.0 / (1.0 + std::exp(-0.0011 * v));
    double x = 2.0 * p - 1.0;
    if (!side_flag) x = -x;
    if (!view_flag) x = -x;
    return static_cast<std::int32_t>(std::round(x * 1000.0));  // halves away from zero
}

EngineScore review_score_of(const EngineReply& reply) {
    // An empty reply yields a score with neither field set, for which review_advantage returns
    // nothing.
    if (reply.lines.empty()) return {};
    const auto& l = reply.lines.front();
    return l.mate ? EngineScore{l.mate, std::nullopt} : EngineScore{std::nullopt, l.cp};
}

void record_review_score(DrillExercise& step, const EngineScore& score) {
    format_eval_swing_text(step, review_advantage(score, step.side_to_move == core::Side::Black, step.card.mover_red));
}

// --- practice settings ----------------------------------------------------------------------

record::SessionSettings practice_settings_from(const record::SessionSettings& play) {
    record::SessionSettings out = play;
    out.vs_ai = true;
    out.level = 20;
    return out;
}

// --- private-book rows ----------------------------------------------------------------------

std::uint64_t private_book_weight(std::int32_t reference, std::int32_t score) {
    // Widened to 64 bits so the subtraction can't overflow. A score at or above the reference
    // weighs 101, one 50 below it 96 (950 * 6554 / 65536 is 95, plus 1), and the weight never
    // falls below 1.
    const std::int64_t d = std::max<std::int64_t>(std::int64_t{reference} - score, 0);
    if (d > 1000) return 1;
    return static_cast<std::uint64_t>((1000 - d) * 6554 / 65536 + 1);
}

std::optional<BookMoveRow> PrivateBookMoveRows::next() {
    while (at_ < candidates_.size()) {
        // The index advances before parsing, so a candidate that doesn't parse for this position
        // is skipped rather than tried again.
        const BookCandidate& c = candidates_[at_++];
        auto move = core::parse_uci_move(pieces_, side_, c.uci);
        if (!move) continue;
        return BookMoveRow{c.uci,   core::format_move_wxf(pieces_, *move),    1,
                           c.score, private_book_weight(reference_, c.score), 3};
    }
    return std::nullopt;
}

}  // namespace velqa::app
