// The open lesson in the program: the account host's scene session or native player as the
// workspace's medium, the lesson board's game on the record screen (the personal board lent
// while the lesson is open), the per-pass poll that installs a lesson whose board is ready,
// drops one whose session ended and keeps the board at the lecture time, practice from the
// viewed position, and the workspace view built each frame. Main thread.
#pragma once

#include <optional>
#include <string>

#include "velqa-account-host/host.hpp"
#include "velqa-screens/common/actions.hpp"
#include "velqa-screens/lesson/lesson_workspace.hpp"
#include "velqa-shell-desktop/lesson/lesson_actions.hpp"
#include "velqa-shell-desktop/lesson/lesson_state.hpp"

namespace velqa::shell {

struct App;
struct UiShell;
struct RecordWiring;

inline constexpr std::string_view kPracticeSessionChanged = "Phiên học đã thay đổi. Hãy mở lại bài.";
inline constexpr std::string_view kSegmentEndNotice = "Hết đoạn có nước tương tự — bấm phát trên video để xem tiếp.";
inline constexpr std::string_view kPracticeLogLine = "[shell] UI → tự luyện từ thế đang xem (không ghi ván đã lưu)";

// The host's player and running scene session as the workspace's medium.
class HostLessonMedium final : public LessonMedium {
public:
    explicit HostLessonMedium(accounthost::AccountHost& host) : host_(host) {}
    void video_seek(std::uint32_t ms) override;
    void video_playback(bool playing, double rate) override;
    void video_pause() override;
    bool scene_running() const override;
    std::uint8_t scene_seek(std::uint64_t sample) override;
    std::uint8_t scene_set_rate(std::uint32_t permille) override;
    std::uint8_t scene_set_playing(bool playing) override;
    void scene_fail(std::uint8_t code) override;
    std::uint8_t scene_failure() const override;

private:
    accounthost::AccountHost& host_;
};

// The record screen's lesson, practice and review actions (its handler's `other`).
void lesson_kifu_action(App& app, UiShell& shell, const screens::KifuAction& action);
// A node clicked on the record screen while a lesson is open: the lecture follows it.
void lesson_node_clicked(App& app, const screens::KifuAction& action);

// The record screen takes a fresh game of the lesson board (entering the lesson when it is
// not open yet); nothing while a review card holds the lesson.
void open_lesson_board_game(App& app, UiShell& shell);
// Plays on against the engine from the record screen's position (the line replayed).
void practice_from_lesson_position(App& app, UiShell& shell);
// Leaves the lesson: the record screen closes, the personal board comes back, the lesson's
// medium closes.
void leave_open_lesson(App& app, UiShell& shell);
// The lesson's part of leaving the activity: its state dropped, the scene and player closed.
void end_lesson_view(App& app);

// A video lesson whose board is ready (the lesson opening hands it over).
void install_video_lesson(App& app, UiShell& shell, app::LessonBoard board, LessonVideoTicket ticket);

// One pass: lessons whose board became ready, lessons whose medium or session ended, the hold
// while a review card stands on the board, and the board at the lecture time. True while the
// lecture moves (the window keeps drawing).
bool handle_learn_event(App& app, UiShell& shell);
// The embedded player over the workspace's video area (each redraw).
void sync_lesson_player(App& app, UiShell& shell);

// What the workspace shows of the open lesson this frame.
screens::LessonWorkspaceView lesson_workspace_view(App& app);
// The workspace view written into the record host (each frame while a lesson is open).
void refresh_lesson_workspace(App& app);

// The record screen's lesson hooks and the developer opening of a scene release folder
// (`TARSU_SCENE_LESSON`), once at start-up.
void install_lesson_controls(App& app, UiShell& shell, RecordWiring& wiring);

}  // namespace velqa::shell
