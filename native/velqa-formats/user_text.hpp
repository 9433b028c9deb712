// Vietnamese sentences for the readers' error texts, shown by the import dialog and the
// records tool. The English texts themselves stay as they are: they are stored with kept
// sources and compared by repair.
#pragma once

#include <string>
#include <string_view>

namespace velqa::formats {

// One sentence per known error (by exact text or by its fixed start); an unknown text is
// quoted inside a general sentence. Texts already in Vietnamese pass through.
std::string record_error_user_text(std::string_view error);

}  // namespace velqa::formats
