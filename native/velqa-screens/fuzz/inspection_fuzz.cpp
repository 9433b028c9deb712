// libFuzzer target: the documents the library screen's inspection section reads. Whatever
// parses gives a consistent set of controls, and the shown text reads back as the document.
#include "velqa-screens/library/library_screen.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    auto doc = base::parse_json(in);
    if (!doc) return 0;
    screens::LibraryView view;
    app::BookSource bookinfo;
    bookinfo.id = "bookinfo/1";
    bookinfo.family = books::BookKind::Bookinfo;
    view.books = {bookinfo};
    const screens::InspectionControls c = screens::inspection_controls(*doc, view);
    if ((c.book_next || c.bookinfo) && !c.book) std::abort();
    if (!std::is_sorted(c.conflicts.begin(), c.conflicts.end())) std::abort();
    if (std::adjacent_find(c.conflicts.begin(), c.conflicts.end()) != c.conflicts.end()) std::abort();
    if (!doc->if_object() && (c.book || c.sha || c.next_candidates || c.next_contents || !c.conflicts.empty()))
        std::abort();
    auto again = base::parse_json(screens::inspector_text(*doc));
    if (!again || !(*again == *doc)) std::abort();
    return 0;
}
