/*
 * Draws the learning home in named, repeatable states from sample data. A name's first draw builds
 * its gallery: the seeded listing gets ownership marks and cover pictures, then the branch for
 * that name bends load state, content and tab. The gallery, with its own hub, is kept for later
 * frames, since covers need a request in one frame and a decode in a following one. Drawing then
 * goes through the explore page directly for five of the names and through the whole hub screen
 * for the others.
 */
#include "velqa-screens/learnui/learn_home_gallery.hpp"

#include <imgui.h>

#include <fmt/format.h>
#include <map>
#include <string>

#include "velqa-screens/learn_widgets.hpp"
#include "velqa-screens/learnui/explore_page.hpp"
#include "velqa-screens/learnui/learn_covers.hpp"
#include "velqa-screens/learnui/learn_hub.hpp"
#include "velqa-ui/storage.hpp"
#include "velqa-ui/theme_art.hpp"

namespace velqa::render {
namespace {

// The copy gives the cover store bytes of its own.
std::vector<std::uint8_t> art(std::string_view file) {
    const auto b = theme_art(file);
    return {b.begin(), b.end()};
}

// Twelve lessons, one in each download state and the rest of the row's forms.
void every_download_state(app::CatalogListing& l, app::CatalogCourseEntry& c) {
    // One value per lesson, so the table's length must match the 12 in the resize below; a longer
    // list would read past its end.
    const std::uint8_t progress[] = {0, 1, 50, 99, 100, 0, 30, 100, 0, 0, 75, 0};
    // Extra lessons are cut off and lacking ones become copies of the first, or blank rows when
    // there is none. The conditional yields a copy, so growing the vector cannot disturb the fill
    // value.
    c.lessons.resize(12, c.lessons.empty() ? app::CatalogLessonRow{} : c.lessons.front());
    l.downloads_enabled = true;
    for (std::size_t i = 0; i < c.lessons.size(); ++i) {
        app::CatalogLessonRow& r = c.lessons[i];
        // Fresh ids are needed because the copied rows share one, and the download set and map
        // below are keyed by it.
        r.item_id = fmt::format("{}-bai-{}", c.item_id, i + 1);
        r.title = fmt::format("Bài {}: {}", i + 1, i % 2 ? "Pháo đầu đối Bình phong mã" : "Thuận pháo trực xa");
        r.progress_percent = progress[i];
        r.video_asset_id = "hls-" + r.item_id;
        r.duration_text = i % 3 ? "45 phút" : "1 giờ 5 phút";
        r.offline_state = i == 11 ? 1 : 0;
        if (i == 11) continue;  // downloaded, not managed: "Đã tải"
        // Index 10 enters this set too but gets no entry in the map, which gives a managed lesson
        // without a record.
        l.download_lesson_ids.insert(r.item_id);
        app::LessonDownload d;
        // Indexes 0 to 8 take states 0 to 8; 9 starts over at 0. Only index 8 therefore carries
        // the error text.
        d.state = std::uint8_t(i % 9);
        // Two awkward sizes among plain ones: index 4 has a total of zero, and index 5 has fetched
        // 300 million of 250 million bytes. The others stand at 100 of 250 million, 40 percent.
        d.total_bytes = i == 4 ? 0 : 250'000'000;
        d.fetched_bytes = i == 5 ? 300'000'000 : 100'000'000;
        if (d.state == 8) d.error_text = "Mạng bị ngắt khi đang tải.";
        if (i == 0 || i == 7) d.offline_size = 2'500'000;
        if (i != 10) l.lesson_downloads[r.item_id] = d;  // the tenth has no record yet
    }
}

struct Gallery {
    LearnHubState hub;
    app::CatalogListing listing;
};

}  // namespace

// Works on its own copy of the listing. The first two courses, the first video book and the first
// two packs count as owned, and just the first pack is readable.
app::CatalogListing learn_gallery_listing(app::CatalogListing l) {
    l.load_state = app::CatalogLoadState::Disabled;
    auto covers = std::make_shared<app::CoverCache>();
    const std::string_view pictures[] = {"scene.webp", "shelf-cover-green.png", "scene-light.webp",
                                         "shelf-cover-red.png", "book.png"};
    std::size_t k = 0;
    auto cover = [&](const std::optional<std::string>& url) {
        // The counter runs on across courses, books, packs and videos and also advances for
        // entries without a URL. Numbers 3, 7, 11 and so on get no picture, which shows the form
        // of a cover still missing; the others cycle through the five files, so number 4 takes
        // book.png and 5 scene.webp again.
        if (url && k % 4 != 3) covers->images[*url] = app::cover_image(art(pictures[k % std::size(pictures)]));
        ++k;
    };
    for (std::size_t i = 0; i < l.courses.size(); ++i) {
        l.courses[i].in_your_content = i < 2;
        cover(l.courses[i].cover_url);
    }
    for (std::size_t i = 0; i < l.video_books.size(); ++i) {
        l.video_books[i].in_your_content = i == 0;
        cover(l.video_books[i].cover_url);
    }
    for (std::size_t i = 0; i < l.record_packs.size(); ++i) {
        l.record_packs[i].in_your_content = i < 2;
        l.record_packs[i].readable_collection = i == 0;
        cover(l.record_packs[i].cover_url);
    }
    for (auto& v : l.free_videos) cover(v.cover_url);
    l.cover_cache = std::move(covers);
    return l;
}

bool draw_learn_home_gallery(Context& ctx, std::string_view name, const app::CatalogListing& seeded) {
    // The prefix is 11 characters long, the count cut off below. Other names return false with
    // nothing drawn; an unknown ending after the prefix still draws the plain seeded listing.
    if (!name.starts_with("learn-home-")) return false;
    const std::string_view which = name.substr(11);
    // Lives until the program ends, so a later call with another seeded listing has no effect on a
    // name already drawn. The transparent comparison lets the lookup use the string view without
    // building a string.
    static std::map<std::string, Gallery, std::less<>> galleries;
    auto found = galleries.find(name);
    if (found == galleries.end()) {
        Gallery g;
        g.listing = learn_gallery_listing(seeded);
        app::CatalogListing& l = g.listing;
        if (which == "loading") {
            l = {};
            l.load_state = app::CatalogLoadState::Loading;
        } else if (which == "failure") {
            l = {};
            l.load_state = app::CatalogLoadState::Failed;
            l.last_error = "Không kết nối được máy chủ nội dung.";
        } else if (which == "saved") {
            // Unlike the failure case, the content stays: a refresh under way and an earlier error
            // are shown over saved entries.
            l.load_state = app::CatalogLoadState::Refreshing;
            l.last_error = "Không kết nối được máy chủ nội dung.";
            g.hub.tab = LearnTab::Owned{};
        } else if (which == "empty") {
            for (auto* list : {&l.courses, &l.video_books})
                for (auto& e : *list) e.in_your_content = false;
            for (auto& p : l.record_packs) p.in_your_content = false;
            g.hub.tab = LearnTab::Owned{};
        } else if (which == "review") {
            l.review_summary = app::ReviewSummary{7, 3};
            l.weakness_lines = {"Hay để mất quân ở trung cuộc (4 ván).",
                                "Thường rời sách khai cuộc sớm với Pháo đầu (3 ván)."};
            // Both lists are tested before the first lesson is read; without one, no item is busy.
            l.busy_item_id = l.courses.empty() || l.courses[0].lessons.empty()
                                 ? std::nullopt
                                 : std::optional<std::string>(l.courses[0].lessons[0].item_id);
            g.hub.tab = LearnTab::Owned{};
        } else if (which == "owned") {
            g.hub.tab = LearnTab::Owned{};
        } else if (which == "course" || which == "course-narrow") {
            if (!l.courses.empty()) {
                // Picks the second course, or the first when it stands alone: 1 % 1 is 0. The
                // emptiness test above also keeps the remainder from dividing by zero.
                every_download_state(l, l.courses[1 % l.courses.size()]);
                g.hub.tab = LearnTab::Course{l.courses[1 % l.courses.size()].item_id};
            }
        } else if (which == "course-store" && l.courses.size() > 2) {
            l.load_state = app::CatalogLoadState::Ready;
            // Index 2 is the first course not marked as owned, hence the need for more than two
            // courses. With fewer, the name matches no branch and the hub keeps its starting tab.
            g.hub.tab = LearnTab::Course{l.courses[2].item_id};
        } else if (which == "pack") {
            if (!l.record_packs.empty()) g.hub.tab = LearnTab::Pack{l.record_packs[0].item_id};
        } else if (which == "featured") {
            l.load_state = app::CatalogLoadState::Ready;
        } else if (which == "single") {
            l.load_state = app::CatalogLoadState::Ready;
            if (!l.courses.empty()) {
                // A copy, because the list it comes from is replaced by it a few lines further
                // down.
                app::CatalogCourseEntry only = l.courses.back();
                only.in_your_content = false;
                for (auto& lesson : only.lessons) lesson.video_asset_id = "hls-" + lesson.item_id;
                l.discovery_by_item[only.item_id].goals = {"Nắm các thế trận chính của Pháo đầu",
                                                           "Biết khi nào đổi quân để giữ thế chủ động"};
                l.discovery_by_item[only.item_id].prerequisites = {"Biết luật đi quân"};
                l.courses = {only};
            }
            l.video_books.clear();
            l.record_packs.clear();
        } else if (which == "content") {
            for (auto& e : l.courses) e.cover_url.reset();  // none complete: no featured entry
            l.video_books.clear();
        } else if (which == "blank") {
            l = {};
            l.load_state = app::CatalogLoadState::Ready;
        } else if (which == "videos") {
            l.courses.clear();
            l.video_books.clear();
            l.record_packs.clear();
            if (!l.free_videos.empty()) l.free_videos.front().cover_url.reset();  // shows the hero picture
        }
        found = galleries.emplace(std::string(name), std::move(g)).first;
    }
    Gallery& g = found->second;
    // The id must match the one the section heading forms from its key. It is set in each frame
    // before drawing, so the section starts open and a click cannot keep it closed.
    if (which == "review") ctx.data().insert(make_id("learn-section", "learn-hub-weaknesses"), true);
    ctx.central_panel([&](Ui& ui) {
        const Rect area = ui.available_rect();
        const bool narrow = area.width() < 720.0f;
        ImGui::BeginChild("learn-home-gallery", {area.width(), area.height()}, false, ImGuiWindowFlags_NoBackground);
        Ui inner(ui.ctx());
        inner.with_max_width(area.width() - 24.0f, [&](Ui& col) {
            // The explore page's own layouts: in the hub the store view would cover them.
            if (which == "featured" || which == "single" || which == "content" || which == "blank" ||
                which == "videos") {
                // The order matters: the upkeep reads the previous frame's requests, the set is
                // then emptied, and the page fills it anew. Cleared first, it would leave no cover
                // to decode.
                learn_hero_image(g.hub, col.ctx(), g.listing.cover_cache.get());
                g.hub.requested_covers.clear();
                // Dropped at the end of the frame, so store actions raised by clicks here go
                // nowhere.
                std::vector<StoreAction> actions;
                hub_style(col, [&](Ui& page) { explore_page(g.hub, page, g.listing, actions); });
                return;
            }
            (void)learn_hub_screen(g.hub, col, g.listing, narrow || which == "course-narrow");
        });
        // ImGui wants this call whatever BeginChild returned, so the early return above leaves
        // just the inner lambda.
        ImGui::EndChild();
    });
    return true;
}

}  // namespace velqa::render
