// The record information dialog: players, event, date, site, round, author, annotator
// and result of the open record, edited on a copy that the caller keeps while the dialog
// is open. The record changes only through the form "Áp dụng" returns.
#pragma once
#include <optional>

#include "velqa-screens/common/actions.hpp"
#include "velqa-ui/context.hpp"

namespace velqa::screens {

// Two columns of fields from a screen 700 points wide.
bool record_info_two_columns(float screen_width);
// The scrolling body's height limit: clamp(H - 230, 80, 320).
float record_info_body_height(float screen_height);
// The result's label in this dialog: "Đỏ thắng", "Xanh thắng", "Hòa", "Chưa rõ".
std::string_view record_result_label(record::GameResult r);

// Call every frame. Empty `form`: nothing is drawn. "Áp dụng" returns the edited form and
// empties `form`; "Hủy" empties it and returns nothing; otherwise the edits stay in `form`.
std::optional<Info> record_info_dialog(ui::Context& ctx, std::optional<Info>& form);

}  // namespace velqa::screens
