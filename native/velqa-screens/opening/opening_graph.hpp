// The branch diagram of the opening trainer: the open tree drawn top-down as boxes joined by
// curves, panned, zoomed, tapped to jump to a node, searched by move name or coordinate
// text, with an overview map in the corner when there is room. It changes nothing but its
// own state; a node chosen leaves it as a `GoToNode` appended to the frame's commands.
//
// The layout is cached in the state and rebuilt only when the tree's shape changes (its
// fingerprint, one linear pass a frame). Boxes and edges outside the diagram are neither
// drawn nor hit-tested, so a frame costs the visible part plus one pass over the nodes (and
// the overview map, which draws them all). Its colours are fixed: dark in both themes.
// Main thread, inside a frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-record/record.hpp"
#include "velqa-screens/opening/opening_screen.hpp"
#include "velqa-ui/context.hpp"

namespace velqa::screens {

// Geometry at zoom 1, in points.
inline constexpr float kGraphBoxWidth = 108.0f;
inline constexpr float kGraphBoxHeight = 44.0f;
inline constexpr float kGraphColumn = 122.0f;
inline constexpr float kGraphRow = 74.0f;
inline constexpr float kGraphFirstX = 61.0f;
inline constexpr float kGraphRootY = 22.0f;
inline constexpr float kGraphTopGap = 8.0f;
inline constexpr float kGraphTapTravel = 12.0f;  // a press travelling more pans instead of tapping
inline constexpr float kGraphMinZoom = 0.25f;
inline constexpr float kGraphMaxZoom = 3.0f;
inline constexpr float kGraphHitSide = 44.0f;
// A mouse wheel notch, in points: the toolkit counts notches, the zoom rule counts points.
inline constexpr float kGraphScrollPointsPerNotch = 50.0f;

// Hash of the tree's shape: ids, written and coordinate moves, depths and child counts.
std::uint64_t opening_graph_fingerprint(const record::RecordNode& root);

struct GraphLayout {
    std::vector<GraphNode> nodes;
    ui::Vec2 content_size;
};
GraphLayout layout_opening_graph(const record::RecordNode& root);

// The zoom a fit gives: within [0.7 with the map, 0.8 without, 1].
float graph_fit_zoom(ui::Vec2 content_size, ui::Vec2 rect_size, bool minimap);
// Where content point (0, 0) is drawn.
ui::Vec2 graph_origin(ui::Rect rect, ui::Vec2 content_size, float zoom, ui::Vec2 pan);
// The pan after a zoom from `zoom` to `new_zoom` that keeps the content point under `at`.
ui::Vec2 graph_zoom_about(ui::Rect rect, ui::Vec2 content_size, float zoom, float new_zoom, ui::Vec2 pan, ui::Vec2 at);
// The pan that puts content point `pos` on the centre of `rect` at `zoom`.
ui::Vec2 graph_pan_centring(ui::Rect rect, ui::Vec2 content_size, float zoom, ui::Vec2 pos);

// Steps of a frame, in order: the layout when the fingerprint changed, the fit when the
// rectangle, the map flag or `graph_recenter` asks for one, and the keep-in-view check.
void graph_update_layout(OpeningScreenState& state, const record::RecordNode& root);
void graph_fit(OpeningScreenState& state, ui::Vec2 rect_size, bool minimap);
void graph_keep_in_view(OpeningScreenState& state, ui::Rect rect, const record::NodeId& current);

// The node whose hit area (its box, at least 44 x 44 points) holds `tap`: nearest centre
// first, the earlier node at equal distance. Only boxes that meet `rect` count.
std::optional<std::size_t> graph_hit_test(const std::vector<GraphNode>& nodes, ui::Vec2 origin, float zoom,
                                          ui::Rect rect, ui::Vec2 tap);

// Colour indexes of a frame: below the current node, the position of the current node's
// child the node descends through; elsewhere the node's lane.
class GraphColouring {
public:
    GraphColouring(const std::vector<GraphNode>& nodes, std::optional<std::size_t> current);
    unsigned index_of(std::size_t node) const;

private:
    const std::vector<GraphNode>* nodes_;
    std::optional<std::size_t> current_;
    std::size_t end_ = 0;  // one past the current node's subtree
};

// The overview map: its box in the diagram's bottom right corner and its scale.
ui::Rect graph_minimap_box(ui::Rect rect);
struct GraphMinimapScale {
    float k = 1.0f;
    ui::Vec2 origin;  // where content point (0, 0) lands in the map
};
GraphMinimapScale graph_minimap_scale(ui::Rect rect, ui::Vec2 content_size);
// The pan that brings the content point under map point `p` to the centre of `rect`.
ui::Vec2 graph_pan_for_map_point(ui::Rect rect, ui::Vec2 content_size, float zoom, ui::Vec2 p);

// The search: the positions of the nodes whose lower-cased label contains the trimmed,
// lower-cased query or whose coordinate text contains it; empty for a blank query.
std::vector<std::size_t> graph_search_matches(const std::vector<GraphNode>& nodes, std::string_view query);
struct GraphSearchPlacement {
    ui::Vec2 pos;  // top left of the floating layer
    float width = 0.0f;
};
GraphSearchPlacement graph_search_placement(ui::Rect rect);
// Choosing match `node`: GoToNode, the field emptied, zoom at least 1, the node centred.
void graph_choose_search_result(OpeningScreenState& state, ui::Rect rect, std::size_t node,
                                std::vector<app::OpeningTreeCommand>& commands);

// One frame of the diagram in `rect`: layout, fit, keep in view, pointer input, drawing,
// hit test, the overview map when `minimap` is on, and the search field above `rect`.
void show_opening_graph(OpeningScreenState& state, ui::Ui& ui, ui::Rect rect, const record::RecordNode& root,
                        const record::NodeId& current, bool minimap, std::vector<app::OpeningTreeCommand>& commands);

}  // namespace velqa::screens
