// The scene lesson's board: the board track of the running session's document (its tree of
// positions, its marks and its titled sections) as a lesson bundle, and that bundle opened as
// the `LessonBoard` the lesson views show. `scene_step` is the host's per-frame scene step:
// it steps the session and builds the board once per document revision; a board that cannot
// be built ends the scene lesson with one notice.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "velqa-account-host/host.hpp"
#include "velqa-app/learn/lesson_board.hpp"
#include "velqa-lesson/bundle.hpp"
#include "velqa-lesson/lesson_error.hpp"
#include "velqa-lesson/scene.hpp"

namespace velqa::accounthost {

inline constexpr std::string_view kSceneBoardNotice = "Chưa mở được bài học. Hãy thử lại.";

// The board track as the conversion reads it; times in 48 kHz frames.
struct SceneTrackNode {
    lesson::SceneId id{};
    std::string text;  // the position's FEN (a root's is its start position)
    std::optional<std::uint32_t> parent;
    std::array<std::uint8_t, 4> move{};
    std::uint8_t flag = 0;  // 1: main line
};
struct SceneTrackMark {
    std::uint8_t kind = 0;  // 0 move, 1 reset, 2 arrow, 3 circle; others are skipped
    std::array<std::uint8_t, 2> squares{};
    std::uint32_t node_a = 0, node_b = 0;
    lesson::SceneId id{};
    std::uint64_t start = 0, end = 0;
};
struct SceneTrackSection {
    bool present = false;
    std::string title, text;
    std::uint64_t start = 0;
};
struct SceneBoardTrack {
    std::array<std::uint8_t, 32> digest{};
    std::uint32_t revision = 0;
    std::uint64_t length = 0;
    std::string lesson_key;
    std::vector<SceneTrackNode> nodes;
    std::vector<SceneTrackMark> marks;
    std::vector<SceneTrackSection> sections;
};

// A document's track: its positions, its move, reset, arrow and circle cues (a move names
// the node it reaches twice: its parent is where it starts), and its panels as sections
// (section label, then title).
SceneBoardTrack scene_board_track(const lesson::SceneDocument& document, const std::array<std::uint8_t, 32>& digest,
                                  std::string lesson_key);

// The track as a lesson bundle; {"E_SCENE", message} on the first fault.
std::expected<lesson::LessonBundle, lesson::LessonBundleError> scene_board_from_document(const SceneBoardTrack& track);

// The board of the running scene lesson, with the session's two texts and flag byte.
struct SceneBoard final : Held {
    app::LessonBoard board;
    std::string lesson_key, item_id;
    std::uint8_t flags = 0;  // 1: a free item
};
SceneBoard* scene_board_of(AccountHost& host);

// The host's scene step (its `steps.scene_step`).
void scene_step(AccountHost& host);

}  // namespace velqa::accounthost
