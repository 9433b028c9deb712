// The 3D board under the shelf's collection view. While a collection is open the personal
// game's world is lent (kept in practice_world) and the board shows the open entry at its
// current node, reached by animated steps where a short path exists; closing the collection
// or the library gives the personal world back. The view reports where the board goes
// (fractions of the shelf rectangle); the scene takes it as fractions of the window.
#pragma once

#include <optional>
#include <string>

#include "velqa-record/record.hpp"
#include "velqa-scene/camera.hpp"
#include "velqa-world/board_steps.hpp"

namespace velqa::shell {

struct App;
struct UiShell;

struct ShelfBoardState {
    bool lent = false;
    world::BoardStepQueue steps;
    std::string shown_game;  // the game key and node the world was last brought to
    std::optional<record::NodeId> shown_node;
};

// The collection view is what the window shows: library open on the shelf, an entry open.
bool shelf_collection_shown(const App& app);
// Once per frame after the interface: lends the board, follows the open node, gives it back.
void sync_shelf_board(App& app, UiShell& shell);
// The shelf's "Phân tích" request taken after the frame: the engine review of that game.
void open_shelf_review(App& app, UiShell& shell);
// The scene's viewport (window fractions) while the collection view shows a board.
std::optional<scene::BoardViewport> shelf_board_viewport(const App& app, float logical_width, float logical_height);

}  // namespace velqa::shell
