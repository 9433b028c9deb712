// The library pages the frame draws: the wide manager page, the narrow game list and the
// wide book page. They draw nothing yet; the frame around them (routing, dialogs, filter
// synchronisation) works without them.
#include "velqa-screens/libraryui/library_narrow.hpp"

namespace velqa::render {

void library_manager_page(LibraryScreenState&, Ui&, const LibraryView&, LibraryFilter&, Commands&) {}
void narrow_game_list(LibraryScreenState&, Ui&, const LibraryView&, LibraryFilter&, Commands&) {}
void wide_book_page(LibraryScreenState&, Ui&, const LibraryView&, Commands&) {}

}  // namespace velqa::render
