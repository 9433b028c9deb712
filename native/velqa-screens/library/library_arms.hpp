// The arms of handle_library_command that live in their own files: source inspection, the
// password, repair and the opening books. Each answers like the handler; the caller adds the
// common tail where the arm takes it.
#pragma once

#include "velqa-screens/library/library_commands.hpp"

#include "velqa-base/json.hpp"
#include "velqa-tsb/error.hpp"

#include <string>
#include <string_view>

namespace velqa::screens {

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }
inline std::unexpected<std::string> fail(const tsb::TsbError& e) { return fail(tsb::format_tsb_error_code(e)); }

LibraryResult inspect_book(LibraryViewState& state, app::LibraryState& library,
                           const LibraryCommand::InspectBook& command);
LibraryResult inspect_game_source(LibraryViewState& state, app::LibraryState& library,
                                  const LibraryCommand::InspectGameSource& command);
LibraryResult inspect_source_bytes(LibraryViewState& state, app::LibraryState& library,
                                   const LibraryCommand::InspectSourceBytes& command);

LibraryResult set_library_password(LibraryViewState& state, app::LibraryState& library,
                                   const LibraryCommand::SetPassword& command);

LibraryResult start_repair(LibraryViewState& state, app::LibraryState& library,
                           const LibraryCommand::StartRepair& command);
LibraryResult repair_catalog_library(LibraryViewState& state, app::LibraryState& library,
                                     const LibraryCommand::RepairLibrary& command);
LibraryResult show_repair_report(LibraryViewState& state, app::LibraryState& library);
LibraryResult show_repair_candidates(LibraryViewState& state, app::LibraryState& library,
                                     const LibraryCommand::ShowRepairCandidates& command);
// One JSON value and nothing but white space after it; "{} at line {} column {}" otherwise.
std::expected<base::Json, std::string> json_document(std::string_view text);

LibraryResult set_book_flipped(app::LibraryState& library, const LibraryCommand::SetBookFlipped& command);
LibraryResult update_book(app::LibraryState& library, const LibraryCommand::UpdateBook& command);
LibraryResult import_bookinfo_game(app::LibraryState& library, const LibraryCommand::ImportBookinfoGame& command);

}  // namespace velqa::screens
