// The lesson workspace's actions on the UI thread: seeking and playing the lesson's medium
// (the native video player, or a scene lesson's 48 kHz clock) with the board kept at the
// lecture time, adding the lesson to review, the board and piece styles, and the lecture seek
// that goes with a click on a move-tree node. Also whether a review card naming a lesson can
// be offered (`parse_lesson_ref`) and the study codes' texts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "velqa-account-host/study/study_store.hpp"
#include "velqa-app/learn/store_view.hpp"
#include "velqa-app/study/drill.hpp"
#include "velqa-screens/common/actions.hpp"
#include "velqa-shell-desktop/lesson/lesson_state.hpp"

namespace velqa::shell {

inline constexpr std::string_view kReviewNoBoardNotice =
    "Chưa mở được bài học để thêm vào ôn tập. Hãy mở lại bài rồi thử lại.";
inline constexpr std::string_view kReviewPreparingNotice = "Đang chuẩn bị hồ sơ ôn tập…";
inline constexpr std::string_view kReviewOpenFailedNotice = "Chưa mở được phần ôn tập của bài. Hãy thử lại sau.";
inline constexpr std::uint8_t kSceneOk = 255;

// What the actions drive. The program's is over the account host's player and its running
// scene session; the scene calls answer a failure byte, 255 when nothing failed.
class LessonMedium {
public:
    virtual ~LessonMedium() = default;
    virtual void video_seek(std::uint32_t ms) = 0;
    virtual void video_playback(bool playing, double rate) = 0;
    virtual void video_pause() = 0;
    virtual bool scene_running() const = 0;
    virtual std::uint8_t scene_seek(std::uint64_t sample) = 0;
    virtual std::uint8_t scene_set_rate(std::uint32_t permille) = 0;
    virtual std::uint8_t scene_set_playing(bool playing) = 0;
    virtual void scene_fail(std::uint8_t code) = 0;
    virtual std::uint8_t scene_failure() const = 0;  // the running session's stored failure (255: none)
};

// The cards of a lesson added to the learner's own review: (cards of the lesson and side,
// newly added, due now).
struct LessonCardsAdded {
    std::size_t total = 0, added = 0, due = 0;
};

// The rest of the program the actions reach; an empty member does nothing.
struct LessonActionCalls {
    // Leave the lesson, as the record screen's back does; where it stood at the press.
    std::function<void(std::uint32_t position_ms)> back;
    std::function<void()> practice;  // practise from the viewed position
    std::function<void(const screens::UiAction&)> ui_action;
    std::function<void()> open_board_game;  // the record screen takes the lesson board's game
    std::function<void()> request_redraw;
    // Adds the lesson's main line for a side to the learner's own review, the files saved.
    std::function<LessonCardsAdded(std::string_view key, const app::LessonBoard&, bool red)> add_cards;
    // The study session's preparation of a catalog lesson's review; Ok when it started.
    std::function<accounthost::StudyCode(const app::LessonBoard&, const LessonVideoTicket&, bool red)>
        start_catalog_review;
};

// A lecture time for the native player: the player counts in 32 bits, so a later time stops
// at the largest one rather than wrapping.
std::uint32_t video_seek_ms(std::uint64_t ms);
// The scene clock's sample (48 kHz) of a lecture time, saturating.
std::uint64_t scene_seek_sample(std::uint64_t ms);
// A rate for the scene clock: per mille, rounded half away from zero, within 750..2000.
std::uint16_t scene_rate_permille(float rate);
// A rate for the native player: within 0.5..2.0; not a number plays at 2.0.
double video_rate(float rate);

// The workspace's notice for a study code; none for SessionChanged (the notice is cleared).
std::optional<std::string> study_code_notice(accounthost::StudyCode code);

// One workspace action.
void handle_lesson_player_action(LessonShellState& lesson, LessonMedium& medium, LessonActionCalls& calls,
                                 const screens::LessonPlayerAction& action);
// Seek the medium (scene or video) to a lecture time, without the board.
void seek_lesson_medium(const LessonShellState& lesson, LessonMedium& medium, std::uint64_t ms);
// Add the open lesson to review for a side (the record screen's "ReviewLesson" too).
void review_lesson(LessonShellState& lesson, LessonActionCalls& calls, bool red);

// The lecture time at which the lesson shows a record node: 0 for the timeline's first node,
// else the start of the first move or reset event reaching it; none when the record is not
// one of the lesson's (matched by start FEN) or no event shows the node.
std::optional<std::uint64_t> lesson_node_time(const app::LessonBoard& board, std::string_view record_start_fen,
                                              const record::NodeId& node);
// A node clicked on the record screen during a lesson: the medium and the board to its time.
// False when the node has no lecture time (only the ordinary navigation follows).
bool seek_lesson_to_node(LessonShellState& lesson, LessonMedium& medium, std::string_view record_start_fen,
                         const record::NodeId& node);

// Whether a review card can be offered: (available, the lesson's item id for a lesson card).
std::pair<bool, std::optional<std::string>> parse_lesson_ref(const app::DrillDeck& drills, const app::StoreView& catalog,
                                                             const std::set<std::string, std::less<>>& excluded,
                                                             std::string_view card_id);

}  // namespace velqa::shell
