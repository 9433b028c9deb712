// The one dispatcher of the learning screens' StoreActions. Each action goes to its owner and
// is finished before the dispatcher returns; what comes back is a follow-up action for the
// shell and a notice. The owners are functions so that tests hand in recorders.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "velqa-screens/common/actions.hpp"
#include "velqa-shell-desktop/hosts/ui_actions.hpp"

namespace velqa::shell {

struct StoreOwners {
    std::function<void(const std::string& url)> request_cover;
    // A free video: the open lesson closed, a player ticket taken and kept, the web player opened.
    std::function<void()> close_active_lesson;
    std::function<std::optional<std::uint64_t>()> begin_job_ticket;
    std::function<void(std::uint64_t ticket)> keep_player_ticket;
    std::function<void(const std::string& title, const std::string& video_id, bool flag, std::uint64_t ticket)>
        open_web;
    bool player_flag = false;  // the player's appearance: light
    std::function<void(const screens::StoreAction&)> pack;    // the collection viewer's requests
    std::function<void()> reload_catalog;                      // the store core
    std::function<void(const screens::StoreAction&)> lesson;  // opening and offline copies
    std::function<void(const screens::StoreAction&)> review;  // today's review pass
};

// Video ids the web player takes: ASCII letters, digits, "-" and "_".
bool web_video_id_ok(std::string_view id);

StoreOutcome dispatch_store_action(const StoreOwners& owners, const screens::StoreAction& action);

// The program's owners over its application state.
StoreOwners store_owners(App& app, UiShell& shell);

}  // namespace velqa::shell
