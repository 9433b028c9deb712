// Developer gallery of the record screen's move tree: a record with variations, the
// current move inside a variation ("kifu-tree"), and the small controls ("kifu-controls").
// Names beginning "kifu-record-" are the whole record screen's (record_gallery.hpp).
#pragma once
#include <string_view>

#include "velqa-ui/context.hpp"

namespace velqa::screens {

bool draw_movetree_gallery(ui::Context& ctx, std::string_view name);

}  // namespace velqa::screens
