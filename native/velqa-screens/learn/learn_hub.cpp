/*
 * Builds one frame of the learning hub and gathers the requests that its widgets raise. Control
 * enters at learn_hub_screen, which sends a collection viewer or a pending catalog down a path of
 * its own and otherwise runs hub_frame, where the current tab picks the page. Pages receive the
 * hub state and one shared action vector: a back chip writes hub.tab directly, while work for the
 * shell is appended to the vector. Pointers to courses, packs and lessons point into the listing,
 * so they hold only while that listing is unchanged. Covers asked for during drawing collect in
 * hub.requested_covers and become fetch actions after the page has been drawn.
 */
#include "velqa-screens/learn/learn_hub.hpp"

#include <fmt/format.h>
#include <algorithm>

#include "velqa-base/text.hpp"
#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/learn/catalog_page.hpp"
#include "velqa-screens/learn/collection_viewer.hpp"
#include "velqa-screens/learn/course_cards.hpp"
#include "velqa-screens/learn/course_lessons.hpp"
#include "velqa-screens/learn/explore_page.hpp"
#include "velqa-screens/learn/learn_covers.hpp"
#include "velqa-screens/learn/learn_home_cards.hpp"
#include "velqa-ui/account_widgets.hpp"
#include "velqa-ui/controls.hpp"

namespace velqa::screens {

using ui::FontId;
using ui::paint_accent_chip;
using ui::Ui;

namespace {

// An absent value and one made up of white space both count as blank, so "  " fails just as
// nullopt does.
bool non_blank(const std::optional<std::string>& s) { return s && !base::trim_white_space(*s).empty(); }

void separator(Ui& ui) { ui::account_ui::separator(ui); }

void owned_page(Ui& ui, LearnHubState& hub, const app::CatalogListing& listing, std::vector<StoreAction>& actions) {
    learn_heading(ui, "Của tôi", 32.0f);
    learn_note_line(ui, "Tiếp tục hành trình học cờ của bạn");
    // These vectors hold addresses of listing elements, not copies. That works because the listing
    // is const here and the vectors end with the call; keeping them for a later frame would leave
    // them dangling once the listing is rebuilt.
    std::vector<const app::CatalogCourseEntry*> courses, books;
    std::vector<const app::CatalogRecordPack*> packs;
    for (const auto& c : listing.courses)
        if (c.in_your_content) courses.push_back(&c);
    for (const auto& p : listing.record_packs)
        if (p.in_your_content) packs.push_back(&p);
    for (const auto& b : listing.video_books)
        if (b.in_your_content) books.push_back(&b);
    if (!courses.empty()) learn_heading(ui, "Khóa học của tôi", 24.0f);
    // The empty card needs all three groups to be empty. With one owned pack and no course or
    // book, the page goes straight to the pack heading.
    if (courses.empty() && books.empty() && packs.empty())
        learn_card(ui, [&](Ui& card) { your_content_empty_card(card, hub, listing, actions); });
    for (const auto* c : courses)
        ui.with_id(c->item_id, [&](Ui& in) { learn_card(in, [&](Ui& card) { course_card(card, hub, *c); }); });
    if (!books.empty()) learn_heading(ui, "Sách video cờ của tôi", 24.0f);
    for (const auto* b : books)
        ui.with_id(b->item_id, [&](Ui& in) { learn_card(in, [&](Ui& card) { course_card(card, hub, *b); }); });
    if (!packs.empty()) learn_heading(ui, "Kỳ phổ của tôi", 24.0f);
    for (const auto* p : packs)
        ui.with_id(p->item_id, [&](Ui& in) {
            // The cover is asked for just before its card is drawn, under the pack's own id. The
            // request only fills hub.requested_covers; the fetch action follows at the end of
            // learn_hub_screen.
            request_cover_if_visible(hub.requested_covers, in, p->cover_url, 156.0f);
            learn_card(in, [&](Ui& card) { pack_card(card, *p, hub.tab, hub.book_texture, hub.cover_textures); });
        });
}

// False when the row may not be shown: the tab went back to Explore.
bool course_page(Ui& ui, LearnHubState& hub, const app::CatalogListing& listing, bool narrow,
                 std::vector<StoreAction>& actions) {
    // The row is looked up afresh in each frame, so a course that left the listing or lost its
    // right to be shown sends the tab back to Explore. Ownership is tested first: an owned course
    // needs neither the store tab nor complete catalog data. A click on the chip replaces hub.tab,
    // yet the rest of the page can still be drawn because row points into the listing and not into
    // the tab.
    const app::CatalogCourseEntry* row = find_course_row(listing, hub.tab.id());
    if (row && row->in_your_content) {
        if (paint_accent_chip(ui, "‹ Của tôi", false)) hub.tab = LearnTab::Owned{};
    } else if (row && app::store_tab_available(listing) && app::catalog_item_is_complete(*row)) {
        if (paint_accent_chip(ui, "‹ Cửa hàng", false)) hub.tab = LearnTab::Store{};
    } else {
        hub.tab = LearnTab::Explore{};
        return false;
    }
    learn_heading(ui, row->title, narrow ? 26.0f : 32.0f);
    if (row->summary) learn_note_line(ui, *row->summary);
    course_meta_row(ui, *row, listing);
    ui.add_space(4.0f);
    // The width left here picks the layout, not the narrow flag alone: 700 gives the narrow form
    // even when narrow is false. At 1000 the columns are used and the side one gets 320. In the
    // narrow form the side panel comes above the lessons.
    const float width = ui.available_width();
    if (course_page_narrow(narrow, width)) {
        learn_card(ui, [&](Ui& card) { course_side_panel(card, *row, listing, actions); });
        course_lesson_list(ui, hub, *row, listing, actions);
    } else {
        course_page_columns(ui, width, course_side_width(width), hub, *row, listing, actions);
    }
    return true;
}

void pack_page(Ui& ui, LearnHubState& hub, const app::CatalogListing& listing, bool narrow,
               std::vector<StoreAction>& actions) {
    // Follows the same rule as course_page: an owned pack is shown whatever its data, and any
    // other pack needs the store tab and record_pack_is_complete. The summary may therefore be
    // absent for an owned pack, which is why it is tested again before it is drawn.
    const app::CatalogRecordPack* pack = find_pack_row(listing, hub.tab.id());
    if (pack && pack->in_your_content) {
        if (learn_chip_label(ui, "‹ Của tôi").clicked) hub.tab = LearnTab::Owned{};
    } else if (pack && app::store_tab_available(listing) && record_pack_is_complete(*pack)) {
        if (learn_chip_label(ui, "‹ Cửa hàng").clicked) hub.tab = LearnTab::Store{};
    } else {
        hub.tab = LearnTab::Explore{};
        return;
    }
    learn_heading(ui, pack->title, narrow ? 26.0f : 32.0f);
    request_cover_if_visible(hub.requested_covers, ui, pack->cover_url, 260.0f);
    learn_card(ui, [&](Ui& card) {
        pack_detail_card(card, *pack, hub.tab, hub.book_texture, hub.cover_textures, actions, listing);
    });
    learn_heading(ui, "Về tuyển tập", 24.0f);
    if (pack->summary) ui.label(*pack->summary, FontId{16.0f}, learn_text_colour());
}

// Searches the lessons of courses first, then those of video books, and returns the first match as
// a pointer into the listing. The caller must handle null, since the busy item's id need not
// belong to a lesson.
const app::CatalogLessonRow* find_lesson(const app::CatalogListing& listing, std::string_view id) {
    for (const auto* list : {&listing.courses, &listing.video_books})
        for (const auto& entry : *list)
            for (const auto& lesson : entry.lessons)
                if (lesson.item_id == id) return &lesson;
    return nullptr;
}

// Limits the rows drawn, not the cards reviewed. For a group of 9 cards, 6 rows appear, the
// closing note says 3 more, and the group's button still sends all 9 ids.
constexpr std::size_t kCardsShownPerGroup = 6;

std::vector<std::string> card_ids(const app::OwnStudyGroup& g) {
    std::vector<std::string> ids;
    for (const app::OwnStudyCard& c : g.cards) ids.push_back(c.card_id);
    return ids;
}

// The person's reviewed games and drill cards, each group (a reviewed game, a lesson) and each
// card with the button that reviews it on the board, due or not.
void own_drills(Ui& ui, const app::OwnStudy& study, std::vector<StoreAction>& actions) {
    learn_heading(ui, "Thẻ ôn và ván đã đánh giá", 24.0f);
    learn_note_line(ui, fmt::format("{} thẻ ôn · {} thẻ đến hạn · {} thẻ mới", study.cards, study.due, study.fresh));
    for (const app::OwnStudyGroup& g : study.groups)
        ui.with_id(g.line, [&](Ui& in) {
            in.add_space(6.0f);
            in.label(g.line, FontId{16.0f}, learn_text_colour());
            // The return leaves this group's lambda only, so the groups after an empty one are
            // still drawn.
            if (g.cards.empty()) {
                learn_note_line(in, "Không có bước ngoặt nào cần ôn.");
                return;
            }
            // card_ids copies the ids into the action, so the action does not depend on the
            // listing once the frame is over.
            if (paint_accent_chip(in, fmt::format("Ôn {} thẻ", g.cards.size()), false))
                actions.push_back(StoreAction::ReviewCards{card_ids(g)});
            for (std::size_t i = 0; i < std::min(g.cards.size(), kCardsShownPerGroup); ++i) {
                const app::OwnStudyCard& c = g.cards[i];
                in.with_id(c.card_id, [&](Ui& row) {
                    row.horizontal([&](Ui& h) {
                        if (learn_chip_label(h, "Ôn").clicked) actions.push_back(StoreAction::ReviewCards{{c.card_id}});
                        h.label(fmt::format("{} · {}", c.title, c.when), FontId{14.0f}, learn_text_colour());
                    });
                });
            }
            if (g.cards.size() > kCardsShownPerGroup)
                learn_note_line(in, fmt::format("và {} thẻ nữa, ôn cùng các thẻ trên.", g.cards.size() - kCardsShownPerGroup));
        });
}

// What lives on this machine: today's review (drills and tree cards), the weakness profile and,
// on "Học liệu của tôi" (`owned`), the person's opening trees, reviewed games and drill cards.
void personal_study(Ui& ui, const app::CatalogListing& listing, bool owned, std::vector<StoreAction>& actions) {
    // A streak with nothing due still shows the card, as does a due card without a streak. When
    // both are zero, or there is no summary, the card is left out.
    if (const auto& r = listing.review_summary; r && (r->due != 0 || r->streak_days != 0))
        review_today_card(ui, r->due, r->streak_days, actions);
    if (owned && !listing.tree_lines.empty()) {
        learn_heading(ui, "Cây binh pháp của bạn", 24.0f);
        for (const std::string& line : listing.tree_lines) ui.label(line, FontId{15.0f}, learn_text_colour());
        learn_note_line(ui, "Luyện và chỉnh các cây này trong Binh pháp.");
    }
    if (owned && listing.own_study && !listing.own_study->groups.empty()) own_drills(ui, *listing.own_study, actions);
    if (!listing.weakness_lines.empty())
        learn_section_heading(ui, "Điểm yếu của bạn", [&](Ui& body) { weakness_lines_body(body, listing); },
                              "learn-hub-weaknesses");
}

// The catalog is loading or failed: the person's own study and the guide stay reachable,
// the catalog's state below them.
// "Học liệu của tôi" (`owned`) says what is the person's on this machine and why the rest waits.
void catalog_pending_frame(Ui& ui, const app::CatalogListing& listing, bool narrow, bool failed, bool owned,
                           std::vector<StoreAction>& actions) {
    if (!narrow)
        hub_header(ui, actions);
    else if (paint_accent_chip(ui, "Cách chơi", false))
        actions.push_back(StoreAction::ShowHowToPlay{});
    if (owned) {
        learn_heading(ui, "Của tôi", 32.0f);
        // Repeats the conditions under which personal_study draws something for the owned view:
        // review summary, weaknesses, trees and own study. Keep the two in step, or the line will
        // promise material that does not appear below it, or deny material that does.
        const bool studied = (listing.review_summary &&
                              (listing.review_summary->due != 0 || listing.review_summary->streak_days != 0)) ||
                             !listing.weakness_lines.empty() || !listing.tree_lines.empty() ||
                             (listing.own_study && !listing.own_study->groups.empty());
        learn_note_line(ui, studied ? "Học liệu của bạn trên máy này:"
                                    : "Chưa có thẻ ôn tập hay điểm yếu nào trên máy này: chúng có sau khi bạn luyện "
                                      "cây binh pháp, đánh giá ván hay ôn bài.");
    }
    personal_study(ui, listing, owned, actions);
    separator(ui);
    // While loading, the frame ends with the progress line. The retry chip is reached only after a
    // failure, so a reload cannot be asked for here while one is already shown as running.
    if (!failed) {
        catalog_loading_line(ui);
        return;
    }
    learn_note_line(ui, owned ? "Chưa tải được danh sách bài học, nên khóa học, kỳ phổ và sách video cờ của bạn chưa "
                                "hiện được."
                              : "Chưa tải được danh sách bài học.");
    if (paint_accent_chip(ui, "Thử lại", true)) actions.push_back(StoreAction::ReloadCatalog{});
}

void hub_frame(LearnHubState& hub, Ui& ui, const app::CatalogListing& listing, bool narrow,
               std::vector<StoreAction>& actions) {
    const bool store = app::store_tab_available(listing);
    const bool available = has_available_courses(listing);
    // The store view is the Store tab's alone: Explore keeps its own page, with the header, the
    // tab bar and the person's study.
    const bool store_view = hub.tab.is<LearnTab::Store>() && store && available;
    if (!store_view && !narrow) hub_header(ui, actions);
    if (!store_view) hub_tab_bar(ui, listing, hub.tab, narrow, actions);
    // An error does not replace the page. The message stands above whatever the listing still
    // holds, and during a refresh a second line says that this is saved content.
    if (listing.last_error) {
        learn_note_line(ui, *listing.last_error);
        if (listing.load_state == app::CatalogLoadState::Refreshing)
            learn_note_line(ui, "Đang hiển thị nội dung đã lưu.");
    }
    if (listing.busy_item_id) {
        // The title is optional on purpose: a busy id that matches no lesson still gets the
        // opening line, just without a name.
        const app::CatalogLessonRow* lesson = find_lesson(listing, *listing.busy_item_id);
        opening_lesson_line(ui, lesson ? std::optional<std::string_view>(lesson->title) : std::nullopt);
    }
    if (!store_view && (hub.tab.is<LearnTab::Explore>() || hub.tab.is<LearnTab::Owned>()))
        personal_study(ui, listing, hub.tab.is<LearnTab::Owned>(), actions);
    if (!store_view) separator(ui);

    // The tab is read again: the fallback and the tab bar may have changed it.
    std::visit(
        [&](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            // Each branch is compiled for its own alternative alone, which lets the last one use
            // t.id. That last branch takes whatever is not named above, so a new tab type needs a
            // branch of its own before it.
            if constexpr (std::is_same_v<T, LearnTab::Explore>) {
                explore_page(hub, ui, listing, actions);
            } else if constexpr (std::is_same_v<T, LearnTab::Store>) {
                catalog_browse_page(hub, ui, listing, narrow, actions);
            } else if constexpr (std::is_same_v<T, LearnTab::Owned>) {
                owned_page(ui, hub, listing, actions);
            } else if constexpr (std::is_same_v<T, LearnTab::Course>) {
                if (!course_page(ui, hub, listing, narrow, actions)) explore_page(hub, ui, listing, actions);
            } else if constexpr (std::is_same_v<T, LearnTab::Pack>) {
                pack_page(ui, hub, listing, narrow, actions);
            } else {
                collection_viewer(hub, ui, t.id, listing.pack_session.get(), narrow, actions);
            }
        },
        LearnTab(hub.tab).value);
    ui.add_space(20.0f);
}

}  // namespace

// The view points into the string held by this tab, so it is valid only until the tab is assigned
// or destroyed. Copy it before doing either.
std::string_view LearnTab::id() const {
    if (const auto* c = get<Course>()) return c->id;
    if (const auto* p = get<Pack>()) return p->id;
    if (const auto* p = get<PaidPack>()) return p->id;
    return {};
}

std::string learn_tab_name(const LearnTab& tab) {
    // The numbers are positions in LearnTab::Value, so reordering that variant means reordering
    // these cases. The name also goes into the scroll id of the Learn page, where two tabs with
    // the same name would share a scroll position.
    switch (tab.value.index()) {
        case 0: return "Explore";
        case 1: return "Store";
        case 2: return "Owned";
        case 3: return fmt::format("Course(\"{}\")", tab.id());
        case 4: return fmt::format("Pack(\"{}\")", tab.id());
        default: return fmt::format("PaidPack(\"{}\")", tab.id());
    }
}

// For example, 820 gives 262.4 and is raised to 280, 1000 gives 320, and 1200 gives 384 and is cut
// to 360.
float course_side_width(float w) { return std::clamp(0.32f * w, 280.0f, 360.0f); }
// The comparison is strict, so a width of exactly 820 already gets the columns.
bool course_page_narrow(bool narrow, float w) { return narrow || w < kCoursePageWideFrom; }

// Each part must hold: one blank text is enough to fail the pack. For the last part, either source
// will do, and a library id counts as soon as it is present, whatever its text.
bool record_pack_is_complete(const app::CatalogRecordPack& p) {
    return !base::trim_white_space(p.title).empty() && non_blank(p.summary) && non_blank(p.cover_url) &&
           (p.library_asset_id.has_value() || p.readable_collection);
}

const app::CatalogCourseEntry* find_course_row(const app::CatalogListing& l, std::string_view id) {
    for (const auto* list : {&l.courses, &l.video_books})
        for (const auto& e : *list)
            if (e.item_id == id) return &e;
    return nullptr;
}

const app::CatalogRecordPack* find_pack_row(const app::CatalogListing& l, std::string_view id) {
    for (const auto& p : l.record_packs)
        if (p.item_id == id) return &p;
    return nullptr;
}

// Looks at the video books alone. For an id present in both lists this is true, although
// find_course_row returns the course.
bool is_video_book(const app::CatalogListing& l, std::string_view id) {
    return std::ranges::any_of(l.video_books, [&](const app::CatalogCourseEntry& e) { return e.item_id == id; });
}

std::vector<StoreAction> learn_hub_screen(LearnHubState& hub, Ui& ui, const app::CatalogListing& listing,
                                          bool narrow) {
    learn_hero_image(hub, ui.ctx(), listing.cover_cache.get());
    // Emptied before anything is drawn, so the fetches at the end reflect the covers wanted in
    // this frame and not those of a page left earlier.
    hub.requested_covers.clear();
    std::vector<StoreAction> actions;
    if (const auto* paid = hub.tab.get<LearnTab::PaidPack>()) {
        // The id is copied because the viewer receives the whole hub and may replace the tab,
        // which would destroy the string that paid points to.
        const std::string id = paid->id;
        collection_viewer(hub, ui, id, listing.pack_session.get(), narrow, actions);
        return actions;
    }
    if (!has_available_courses(listing)) {
        const auto state = listing.load_state;
        const bool error = listing.last_error.has_value();
        // Loading or refreshing without an error counts as loading. Refreshing with an error, or
        // the failed state, counts as failed. Refreshing without an error sets both flags, so
        // !loading is what the pending frame gets and loading wins. Loading with an error sets
        // neither and goes on to the normal hub.
        const bool loading = (state == app::CatalogLoadState::Loading && !error) ||
                             (state == app::CatalogLoadState::Refreshing && !error);
        const bool failed = state == app::CatalogLoadState::Failed || state == app::CatalogLoadState::Refreshing;
        if (loading || failed) {
            const bool owned = hub.tab.is<LearnTab::Owned>();
            hub_style(ui, [&](Ui& area) { catalog_pending_frame(area, listing, narrow, !loading, owned, actions); });
            return actions;
        }
    }
    // Must come before hub_frame, so that a Store tab that is no longer offered is drawn as
    // Explore in this same frame.
    if (hub.tab.is<LearnTab::Store>() && !app::store_tab_available(listing)) hub.tab = LearnTab::Explore{};
    hub_style(ui, [&](Ui& area) { hub_frame(hub, area, listing, narrow, actions); });

    std::vector<std::string> held;
    if (listing.cover_cache) {
        // Walking a std::set yields the urls in ascending order, so held comes out sorted, as the
        // binary search below requires. Changing requested_covers to an unordered container would
        // break that search.
        for (const std::string& url : hub.requested_covers)
            if (listing.cover_cache->images.contains(url)) held.push_back(url);
    }
    // With a, b and c requested, b in the cover cache and c already a texture, only a is fetched.
    // Nothing here remembers earlier fetches, so a url still wanted and still not held is sent
    // again in the next frame.
    for (const std::string& url : hub.requested_covers)
        if (!std::ranges::binary_search(held, url) && !hub.cover_textures.contains(url))
            actions.push_back(StoreAction::FetchCover{url});
    return actions;
}

}  // namespace velqa::screens
