// The library screen's prompt while the personal store waits for its password: a heading, a
// line of explanation, a masked field and "Mở khóa". Nothing else of the library is drawn in
// such a frame.
#pragma once
#include <optional>
#include <string>

#include "velqa-ui/context.hpp"

namespace velqa::screens {

// The password to unlock with (possibly empty) when "Mở khóa" was clicked, or Enter was
// pressed while the field had the keyboard; the field is then wiped and emptied.
std::optional<std::string> library_unlock_prompt(ui::Ui& ui, std::string& unlock_password);

}  // namespace velqa::screens
