// The check before a repaired library replaces its original: same identity and counters,
// every game still there with the user's state (folders, trash, aliases, sources, note,
// stars), the user's header extensions, and every node with its id and personal overlay
// (own comment, marks, cached evaluation) at the same place. The first difference refuses
// the copy. Neither library is changed.
#pragma once

#include "velqa-app/repair/repair_services.hpp"
#include "velqa-tsb/library_info.hpp"

#include <expected>
#include <string>

namespace velqa::app {

std::expected<void, std::string> verify_repair_invariants(tsb::TsbLibrary& original, tsb::TsbLibrary& repaired,
                                                          const RepairServices& services);

}  // namespace velqa::app
