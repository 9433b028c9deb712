// The store seam's stand-in until the account host and the catalog service are built: it
// records every StoreAction of the learning screens (the last 256, in order) and logs each
// distinct one once, since covers and download checks repeat every frame while in view.
// What the shell can already do itself it hands on: the how-to-play guide and the library.
#pragma once
#include <cstddef>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "velqa-screens/common/actions.hpp"

namespace velqa::shell {

struct StoreOutcome;

struct StoreRequests {
    static constexpr std::size_t kKept = 256;
    std::deque<render::StoreAction> recent;
    std::set<std::string> logged;  // debug texts already written to the log
};

// Records `action`; a new one is logged as "[learn] store: {debug text}" through `log`.
StoreOutcome record_store_action(StoreRequests& requests, const render::StoreAction& action,
                                 const std::function<void(std::string_view)>& log);

}  // namespace velqa::shell
