#include "velqa-shell-desktop/library/shelf_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "velqa-app/library/library.hpp"
#include "velqa-screens/home.hpp"
#include "velqa-screens/widgets.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/footer_bar.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"
#include "velqa-ui/text.hpp"
#include "velqa-ui/theme_art.hpp"
#include "velqa-ui/theme_textures.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/library/library_host.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"

namespace velqa::shell {
namespace {

using render::Color32;
using render::opaque;
using render::Rect;
using render::Vec2;

constexpr std::string_view kTextureNames[4] = {"shelf-folder", "shelf-cover-green", "shelf-cover-red",
                                               "shelf-cover-blue"};

struct ChipSpec {
    std::string_view label;
    std::uint8_t filter;
    std::uint8_t icon;
};
constexpr ChipSpec kChips[3] = {{"Của tôi", 0, 8}, {"Được chia sẻ", 1, 9}, {"Gần đây", 2, 10}};

// The numbers above are the shelf screens' icons, not cells of the theme's icon sheet (its
// cell 19 is a pause sign): until their painter comes, the nearest cell of the sheet.
std::uint8_t sheet_cell_of_shelf_icon(std::uint8_t icon) {
    switch (icon) {
        case 19: return 7;   // add: plus
        case 2: return 17;   // more: list
        case 8: return 8;    // mine: star
        case 9: return 12;   // shared: two people
        case 10: return 15;  // recent: clock
        default: return render::kNoIcon;
    }
}

Color32 flat_backdrop(bool light) { return light ? opaque(245, 247, 244) : opaque(11, 20, 17); }
Color32 ink(bool light) { return light ? opaque(24, 61, 52) : opaque(242, 234, 214); }
Color32 muted(bool light) { return light ? opaque(61, 95, 85) : opaque(169, 184, 173); }

void load_textures(render::Context& ctx, ShelfState& s, const ShelfScreens& sv) {
    if (s.textures_loaded) return;
    s.textures_loaded = true;
    if (!sv.texture_image) return;
    for (std::size_t i = 0; i < 4; ++i)
        if (auto image = sv.texture_image(kTextureNames[i]))
            s.textures[i] = ctx.load_texture(std::string(kTextureNames[i]), std::move(*image));
}

void paint_backdrop(render::Painter& p, const render::ThemeTextures& t, const ShelfState& s, Rect r, bool light) {
    const bool chrome = s.chrome > 0.0f;
    if (s.model.open_collection && s.viewer) {
        for (const Rect& b : shelf_viewer_bands(r, *s.viewer)) {
            if (b.width() <= 0.0f || b.height() <= 0.0f) continue;
            if (!chrome) {
                p.rect_filled(b, {}, flat_backdrop(light));
            } else {
                render::Painter clipped = p.with_clip_rect(b.intersect(p.clip_rect()));
                render::paint_screen_backdrop(t, clipped, r, {0.5f, 0.5f}, 0.0f);
            }
        }
        return;
    }
    if (!chrome)
        p.rect_filled(r, {}, flat_backdrop(light));
    else
        render::paint_screen_backdrop(t, p, r, {0.6f, 0.35f}, 0.62f);
}

bool search_field(render::Ui& ui, Rect rect, std::string& text) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s", text.c_str());
    ImGui::SetCursorScreenPos({rect.min.x, rect.min.y});
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {14.0f, (rect.height() - ImGui::GetFontSize()) / 2.0f});
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 14.0f);
    ImGui::SetNextItemWidth(rect.width());
    const bool changed = ImGui::InputTextWithHint("##shelf-search", "Tìm thư mục, tập kỳ phổ, bài học", buf,
                                                  sizeof buf);
    ImGui::PopStyleVar(2);
    ui.ctx().note_widget({"Tìm thư mục, tập kỳ phổ, bài học", render::WidgetRole::TextInput, rect});
    if (changed) text = buf;
    return changed;
}

// True when a chip changed the filter.
bool filter_chips(render::Ui& ui, const render::ThemeTextures& textures, ShelfState& s, float m, float y, float w,
                  bool light) {
    bool changed = false;
    std::array<float, 3> text_w{};
    for (std::size_t i = 0; i < 3; ++i)
        text_w[i] = render::text_size(ui.ctx().fonts(), kChips[i].label, render::FontId{15.0f}).x;
    const std::array<float, 3> widths = shelf_chip_widths(text_w, w);
    render::Painter p = ui.painter();
    float x = m;
    for (std::size_t i = 0; i < 3; ++i) {
        const ChipSpec& c = kChips[i];
        const Rect chip = Rect::from_min_size({x, y}, {widths[i], 42.0f});
        x += widths[i] + 8.0f;
        const bool selected = s.filter == c.filter;
        const std::string label = std::string(c.label) + "##chip";
        const render::Response r = ui.interact(chip, ui.id_of(label), render::Sense::clicks(), label,
                                               render::WidgetRole::Selectable, selected);
        Color32 fill, text;
        if (selected) {
            fill = light ? opaque(35, 115, 91) : opaque(219, 192, 124);
            text = light ? opaque(255, 255, 255) : opaque(26, 42, 34);
        } else {
            fill = light ? (r.hovered ? opaque(241, 246, 243) : opaque(250, 252, 250))
                         : (r.hovered ? opaque(11, 36, 34) : opaque(15, 29, 24));
            text = muted(light);
        }
        const render::CornerRadius radius = render::CornerRadius::same(21);
        if (selected)
            p.rect_filled(chip, radius, fill);
        else
            p.rect(chip, radius, fill,
                   {1.0f, light ? render::palette_accent_veil() : render::premultiplied(197, 166, 106, 56)});
        const render::FontId font{widths[i] < 120.0f ? 14.0f : 15.0f};
        const float tw = render::text_size(ui.ctx().fonts(), c.label, font).x;
        const float start = chip.center().x - (28.0f + tw) / 2.0f;
        if (const std::uint8_t cell = sheet_cell_of_shelf_icon(c.icon); cell != render::kNoIcon && textures.icons)
            p.image(textures.icons.id(), Rect::from_min_size({start, chip.center().y - 9.0f}, {18.0f, 18.0f}),
                    render::icon_cell_uv(cell), text);
        p.text({start + 28.0f, chip.center().y}, render::Align2::left_center(), c.label, font, text);
        if (r.clicked && s.filter != c.filter) {
            choose_shelf_filter(s, c.filter);
            changed = true;
        }
    }
    return changed;
}

std::string folder_row(const app::SubshelfEntry& f) { return fmt::format("{} · {} tập", f.name, f.count); }

std::string item_row(const app::ShelfItem& item) {
    std::string row = item.title;
    if (!item.path.empty()) {
        std::string where;
        for (const std::string& name : item.path) where += (where.empty() ? "" : " / ") + name;
        row = where + " / " + row;
    }
    return fmt::format("{} · {} {}", row, item.game_count, item.unit.empty() ? "ván" : item.unit);
}

// One row of the entry list; folders are headings, sets and loose games open on a click.
render::Response entry_row(render::Ui& ui, const std::string& row, bool light, bool heading = false) {
    const render::Response r = ui.allocate_response({ui.available_width(), 34.0f},
                                                    heading ? render::Sense::hover() : render::Sense::clicks(), row);
    render::Painter p = ui.painter();
    if (r.hovered && !heading)
        p.rect_filled(r.rect, render::CornerRadius::same(8), light ? opaque(241, 246, 243) : opaque(11, 36, 34));
    p.text({r.rect.min.x + (heading ? 0.0f : 10.0f), r.rect.center().y}, render::Align2::left_center(), row,
           heading ? render::heading_font(16.0f) : render::FontId{15.0f}, ink(light));
    return r;
}

void narrow_home(render::Ui& ui, render::HomeState& home, ShelfState& s, app::LibraryState& library, Rect r,
                 std::vector<ShelfAction>& actions) {
    const bool light = render::is_liquid_light();
    const float m = r.min.x + 16.0f, w = r.width() - 32.0f, t = r.min.y + 8.0f;
    render::Painter p = ui.painter();
    // The shelf icon: three books on a board.
    const Rect icon = Rect::from_center_size({m + 16.0f, t + 22.0f}, {32.0f, 32.0f});
    for (int i = 0; i < 3; ++i)
        p.rect_filled(Rect::from_min_size({icon.min.x + 4.0f + 8.0f * float(i), icon.min.y + 6.0f}, {6.0f, 20.0f}),
                      render::CornerRadius::same(1), ink(light));
    p.rect_filled(Rect::from_min_size({icon.min.x + 2.0f, icon.max.y - 5.0f}, {28.0f, 3.0f}), {}, ink(light));
    p.text({m + 42.0f, t + 13.0f}, render::Align2::left_center(), "Thư viện kỳ phổ", render::heading_font(23.0f),
           ink(light));
    p.text({m + 42.0f, t + 37.0f}, render::Align2::left_center(), "Lưu trữ  •  Học tập  •  Tiến bộ mỗi ngày",
           render::FontId{12.5f}, muted(light));
    const Rect add = Rect::from_min_size({m + w - 92.0f, t - 8.0f}, {44.0f, 44.0f});
    const Rect more = Rect::from_min_size({m + w - 44.0f, t - 8.0f}, {44.0f, 44.0f});
    if (render::round_glyph_button(ui, home.textures, add, "", sheet_cell_of_shelf_icon(19), 1, true,
                                   "Thêm vào thư viện")
            .clicked)
        s.dialog = ShelfDialog{ShelfDialog::Kind::AddToLibrary, {}};
    if (render::round_glyph_button(ui, home.textures, more, "", sheet_cell_of_shelf_icon(2), 1, true, "Thêm").clicked)
        s.dialog = ShelfDialog{ShelfDialog::Kind::LibrarySheet, {}};
    search_field(ui, Rect::from_min_size({m, t + 60.0f}, {w, 46.0f}), s.model.search);
    const bool new_filter = filter_chips(ui, home.textures, s, m, t + 118.0f, w, light);

    const float list_bottom = r.max.y - (light ? 74.0f : 88.0f);
    const Rect list{{m, t + 172.0f}, {m + w, std::max(t + 172.0f, list_bottom)}};
    const std::vector<app::ShelfItem> items = list_shelf_items(s.model, s.reading ? &*s.reading : nullptr, library,
                                                               s.page, s.filter);
    render::overlay_window(ui, "shelf-mobile", list, [&](render::Ui& inner) {
        ImGui::BeginChild("shelf-mobile", {list.width(), list.height()}, false);
        if (s.filter != 2)
            for (const app::SubshelfEntry& f : s.model.collections) entry_row(inner, folder_row(f), light, true);
        for (const app::ShelfItem& item : items) {
            const std::string row = item_row(item);
            if (entry_row(inner, row, light).clicked) actions.push_back({ShelfAction::Kind::OpenEntry, item.key});
        }
        if (items.empty() && s.filter == 2) inner.label(app::kNoRecentReading, render::FontId{15.0f}, muted(light));
        // The list keeps its own scroll: a new filter's reset must reach it too.
        if (new_filter) ImGui::SetScrollY(0.0f);
        s.scroll = new_filter ? 0.0f : ImGui::GetScrollY();
        ImGui::EndChild();
    });

    static thread_local render::FooterTextures footer;
    const Rect bar{{r.min.x, list_bottom}, r.max};
    if (auto chosen = render::footer_bar(ui, footer, bar, std::string_view("library")))
        if (*chosen >= 0 && std::size_t(*chosen) < render::FOOTER_DESTINATIONS.size())
            shelf_footer_choice(s, render::FOOTER_DESTINATIONS[std::size_t(*chosen)].key, actions);
}

}  // namespace

std::optional<render::ImageRgba> built_in_shelf_image(std::string_view name) {
    for (std::string_view n : kTextureNames)
        if (n == name) return render::decode_theme_image(render::theme_art(std::string(name) + ".png"));
    return std::nullopt;
}

std::array<render::Rect, 4> shelf_viewer_bands(Rect r, const std::array<float, 4>& viewer) {
    const auto [fx, fy, fw, fh] = viewer;
    // A report reaching past the shelf is cut to it, so no band leaves the shelf.
    auto x = [&](float f) { return std::clamp(r.min.x + f * r.width(), r.min.x, r.max.x); };
    auto y = [&](float f) { return std::clamp(r.min.y + f * r.height(), r.min.y, r.max.y); };
    const Rect v{{x(fx), y(fy)}, {x(fx + fw), y(fy + fh)}};
    return {Rect{r.min, {r.max.x, v.min.y}}, Rect{{r.min.x, v.max.y}, r.max},
            Rect{{r.min.x, v.min.y}, {v.min.x, v.max.y}}, Rect{{v.max.x, v.min.y}, {r.max.x, v.max.y}}};
}

render::Rect shelf_rect(Rect window, Rect available, float chrome, bool light) {
    Rect r = window.intersect(available);
    if (light && chrome > 0.0f)
        r.min.x += navigation_width(r.width());
    else
        r.min.y += chrome;
    return r;
}

bool save_reading_when_due(ShelfState& s, const ShelfScreens& sv, double now) {
    if (!s.reading_dirty || !(now - s.reading_changed_at > 1.0)) return false;
    if (!s.reading) {
        s.reading_dirty = false;
        return false;
    }
    if (!sv.save_reading_state) return false;
    if (!sv.save_reading_state(*s.reading)) {
        // Kept dirty: the next second tries again, so a bookmark is not lost to one failure.
        s.reading_changed_at = now;
        return false;
    }
    s.reading_dirty = false;
    return true;
}

void flush_reading_state(ShelfState& s, const ShelfScreens& sv) {
    if (!s.reading_dirty || !s.reading || !sv.save_reading_state) return;
    if (sv.save_reading_state(*s.reading)) s.reading_dirty = false;
}

std::array<float, 3> shelf_chip_widths(const std::array<float, 3>& text_w, float width) {
    std::array<float, 3> natural{};
    float sum = 0.0f;
    for (std::size_t i = 0; i < 3; ++i) sum += (natural[i] = text_w[i] + 48.0f);
    const float share = width - 16.0f;
    std::array<float, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) out[i] = sum > 0.0f ? share * natural[i] / sum : share / 3.0f;
    return out;
}

void choose_shelf_filter(ShelfState& s, std::uint8_t filter) {
    if (s.filter == filter) return;
    s.filter = filter;
    s.page = 0;
    s.scroll = 0.0f;
    s.list_position = 0;
    s.list_text.reset();
}

void shelf_footer_choice(ShelfState& s, std::string_view key, std::vector<ShelfAction>& actions) {
    if (key == "home") {
        actions.push_back({ShelfAction::Kind::GoHome, {}});
        return;
    }
    if (key == "library") return;
    for (const render::FooterDestination& d : render::FOOTER_DESTINATIONS)
        if (d.key == key) s.footer_route = d.key;  // a static key of the table
}

void load_folder_collections(ShelfModel& m, app::LibraryState& library) {
    if (!library.active.container.storage) {  // no library at all (an App not started)
        m.collections.clear();
        return;
    }
    app::build_shelf_index(m.index, library.active);
    m.library_stamp = app::library_change_stamp(library.active);
    m.collections = app::list_subshelves(m.index, library.active, 0, 2);
}

std::vector<app::ShelfItem> list_shelf_items(const ShelfModel& m, const Reading* reading, app::LibraryState& library,
                                             std::uint32_t page, std::uint8_t filter) {
    tsb::TsbLibrary& lib = library.active;
    if (!lib.container.storage) return {};
    std::vector<app::ShelfItem> all;
    if (filter == 2) {
        if (reading)
            for (app::RecentReading& r : app::recent_readings(*reading, lib, m.index)) all.push_back(std::move(r.item));
    } else {
        // The games kept outside any set come first on the user's own shelf.
        if (filter == 0) {
            std::vector<std::uint32_t> groups;
            for (const auto& [folder, ids] : m.index.loose_groups)
                if (!ids.empty()) groups.push_back(folder);
            std::sort(groups.begin(), groups.end());
            for (std::uint32_t folder : groups)
                if (auto item = app::build_shelf_item(m.index, lib, app::loose_key(folder)))
                    if (!item->unplaced) all.push_back(std::move(*item));
        }
        auto sets = app::collect_subtree_items(m.index, lib, 0, filter == 0 ? 0 : 1);
        std::move(sets.begin(), sets.end(), std::back_inserter(all));
    }
    const std::size_t first = std::size_t(page) * kShelfPageItems;
    if (first >= all.size()) return {};
    const std::size_t last = std::min(all.size(), first + kShelfPageItems);
    return {std::make_move_iterator(all.begin() + std::ptrdiff_t(first)),
            std::make_move_iterator(all.begin() + std::ptrdiff_t(last))};
}

std::optional<std::string> commit_pending_shelf_edits(App& app) {
    if (!app.root) return std::nullopt;
    LibraryHost& lib = app.root->library;
    const std::vector<ShelfAction> edits = std::exchange(lib.shelf.pending_edits, {});
    if (!lib.shelf_screens.apply_shelf_edit) return std::nullopt;
    for (const ShelfAction& edit : edits) {
        auto applied = lib.shelf_screens.apply_shelf_edit(app.library, edit);
        if (applied) continue;
        if (!applied.error()) return std::nullopt;
        lib.shelf.dialog = ShelfDialog{ShelfDialog::Kind::Notice, *applied.error()};
        return applied.error();
    }
    return std::nullopt;
}

void library_shelf_view(render::Ui& ui, App& app, render::HomeState& home, Rect area, const RootInputs& in,
                        RootOutputs& out) {
    LibraryHost& lib = root_of(app).library;
    ShelfState& s = lib.shelf;
    if (!s.reading_loaded) {
        s.reading_loaded = true;
        // Without a data directory (tests, galleries) nothing is read or written.
        if (!app.data_dir.empty()) {
            s.reading = app::load_reading_state(app.data_dir);
            if (!lib.shelf_screens.save_reading_state)
                lib.shelf_screens.save_reading_state = [dir = app.data_dir](const Reading& r) {
                    return app::save_reading_state(dir, r);
                };
        }
    }
    const ShelfScreens& sv = lib.shelf_screens;
    const bool light = render::is_liquid_light();
    std::vector<ShelfAction> actions;
    // 1-4: the model in step with the library, reading positions.
    s.player_aspect = in.player_aspect;
    s.aspect_known = true;
    load_textures(ui.ctx(), s, sv);
    load_folder_collections(s.model, app.library);
    const double now = ui.ctx().time();
    save_reading_when_due(s, sv, now);
    // 5-6: the rectangle and the backdrop.
    s.chrome = in.navigation_bar ? std::max(in.top_inset, 1.0f) : 0.0f;
    const Rect r = shelf_rect(area, ui.available_rect(), s.chrome, light);
    s.rect = r;
    render::load_theme_atlases(home.textures, ui.ctx());
    {
        render::Painter p = ui.painter();
        paint_backdrop(p, home.textures, s, r, light);
    }
    s.viewer.reset();
    // 7: the screen.
    const bool running = lib.files.import.import_receiver.has_value();
    if (s.model.open_collection) {
        if (sv.shelf_collection_screen)
            sv.shelf_collection_screen(ui, now, s, area, app.library, r, r.width() >= 900.0f, actions);
    } else if (r.width() >= 900.0f) {
        if (sv.shelf_home_screen) sv.shelf_home_screen(ui, s.model, area, app.library, r, running, actions);
    } else {
        narrow_home(ui, home, s, app.library, r, actions);
    }
    // 8-10: dialogs, the repaint while something moves, the import.
    if (s.reading_dirty || (s.model.open_collection && (s.model.playing || s.model.loading)))
        ui.ctx().request_repaint_after(0.2);
    shelf_dialogs(ui, s, sv, app.library, lib.files.import, actions);
    out.shelf_actions = std::move(actions);
}

}  // namespace velqa::shell
