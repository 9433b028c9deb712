// The Learn page: the frame around the learning hub ("Zuze zuv ed"): the background, the
// brand, a side list (wide) or a bottom dock with a view toggle (compact), and a scrolling
// content area whose id names the view, so Store, Owned and each Course keep their own
// scroll position. The hub draws inside; its requests come back as Store actions.
//
// The hub is the learning home (learn_hub.hpp), reached through an installable
// function so that tests can put a double in its place (none draws nothing).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "velqa-screens/home/home.hpp"

namespace velqa::screens {

struct LearnHubFrame {
    ui::Rect area;
    std::vector<StoreAction> actions;  // the hub's requests this frame, in order
    std::uint8_t state_byte = 0;       // a byte of the hub's own state, part of the scroll id
};
using LearnHub = std::function<void(ui::Ui&, HomeState&, const HomeView&, LearnHubFrame&, bool& compact)>;
LearnHub set_learn_hub(LearnHub hub);  // returns the previous one

// The scroll area's id: "learn-{tab name}-{state byte}" (learn_tab_name).
std::string learn_scroll_id(const LearnTab& tab, std::uint8_t state_byte);
// The page is compact (bottom dock, narrow hub) below this window width.
inline constexpr float kLearnCompactBelow = 720.0f;

void learn_page(ui::Ui& ui, HomeState& state, const HomeView& view, ui::Rect screen, std::vector<UiAction>& actions);

}  // namespace velqa::screens
