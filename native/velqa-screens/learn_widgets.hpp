// Small widgets shared by the learning screens, the record screen and the library screen: a
// themed text label, a collapsible section whose open state the toolkit remembers per
// identity, and a small chip button. Main thread, inside a frame.
#pragma once
#include <functional>
#include <string_view>

#include "velqa-ui/context.hpp"

namespace velqa::render {

// A text in the theme's body font (16 points) and text colour, wrapped at the available width.
Response themed_label(Ui& ui, std::string_view text);

// A heading row with an open/closed indicator; while open, `body` is drawn below it, indented.
// Closed the first time. The open state is kept under `key` when given, else under the
// heading text, so two sections with one heading and no key share it.
void learn_section_heading(Ui& ui, std::string_view header, const std::function<void(Ui&)>& body,
                           std::string_view key = {});

// The toolkit's small button: small text, tight margins; the full response.
Response learn_chip_label(Ui& ui, std::string_view text);

}  // namespace velqa::render
