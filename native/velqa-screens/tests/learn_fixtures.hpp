// Learning listings for the learning home's tests, and the hub run frame by frame with its
// widgets found and pressed by label.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "ui_test_support.hpp"
#include "velqa-screens/learn/learn_hub.hpp"

namespace velqa::screens::testing {

// The title is always "Bài " plus the id, so after lesson("l2") a test looks for "Bài l2". The
// video id stays unset with video false.
inline app::CatalogLessonRow lesson(std::string id, std::uint8_t progress = 0, bool video = true, bool scene = false) {
    app::CatalogLessonRow l;
    l.item_id = id;
    l.title = "Bài " + id;
    l.progress_percent = progress;
    if (video) l.video_asset_id = "v-" + id;
    l.has_scene = scene;
    return l;
}

// A complete course (title, summary, cover, playable lessons) unless told otherwise.
inline app::CatalogCourseEntry course(std::string id, std::vector<app::CatalogLessonRow> lessons = {},
                                      bool own = false) {
    app::CatalogCourseEntry c;
    c.item_id = id;
    c.title = "Khóa " + id;
    c.summary = "Tóm tắt " + id;
    c.cover_url = "https://cdn.example/" + id + ".png";
    // An empty list means one default lesson, so course("c1") holds "c1-1"; a course without any
    // lesson has to have the field cleared afterwards.
    c.lessons = lessons.empty() ? std::vector<app::CatalogLessonRow>{lesson(id + "-1")} : std::move(lessons);
    c.in_your_content = own;
    return c;
}

// The library asset id is always set here. A test that needs a pack without one resets the field
// itself, as own and readable do not touch it.
inline app::CatalogRecordPack pack(std::string id, bool own = false, bool readable = false) {
    app::CatalogRecordPack p;
    p.item_id = id;
    p.title = "Tuyển tập " + id;
    p.summary = "Các ván " + id;
    p.cover_url = "https://cdn.example/" + id + ".png";
    p.library_asset_id = "tsb-" + id;
    p.in_your_content = own;
    p.readable_collection = readable;
    return p;
}

// The cover cache is empty but not null, so no picture is held until a test puts one in.
inline app::CatalogListing ready_listing() {
    app::CatalogListing l;
    l.load_state = app::CatalogLoadState::Ready;
    l.cover_cache = std::make_shared<app::CoverCache>();
    return l;
}

// The hub state, the listing and the narrow flag outlive a frame, so a test edits them in between
// and the next frame draws from the result.
struct HubFrames {
    ui::testing::Frames f;
    LearnHubState hub;
    app::CatalogListing listing = ready_listing();
    bool narrow = false;
    std::vector<StoreAction> last;

    // The width does not set narrow; a test of the narrow form sets that flag itself.
    explicit HubFrames(ui::Vec2 screen = {1100.0f, 900.0f}) { f.screen = screen; }
    void frame(std::vector<ui::InputEvent> events = {}) {
        f.frame([&](ui::Ui& ui) { last = learn_hub_screen(hub, ui, listing, narrow); }, std::move(events));
    }
    // Two frames to lay out, then the label's activation; the actions of that frame.
    std::vector<StoreAction> press(std::string_view label) {
        frame();
        frame({ui::InputEvent::activate(std::string(label))});
        return last;
    }
    // Asks about the latest frame only: after a change to the state, draw again before asking.
    bool shows(std::string_view label) const { return f.ctx.find_widget(label) != nullptr; }
    // Keeps the order of the frame's widget list, so a test can check that two lines stand next to
    // each other.
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const ui::LabelledWidget& w : f.ctx.last_widgets()) out.push_back(w.label);
        return out;
    }
    std::size_t count(std::string_view label) const {
        return std::size_t(
            std::ranges::count_if(f.ctx.last_widgets(), [&](const ui::LabelledWidget& w) { return w.label == label; }));
    }
};

// The actions of a frame but its cover requests.
inline std::vector<StoreAction> without_covers(std::vector<StoreAction> actions) {
    // The list is taken by value, so the caller's own copy keeps its cover requests.
    std::erase_if(actions, [](const StoreAction& a) { return a.is<StoreAction::FetchCover>(); });
    return actions;
}

// T appears in no parameter, so the caller has to name the action type.
template <class T>
std::size_t count_actions(const std::vector<StoreAction>& actions) {
    return std::size_t(std::ranges::count_if(actions, [](const StoreAction& a) { return a.is<T>(); }));
}

}  // namespace velqa::screens::testing
