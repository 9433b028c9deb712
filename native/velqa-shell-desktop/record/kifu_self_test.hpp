// The record editing self-test (VELQA_TEST=kifu): from frame 31, every 20th frame runs the
// next step of a scripted walk through the record screen — open the library's first game
// for editing, walk and play, annotate, retitle, tag and save, leave, reopen and check —
// logging one "[kifu-test]" line per step. A step that cannot run logs and runs again at
// the next trigger. It drives the operations the user's clicks reach, through KifuTestCalls.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-screens/common/actions.hpp"

namespace velqa::shell {

struct App;
struct RecordScreenState;

struct KifuTestCalls {
    // The library command that opens a game (the first one: empty key) for editing or
    // viewing; none with an empty library, else the command's result text.
    std::function<std::optional<std::string>(std::string_view key, bool editing)> open_game;
    std::function<RecordScreenState*()> record;                // the open record screen, if any
    std::function<bool(const screens::KifuAction&)> act;       // handle_kifu_action
    std::function<bool(std::string_view move)> play_on_board;  // a move played on the board
    std::function<std::string()> board_state;                  // " · bàn " text
    std::function<std::optional<std::string>()> notice;
    std::function<bool()> library_active;
    std::function<void(std::string_view)> log;  // none: standard output
};

struct KifuSelfTest {
    std::uint32_t step = 0;
    std::string reopen_key;  // the saved game's key, reopened at step 4
};

// The calls over the running program: the active library's newest game (its first row)
// opened in the record screen, the record actions, moves played on the board's session.
KifuTestCalls program_kifu_test_calls(App& app);

// Frames from 31 on whose number is a multiple of 20.
bool kifu_test_frame(std::uint64_t frame);
void kifu_self_test_step(KifuSelfTest& test, const KifuTestCalls& calls);

inline constexpr std::string_view kKifuTestComment = "Nhánh thử (kifu-test)";
inline constexpr std::string_view kKifuTestTitle = "Ván đã sửa trên desktop";

}  // namespace velqa::shell
