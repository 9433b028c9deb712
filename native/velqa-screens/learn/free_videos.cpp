/*
 * Draws a heading and one card per free video, and turns a click on a card's button into a
 * PlayFreeVideo action for the caller. free_videos_section requests each cover before its card is
 * drawn. The card then uses whatever textures the hub holds in that frame, so a cover can appear
 * in a later frame without any state here.
 */
#include "velqa-screens/learn/free_videos.hpp"

#include <fmt/format.h>
#include <algorithm>

#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/learn/course_lessons.hpp"
#include "velqa-screens/learn/learn_covers.hpp"
#include "velqa-screens/learn/learn_home_cards.hpp"
#include "velqa-ui/controls.hpp"

namespace velqa::screens {

using ui::CornerRadius;
using ui::opaque;
using ui::paint_accent_chip;
using ui::Rect;
using ui::ThemeTexture;
using ui::Ui;
using ui::Vec2;

namespace {

// Tries the video's own cover, then the hero picture, then gives null. A cover that has an entry
// but no texture yet counts as missing. The pointer leads into the hub, so use it at once and do
// not keep it.
const ThemeTexture* video_picture(const app::CatalogFreeVideo& v, const LearnHubState& hub) {
    if (v.cover_url)
        if (const auto it = hub.cover_textures.find(*v.cover_url); it != hub.cover_textures.end() && it->second)
            return &it->second;
    return hub.hero_texture ? &hub.hero_texture : nullptr;
}

void play_button(Ui& ui, const app::CatalogFreeVideo& v, std::vector<StoreAction>& actions) {
    // The item id after "##" keeps the buttons apart, although they all show the same text.
    if (paint_accent_chip(ui, fmt::format("Xem video##{}", v.item_id), false))
        actions.push_back(StoreAction::PlayFreeVideo{v.youtube_id, v.title});
}

}  // namespace

void free_videos_section(LearnHubState& hub, Ui& ui, const std::vector<app::CatalogFreeVideo>& videos,
                         std::vector<StoreAction>& actions) {
    // Without videos not even the heading is drawn, so callers need no check of their own.
    if (videos.empty()) return;
    learn_heading(ui, "Video miễn phí", 24.0f);
    learn_note_line(ui, "Những bài học chọn lọc trên Tarsu");
    for (const app::CatalogFreeVideo& v : videos)
        ui.with_id(v.item_id, [&](Ui& in) {
            // The 144 matches the picture height of the narrow card below.
            request_cover_if_visible(hub.requested_covers, in, v.cover_url, 144.0f);
            learn_card(in, [&](Ui& card) { free_video_card(card, v, hub, actions); });
        });
}

void free_video_card(Ui& ui, const app::CatalogFreeVideo& v, LearnHubState& hub, std::vector<StoreAction>& actions) {
    // Exactly 520 still gives the narrow card.
    if (ui.available_width() > kFreeVideoWideAbove) {
        ui.horizontal([&](Ui& line) {
            // The box is taken even when there is no picture, so the text starts at the same place
            // in every wide card.
            const Rect box = line.allocate_exact_size({180.0f, 108.0f});
            if (const ThemeTexture* t = video_picture(v, hub)) {
                const Vec2 size = fit_within(t->size(), box.size());
                line.painter().image(t->id(), Rect::from_center_size(box.center(), size), {{0, 0}, {1, 1}},
                                     opaque(255, 255, 255), CornerRadius::same(9));
            }
            // Limits the text to what the picture leaves of the row.
            line.with_max_width(line.available_width(), [&](Ui& col) {
                learn_heading(col, v.title, 20.0f);
                if (v.summary) learn_note_line(col, *v.summary);
                play_button(col, v, actions);
            });
        });
        return;
    }
    cover_picture(ui, hub, v.cover_url, 144.0f);
    learn_heading(ui, v.title, 20.0f);
    play_button(ui, v, actions);
}

}  // namespace velqa::screens
