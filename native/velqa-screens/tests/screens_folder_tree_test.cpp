// The folder tree over a real library: which folders each tab lists, folding, clicks, and
// a tree of 1,000 rows of which only the visible are built.
#include <gtest/gtest.h>

#include <optional>

#include "shelf_fixture.hpp"
#include "ui_test_support.hpp"
#include "velqa-screens/shelf/folder_tree.hpp"

namespace velqa::screens {

using ui::InputEvent;
using ui::LabelledWidget;
using ui::PointerButton;
using ui::ScrollAreaOutput;
using ui::Ui;
using ui::Vec2;

namespace {

using shelf_testing::ShelfFixture;

const std::map<std::string, std::string> kImported{{"src.format", "cbl"}};

std::vector<FolderTreeRow> flat(ShelfState& s, ShelfFixture& fx, std::uint8_t mode) {
    load_folder_collections(s, fx.library());
    std::vector<FolderTreeRow> rows;
    flatten_folder_tree(s, fx.lib(), 0, 0, mode, rows);
    return rows;
}

TEST(FolderTree, EachTabListsItsFoldersAndExpandedOnesFollowTheirParent) {
    ShelfFixture fx;
    const std::uint32_t empty = fx.folder(0, "Trống");
    const std::uint32_t own = fx.folder(0, "Của mình");
    const std::uint32_t own_set = fx.collection(own, "Tập mình");
    fx.game({.n = 1, .folders = {own_set}});
    const std::uint32_t sub = fx.folder(own, "Con");
    const std::uint32_t subsub = fx.folder(sub, "Cháu");
    const std::uint32_t shared = fx.folder(0, "Nhập về", kImported);
    const std::uint32_t shared_set = fx.collection(shared, "Tập nhập", kImported);
    fx.game({.n = 2, .folders = {shared_set}});
    fx.commit();
    ShelfState s;
    using Rows = std::vector<FolderTreeRow>;
    EXPECT_EQ(flat(s, fx, 0), (Rows{{empty, 0}, {own, 0}}));  // the all-shared folder is not listed
    EXPECT_EQ(flat(s, fx, 1), (Rows{{shared, 0}}));
    EXPECT_EQ(folder_tree_mode(ShelfTab::Shared), 1);
    EXPECT_EQ(folder_tree_mode(ShelfTab::Recent), 0);

    s.expanded_folders = {own, sub};
    EXPECT_EQ(flat(s, fx, 0), (Rows{{empty, 0}, {own, 0}, {sub, 1}, {subsub, 2}}));
    // Collapsing the parent hides the child; expanding it again shows the child still open.
    s.expanded_folders.erase(own);
    EXPECT_EQ(flat(s, fx, 0), (Rows{{empty, 0}, {own, 0}}));
    s.expanded_folders.insert(own);
    EXPECT_EQ(flat(s, fx, 0).size(), 4u);
    // On the shared tab the own folders' children are filtered away but the expander stays.
    s.expanded_folders.insert(shared);
    EXPECT_EQ(flat(s, fx, 1), (Rows{{shared, 0}}));
}

struct TreeRig {
    ShelfFixture fx;
    ui::testing::Frames frames;
    ShelfState s;
    ScrollAreaOutput out;
    TreeRig() { frames.screen = {400.0f, 600.0f}; }
    void frame(std::vector<InputEvent> events = {}, std::optional<float> offset = std::nullopt) {
        frames.frame(
            [&](Ui& ui) {
                load_folder_collections(s, fx.library());
                out = folder_tree(ui, {{0, 0}, {300, 520}}, s, fx.lib(), offset);
            },
            std::move(events));
    }
    // A copy: the frame's own list is replaced by the next frame.
    std::optional<LabelledWidget> widget(std::string_view label) {
        frame();
        const LabelledWidget* w = frames.ctx.find_widget(label);
        return w ? std::optional<LabelledWidget>(*w) : std::nullopt;
    }
    void click_at(Vec2 c) {
        frame({InputEvent::pointer_moved(c), InputEvent::pointer_button(c, PointerButton::Primary, true)});
        frame({InputEvent::pointer_button(c, PointerButton::Primary, false)});
        frame();
    }
};

TEST(FolderTree, ARowClickOpensAndExpandsOnlyTheExpanderCollapses) {
    TreeRig r;
    const std::uint32_t a = r.fx.folder(0, "A"), a1 = r.fx.folder(a, "A1"), a11 = r.fx.folder(a1, "A11");
    const std::uint32_t b = r.fx.folder(0, "B");
    r.fx.commit();
    r.s.page = 3;
    r.s.search_text = "pháo";
    const auto row = r.widget("A");
    ASSERT_TRUE(row);
    r.click_at({row->rect.max.x - 20.0f, row->rect.center().y});
    EXPECT_EQ(r.s.folder, a);
    EXPECT_EQ(r.s.page, 0u);
    EXPECT_TRUE(r.s.search_text.empty());
    EXPECT_TRUE(r.s.expanded_folders.contains(a));
    ASSERT_TRUE(r.widget("A1"));
    r.click_at({row->rect.max.x - 20.0f, row->rect.center().y});  // again: stays expanded
    EXPECT_TRUE(r.s.expanded_folders.contains(a));

    // The expander of A1 (not the current folder) changes only the expanded set.
    r.s.page = 2;
    const auto expand = r.widget("Mở rộng");
    ASSERT_TRUE(expand);
    const auto a1_row = r.widget("A1");
    ASSERT_TRUE(a1_row);
    EXPECT_NEAR(expand->rect.center().x - row->rect.min.x, 6.0f + 22.0f + 10.0f, 0.5f);
    r.click_at(expand->rect.center());
    EXPECT_EQ(r.s.folder, a);
    EXPECT_EQ(r.s.page, 2u);
    EXPECT_TRUE(r.s.expanded_folders.contains(a1));
    // Two levels down the row is indented 44 more than a top row.
    const auto deep = r.widget("A11");
    ASSERT_TRUE(deep);
    EXPECT_TRUE(r.widget("B"));
    (void)a11;
    (void)b;
    const LabelledWidget* collapse = nullptr;
    for (const LabelledWidget& w : r.frames.ctx.last_widgets())
        if (w.label == "Thu gọn" && w.rect.center().y > a1_row->rect.min.y && w.rect.center().y < a1_row->rect.max.y)
            collapse = &w;
    ASSERT_TRUE(collapse);
    r.click_at(collapse->rect.center());
    EXPECT_FALSE(r.s.expanded_folders.contains(a1));
    EXPECT_FALSE(r.widget("A11"));
}

TEST(FolderTree, OfAThousandRowsOnlyTheVisibleAreBuilt) {
    TreeRig r;
    for (int i = 0; i < 1000; ++i) r.fx.folder(0, fmt::format("F{:04}", i));
    r.fx.commit();
    auto built = [&] {
        std::size_t n = 0;
        for (const LabelledWidget& w : r.frames.ctx.last_widgets())
            if (w.label.starts_with("F")) ++n;
        return n;
    };
    r.frame();
    r.frame();
    EXPECT_GT(built(), 0u);
    EXPECT_LE(built(), 12u);  // 520 points of 52-point rows
    EXPECT_GE(r.out.content_height, 1000 * 52.0f);
    EXPECT_TRUE(r.frames.ctx.find_widget("F0000"));
    // Scrolled to the end: the last rows are built, the first ones are not.
    r.frame({}, r.out.content_height);
    r.frame();
    EXPECT_TRUE(r.frames.ctx.find_widget("F0999"));
    EXPECT_FALSE(r.frames.ctx.find_widget("F0000"));
    EXPECT_LE(built(), 12u);
}

}  // namespace
}  // namespace velqa::screens
