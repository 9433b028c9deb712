// What the shell keeps of the open lesson: the lesson board and its title, which medium shows
// it (a scene lesson's key, or the video ticket for the native player), the embedded player's
// placement, the workspace's notice and review offer, the watched segment and the hold while a
// review card stands on the board. Main thread only; nothing here is saved.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velqa-app/learn/content_watermark.hpp"
#include "velqa-app/learn/lesson_board.hpp"
#include "velqa-app/learn/protected_review_ids.hpp"
#include "velqa-content/session_guard.hpp"
#include "velqa-screens/lesson/lesson_workspace.hpp"
#include "velqa-shell-desktop/lesson/scene_pictures.hpp"

namespace velqa::accounthost {
struct SceneStartRequest;
}

namespace velqa::shell {

// The video lesson shown, or to be shown, in the native player.
struct LessonVideoTicket {
    std::string item_id;
    std::string title;
    bool catalog = false;  // served by the local media server; else a local video lesson
    std::optional<content::SessionGuard> guard;  // the viewing session's, for catalog lessons
    std::optional<app::Edition> edition;         // a catalog lesson's, for its review
};

struct LessonReviewOffer {
    std::string message;
    std::optional<std::string> lesson_key;  // cards of it are due now: "Ôn ngay" is offered
    bool learner_red = true;
};

struct EmbeddedFrame {
    float x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const EmbeddedFrame&, const EmbeddedFrame&) = default;
};

// One segment of the lesson video being watched: the player pauses at its end, once the
// playback has been inside it.
struct SegmentWatch {
    std::string item_id;
    std::uint64_t start_ms = 0, end_ms = 0;
    bool armed = false;
};

// Where a practice game from a lesson started (its node in the practice game), and what makes
// it stay valid.
struct LessonPracticeOrigin {
    record::NodeId node;
    std::optional<content::SessionGuard> guard;
};

struct LessonShellState {
    std::optional<std::string> scene_lesson;  // the open scene lesson's key
    std::optional<app::LessonBoard> board;
    std::string title;
    std::optional<LessonVideoTicket> player_request;
    std::optional<app::LessonWatermark> video_watermark;  // the learner's, over a catalog video
    bool lesson_active = false;  // the lesson occupies the record screen
    std::optional<std::string> notice;
    bool notice_shown = false;  // handed to the window's notice line
    std::optional<LessonReviewOffer> review_offer;
    bool embedded_player_open = false;
    std::optional<EmbeddedFrame> embedded_frame;
    std::optional<SegmentWatch> segment_watch;
    // 0 not held; 1 a review card was put on the board during the lesson; 2 the play screen
    // shows it. Held, the scene stays paused at normal speed and the board is not reopened.
    std::uint8_t scene_held = 0;
    // The failure of the running scene session already told in the notice (255: none).
    std::uint8_t scene_failure_told = 255;
    ScenePictures pictures;  // the scene's image layers, drawn by the workspace
    std::optional<screens::LessonWorkspaceState> saved_view;
    std::optional<LessonPracticeOrigin> practice;
    // The player's last board time already applied (the player repeats its last one).
    std::optional<std::uint32_t> applied_board_time;
    // A developer's scene lesson to open once the launch is over (TARSU_SCENE_LESSON).
    std::shared_ptr<accounthost::SceneStartRequest> dev_request;
};

}  // namespace velqa::shell
