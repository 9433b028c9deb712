#include "velqa-ui/context_queries.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

namespace velqa::render {

bool open_dialog_ids(Context& ctx) {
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
        ImGui::SetCurrentContext(previous);
        return true;
    }
    ImGui::SetCurrentContext(previous);
    return false;
}

void open_engine_tuning_dialog(Context& ctx, EngineSearchWord word) {
    store_engine_tuning_state(ctx, EngineTuningState{word, true, unpack_engine_search(word).custom != 0});
}

}  // namespace velqa::render
