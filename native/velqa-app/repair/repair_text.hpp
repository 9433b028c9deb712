// Vietnamese sentences for the repair's error texts and conflict reasons, shown by the
// library screen. The English texts themselves stay as they are: they are stored in reports
// and repair state and compared by later runs.
#pragma once

#include <string>
#include <string_view>

namespace velqa::app {

// One sentence per known text (exact, or by its fixed start for those that name a game or a
// key); container codes "TSB-Enn" keep their code; the readers' texts go through the record
// formats' sentences; an unknown text is quoted inside a general sentence; Vietnamese texts
// pass through.
std::string repair_error_user_text(std::string_view error);

}  // namespace velqa::app
