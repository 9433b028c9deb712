// The wide library home and the narrow folder browser drawn over a real library: what is
// listed, what is enabled, and what a click changes.
#include <gtest/gtest.h>

#include <algorithm>

#include "shelf_fixture.hpp"
#include "ui_test_support.hpp"
#include "velqa-screens/shelf/folder_browser.hpp"
#include "velqa-screens/shelf/shelf_home.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::InputEvent;
using ui::LabelledWidget;
using ui::PointerButton;
using ui::set_ui_theme;
using ui::ThemeKind;
using ui::Ui;
using ui::ui_theme;
using ui::Vec2;

namespace {

using shelf_testing::ShelfFixture;

struct ThemeScope {
    std::uint8_t before = ui_theme();
    explicit ThemeScope(ThemeKind k) { set_ui_theme(k); }
    ~ThemeScope() { set_ui_theme(before); }
};

struct HomeRig {
    ShelfFixture fx;
    ShelfLibrary lib = fx.context();
    ui::testing::Frames frames;
    ShelfState s;
    std::vector<ShelfCommand> commands;
    bool importing = false;
    HomeRig() {
        frames.screen = {1280.0f, 800.0f};
        s.reading.emplace();
    }
    void frame(std::vector<InputEvent> events = {}) {
        frames.frame([&](Ui& ui) { shelf_home_screen(s, ui, lib, {{0, 0}, frames.screen}, importing, commands); },
                     std::move(events));
    }
    const LabelledWidget* widget(std::string_view label) {
        frame();
        return frames.ctx.find_widget(label);
    }
    bool enabled(std::string_view label) {
        const LabelledWidget* w = widget(label);
        return w && w->enabled;
    }
    void click(std::string_view label) {
        const LabelledWidget* w = widget(label);
        ASSERT_TRUE(w) << label;
        const Vec2 c = w->rect.center();
        frame({InputEvent::pointer_moved(c), InputEvent::pointer_button(c, PointerButton::Primary, true)});
        frame({InputEvent::pointer_button(c, PointerButton::Primary, false)});
        frame({InputEvent::pointer_moved({640.0f, 5.0f})});
    }
    // The last widget drawn with `label` (the body's, where the tree has one of that name too).
    std::optional<Vec2> last_centre(std::string_view label) {
        frame();
        const auto& all = frames.ctx.last_widgets();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->label == label) return it->rect.center();
        return std::nullopt;
    }
    void click_last(std::string_view label) {
        const auto c = last_centre(label);
        ASSERT_TRUE(c) << label;
        frame({InputEvent::pointer_moved(*c), InputEvent::pointer_button(*c, PointerButton::Primary, true)});
        frame({InputEvent::pointer_button(*c, PointerButton::Primary, false)});
        frame({InputEvent::pointer_moved({640.0f, 5.0f})});
    }
};

TEST(ShelfHome, TabsTreeBodyAndTheSelectedCollectionsPanel) {
    HomeRig r;
    const std::uint32_t folder = r.fx.folder(0, "Khai cuộc");
    std::vector<std::uint32_t> sets;
    for (int i = 0; i < 7; ++i) {
        sets.push_back(r.fx.collection(folder, fmt::format("Tập {}", i + 1)));
        r.fx.game({.n = i, .folders = {sets.back()}});
    }
    r.fx.commit();
    EXPECT_FALSE(r.widget("Mở tập kỳ phổ"));  // nothing selected: the panel's placeholder alone
    EXPECT_TRUE(r.widget("Tạo thư mục"));
    r.click("Khai cuộc");  // the tree row
    EXPECT_EQ(r.s.folder, folder);
    // The body lists the folder's collections and selects the first of the page.
    r.frame();
    ASSERT_TRUE(r.s.selected);
    EXPECT_EQ(*r.s.selected, fmt::format("f:{}", sets[0]));
    EXPECT_TRUE(r.widget("Tập 1"));
    EXPECT_TRUE(r.enabled("Di chuyển"));
    r.click("Tập 3");
    EXPECT_EQ(*r.s.selected, fmt::format("f:{}", sets[2]));
    r.click("Di chuyển");
    ASSERT_TRUE(r.s.dialog);
    EXPECT_EQ(r.s.dialog->kind, ShelfDialog::Kind::Move);
    EXPECT_EQ(r.s.dialog->folder, sets[2]);
    r.s.dialog.reset();
    r.click("Chia sẻ");
    ASSERT_EQ(r.commands.size(), 1u);
    EXPECT_EQ(std::get<ShareCollection>(r.commands[0]).key, fmt::format("f:{}", sets[2]));
    r.click("Mở tập kỳ phổ");
    ASSERT_TRUE(r.s.open_game);
    EXPECT_EQ(r.s.open_key, app::folder_key(sets[2]));

    // Another tab starts at the top with nothing selected.
    r.s.open_game.reset();
    r.click("Gần đây");
    EXPECT_EQ(r.s.tab, ShelfTab::Recent);
    EXPECT_EQ(r.s.folder, 0u);
    EXPECT_FALSE(r.s.selected);
}

// Inside a folder the body's path line leads up, as a file manager's does: each part but the
// current folder opens its folder, "Của tôi" and "Thư viện" the top.
TEST(ShelfHome, ThePathLineLeadsUpFromAFolder) {
    HomeRig r;
    const std::uint32_t a = r.fx.folder(0, "Khai cuộc"), b = r.fx.folder(a, "Pháo đầu"),
                        c = r.fx.folder(b, "Thuận pháo");
    r.fx.game({.n = 1, .folders = {r.fx.collection(c, "Tập 1")}});
    r.fx.commit();
    r.s.folder = c;
    r.click_last("Pháo đầu");
    EXPECT_EQ(r.s.folder, b);
    r.click_last("Khai cuộc");
    EXPECT_EQ(r.s.folder, a);
    r.click_last("Của tôi");
    EXPECT_EQ(r.s.folder, 0u);
    r.s.folder = b;
    r.click_last("Thư viện");
    EXPECT_EQ(r.s.folder, 0u);
}

// Beside the shell's rail the shelf is narrower than the window: the info panel's labels,
// values and action tiles read whole at the widths a 1280 window gives it and wider.
TEST(ShelfHome, TheInfoPanelReadsWholeAtTheWindowsWidths) {
    for (const float width : {1180.0f, 1200.0f, 1280.0f, 1600.0f}) {
        HomeRig r;
        r.frames.screen = {width, 800.0f};
        const std::uint32_t folder = r.fx.folder(0, "Khai cuộc");
        const std::uint32_t set = r.fx.collection(folder, "Tập 1");
        r.fx.game({.n = 0, .folders = {set}});
        r.fx.commit();
        r.s.folder = folder;
        r.s.selected = fmt::format("f:{}", set);
        r.frame();
        r.frame();
        std::vector<std::string> painted;
        for (const auto& [layer, shape] : r.frames.ctx.recorded_shapes())
            if (const auto* t = std::get_if<ui::TextShape>(&shape))
                for (const auto& row : t->galley.rows) painted.push_back(row.text);
        for (const std::string_view whole : {"Vị trí", "Khai cuộc", "Trạng thái", "Đã có trên thiết bị", "Đang đọc",
                                             "Chưa đọc", "Di chuyển", "Gắn thẻ", "Chia sẻ", "Khác"})
            EXPECT_NE(std::find(painted.begin(), painted.end(), whole), painted.end()) << width << " " << whole;
    }
}

TEST(ShelfHome, ALooseSelectionAnswersOnlyOnOtherAndImportWaitsForTheShelfsImport) {
    HomeRig r;
    const std::uint32_t plain = r.fx.folder(0, "Ván lẻ");
    r.fx.game({.n = 1, .folders = {plain}});
    r.fx.commit();
    r.s.selected = fmt::format("loose:{}", plain);
    EXPECT_TRUE(r.enabled("Mở tập kỳ phổ"));
    EXPECT_TRUE(r.enabled("Mục lục"));
    for (const char* tile : {"Di chuyển", "Gắn thẻ", "Chia sẻ"}) {
        const LabelledWidget* w = r.widget(tile);
        ASSERT_TRUE(w) << tile;
        EXPECT_FALSE(w->enabled) << tile;
    }
    r.click("Chia sẻ");
    EXPECT_TRUE(r.commands.empty());
    EXPECT_FALSE(r.s.dialog);
    r.click("Khác");
    ASSERT_TRUE(r.s.dialog);
    EXPECT_EQ(r.s.dialog->kind, ShelfDialog::Kind::Actions);
    EXPECT_EQ(r.s.dialog->text, fmt::format("loose:{}", plain));
    r.s.dialog.reset();

    // An import started from the shelf keeps both import buttons disabled until it ends.
    EXPECT_TRUE(r.enabled("Nhập tập kỳ phổ"));
    r.s.import_started = true;
    EXPECT_FALSE(r.widget("Nhập tập kỳ phổ"));
    EXPECT_FALSE(r.enabled("Đang nhập…"));
    r.s.import_started = false;
    r.importing = true;
    EXPECT_FALSE(r.enabled("Đang nhập…"));
}

TEST(ShelfHome, PagerAndViewsOfTheBody) {
    HomeRig r;
    r.frames.screen = {1280.0f, 600.0f};
    const std::uint32_t folder = r.fx.folder(0, "Nhiều");
    for (int i = 0; i < 12; ++i) {
        const std::uint32_t set = r.fx.collection(folder, fmt::format("Bộ {:02}", i));
        r.fx.game({.n = i, .folders = {set}});
    }
    r.fx.commit();
    r.s.folder = folder;
    EXPECT_TRUE(r.widget("Trang 2"));
    r.click("Trang 2");
    EXPECT_EQ(r.s.page, 1u);
    r.click("Trang trước");
    EXPECT_EQ(r.s.page, 0u);
    r.s.page = 40;
    r.frame();
    EXPECT_LT(r.s.page, 40u);  // clamped and written back
    r.click("Dạng lưới");
    EXPECT_TRUE(r.s.grid_view);
    r.click("Sắp xếp");
    EXPECT_EQ(r.s.sort, 1);
    r.click("Phạm vi tìm");
    EXPECT_TRUE(r.s.search_everywhere);
    // Inside a collection no folder can be made there; the import goes into it.
    r.s.folder = r.fx.collection(folder, "Bên trong");
    EXPECT_FALSE(r.enabled("Thư mục"));
    EXPECT_TRUE(r.enabled("Nhập tập kỳ phổ"));
    r.click("Nhập tập kỳ phổ");
    ASSERT_FALSE(r.commands.empty());
    EXPECT_EQ(std::get<ImportFilesInto>(r.commands.back()).folder, r.s.folder);
}

struct BrowserRig {
    ShelfFixture fx;
    ShelfLibrary lib = fx.context();
    ui::testing::Frames frames;
    ShelfState s;
    BrowserRig() {
        frames.screen = {760.0f, 2400.0f};
        s.reading.emplace();
    }
    void frame(std::vector<InputEvent> events = {}) {
        frames.frame(
            [&](Ui& ui) {
                load_folder_collections(s, fx.library());
                const app::ShelfListing listing =
                    app::list_shelf_items(s.collection_cache, fx.lib(), s.folder, s.tab == ShelfTab::Shared ? 1 : 0);
                shelf_folder_browser(ui, s, lib, listing, std::nullopt, 16.0f, 728.0f, false);
            },
            std::move(events));
    }
    const LabelledWidget* widget(std::string_view label) {
        frame();
        return frames.ctx.find_widget(label);
    }
    std::size_t count_prefixed(std::string_view prefix) {
        frame();
        std::size_t n = 0;
        for (const LabelledWidget& w : frames.ctx.last_widgets())
            if (w.label.starts_with(prefix)) ++n;
        return n;
    }
    void click(std::string_view label) {
        const LabelledWidget* w = widget(label);
        ASSERT_TRUE(w) << label;
        const Vec2 c{w->rect.min.x + 10.0f, w->rect.center().y};
        frame({InputEvent::pointer_moved(c), InputEvent::pointer_button(c, PointerButton::Primary, true)});
        frame({InputEvent::pointer_button(c, PointerButton::Primary, false)});
        frame();
    }
};

TEST(FolderBrowser, CrumbsFoldersAndCollectionsWithTheirLinks) {
    BrowserRig r;
    for (int i = 0; i < 4; ++i) r.fx.folder(0, fmt::format("Thư mục {}", i));
    const std::uint32_t a = r.fx.folder(0, "A"), b = r.fx.folder(a, "B"), c = r.fx.folder(b, "C");
    for (int i = 0; i < 6; ++i) {
        const std::uint32_t set = r.fx.collection(c, fmt::format("Tập {}", i));
        r.fx.game({.n = i, .folders = {set}});
    }
    r.fx.commit();
    // The top: two crumbs, only the root clickable; five folders show four and the link.
    EXPECT_TRUE(r.widget("Thư viện"));
    EXPECT_FALSE(r.widget("Của tôi"));
    EXPECT_EQ(r.count_prefixed("Thư mục "), 4u);
    r.click("Xem tất cả");
    EXPECT_TRUE(r.s.show_all_folders);
    EXPECT_EQ(r.count_prefixed("Thư mục "), 4u);
    EXPECT_TRUE(r.widget("A"));  // the fifth tile

    // Two deep: four crumbs, all but the last clickable.
    r.s.folder = b;
    EXPECT_TRUE(r.widget("Của tôi"));
    EXPECT_TRUE(r.widget("A"));
    // Three deep: the root, "…", the parent and the current folder.
    r.s.folder = c;
    r.s.show_all_collections = false;
    EXPECT_FALSE(r.widget("Của tôi"));
    EXPECT_FALSE(r.widget("…"));  // drawn, not clickable
    EXPECT_TRUE(r.widget("B"));
    // Six collections: five cards and the link.
    EXPECT_EQ(r.count_prefixed("Tập "), 5u);
    EXPECT_TRUE(r.widget("Xem tất cả"));
    r.click("B");
    EXPECT_EQ(r.s.folder, b);
    r.click("Thư viện");
    EXPECT_EQ(r.s.folder, 0u);
}

TEST(FolderBrowser, JadeDarkRowsAndContinueReadingAtTheTopOfMyShelf) {
    BrowserRig r;
    const std::uint32_t set = r.fx.collection(0, "Pháo Đầu");
    const std::string game = r.fx.game({.n = 1, .folders = {set}});
    r.fx.commit();
    {
        ThemeScope dark(ThemeKind::JadeDark);
        EXPECT_TRUE(r.widget("Pháo Đầu"));
        EXPECT_FALSE(r.s.atlases);  // rows: the cover pictures are not needed
    }
    {
        ThemeScope light(ThemeKind::LiquidLight);
        EXPECT_TRUE(r.widget("Thao tác tập Pháo Đầu"));
        EXPECT_TRUE(r.s.atlases);  // cover cards
        r.click("Thao tác tập Pháo Đầu");
        ASSERT_TRUE(r.s.dialog);
        EXPECT_EQ(r.s.dialog->text, fmt::format("f:{}", set));
        EXPECT_FALSE(r.s.open_game);
    }
    // "Đọc tiếp" brings the only "Xem tất cả" of this shelf.
    r.s.dialog.reset();
    EXPECT_FALSE(r.widget("Xem tất cả"));
    app::ReadPos pos{game, "00000000", 0, 1, 0, 5};
    r.s.reading->collections[fmt::format("f:{}", set)] = pos;
    EXPECT_TRUE(r.widget("Xem tất cả"));
    r.click("Xem tất cả");
    EXPECT_EQ(r.s.tab, ShelfTab::Recent);
    r.s.tab = ShelfTab::Shared;
    EXPECT_FALSE(r.widget("Xem tất cả"));
}

}  // namespace
}  // namespace velqa::screens
