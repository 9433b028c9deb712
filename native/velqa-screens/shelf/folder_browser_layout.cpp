// The folder browser's breadcrumb and cover choice.
#include "velqa-screens/shelf/folder_browser.hpp"

#include "velqa-base/text.hpp"

#include <algorithm>

namespace velqa::screens {
namespace {

// Chooses the picture for a collection card and works out the breadcrumb's parts and widths. Both
// cover functions look the title up through cover_topic, so a card gets the default picture and
// the plate in exactly the same cases. The crumb functions only calculate and draw nothing.
struct CoverTopic {
    std::string_view title, texture;
};
constexpr CoverTopic kCoverTopics[] = {{"pháo đầu", "phao-dau"},
                                       {"bình phong mã", "binh-phong-ma"},
                                       {"tàn cuộc thực dụng", "tan-cuoc"},
                                       {"danh cuộc chọn lọc", "danh-cuoc"},
                                       {"khai cuộc căn bản", "khai-cuoc"}};

const CoverTopic* cover_topic(std::string_view title) {
    // Titles match as a whole, without regard to case or outer white space, so the table's titles
    // must be in lower case.
    const std::string folded = base::lower_case(base::trim_white_space(title));
    for (const CoverTopic& t : kCoverTopics)
        if (folded == t.title) return &t;
    return nullptr;
}

}  // namespace

std::vector<Crumb> shelf_crumbs(ShelfTab tab, const std::vector<std::pair<std::string, std::uint32_t>>& path) {
    std::vector<Crumb> all{{-1, "Thư viện"}, {0, tab == ShelfTab::Shared ? "Được chia sẻ" : "Của tôi"}};
    for (const auto& [name, id] : path) all.push_back({std::int32_t(id), name});
    // Three folders already make five crumbs: the shelf's top and the first folder then give way
    // to the "…".
    if (all.size() < 5) return all;
    return {all.front(), {-2, "…"}, all[all.size() - 2], all.back()};
}

float shelf_crumb_width(float text_width, float x, float row_right) {
    return std::max(20.0f, std::min(text_width, row_right - x - 30.0f));
}

std::string_view shelf_cover_name(std::string_view title) {
    const CoverTopic* t = cover_topic(title);
    return t ? t->texture : std::string_view("tap-cua-toi");
}

bool shelf_cover_has_plate(std::string_view title) { return cover_topic(title) == nullptr; }

}  // namespace velqa::screens
