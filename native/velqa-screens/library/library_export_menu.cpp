// The "Xuất" menu: the whole library as a TSB file, or the selected games in a record format.
#include "velqa-screens/library/library_narrow.hpp"

#include "velqa-screens/library/library_widgets.hpp"
#include "velqa-ui/form_controls.hpp"

#include <fmt/format.h>

namespace velqa::screens {

using ui::menu_item;
using ui::Ui;

bool export_format_enabled(std::uint8_t format, std::size_t selected) {
    switch (format) {
        case 0:  // TSM holds one record
        case 2:  // and so does XQF
            return selected == 1;
        case 1:
        case 3: return selected >= 1;
        default: return false;
    }
}

void export_menu(Ui& ui, const LibraryView&, const Selection& selected, DialogSlot& dialog, Commands& commands) {
    if (menu_item(ui, "Kho .tsb…")) dialog = LibraryDialog::ExportStore{};
    const GameKeys keys(selected.begin(), selected.end());
    small_label(ui, fmt::format("Ván đang chọn ({})", keys.size()));
    for (std::uint8_t format = 0; format < 4; ++format)
        if (menu_item(ui, fmt::format(".{}", export_extension(format)), export_format_enabled(format, keys.size())))
            commands.push_back(LibraryCommand::ExportGames{keys, format});
}

}  // namespace velqa::screens
