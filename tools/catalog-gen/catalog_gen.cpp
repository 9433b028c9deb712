/*
 * Fills a StoreView with invented catalog items drawn from one seeded random stream. Courses and
 * video books get their common fields from Gen::top, then their tags and lessons, and are stored
 * by id; record packs and free videos follow the same path without lessons. Since titles, ids,
 * tags and progress share that stream, the order and number of draws are part of the result:
 * adding or removing one changes what comes after it for the same seed.
 */
#include "catalog_gen.hpp"

#include "velqa-content/id.hpp"

#include <array>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace catalog_gen {

namespace {

using velqa::store::AssetMeta;
using velqa::store::CatalogItem;
using velqa::store::Discovery;

// Entries are chosen by remainder of the array's size, so adding or removing one changes the
// generated catalogs, not just the items that use it.
constexpr std::array<std::string_view, 8> kSubjects = {"Pháo đầu",   "Bình phong mã", "Thuận pháo",   "Tiên nhân chỉ lộ",
                                                       "Phi tượng",  "Quá cung pháo", "Đơn đề mã",    "Phản cung mã"};
constexpr std::array<std::string_view, 5> kCourseKinds = {"Nhập môn", "Chiến thuật", "Thế trận", "Kỹ thuật", "Tinh hoa"};
constexpr std::array<std::string_view, 3> kPhases = {"opening", "middlegame", "endgame"};
constexpr std::array<std::string_view, 4> kLevels = {"beginner", "intermediate", "advanced", "mixed"};
constexpr std::array<std::string_view, 4> kPlayers = {"Hồ Vinh Hoa", "Lý Lai Quần", "Hứa Ngân Xuyên", "Lữ Khâm"};
constexpr std::array<std::string_view, 4> kTopics = {"xe", "mã", "pháo", "tốt"};

// Carries the random state that the whole catalog draws from. It must be one object passed by
// reference, since a copy would repeat the same draws.
struct Gen {
    std::mt19937_64 rng;
    // Gives 0 to n - 1, so n must not be zero. The plain remainder is used because the standard
    // fixes the output of mt19937_64 but not that of its distributions, which may differ between
    // libraries.
    std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng() % n); }
    std::string id() { return velqa::content::format_ulid(velqa::content::ulid_from_halves(rng(), rng())); }

    // Courses take the phases in turn, so every catalog of three or more has one of each.
    Discovery discovery(std::optional<std::size_t> phase = std::nullopt) {
        Discovery d;
        d.authors = {"Tác giả " + std::to_string(pick(5) + 1)};
        d.players = {std::string(kPlayers[pick(kPlayers.size())])};
        d.topics = {std::string(kTopics[pick(kTopics.size())])};
        // A given index wraps around the three phases: course 3 gets "opening" again, like course
        // 0. Without one the phase is drawn.
        d.phases = {std::string(kPhases[phase ? *phase % kPhases.size() : pick(kPhases.size())])};
        // Both draws happen each time, whether or not a phase is added. One in three passes the
        // pick, and a repeat of the first phase is then dropped, so about two in nine items get a
        // second phase.
        if (const auto& extra = kPhases[pick(kPhases.size())]; pick(3) == 0 && extra != d.phases[0])
            d.phases.emplace_back(extra);
        // One item in five keeps no level, which gives consumers of the view the untagged case as
        // well.
        if (pick(5) != 0) d.level = std::string(kLevels[pick(kLevels.size())]);
        d.goals = {"Nắm vững " + std::string(kSubjects[pick(kSubjects.size())])};
        return d;
    }

    CatalogItem top(std::string kind, std::string title) {
        CatalogItem it;
        it.item_id = id();
        it.kind = std::move(kind);
        // Ranges from -5 to 14, so negative positions and items with equal positions do occur.
        it.position = static_cast<std::int64_t>(pick(20)) - 5;
        it.title = std::move(title);
        // Reads it.title and not title, which has just been moved from.
        it.summary = "Giáo trình " + it.title + " cho người chơi cờ tướng.";
        it.cover_url = "https://media.tarsu.test/covers/" + it.item_id + ".webp";
        it.rev = 1 + pick(50);
        return it;
    }
};

}  // namespace

velqa::app::StoreView generate_catalog_view(const CatalogGenOptions& o) {
    Gen g{std::mt19937_64(o.seed)};
    velqa::app::StoreView view;
    // The key is copied out first because the item, id included, is moved in the same call. An id
    // already present would be replaced.
    auto put = [&](CatalogItem it) {
        const std::string key = it.item_id;
        view.items.insert_or_assign(key, std::move(it));
    };
    auto subject = [&] { return std::string(kSubjects[g.pick(kSubjects.size())]); };

    // Uses the parent's id and rev, so it has to be called before the parent is moved into put.
    auto add_lessons = [&](const CatalogItem& parent) {
        for (std::size_t i = 0; i < o.lessons_per_course; ++i) {
            CatalogItem l;
            l.item_id = g.id();
            l.kind = "lesson";
            l.parent_id = parent.item_id;
            l.position = static_cast<std::int64_t>(i);
            l.title = "Bài " + std::to_string(i + 1) + ": " + subject();
            l.rev = parent.rev;
            // From 3 to 92 whole minutes plus up to 59999 ms: 180000 at least and 5579999 at most,
            // which fits the 32-bit casts below.
            const std::uint64_t ms = 60000 * (3 + g.pick(90)) + g.pick(60000);
            l.assets = {AssetMeta{g.id(), static_cast<std::uint32_t>(1 + g.pick(4)), "hls", ms, ms * 250}};
            if (g.pick(6) == 0) l.scene = velqa::base::Json(velqa::base::JsonObject{{"release", g.id()}});
            if (g.pick(3) == 0) {
                velqa::store::StoreProgress p;
                p.duration_ms = static_cast<std::uint32_t>(ms);
                // Completion and position are drawn separately, so a completed lesson may have a
                // position anywhere below its duration.
                p.completed = g.pick(4) == 0;
                p.position_ms = static_cast<std::uint32_t>(g.pick(ms));
                view.progress.insert_or_assign(l.item_id, p);
            }
            put(std::move(l));
        }
    };

    for (std::size_t i = 0; i < o.courses; ++i) {
        CatalogItem c = g.top("course", std::string(kCourseKinds[g.pick(kCourseKinds.size())]) + " " + subject() + " " +
                                            std::to_string(i + 1));
        // Passing the loop index makes the phases rotate; the video books and record packs call
        // this without it.
        c.discovery = g.discovery(i);
        add_lessons(c);
        put(std::move(c));
    }
    for (std::size_t i = 0; i < o.video_books; ++i) {
        CatalogItem b = g.top("video_book", "Sách video " + subject() + " " + std::to_string(i + 1));
        b.discovery = g.discovery();
        add_lessons(b);
        put(std::move(b));
    }
    for (std::size_t i = 0; i < o.record_packs; ++i) {
        CatalogItem p = g.top("record_pack", "Tuyển tập ván cờ " + subject() + " " + std::to_string(i + 1));
        // About half of the packs stay without discovery data, so code that reads the view meets
        // both cases.
        if (g.pick(2) == 0) p.discovery = g.discovery();
        p.assets = {AssetMeta{g.id(), 1, "tsb", std::nullopt, 1 << 20}};
        put(std::move(p));
    }
    for (std::size_t i = 0; i < o.free_videos; ++i) {
        CatalogItem f = g.top("free_video", "Video miễn phí " + std::to_string(i + 1));
        f.youtube_id = "vid" + std::to_string(g.rng() % 100000000);
        put(std::move(f));
    }

    view.rev = 42;
    view.known_rev = 42;
    view.store_enabled = true;
    view.catalog_loaded = true;
    // Decides by the lesson alone and ignores the second argument. It captures nothing, so it
    // stays valid after the generator and the options are gone.
    view.scene_reference = [](const CatalogItem& lesson, std::string_view) { return lesson.scene.has_value(); };
    return view;
}

}  // namespace catalog_gen
