/*
 * Chooses up to three featured courses and books, gets their covers, and draws the slide that is
 * currently shown. Selection runs on each frame. Its list of ids is compared with the stored one
 * to decide whether the carousel starts over. Covers go from a request action, through the images
 * the view holds, to textures kept in the home state. Swipes and a timer both move the same index,
 * where 0 stands for a slide that is not drawn here.
 */
#include "velqa-screens/home/featured_carousel.hpp"
#include "velqa-screens/learn/learn_covers.hpp"
#include "velqa-ui/theme_textures.hpp"

#include <imgui.h>

#include <fmt/format.h>
#include <algorithm>
#include <cmath>

#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/home/home.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::Align;
using ui::Align2;
using ui::Color32;
using ui::Context;
using ui::CornerRadius;
using ui::FontId;
using ui::Galley;
using ui::gamma_multiply;
using ui::is_liquid_light;
using ui::opaque;
using ui::Painter;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::TextWrap;
using ui::ThemeTexture;
using ui::Ui;
using ui::Vec2;
using ui::white_alpha;

namespace {

// The shortest sideways drag that counts as a swipe.
constexpr float kSwipeMin = 48.0f;

// Fits an image of `size` inside `box`, keeping its proportions, centred.
Rect fit_inside(Vec2 size, Rect box) {
    // An image with no size would cause a division by zero, so the box itself is returned.
    if (size.x <= 0 || size.y <= 0) return box;
    // The smaller ratio wins, so both sides fit: 200 × 400 in a box of 100 × 100 gives k = 0.25
    // and a result of 50 × 100.
    const float k = std::min(box.width() / size.x, box.height() / size.y);
    return Rect::from_center_size(box.center(), {size.x * k, size.y * k});
}

// The first `n` characters (code points) of a UTF-8 text.
std::string first_chars(std::string_view text, std::size_t n) {
    std::size_t i = 0, count = 0;
    while (i < text.size() && count < n) {
        // Steps over the lead byte, then over the continuation bytes, which have the form
        // 10xxxxxx. The cut thus falls between characters: the first two of "Mã" take three bytes.
        ++i;
        while (i < text.size() && (std::uint8_t(text[i]) & 0xC0) == 0x80) ++i;
        ++count;
    }
    return std::string(text.substr(0, i));
}

// A filled button over the whole strip, placed through centered_column.
bool slide_button(Ui& ui, Rect strip, std::string_view label, float size) {
    bool clicked = false;
    centered_column(ui, strip, [&](Ui& col) {
        const bool light = is_liquid_light();
        const Response r = col.allocate_response({strip.width(), strip.height()}, Sense::clicks(), label);
        Painter p = col.painter();
        const Color32 fill = light ? opaque(35, 115, 91) : opaque(219, 192, 124);
        // Hovering changes only the shade of the fill.
        p.rect_filled(r.rect, CornerRadius::same(9), r.hovered ? gamma_multiply(fill, 0.92f) : fill);
        p.text(r.rect.center(), Align2::center_center(), label, FontId{size},
               light ? opaque(255, 255, 255) : opaque(29, 34, 20));
        clicked = r.clicked;
    });
    return clicked;
}

}  // namespace

// Each item points into the catalogue passed in, so the result must not be kept beyond it or used
// after its lists change. The result is empty while the catalogue is not ready.
std::vector<FeaturedItem> featured_items(const FeaturedCatalog& c) {
    std::vector<FeaturedItem> items;
    if (!c.ready) return items;
    auto take = [&](const std::vector<CatalogEntry>& list, CatalogKind kind) {
        for (const CatalogEntry& e : list)
            if (e.complete && !c.excluded.contains(e.id)) items.push_back({kind, &e});
    };
    take(c.video_courses, CatalogKind::VideoCourse);
    take(c.video_books, CatalogKind::VideoBook);
    // An entry without a ranking counts as 0, so it comes after those with a positive one.
    auto rank = [&](const FeaturedItem& i) {
        auto it = c.ranking.find(i.entry->id);
        return it == c.ranking.end() ? 0.0 : it->second;
    };
    std::stable_sort(items.begin(), items.end(), [&](const FeaturedItem& a, const FeaturedItem& b) {
        const double ra = rank(a), rb = rank(b);
        if (ra != rb) return ra > rb;
        // Equal ranks are ordered by id, which keeps the list the same from frame to frame. The
        // carousel depends on this, since a changed order sends it back to its first slide.
        return a.entry->id < b.entry->id;
    });
    if (items.size() > 3) items.resize(3);
    return items;
}

// Works in a fixed order: update the item list, bring in covers, handle swipes and the timer, then
// draw. Cover requests, the only actions it adds, go out last. Opening an item changes the state
// directly.
void featured_carousel(Ui& ui, HomeState& state, const HomeView& view, Rect R, std::vector<UiAction>& actions,
                       bool focused, float opacity) {
    CarouselState& cs = state.carousel;
    const std::vector<FeaturedItem> items = featured_items(view.featured);
    std::vector<std::string> ids;
    for (const FeaturedItem& i : items) ids.push_back(i.entry->id);
    // Any change in the items or their order restarts the carousel, because the old index would
    // now stand for another item.
    if (ids != cs.featured_ids) {
        cs.featured_ids = ids;
        cs.index = 0;
        cs.next_at.reset();
        cs.swipe_start.reset();
    }

    const float w = R.width(), h = R.height();
    const bool big_enough = w >= 240.0f && h >= 150.0f;
    // Rebuilt on each call and left empty when the area is too small, so no cover is asked for
    // that could not be shown.
    state.wanted_covers.clear();
    if (big_enough)
        for (const FeaturedItem& i : items)
            if (i.entry->cover_key) state.wanted_covers.push_back(*i.entry->cover_key);
    // Sorting puts equal keys next to each other so that unique can remove them. A cover shared by
    // two items is then fetched once.
    std::sort(state.wanted_covers.begin(), state.wanted_covers.end());
    state.wanted_covers.erase(std::unique(state.wanted_covers.begin(), state.wanted_covers.end()),
                              state.wanted_covers.end());
    // Covers the application holds become textures once (a refused picture keeps the book),
    // again in a new texture cache.
    if (const std::uint64_t cache = ui::icon_texture_cache(ui.ctx()); cache != state.cover_texture_cache) {
        state.cover_textures.clear();
        state.cover_texture_cache = cache;
    }
    if (view.featured.covers)
        for (const std::string& key : state.wanted_covers) {
            const auto held = view.featured.covers->images.find(key);
            if (held == view.featured.covers->images.end() || !held->second || state.cover_textures.contains(key))
                continue;
            ThemeTexture t;
            if (auto image = decode_cover(*held->second)) {
                t.width = image->width;
                t.height = image->height;
                t.handle = ui.ctx().load_texture("featured-cover:" + key, std::move(*image), ui::TextureOptions{true, true});
            }
            // Stored even when decoding failed, with an empty texture. The key then counts as done
            // and the picture is not decoded again on each frame, while the drawing code sees the
            // empty texture and takes the book.
            state.cover_textures.emplace(key, std::move(t));
        }
    std::vector<std::string> requests;
    // A key already in the cover store is left out, so the same cover is not requested on each
    // frame.
    for (const std::string& key : state.wanted_covers)
        if (!view.featured.cover_store.contains(key) && !state.cover_textures.contains(key)) requests.push_back(key);
    // Moves the keys out of the list, so it may run only once per call. Each way out of the
    // function calls it exactly once.
    auto send_requests = [&] {
        for (std::string& key : requests)
            actions.push_back(UiAction::store(StoreAction::FetchCover{std::move(key)}));
    };
    if (!big_enough) {
        send_requests();
        return;
    }
    // One slide more than there are items. Index 0 is the extra one, and item i is shown at index
    // i + 1.
    const std::size_t n = items.size(), slides = n + 1;
    cs.index = std::min(cs.index, n);

    Context& ctx = ui.ctx();
    const double now = ctx.time();
    const ImGuiIO& io = ImGui::GetIO();
    // A swipe can begin only when the carousel is focused and fully faded in.
    const bool live = opacity >= 0.999f && focused;
    bool swiped = false;
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && live) {
        const Vec2 at{io.MouseClickedPos[0].x, io.MouseClickedPos[0].y};
        if (R.contains(at)) cs.swipe_start = at;
    }
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Left) && cs.swipe_start) {
        const float dx = io.MousePos.x - cs.swipe_start->x, dy = io.MousePos.y - cs.swipe_start->y;
        // Cleared before the distance is tested, so one press leads to at most one swipe.
        cs.swipe_start.reset();
        // The drag must be long enough and clearly sideways. With dx = -60, a dy of 40 passes
        // because 60 is at least 50, but a dy of 50 would need 62.5.
        if (std::abs(dx) >= kSwipeMin && std::abs(dx) >= 1.25f * std::abs(dy)) {
            // A drag to the left goes forward. Going back adds slides - 1 because the index is
            // unsigned: from 0 with four slides it gives 3, where subtracting 1 would wrap around
            // to a huge number.
            cs.index = dx < 0 ? (cs.index + 1) % slides : (cs.index + slides - 1) % slides;
            // Restarts the wait, so the slide just chosen stays for its full time.
            cs.next_at = now + kCarouselAdvance;
            swiped = true;
        }
    }
    if (focused && !ImGui::IsMouseDown(ImGuiMouseButton_Left) && opacity >= 0.999f && n > 0) {
        if (!cs.next_at) cs.next_at = now + kCarouselAdvance;
        if (now >= *cs.next_at) {
            cs.index = (cs.index + 1) % slides;
            cs.next_at = now + kCarouselAdvance;
        }
        // Asks for a frame when the next advance is due, since without input none might be drawn.
        // The lower bound keeps the delay above zero.
        ctx.request_repaint_after(std::max(*cs.next_at - now, 0.01));
    } else {
        // Forgets the due time while the timer is paused, so a full interval runs after the pause
        // instead of an immediate jump.
        cs.next_at.reset();
    }

    if (cs.index > 0) {
        const FeaturedItem& item = items[cs.index - 1];
        const CatalogEntry& e = *item.entry;
        const bool light = is_liquid_light();
        Painter p = ui.painter().with_clip_rect(R);
        p.rect_filled(R, CornerRadius::same(12), light ? opaque(239, 245, 242) : opaque(0, 30, 24));
        const ThemeTexture& backdrop = light && state.textures.scene_light ? state.textures.scene_light
                                                                           : state.textures.scene;
        if (backdrop) p.image(backdrop.id(), R, Rect{{0, 0}, {1, 1}}, white_alpha(31), CornerRadius::same(12));

        const bool wide = w >= 580.0f && h >= 330.0f;
        // An area of 800 × 400 is wide and gives a box of 280 × 304. One of 400 × 200 is not, and
        // gives 100 × 180.
        const Vec2 box_size = wide ? Vec2{std::min(0.36f * w, 280.0f), std::min(0.76f * h, 430.0f)}
                                   : Vec2{std::clamp(0.25f * w, 64.0f, 100.0f), h - 20.0f};
        const Rect box = Rect::from_center_size({R.min.x + 10.0f + box_size.x / 2.0f, R.center().y}, box_size);
        const ThemeTexture* cover = nullptr;
        if (e.cover_key)
            if (auto it = state.cover_textures.find(*e.cover_key); it != state.cover_textures.end() && it->second)
                cover = &it->second;
        if (!cover && state.textures.book) cover = &state.textures.book;
        if (cover) p.image(cover->id(), fit_inside(cover->size(), box), Rect{{0, 0}, {1, 1}}, opaque(255, 255, 255));

        const float cl = box.max.x + 12.0f, cr = R.max.x - 12.0f;
        // In the wide form the text takes a block 320 high around the centre, which fits because
        // that form needs a height of at least 330.
        const float ct = wide ? R.center().y - 160.0f : R.min.y + 8.0f;
        const float cb = wide ? R.center().y + 160.0f : R.max.y - 8.0f;
        // Keeps the wrapping width positive even if the edges meet.
        const float cw = std::max(cr - cl, 1.0f);
        const bool kind_label = h >= 140.0f;
        if (kind_label)
            p.text({cl, ct}, Align2::left_top(),
                   item.kind == CatalogKind::VideoCourse ? "KHÓA HỌC VIDEO" : "SÁCH VIDEO CỜ",
                   FontId{wide ? 13.0f : 11.0f}, home_gold.pick());
        const std::size_t max_lines = wide ? 4 : h < 140.0f ? 2 : 3;
        const float title_size = wide ? 30.0f : h < 140.0f ? 14.0f : h > 190.0f ? 18.0f : 16.0f;
        Galley title = p.layout(e.title, heading_font(title_size), cw, TextWrap::Wrap);
        // Surplus rows are dropped whole, so a long title cannot grow down into the text below it.
        if (title.rows.size() > max_lines) title.rows.resize(max_lines);
        p.galley({cl, wide ? ct + 30.0f : kind_label ? ct + 18.0f : ct}, std::move(title), home_body.pick());
        if (wide && e.description) {
            // The clip ends 72 above the bottom of the block, which keeps a long description off
            // the author line and the button.
            Painter clipped = p.with_clip_rect({{cl, R.center().y + 24.0f}, {cr, cb - 72.0f}});
            clipped.galley({cl, R.center().y + 24.0f},
                           clipped.layout(first_chars(*e.description, 220), FontId{14.0f}, cw, TextWrap::Wrap),
                           home_muted.pick());
        }
        // Shown only when there is height to spare. The line ends at cb - 52, 8 above the button.
        if (h > 195.0f)
            p.text({cl, cb - 52.0f}, Align2{Align::Min, Align::Max},
                   fmt::format("{} bài · {}", e.lesson_rows, e.author), FontId{12.0f}, home_muted.pick());
        const std::string_view label = item.kind == CatalogKind::VideoCourse ? "Khám phá khóa học  ›"
                                                                             : "Khám phá sách  ›";
        // The release that ends a swipe may also click the button under it, so a click in that
        // frame is ignored. The button call stands first in the condition because it also draws
        // the button.
        if (slide_button(ui, {{cl, cb - 44.0f}, {cr, cb}}, label, wide ? 16.0f : 13.0f) && !swiped) {
            // Books and courses both open in the course tab, found by the entry's id.
            state.learn_hub.tab = LearnTab::Course{e.id};
            switch_screen(state, Screen::Learn);
        }
    }
    send_requests();
}

}  // namespace velqa::screens
