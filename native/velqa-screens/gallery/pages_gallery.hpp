// Developer galleries of the appearance, help, carousel and account pages for tools/ui-shot:
// "appearance", "help", "help-right", "carousel", "carousel-narrow" and "account-<case>"
// (see account_gallery_names()).
#pragma once
#include <span>
#include <string_view>

#include "velqa-ui/context.hpp"

namespace velqa::screens {

bool draw_pages_gallery(ui::Context& ctx, std::string_view name);
std::span<const std::string_view> account_gallery_names();

}  // namespace velqa::screens
