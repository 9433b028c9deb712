#include "velqa-ui/context_queries.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

namespace velqa::ui {

namespace {

// A press in progress, or a window shown in front of the background in the last frame that
// `keep` accepts.
template <class Keep>
bool any_front_window(Context& ctx, Keep keep) {
    if (ctx.is_using_pointer()) return true;
    ImGuiContext* g = ctx.imgui();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(g);
    // Copy the ids first: the lookups below must not walk the toolkit's list while it may
    // be reordered.
    std::vector<ImGuiID> shown;
    for (ImGuiWindow* w : g->Windows)
        if (w->Active && !w->Hidden) shown.push_back(w->ID);
    for (ImGuiID id : shown) {
        ImGuiWindow* w = ImGui::FindWindowByID(id);
        if (!w || (w->Flags & ImGuiWindowFlags_ChildWindow)) continue;
        // Background areas and the full-screen panel never come to the front.
        if (w->Flags & ImGuiWindowFlags_NoBringToFrontOnFocus) continue;
        if (!keep(*w)) continue;
        ImGui::SetCurrentContext(previous);
        return true;
    }
    ImGui::SetCurrentContext(previous);
    return false;
}

}  // namespace

bool open_dialog_ids(Context& ctx) {
    return any_front_window(ctx, [](const ImGuiWindow&) { return true; });
}

bool front_window_at(Context& ctx, Vec2 point) {
    return any_front_window(ctx, [&](const ImGuiWindow& w) { return w.Rect().Contains(ImVec2{point.x, point.y}); });
}

void open_engine_tuning_dialog(Context& ctx, EngineSearchWord word) {
    store_engine_tuning_state(ctx, EngineTuningState{word, true, unpack_engine_search(word).custom != 0});
}

}  // namespace velqa::ui
