// The chosen game of an open record pack: a flat board drawn from the game rules with the
// position of the current node, the three stepping buttons under it, and the game's move
// list that lays out only the rows in view. All of it reads the session's open game and
// reports choices as store actions; nothing here changes the session.
//
// The node list comes from outside and is not trusted: the path from a node to the root is
// walked through the list's first node of each id, at most 1,024 nodes, and a cycle, a
// missing parent or a move that is not legal where it stands gives a note instead of a board.
// Main thread, inside a frame.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-app/learn/pack_session.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-screens/common/actions.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

inline constexpr std::size_t kPackPathLimit = 1024;

inline constexpr std::string_view kPackPositionNote = "Chưa hiển thị được thế cờ này. Hãy chọn lại nước trong cây.";
inline constexpr std::string_view kPackTreeNote = "Cây nước · chạm một nước để xem";
inline constexpr std::string_view kPackWindowNote = "Đang hiển thị cửa sổ cây nước. Chọn nước để mở phần tiếp theo.";
inline constexpr std::string_view kPackRootRow = "Thế bắt đầu";

// In PieceKind order.
inline constexpr const char* kPackRedGlyphs[7] = {"帥", "仕", "相", "傌", "俥", "炮", "兵"};
inline constexpr const char* kPackBlackGlyphs[7] = {"將", "士", "象", "馬", "車", "砲", "卒"};

inline constexpr ui::ThemePair kPackBoardFill{ui::opaque(235, 220, 190), ui::opaque(62, 58, 42)};
inline constexpr ui::ThemePair kPackBoardLine{ui::opaque(98, 83, 61), ui::opaque(190, 174, 132)};
inline constexpr ui::ThemePair kPackInk{ui::opaque(24, 61, 52), ui::opaque(239, 230, 207)};
inline constexpr ui::Color32 kPackPieceFace = ui::opaque(246, 233, 203);
inline constexpr ui::Color32 kPackRedPiece = ui::opaque(153, 40, 35);
inline constexpr ui::Color32 kPackBlackPiece = ui::opaque(35, 68, 53);

// --- the position -------------------------------------------------------------------------

enum class PackPathError : std::uint8_t { BadFen, TooLong, MissingNode, Cycle, IllegalMove };

// The selected node when there is one, else the first node's id; none for an empty list.
std::optional<std::uint64_t> pack_current_node(const app::PackGameView& game);

// The move texts from the node up to the root, nearest the node first (the root's empty
// move left out). At most 1,024 nodes are walked.
std::expected<std::vector<std::string_view>, PackPathError> pack_path_moves(const app::PackGameView& game,
                                                                            std::uint64_t node);

// The start position, or the selected node's position by replaying its path from the start.
std::expected<core::Position, PackPathError> pack_position(const app::PackGameView& game);

// --- layout -------------------------------------------------------------------------------

// min(available, 380) narrow, min(available, 420) wide; never negative.
float pack_board_width(float available, bool narrow);
// The board rectangle `width` x width * 10 / 9 at `origin`, its cell and the centred 9 x 10 grid.
struct PackBoardLayout {
    ui::Rect rect;
    ui::Rect grid;
    float cell = 0.0f;
};
PackBoardLayout pack_board_layout(ui::Vec2 origin, float width);
// The point of file 0-8 and rank 0-9 (rank 0 Black's back rank, at the top).
ui::Vec2 pack_board_point(const PackBoardLayout& layout, int file, int rank);
// The move list's greatest height: 190 narrow, 480 wide.
float pack_move_list_height(bool narrow);

// --- drawing --------------------------------------------------------------------------------

// The board (or the note) and, under it, the stepping buttons; nothing when the session is
// no longer valid.
void pack_board(ui::Ui& ui, const app::PackSession& session, const app::PackGameView& game, bool narrow,
                std::vector<StoreAction>& actions);
// "‹ Nước trước", "Bắt đầu", "Nước sau ›" for the current node.
void pack_move_nav(ui::Ui& ui, std::optional<std::uint64_t> current_node, const app::PackGameView& game,
                   std::vector<StoreAction>& actions);
// The current node's comments, the note and the scrolling move list (its scroll position
// kept per game id); nothing when the session is no longer valid.
void pack_move_tree(ui::Ui& ui, const app::PackSession& session, const app::PackGameView& game, bool narrow,
                    std::vector<StoreAction>& actions);

}  // namespace velqa::screens
