// The repair run: every imported game of a library re-read from its kept source with the
// current readers and, as the baseline, the earlier ones, rebuilt by the three-way merge,
// with one commit per game so a stopped run resumes where it stopped; the kept books
// imported again; the position index rebuilt once; a report stored.
//
// A game that cannot be rebuilt is a conflict, never an error. The run fails only when the
// library cannot be read or written, kept bytes no longer match their key, the current
// reader fails on a whole source, an id, ordinal, repair state or evidence does not read,
// a kept book cannot be imported again, or a merge fails. A failed run leaves the library
// committed up to its last finished game; when it leaves uncommitted changes behind, the
// handle is made read-only so no later commit can persist them half done.
#pragma once

#include "velqa-app/repair/repair_report.hpp"
#include "velqa-app/repair/repair_services.hpp"
#include "velqa-tsb/library_info.hpp"

#include <expected>
#include <string>

namespace velqa::app {

inline constexpr std::string_view kNoKeptSourceReason =
    "Ván nhập không kèm file gốc — muốn đọc lại thì nhập lại từ file gốc";
inline constexpr std::string_view kSourceBytesMissingReason = "original bytes missing; retained unchanged";
inline constexpr std::string_view kOwnershipReason =
    "baseline or new parser cannot establish ownership; original record retained";

std::expected<RepairReport, std::string> repair_library_games(tsb::TsbLibrary& lib, const RepairServices& services);

// The entry's JSON text under its id in "books".
std::expected<void, std::string> put_book_source(tsb::TsbLibrary& lib, std::string_view id,
                                                 const RepairBookSource& entry);

}  // namespace velqa::app
