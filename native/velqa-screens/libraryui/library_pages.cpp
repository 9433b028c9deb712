// The narrow pages the frame draws: the game list, the toolbar, the filter sidebar and the
// compact book list. They draw nothing yet; the frame around them (routing, dialogs, filter
// synchronisation) works without them.
#include "velqa-screens/libraryui/library_narrow.hpp"

namespace velqa::render {

void narrow_game_list(LibraryScreenState&, Ui&, const LibraryView&, LibraryFilter&, Commands&) {}
void library_toolbar(LibraryScreenState&, Ui&, const LibraryView&, LibraryFilter&, Commands&) {}
void folder_sidebar(LibraryScreenState&, Ui&, const LibraryView&, LibraryFilter&, Commands&) {}
void compact_book_list(LibraryScreenState&, Ui&, const LibraryView&, Commands&) {}
void book_kind_menu(Ui&, Commands&) {}

}  // namespace velqa::render
