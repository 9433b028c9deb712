/*
 * Draws the trainer's chips, run menu and tree cards, and turns clicks into commands appended to
 * the caller's list. The rules behind them (labels, rectangles, applied state, move counts) sit in
 * functions that draw nothing. Both chip forms share one template that takes the placement as a
 * callable, so text, colour and command are the same in each. Where one click appends two commands
 * their order matters, because a training command names no tree and has to follow the one that
 * opens it. The value kept between frames is the height of the last card drawn, which lets the
 * card list pass over cards outside the clip rectangle.
 */
#include "velqa-screens/opening/opening_lists.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "velqa-base/text.hpp"
#include "velqa-screens/opening/openingui_chrome.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/form_controls.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/storage.hpp"
#include "velqa-world/session_board.hpp"

#include <functional>

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::FrameStyle;
using ui::Galley;
using ui::is_liquid_light;
using ui::kPrimary;
using ui::kSecondary;
using ui::make_id;
using ui::Margin;
using ui::opaque;
using ui::paint_accent_chip;
using ui::Painter;
using ui::palette_ink;
using ui::panel_body_label;
using ui::panel_title_label;
using ui::premultiplied;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::TextWrap;
using ui::theme_text;
using ui::themed_button;
using ui::ThemePair;
using ui::ToolkitVisuals;
using ui::Ui;
using ui::Vec2;
using ui::WidgetRole;
using ui::WidgetVisuals;
using ui::wrap_line;
using ui::WrapLine;

namespace {

// The clamp comes before the cast so that a channel outside 0..1 cannot wrap around: 1.2 gives
// 255, not 50. Halves round away from zero, so 0.5 becomes 127.5 and then 128.
std::uint8_t unit_channel(float v) { return std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

constexpr ThemePair kChipEmptyInk{opaque(24, 61, 52), opaque(240, 233, 217)};
constexpr ThemePair kCardTitleInk{opaque(24, 61, 52), opaque(240, 233, 217)};

// Measures with the font size move_chip draws in and with wrapping off, so the label stays on one
// line. The wrapping line reserves this width and the chip allocates it again, so both must keep
// calling this function. With a padding of 8, a 50-point text gives 66 and is raised to 76, while
// a 70-point text gives 86.
float chip_width(Ui& ui, std::string_view label) {
    const Galley g = ui.painter().layout(label, FontId{11.0f}, 1.0e6f, TextWrap::None);
    return std::max(76.0f, g.size.x + 2.0f * ui.button_padding().x);
}

// One chip: the move at 11 points in its branch colour, outlined in it, at least 76 x 44.
bool move_chip(Ui& ui, std::string_view label, Color32 colour, std::size_t index) {
    const Vec2 size{chip_width(ui, label), 44.0f};
    // The index keeps the ids of two chips apart even when their labels are equal.
    const std::string id = fmt::format("{}##chip{}", label, index);
    const Response r = ui.allocate_response(size, Sense::clicks(), id, WidgetRole::Button);
    Painter p = ui.painter();
    const ToolkitVisuals& v = ui.visuals();
    const WidgetVisuals& w = r.hovered ? v.hovered : v.inactive;
    p.rect(r.rect, w.corner_radius, w.bg_fill, {1.0f, colour});
    p.text(r.rect.center(), Align2::center_center(), label, FontId{11.0f}, colour);
    return r.clicked;
}

}  // namespace

Color32 branch_colour(std::size_t i) {
    float r = 0, g = 0, b = 0;
    world::child_arrow_colour(i, r, g, b);
    return opaque(unit_channel(r), unit_channel(g), unit_channel(b));
}

// The result is a view, not a copy, so it is good only while the node's text stays unchanged. A
// written move that is present but empty is still the one returned.
std::string_view chip_label(const record::RecordNode& child) {
    if (child.move_san) return *child.move_san;
    return child.move_uci;
}

// The chips, each placed by `place` (a wrapping line, or the plain layout).
template <class Place>
void chips(Ui& ui, const record::RecordNode& current, OpeningCommands& commands, Place place) {
    if (current.children.empty()) {
        (void)ui.label("Chưa có nhánh tiếp theo", FontId{12.0f}, kChipEmptyInk.pick());
        return;
    }
    for (std::size_t i = 0; i < current.children.size(); ++i) {
        const record::RecordNode& child = current.children[i];
        const std::string_view label = chip_label(child);
        // The callable captures loop locals by reference, so `place` has to run it before
        // returning and must not keep it for later.
        place(chip_width(ui, label), [&](Ui& u) {
            if (move_chip(u, label, branch_colour(i), i)) commands.emplace_back(app::GoToNode{child.id});
        });
    }
}

void next_move_chips(Ui& ui, const record::RecordNode& current, OpeningCommands& commands) {
    chips(ui, current, commands, [&](float, const std::function<void(Ui&)>& draw) { draw(ui); });
}

void next_moves_row(Ui& ui, const record::RecordNode& current, OpeningCommands& commands) {
    // Without children no chip reaches `place`, so the empty text is drawn straight into the
    // layout instead of inside a wrapping line that would get no item.
    if (current.children.empty()) {
        next_move_chips(ui, current, commands);
        return;
    }
    wrap_line(ui, [&](WrapLine& line) {
        chips(ui, current, commands,
              [&](float width, const std::function<void(Ui&)>& draw) { line.item(width, draw); });
    });
}

// Only the test slot moves the two review buttons. With the test button at 500..620, today's
// review spans 364..484 and the random one 204..348, which leaves gaps of 16 at this width of 120.
RunMenuRects run_menu_rects(Rect practice, Rect test) {
    RunMenuRects r;
    r.practice = practice;
    r.test = test;
    r.today = test.translate({-136.0f, 0.0f});
    r.random = Rect::from_min_size({r.today.min.x - 160.0f, test.min.y}, {test.width() + 24.0f, test.height()});
    return r;
}

// The first number of the command is the kind of run: 0 practice, 1 test, 2 review. For a review
// the second number tells today's (0) from a random one (1).
void training_mode_menu(Ui& ui, Rect practice, Rect test, OpeningCommands& commands) {
    const RunMenuRects r = run_menu_rects(practice, test);
    if (toolbar_button(ui, r.practice, "Luyện tập", true)) commands.emplace_back(app::TrainingCommand{0, 1});
    if (toolbar_button(ui, r.test, "Kiểm tra", true)) commands.emplace_back(app::TrainingCommand{1, 1});
    if (toolbar_button(ui, r.today, "Ôn hôm nay", true)) commands.emplace_back(app::TrainingCommand{2, 0});
    if (toolbar_button(ui, r.random, "Ôn ngẫu nhiên", true)) commands.emplace_back(app::TrainingCommand{2, 1});
}

bool tree_applied(const app::BattleSettings& battle, std::string_view tree_id) {
    if (!battle.enabled) return false;
    if (battle.mode == app::BattleMode::All) return true;
    return std::find(battle.selected.begin(), battle.selected.end(), tree_id) != battle.selected.end();
}

// The selection is replaced, not extended: with A applied, toggling B leaves B alone selected and
// the battle on, and toggling B again turns the battle off with B still selected. In mode All
// every tree counts as applied, so the toggle of one card turns the battle off for all of them.
app::SetBattle apply_toggle_command(const app::BattleSettings& battle, std::string_view tree_id) {
    app::SetBattle c;
    c.settings.selected = {std::string(tree_id)};
    c.settings.enabled = !tree_applied(battle, tree_id);
    c.settings.mode = app::BattleMode::Single;
    return c;
}

// The subtraction is unsigned and relies on the count including the root, so a tree without moves
// gives 1 - 1 = 0.
std::size_t tree_move_count(const app::OpeningTree& tree) {
    return record::count_subtree_nodes(tree.record.root) - 1;
}

std::string tree_card_line(const app::OpeningTree& tree) {
    return fmt::format("{} · Cấp {} · {} nước", tree.human_red ? "Đỏ" : "Đen", tree.level, tree_move_count(tree));
}

void trees_empty_state(Ui& ui, Rect rect) {
    ui.with_max_width(std::max(rect.width() - 32.0f, 1.0f), [&](Ui& u) {
        (void)panel_title_label(u, "Chưa có cây binh pháp nào.");
        (void)panel_body_label(u, "Tạo cây, đi các nước khai cuộc bạn muốn học, rồi bật \"Áp dụng khi đấu máy\" để "
                                  "máy đánh theo cây đó.");
    });
}

// OpenTree goes first because the training command carries no tree id and so depends on the tree
// opened before it.
void tree_card_buttons(Ui& ui, const app::OpeningTree& tree, OpeningCommands& commands) {
    ui.horizontal([&](Ui& row) {
        if (themed_button(row, "Luyện", kPrimary, true, false)) {
            commands.emplace_back(app::OpenTree{tree.id});
            commands.emplace_back(app::TrainingCommand{0, 1});
        }
        if (themed_button(row, "Ôn hôm nay", kSecondary, true, false)) {
            commands.emplace_back(app::OpenTree{tree.id});
            commands.emplace_back(app::TrainingCommand{2, 0});
        }
        if (themed_button(row, "Chỉnh cây", kSecondary, true, false)) commands.emplace_back(app::OpenTree{tree.id});
    });
}

void tree_card(Ui& ui, const app::OpeningTree& tree, const app::OpeningWorkspace& ws, Rect list,
               OpeningCommands& commands) {
    const bool light = is_liquid_light();
    FrameStyle frame;
    frame.corner_radius = CornerRadius::same(12);
    frame.inner_margin = Margin::same(10.0f);
    frame.fill = light ? palette_ink() : opaque(8, 40, 35);
    frame.stroke = {1.0f, light ? premultiplied(35, 115, 91, 128) : premultiplied(224, 183, 108, 128)};
    (void)ui.frame(frame, [&](Ui& card) {
        // The 24 points cover the 10-point margin and the 1-point outline on both sides, with 2 to
        // spare.
        card.with_max_width(std::max(list.width() - 24.0f, 1.0f), [&](Ui& c) {
            (void)c.label(app::opening_tree_name(tree), FontId{18.0f}, kCardTitleInk.pick());
            // Trimming is only for the test: a description of nothing but white space takes no
            // line, any other is shown untrimmed.
            if (!base::trim_white_space(tree.description).empty())
                (void)c.label(tree.description, FontId{c.visuals().body_size}, theme_text.pick());
            (void)c.label(tree_card_line(tree), FontId{c.visuals().body_size}, theme_text.pick());
            tree_card_buttons(c, tree, commands);
            const bool applied = tree_applied(ws.catalog.battle, tree.id);
            if (paint_accent_chip(c, "Áp dụng khi đấu máy", applied))
                commands.emplace_back(apply_toggle_command(ws.catalog.battle, tree.id));
        });
    });
    // This space is part of the height tree_cards measures, so a skipped card keeps it too.
    ui.add_space(10.0f);
}

namespace {
struct CardStep {
    float height = 0.0f;  // of the last card drawn, its spacing included
};
}  // namespace

void tree_cards(Ui& ui, const app::OpeningWorkspace& ws, Rect list, OpeningCommands& commands) {
    // Cards out of view only take their space, so a long list costs little per frame.
    float& step = ui.ctx().data().get_or_insert_with<CardStep>(make_id("opening-tree-card", "step"), [] {
        return CardStep{};
    }).height;
    // Allocating a placeholder adds the item spacing again, so the spacing is taken off its
    // height: a step of 200 with a gap of 8 allocates 192 and still moves the cursor by 200.
    // Requiring step > gap keeps that height positive and makes the first card be drawn while the
    // stored step is still 0.
    const float gap = ui.item_spacing().y;
    for (const app::OpeningTree& tree : ws.catalog.trees) {
        const float y = ui.cursor().y;
        const Rect clip = ui.painter().clip_rect();
        if (step > gap && (y > clip.max.y || y + step < clip.min.y)) {
            (void)ui.allocate_exact_size({std::max(list.width() - 4.0f, 1.0f), step - gap});
            continue;
        }
        // The cards repeat the same button labels, so the tree's id scopes them and keeps their
        // widget ids apart.
        ui.with_id(tree.id, [&](Ui& u) { tree_card(u, tree, ws, list, commands); });
        // `step` refers into the context's store, so this write serves the cards that follow and
        // the next frame as well.
        step = ui.cursor().y - y;
    }
}

}  // namespace velqa::screens
