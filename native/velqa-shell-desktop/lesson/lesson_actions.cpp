/*
 * Carries out the lesson player's actions on whichever medium the lesson has: a scene session when
 * scene_lesson is set, otherwise the video. Seeking moves the medium first and the board after it,
 * to the same millisecond. Scene calls return a code, and one other than kSceneOk is passed to
 * scene_fail. Review either adds the learner's own cards or starts a catalog review, and answers
 * through the lesson's offer or notice.
 */
#include "velqa-shell-desktop/lesson/lesson_actions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velqa-account-host/scene/scene_session.hpp"
#include "velqa-app/study/srs.hpp"

namespace velqa::shell {

using screens::LessonPlayerAction;
using PlayerActionKind = screens::LessonPlayerAction::Kind;
using accounthost::StudyCode;

// Caps instead of wrapping: a plain cast would turn 4294967296 ms into 0 and jump to the start.
std::uint32_t video_seek_ms(std::uint64_t ms) {
    return ms > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                          : std::uint32_t(ms);
}

// 48 samples per millisecond, so 1000 ms gives 48000. The division tests for overflow before
// multiplying; a time too large gives the highest sample.
std::uint64_t scene_seek_sample(std::uint64_t ms) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    return ms > kMax / 48 ? kMax : ms * 48;
}

// Thousandths, held to 750 to 2000: 1.25 gives 1250, and 0.5 gives 750. NaN is caught first
// because clamp would let it through and its conversion to an integer is undefined.
std::uint16_t scene_rate_permille(float rate) {
    if (std::isnan(rate)) return 2000;
    const double permille = std::round(double(rate) * 1000.0);  // half away from zero
    return std::uint16_t(std::clamp(permille, 750.0, 2000.0));
}

// The video goes down to 0.5 where a scene stops at 0.75, so the same chosen rate can play at
// different speeds in the two media.
double video_rate(float rate) {
    if (std::isnan(rate)) return 2.0;
    return std::clamp(double(rate), 0.5, 2.0);
}

std::optional<std::string> study_code_notice(StudyCode code) {
    switch (code) {
        case StudyCode::SignInRequired: return "Hãy đăng nhập tài khoản sở hữu bài học để ôn tập.";
        // No text: review_lesson assigns this result to the notice, so a changed session clears
        // any notice already there.
        case StudyCode::SessionChanged: return std::nullopt;
        case StudyCode::Io:
            return "Chưa lưu được tiến độ ôn tập. Hãy mở khóa thiết bị, kiểm tra dung lượng rồi bấm lưu lại.";
        case StudyCode::Busy:
        case StudyCode::Conflict: return "Dữ liệu ôn tập đang được cập nhật ở nơi khác. Nguồn cũ được giữ; hãy thử lại.";
        case StudyCode::InvalidData: return "Chưa đọc được hồ sơ ôn tập. Tệp gốc được giữ nguyên, không tự tạo lại.";
        default: return std::string(kReviewOpenFailedNotice);
    }
}

void seek_lesson_medium(const LessonShellState& lesson, LessonMedium& medium, std::uint64_t ms) {
    if (!lesson.scene_lesson) {
        medium.video_seek(video_seek_ms(ms));
        return;
    }
    // A scene that is not running ignores the seek, but lesson_seek still moves the board
    // afterwards.
    if (!medium.scene_running()) return;
    if (const std::uint8_t e = medium.scene_seek(scene_seek_sample(ms)); e != kSceneOk) medium.scene_fail(e);
}

namespace {

void lesson_seek(LessonShellState& lesson, LessonMedium& medium, LessonActionCalls& calls, std::uint64_t ms) {
    // A failed session's clock is stopped for good: the lecture cannot move, so the learner is
    // told why rather than seeing the board jump back.
    if (lesson.scene_lesson && medium.scene_running()) {
        if (const std::uint8_t failure = medium.scene_failure(); failure != kSceneOk) {
            lesson.notice = std::string(accounthost::scene_failure_notice(failure));
            // Marks the text as not yet shown, so that the same failure can be told again on
            // another try.
            lesson.notice_shown = false;
            if (calls.request_redraw) calls.request_redraw();
            return;
        }
    }
    seek_lesson_medium(lesson, medium, ms);
    if (lesson.board) app::lesson_board_seek(*lesson.board, ms);
    if (calls.open_board_game) calls.open_board_game();
    if (calls.request_redraw) calls.request_redraw();
}

void lesson_playback(const LessonShellState& lesson, LessonMedium& medium, bool playing, float rate) {
    if (!lesson.scene_lesson) {
        medium.video_playback(playing, video_rate(rate));
        return;
    }
    if (!medium.scene_running()) return;
    // The rate first, so a pause keeps the speed the learner chose.
    if (const std::uint8_t e = medium.scene_set_rate(scene_rate_permille(rate)); e != kSceneOk) {
        // Playing or pausing is not attempted once the rate was refused, so the first failure is
        // the one reported.
        medium.scene_fail(e);
        return;
    }
    if (const std::uint8_t e = medium.scene_set_playing(playing); e != kSceneOk) medium.scene_fail(e);
}

// The board is read without a check, so callers must make sure it is there; both calls in
// review_lesson do.
void add_own_cards(LessonShellState& lesson, LessonActionCalls& calls, const std::string& key, bool red) {
    if (!calls.add_cards) return;
    const LessonCardsAdded added = calls.add_cards(key, *lesson.board, red);
    LessonReviewOffer offer;
    offer.message = app::srs_add_cards_message(added.total, added.added, red ? "Đỏ" : "Đen");
    // The key is set only when cards are due; without it the offer carries just the message.
    if (added.due > 0) offer.lesson_key = key;
    offer.learner_red = red;
    lesson.review_offer = std::move(offer);
}

}  // namespace

// Three cases: a scene lesson with a board uses its own name as the card key, a video outside the
// catalog uses its item id, and a catalog video goes through start_catalog_review. A scene lesson
// without a board ends at the no-board notice.
void review_lesson(LessonShellState& lesson, LessonActionCalls& calls, bool red) {
    if (lesson.scene_lesson && lesson.board) {
        add_own_cards(lesson, calls, *lesson.scene_lesson, red);
        return;
    }
    if (!lesson.board || !lesson.player_request) {
        lesson.notice = std::string(kReviewNoBoardNotice);
        return;
    }
    const LessonVideoTicket& ticket = *lesson.player_request;
    if (!ticket.catalog) {
        add_own_cards(lesson, calls, ticket.item_id, red);
        return;
    }
    // With no function set, NoContext falls to the default text of study_code_notice, so the
    // learner still gets an answer.
    const StudyCode code = calls.start_catalog_review ? calls.start_catalog_review(*lesson.board, ticket, red)
                                                      : StudyCode::NoContext;
    if (code == StudyCode::Ok)
        lesson.notice = std::string(kReviewPreparingNotice);
    else
        lesson.notice = study_code_notice(code);
}

void handle_lesson_player_action(LessonShellState& lesson, LessonMedium& medium, LessonActionCalls& calls,
                                 const LessonPlayerAction& action) {
    switch (action.kind) {
        case PlayerActionKind::Back:
            // An index beyond 32 bits is capped, not cut to its low bits.
            if (calls.back) calls.back(std::uint32_t(std::min<std::size_t>(action.index, std::numeric_limits<std::uint32_t>::max())));
            break;
        case PlayerActionKind::Practice:
            if (calls.practice) calls.practice();
            break;
        case PlayerActionKind::Review: review_lesson(lesson, calls, action.flag); break;
        case PlayerActionKind::BoardStyle:
        case PlayerActionKind::PieceStyle:
            if (calls.ui_action)
                calls.ui_action(screens::UiAction::index(
                    action.kind == PlayerActionKind::BoardStyle ? screens::UiKind::SetBoardStyle : screens::UiKind::SetPieceStyle,
                    std::uint32_t(action.index)));
            break;
        // For a seek, the action's index is the time in milliseconds.
        case PlayerActionKind::Seek: lesson_seek(lesson, medium, calls, action.index); break;
        case PlayerActionKind::Playback: lesson_playback(lesson, medium, action.flag, action.rate); break;
    }
}

// Finds when the lecture first shows a node: the record is found by its start position, the node's
// bundle id through node_by_record, and the time from the timeline. None when one of these steps
// finds nothing.
std::optional<std::uint64_t> lesson_node_time(const app::LessonBoard& board, std::string_view record_start_fen,
                                              const record::NodeId& node) {
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < board.records.size(); ++i)
        if (board.records[i].start_fen == record_start_fen) {
            // With two records of the same start position, the first is used.
            index = i;
            break;
        }
    if (!index) return std::nullopt;
    const auto found = board.node_by_record.find({*index, node.packed()});
    if (found == board.node_by_record.end()) return std::nullopt;
    const std::string& bundle_id = found->second;
    // The initial node is on the board from the start, so it needs no event; this wins even if a
    // later event returns to it.
    if (board.bundle.initial_node_id == bundle_id) return 0;
    for (const lesson::TimelineEvent& e : board.bundle.events) {
        // Only moves and resets count; other events may carry the same node id without being taken
        // as its time.
        const bool shows = e.kind == lesson::TimelineEventKind::Move || e.kind == lesson::TimelineEventKind::Reset;
        if (shows && e.node_id == bundle_id) return e.t_start_ms;
    }
    return std::nullopt;
}

bool seek_lesson_to_node(LessonShellState& lesson, LessonMedium& medium, std::string_view record_start_fen,
                         const record::NodeId& node) {
    if (!lesson.board || lesson.board->records.empty()) return false;
    const auto t = lesson_node_time(*lesson.board, record_start_fen, node);
    // The time is known before anything moves, so a node without one leaves both the medium and
    // the board where they were.
    if (!t) return false;
    seek_lesson_medium(lesson, medium, *t);
    app::lesson_board_seek(*lesson.board, *t);
    return true;
}

// The first value says whether the card is accepted, the second names its lesson item if it has
// one. A card missing from the deck, or whose item is excluded or not in the catalog, gives false;
// a card without the lesson prefix gives true and no item.
std::pair<bool, std::optional<std::string>> parse_lesson_ref(const app::DrillDeck& drills, const app::StoreView& catalog,
                                                             const std::set<std::string, std::less<>>& excluded,
                                                             std::string_view card_id) {
    if (!drills.cards.contains(std::string(card_id))) return {false, std::nullopt};
    constexpr std::string_view kPrefix = "lesson:";
    if (!card_id.starts_with(kPrefix)) return {true, std::nullopt};
    std::string_view rest = card_id.substr(kPrefix.size());
    // The item runs to the next colon: "lesson:abc:7" gives "abc". With no further colon, find
    // returns npos and the whole rest is taken.
    const std::string item(rest.substr(0, rest.find(':')));
    if (!app::find_catalog_item(catalog, item)) return {false, std::nullopt};
    if (excluded.contains(item)) return {false, std::nullopt};
    return {true, item};
}

}  // namespace velqa::shell
