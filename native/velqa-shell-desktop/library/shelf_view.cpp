/*
 * Draws the library shelf for one frame and gathers the commands its widgets raise, handing them
 * out instead of running them. The frame function brings the reading state, textures and folder
 * table up to date, works out the shelf's rectangle, paints the backdrop, then draws the
 * collection, the wide home or the narrow home, and the dialogs last. `ShelfHostState` carries the
 * rectangle, the list's scroll and the board's placement between frames; the backdrop leaves a
 * hole where the previous frame reported the board. Leaving is handled apart:
 * `commit_pending_shelf_edits` applies a pending note itself, as no later frame would.
 */
#include "velqa-shell-desktop/library/shelf_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "velqa-app/library/library.hpp"
#include "velqa-base/shelf_key.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/home/home.hpp"
#include "velqa-screens/shelf/shelf_collection.hpp"
#include "velqa-screens/shelf/shelf_results.hpp"
#include "velqa-screens/shelf/shelf_search.hpp"
#include "velqa-screens/shelf/shelf_shelves.hpp"
#include "velqa-screens/shelf/shelf_widgets.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/library/library_host.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/footer_bar.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"
#include "velqa-ui/text.hpp"
#include "velqa-ui/theme_art.hpp"
#include "velqa-ui/theme_textures.hpp"

namespace velqa::shell {
namespace {

using ui::Color32;
using ui::opaque;
using ui::Rect;
using ui::Vec2;

// The order is also the index order of `shelf_textures`, so moving a name changes which picture an
// index gives. Each name with ".png" added is the theme art that `built_in_shelf_image` decodes.
constexpr std::string_view kTextureNames[4] = {"shelf-folder", "shelf-cover-green", "shelf-cover-red",
                                               "shelf-cover-blue"};

struct ChipSpec {
    std::string_view label;
    screens::ShelfTab tab;
    screens::ShelfIcon icon;
};
constexpr ChipSpec kChips[3] = {{"Của tôi", screens::ShelfTab::MyShelf, screens::ShelfIcon::Person},
                                {"Được chia sẻ", screens::ShelfTab::Shared, screens::ShelfIcon::People},
                                {"Gần đây", screens::ShelfTab::Recent, screens::ShelfIcon::Clock}};

constexpr std::string_view kSearchHint = "Tìm thư mục, tập kỳ phổ, bài học";

Color32 flat_backdrop(bool light) { return light ? opaque(245, 247, 244) : opaque(11, 20, 17); }
Color32 ink(bool light) { return light ? opaque(24, 61, 52) : opaque(242, 234, 214); }
Color32 muted(bool light) { return light ? opaque(61, 95, 85) : opaque(169, 184, 173); }

void load_textures(ui::Context& ctx, screens::ShelfState& s, const ShelfScreens& sv) {
    // The handles are stored only once all four are loaded, and later frames stop here.
    if (s.shelf_textures) return;
    std::array<ui::TextureHandle, 4> textures{};
    for (std::size_t i = 0; i < 4; ++i) {
        std::optional<ui::ImageRgba> image = sv.texture_image ? sv.texture_image(kTextureNames[i]) : std::nullopt;
        // An image that is missing still gets its name: the 1 x 1 blank.
        textures[i] = image ? ctx.load_texture(std::string(kTextureNames[i]), std::move(*image))
                            : screens::load_shelf_texture(ctx, kTextureNames[i], {});
    }
    s.shelf_textures = textures;
}

// With a collection open and a placement known, only the bands around the board are painted, so
// the scene stays visible in between; otherwise the whole rectangle is covered. A chrome above
// zero selects the theme's backdrop, zero a flat colour.
void paint_backdrop(ui::Painter& p, const ui::ThemeTextures& t, const screens::ShelfState& s,
                    const ShelfHostState& host, Rect r, bool light) {
    const bool chrome = host.chrome > 0.0f;
    if (s.open_game && host.viewer) {
        for (const Rect& b : shelf_viewer_bands(r, *host.viewer)) {
            // A board that touches an edge of the shelf leaves the band on that side empty.
            if (b.width() <= 0.0f || b.height() <= 0.0f) continue;
            if (!chrome) {
                p.rect_filled(b, {}, flat_backdrop(light));
            } else {
                // Every band shows its part of one backdrop laid out over the whole of `r`, so the
                // picture runs on from band to band. Intersecting with the current clip keeps a
                // band from painting outside it.
                ui::Painter clipped = p.with_clip_rect(b.intersect(p.clip_rect()));
                ui::paint_screen_backdrop(t, clipped, r, {0.5f, 0.5f}, 0.0f);
            }
        }
        return;
    }
    if (!chrome)
        p.rect_filled(r, {}, flat_backdrop(light));
    else
        ui::paint_screen_backdrop(t, p, r, {0.6f, 0.35f}, 0.62f);
}

// True when a chip changed the filter.
bool filter_chips(ui::Ui& ui, screens::ShelfState& s, ShelfHostState& host, float m, float y, float w, bool light) {
    bool changed = false;
    std::array<float, 3> text_w{};
    for (std::size_t i = 0; i < 3; ++i)
        text_w[i] = ui::text_size(ui.ctx().fonts(), kChips[i].label, ui::FontId{15.0f}).x;
    const std::array<float, 3> widths = shelf_chip_widths(text_w, w);
    ui::Painter p = ui.painter();
    float x = m;
    for (std::size_t i = 0; i < 3; ++i) {
        const ChipSpec& c = kChips[i];
        const Rect chip = Rect::from_min_size({x, y}, {widths[i], 42.0f});
        // The gap of 8 occurs twice in the row and matches the 16 that `shelf_chip_widths` sets
        // aside.
        x += widths[i] + 8.0f;
        const bool selected = s.tab == c.tab;
        // The suffix keeps the id apart from another widget with the same words; the text painted
        // below is `c.label` without it.
        const std::string label = std::string(c.label) + "##chip";
        const ui::Response r = ui.interact(chip, ui.id_of(label), ui::Sense::clicks(), label,
                                           ui::WidgetRole::Selectable, selected);
        Color32 fill, text;
        if (selected) {
            fill = light ? opaque(35, 115, 91) : opaque(219, 192, 124);
            text = light ? opaque(255, 255, 255) : opaque(26, 42, 34);
        } else {
            fill = light ? (r.hovered ? opaque(241, 246, 243) : opaque(250, 252, 250))
                         : (r.hovered ? opaque(11, 36, 34) : opaque(15, 29, 24));
            text = muted(light);
        }
        // Half of the chip's height of 42, which makes the ends fully round.
        const ui::CornerRadius radius = ui::CornerRadius::same(21);
        if (selected)
            p.rect_filled(chip, radius, fill);
        else
            p.rect(chip, radius, fill,
                   {1.0f, light ? ui::palette_accent_veil() : ui::premultiplied(197, 166, 106, 56)});
        const ui::FontId font{widths[i] < 120.0f ? 14.0f : 15.0f};
        // Measured again because a chip under 120 uses the smaller font, while `text_w` was taken
        // at 15.
        const float tw = ui::text_size(ui.ctx().fonts(), c.label, font).x;
        // Icon and label are centred as one group, with 28 for the icon and its gap. In a chip 150
        // wide with a label of 60 the group is 88 wide and starts 31 in from the left edge.
        const float start = chip.center().x - (28.0f + tw) / 2.0f;
        screens::paint_shelf_icon(p, c.icon, text, start + 9.0f, chip.center().y, 18.0f);
        p.text({start + 28.0f, chip.center().y}, ui::Align2::left_center(), c.label, font, text);
        if (r.clicked && s.tab != c.tab) {
            choose_shelf_filter(s, host, c.tab);
            changed = true;
        }
    }
    return changed;
}

void narrow_home(ui::Ui& ui, screens::ShelfState& s, ShelfHostState& host, App& app, Rect r,
                 std::vector<screens::ShelfCommand>& commands) {
    app::LibraryState& library = app.library;
    const bool light = ui::is_liquid_light();
    // Everything below is placed from these three values. The search field starts at 60 and is 46
    // high, the chips start at 118 and are 42 high, and the list starts at 172, so 12 is left
    // between neighbours; a change to one height has to move the rows after it.
    const float m = r.min.x + 16.0f, w = r.width() - 32.0f, t = r.min.y + 8.0f;
    ui::Painter p = ui.painter();
    // The shelf icon: three books on a board.
    const Rect icon = Rect::from_center_size({m + 16.0f, t + 22.0f}, {32.0f, 32.0f});
    for (int i = 0; i < 3; ++i)
        p.rect_filled(Rect::from_min_size({icon.min.x + 4.0f + 8.0f * float(i), icon.min.y + 6.0f}, {6.0f, 20.0f}),
                      ui::CornerRadius::same(1), ink(light));
    p.rect_filled(Rect::from_min_size({icon.min.x + 2.0f, icon.max.y - 5.0f}, {28.0f, 3.0f}), {}, ink(light));
    p.text({m + 42.0f, t + 13.0f}, ui::Align2::left_center(), "Thư viện kỳ phổ", screens::heading_font(23.0f),
           ink(light));
    p.text({m + 42.0f, t + 37.0f}, ui::Align2::left_center(), "Lưu trữ  •  Học tập  •  Tiến bộ mỗi ngày",
           ui::FontId{12.5f}, muted(light));
    // The two buttons end flush with the right margin: this one spans w - 92 to w - 48 and the
    // next w - 44 to w, with 4 between them.
    const Rect add = Rect::from_min_size({m + w - 92.0f, t - 8.0f}, {44.0f, 44.0f});
    const Rect more = Rect::from_min_size({m + w - 44.0f, t - 8.0f}, {44.0f, 44.0f});
    // Setting the dialog here is enough: `shelf_dialogs` runs later in the same frame and draws
    // it.
    if (screens::shelf_icon_button(ui, add, screens::ShelfIcon::Plus, "Thêm vào thư viện", ink(light)))
        s.dialog = screens::ShelfDialog{screens::ShelfDialog::Kind::AddToLibrary};
    if (screens::shelf_icon_button(ui, more, screens::ShelfIcon::MoreVertical, "Thêm", ink(light)))
        s.dialog = screens::ShelfDialog{screens::ShelfDialog::Kind::LibraryMenu};
    const double now = ui.ctx().time();
    screens::shelf_search_field(s, ui, Rect::from_min_size({m, t + 60.0f}, {w, 46.0f}), kSearchHint, now);
    const bool new_filter = filter_chips(ui, s, host, m, t + 118.0f, w, light);

    // Under the window's rail or band the footer would be a second navigation.
    const bool footer_shown = host.chrome <= 0.0f;
    // The footer takes exactly what the list leaves. With a bottom edge at 800 in the light theme
    // the list ends at 726 and the bar fills 726 to 800; without a footer only a margin of 8
    // remains.
    const float list_bottom = r.max.y - (footer_shown ? (light ? 74.0f : 88.0f) : 8.0f);
    // In a very short window the bottom would lie above the top; the maximum gives an empty list
    // instead of an inverted rectangle.
    const Rect list{{m, t + 172.0f}, {m + w, std::max(t + 172.0f, list_bottom)}};
    const LibraryHost& lib = root_of(app).library;
    narrow_shelf_list(ui, s, host, library, list, new_filter, lib.files.import.import_receiver.has_value(),
                      bool(lib.shelf_screens.shelf_collection_screen));

    if (!footer_shown) return;
    // Static so that the footer's textures last from frame to frame; a plain local would start
    // empty each time.
    static thread_local ui::FooterTextures footer;
    const Rect bar{{r.min.x, list_bottom}, r.max};
    // The index is tested for being negative before the cast, which would turn -1 into a huge
    // number.
    if (auto chosen = ui::footer_bar(ui, footer, bar, std::string_view("library")))
        if (*chosen >= 0 && std::size_t(*chosen) < ui::FOOTER_DESTINATIONS.size())
            shelf_footer_choice(host, ui::FOOTER_DESTINATIONS[std::size_t(*chosen)].key, commands);
}

}  // namespace

std::optional<ui::ImageRgba> built_in_shelf_image(std::string_view name) {
    // Only the shelf's own names reach the theme art; any other name gives no image.
    for (std::string_view n : kTextureNames)
        if (n == name) return ui::decode_theme_image(ui::theme_art(std::string(name) + ".png"));
    return std::nullopt;
}

// The bands come as top, bottom, left and right. Top and bottom span the full width and the sides
// only the board's height, so none overlap. For a shelf of 1000 x 800 and a viewer of {0.1, 0.25,
// 0.5, 0.5} the board covers x 100 to 600 and y 200 to 600; the top band is 200 high, the bottom
// one starts at 600, the left is 100 wide and the right 400.
std::array<ui::Rect, 4> shelf_viewer_bands(Rect r, const std::array<float, 4>& viewer) {
    const auto [fx, fy, fw, fh] = viewer;
    // A report reaching past the shelf is cut to it, so no band leaves the shelf.
    auto x = [&](float f) { return std::clamp(r.min.x + f * r.width(), r.min.x, r.max.x); };
    auto y = [&](float f) { return std::clamp(r.min.y + f * r.height(), r.min.y, r.max.y); };
    const Rect v{{x(fx), y(fy)}, {x(fx + fw), y(fy + fh)}};
    return {Rect{r.min, {r.max.x, v.min.y}}, Rect{{r.min.x, v.max.y}, r.max},
            Rect{{r.min.x, v.min.y}, {v.min.x, v.max.y}}, Rect{{v.max.x, v.min.y}, {r.max.x, v.max.y}}};
}

// In the light theme the navigation is a rail that takes width from the left; otherwise it is a
// band that takes `chrome` from the top. A chrome of zero leaves the rectangle whole in both
// themes.
ui::Rect shelf_rect(Rect window, Rect available, float chrome, bool light) {
    Rect r = window.intersect(available);
    if (light && chrome > 0.0f)
        r.min.x += navigation_width(r.width());
    else
        r.min.y += chrome;
    return r;
}

screens::ShelfLibrary shelf_library(App& app) { return screens::ShelfLibrary{app.data_dir, app.library}; }

// The callback holds `app` by reference and must not outlive it. `data_dir` is read at each call,
// so a directory set after the slot was made still counts.
decltype(ShelfScreens::shelf_collection_screen) shelf_collection_slot(App& app) {
    return [&app](ui::Ui& ui, double now, screens::ShelfState& s, Rect, app::LibraryState& library, Rect shelf,
                  bool wide, std::vector<screens::ShelfCommand>& commands) {
        screens::shelf_collection_screen(s, ui, screens::ShelfLibrary{app.data_dir, library}, shelf, wide, commands,
                                         now);
    };
}

bool save_shelf_reading(App& app, double now) {
    screens::ShelfState& s = root_of(app).library.shelf;
    // Without a data directory (tests, galleries) nothing is written.
    if (app.data_dir.empty()) {
        // A mark left standing would make `library_shelf_view` ask for a repaint every 0.2
        // seconds, for a save that never comes.
        s.reading_save_mark.reset();
        return false;
    }
    return screens::save_reading_when_due(s, app.data_dir, now);
}

// The failure message is ignored, so a note that cannot be stored does not hold up the exit.
void flush_shelf_on_exit(App& app) {
    if (!app.root) return;
    (void)commit_pending_shelf_edits(app);
}

// Shares the row out in proportion to each label's width plus 48, after taking off 16 for the
// gaps. Labels of 40, 80 and 60 count as 88, 128 and 108, together 324; a row of 340 gives exactly
// those widths, and a row of 664 gives 176, 256 and 216.
std::array<float, 3> shelf_chip_widths(const std::array<float, 3>& text_w, float width) {
    std::array<float, 3> natural{};
    float sum = 0.0f;
    for (std::size_t i = 0; i < 3; ++i) sum += (natural[i] = text_w[i] + 48.0f);
    const float share = width - 16.0f;
    std::array<float, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) out[i] = sum > 0.0f ? share * natural[i] / sum : share / 3.0f;
    return out;
}

void choose_shelf_filter(screens::ShelfState& s, ShelfHostState& host, screens::ShelfTab tab) {
    // Choosing the current tab again returns here and so keeps the list's place; the resets below
    // belong to a list with other contents.
    if (s.tab == tab) return;
    screens::shelf_switch_tab(s, tab);
    host.scroll = 0.0f;
    host.list_position = 0;
    host.list_text.reset();
}

// Home becomes a command for the shell and the library is already on show. Other destinations are
// left in `footer_route`, which an unknown key does not touch.
void shelf_footer_choice(ShelfHostState& host, std::string_view key, std::vector<screens::ShelfCommand>& commands) {
    if (key == "home") {
        commands.emplace_back(screens::LeaveShelf{});
        return;
    }
    if (key == "library") return;
    for (const ui::FooterDestination& d : ui::FOOTER_DESTINATIONS)
        if (d.key == key) host.footer_route = d.key;  // a static key of the table
}

void refresh_shelf_folders(screens::ShelfState& s, ShelfHostState& host, app::LibraryState& library) {
    if (!library.active.container.storage) {  // no library at all (an App not started)
        // Emptied so that no folders of an earlier library stay in the table.
        host.collections.clear();
        return;
    }
    // This has to come first, because the folder list is built from the `collection_cache` passed
    // on the next line.
    screens::load_folder_collections(s, library);
    host.collections = app::list_subshelves(s.collection_cache, library.active, 0, 2);
}

// Builds the whole list for the filter and then cuts out one page, counted from zero. Filter 2
// gives the recent readings, 0 the loose games followed by the sets of class 0, and any other
// value the sets of class 1.
std::vector<app::ShelfItem> list_shelf_items(const screens::ShelfState& s, app::LibraryState& library, std::size_t page,
                                             std::uint8_t filter) {
    tsb::TsbLibrary& lib = library.active;
    if (!lib.container.storage) return {};
    const app::ShelfIndex& index = s.collection_cache;
    std::vector<app::ShelfItem> all;
    if (filter == 2) {
        if (s.reading)
            for (app::RecentReading& r : app::recent_readings(*s.reading, lib, index)) all.push_back(std::move(r.item));
    } else {
        // The games kept outside any set come first on the user's own shelf.
        if (filter == 0) {
            std::vector<std::uint32_t> groups;
            for (const auto& [folder, ids] : index.loose_groups)
                if (!ids.empty()) groups.push_back(folder);
            // Sorted by folder number, so the order does not depend on how `loose_groups` iterates
            // and an entry does not jump between pages.
            std::sort(groups.begin(), groups.end());
            for (std::uint32_t folder : groups)
                if (auto item = app::build_shelf_item(index, lib, app::loose_key(folder)))
                    if (!item->unplaced) all.push_back(std::move(*item));
        }
        auto sets = app::collect_subtree_items(index, lib, 0, filter == 0 ? 0 : 1);
        std::move(sets.begin(), sets.end(), std::back_inserter(all));
    }
    const std::size_t first = page * kShelfPageItems;
    // With 25 items and, say, 10 to a page, page 2 returns the last 5, while page 3 would start at
    // 30 and is empty. The check also keeps `first` from passing `last` below.
    if (first >= all.size()) return {};
    const std::size_t last = std::min(all.size(), first + kShelfPageItems);
    return {std::make_move_iterator(all.begin() + std::ptrdiff_t(first)),
            std::make_move_iterator(all.begin() + std::ptrdiff_t(last))};
}

// Returns the message of the first edit that failed, or nothing when all went in or there was
// nothing to do. A failure ends the loop and is also put up as the shelf's dialog.
std::optional<std::string> commit_pending_shelf_edits(App& app) {
    if (!app.root) return std::nullopt;
    LibraryHost& lib = app.root->library;
    // The flush writes the reading state and hands back the note typed in the last 1.5 s;
    // that note must reach the library before the window goes, or it is lost.
    std::vector<screens::ShelfCommand> pending;
    // Without a data directory there is no reading state to write, but the note belongs to the
    // library and is still collected.
    if (app.data_dir.empty()) {
        if (auto note = screens::shelf_take_pending_note(lib.shelf)) pending.emplace_back(std::move(*note));
    } else {
        screens::flush_shelf_state(lib.shelf, shelf_library(app), pending);
    }
    if (!lib.shelf_screens.apply_command) return std::nullopt;
    for (screens::ShelfCommand& command : pending) {
        screens::ShelfOutcome outcome = lib.shelf_screens.apply_command(lib.shelf, app.library, std::move(command));
        const auto* failed = std::get_if<screens::shelf_outcome::Failed>(&outcome);
        if (!failed) continue;
        // The note stays pending: the collection view stores it again, or the next close does.
        lib.shelf.note_dirty = 0.0;
        lib.shelf.dialog = screens::shelf_notice(failed->message);
        return failed->message;
    }
    return std::nullopt;
}

void library_shelf_view(ui::Ui& ui, App& app, screens::HomeState& home, Rect area, const RootInputs& in,
                        RootOutputs& out) {
    LibraryHost& lib = root_of(app).library;
    screens::ShelfState& s = lib.shelf;
    ShelfHostState& host = lib.shelf_host;
    // Without a data directory (tests, galleries) nothing is read: the reading state starts empty.
    if (!s.reading && app.data_dir.empty()) s.reading.emplace();
    // Loaded once: the state stays set afterwards, so later frames do not read it again.
    if (!s.reading) s.reading = app::load_reading_state(app.data_dir);
    const ShelfScreens& sv = lib.shelf_screens;
    const bool light = ui::is_liquid_light();
    std::vector<screens::ShelfCommand> commands;
    // 1-4: the table in step with the library, reading positions.
    s.board_aspect = in.player_aspect;
    load_textures(ui.ctx(), s, sv);
    {
        // The braces end the timer's life after the folder refresh, so drawing is not counted with
        // it.
        const ModelTimer model(app.perf_log.model_ms);
        s.library_revision = app.library.active.container.storage ? app::library_change_stamp(app.library.active)
                                                                  : app::ChangeStamp{};
        refresh_shelf_folders(s, host, app.library);
    }
    const double now = ui.ctx().time();
    save_shelf_reading(app, now);
    // 5-6: the rectangle and the backdrop.
    host.chrome = in.navigation_bar ? std::max(in.top_inset, 1.0f) : 0.0f;
    // `chrome` is at least 1 whenever a navigation bar is shown, even with no inset, because the
    // code that lays out and paints tests it against zero to learn whether there is one.
    const Rect r = shelf_rect(area, ui.available_rect(), host.chrome, light);
    host.rect = r;
    s.screen_rect = {r.min.x, r.min.y, r.max.x, r.max.y};
    // Has to come before the backdrop, which is painted from `home.textures`.
    ui::load_theme_atlases(home.textures, ui.ctx());
    {
        ui::Painter p = ui.painter();
        paint_backdrop(p, home.textures, s, host, r, light);
    }
    // Emptied every frame, so a screen that reports no placement leaves none behind and
    // `shelf_board_viewport` then gives no board. The old value is kept to detect a change.
    const std::optional<std::array<float, 4>> painted_around = std::exchange(host.viewer, std::nullopt);
    // 7: the screen.
    const bool running = lib.files.import.import_receiver.has_value();
    if (s.open_game) {
        if (sv.shelf_collection_screen)
            sv.shelf_collection_screen(ui, now, s, area, app.library, r, r.width() >= 900.0f, commands);
    } else if (r.width() >= 900.0f) {
        // The width is measured after the navigation has taken its share: a window of 950 with a
        // rail of 60 leaves 890 and gets the narrow home.
        if (sv.shelf_home_screen) sv.shelf_home_screen(ui, s, area, app.library, r, running, commands);
    } else {
        narrow_home(ui, s, host, app, r, commands);
    }
    // The board placement the collection view reported, painted around in the next frame.
    if (s.board_viewport) host.viewer = std::exchange(s.board_viewport, std::nullopt);
    // This frame's backdrop was painted around the last placement: a new one needs a frame
    // more, or the board stays covered until the next input.
    if (host.viewer != painted_around) ui.ctx().request_repaint();
    // 8-10: dialogs, the repaint while something moves, the import.
    if (s.reading_save_mark || (s.open_game && (s.playing || host.loading))) ui.ctx().request_repaint_after(0.2);
    // Drawn after the screen, so a dialog opened by this frame's click appears at once, and its
    // commands join the same list before that is handed out.
    shelf_dialogs(ui, s, host, sv, app.library, lib.files.import, commands);
    out.shelf_commands = std::move(commands);
}

}  // namespace velqa::shell
