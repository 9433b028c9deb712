/*
 * Joins three sources by card id and game digest: the schedules say which cards exist and when
 * they fall due, the deck gives each its title and move path, and the profile gives the line of a
 * reviewed game. `own_study` opens a group per profile game first, then drops each live card into
 * the group its id prefix names, counting as it goes. Groups are put out last: games by falling
 * day, then lessons in key order, then the rest. The inputs are only read, so a call leaves
 * nothing behind.
 */
#include "velqa-app/learn/own_study.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string_view>
#include <utility>

#include "velqa-app/study/drill.hpp"
#include "velqa-app/study/srs.hpp"

namespace velqa::app {
namespace {

constexpr std::string_view kMistake = "mistake:";
constexpr std::string_view kLesson = "lesson:";

// The id up to its group's last ':' ("mistake:HASH:", "lesson:ID:r:"); empty for another kind.
std::string group_key(std::string_view id) {
    // "mistake:ab12:7" is cut after its second colon and gives "mistake:ab12:"; a lesson id keeps
    // one part more. An id with too few colons gives an empty key and falls among the other cards.
    const std::size_t colons = id.starts_with(kMistake) ? 2 : id.starts_with(kLesson) ? 3 : 0;
    std::size_t at = 0;
    for (std::size_t n = 0; n < colons; ++n) {
        at = id.find(':', at);
        if (at == std::string_view::npos) return {};
        ++at;
    }
    return std::string(id.substr(0, at));
}

std::string day_text(std::int64_t day) {
    const std::chrono::year_month_day d{std::chrono::sys_days{std::chrono::days{day}}};
    return fmt::format("{:02}/{:02}/{}", unsigned(d.day()), unsigned(d.month()), int(d.year()));
}

std::string review_line(const GameSummary* s) {
    if (!s) return "Ván đã đánh giá";
    std::string line = fmt::format("Ván đã đánh giá · {} · {}", s->opening, day_text(s->day));
    if (s->human_red) line += fmt::format(" · bạn cầm {}", *s->human_red ? "Đỏ" : "Đen");
    if (s->result) line += *s->result > 0 ? " · thắng" : *s->result < 0 ? " · thua" : " · hòa";
    return line;
}

// A lesson card's title is "{lesson} · nước N": the group takes the lesson's part.
std::string lesson_line(std::string_view title) {
    // Searching from the right keeps a lesson name that itself holds the separator. Without a
    // separator `rfind` gives npos and the whole title stays.
    const std::size_t cut = title.rfind(" · ");
    return fmt::format("Bài học · {}", title.substr(0, cut));
}

std::string when_text(const Card& card, std::int64_t now_s) {
    if (!card.schedule) return "Thẻ mới";
    if (card.schedule->due <= now_s) return "Đến hạn ôn";
    // Day numbers are compared, not hours: a card due later on the same day gives 0, one due just
    // past the day's turn gives 1.
    const std::int64_t days = srs_day_number(card.schedule->due) - srs_day_number(now_s);
    return days <= 0 ? "Ôn lại trong hôm nay" : fmt::format("Ôn lại sau {} ngày", days);
}

}  // namespace

OwnStudy own_study(const DrillDeck& deck, const SrsStore& srs, const Profile& profile, std::int64_t now_s) {
    struct Building {
        OwnStudyGroup group;
        std::vector<std::pair<std::size_t, OwnStudyCard>> cards;  // by path length
        std::int64_t day = 0;
    };
    std::map<std::string, Building> reviews, lessons;
    Building others;
    others.group.line = "Thẻ ôn khác";
    // Every reviewed game, even one whose review found no turning point.
    for (const auto& [digest, summary] : profile.games) {
        // The key has the form `group_key` cuts from a card id, so the game's cards find this
        // group later.
        Building& b = reviews[fmt::format("{}{}:", kMistake, digest)];
        b.group.line = review_line(&summary);
        b.day = summary.day;
    }
    OwnStudy out;
    for (const auto& [id, card] : srs.cards) {
        if (card.retired) continue;
        const auto it = deck.cards.find(id);
        if (it == deck.cards.end()) continue;  // a trainer's move: its own screen
        const DrillCard& drill = it->second;
        const std::string key = group_key(id);
        Building* b = &others;
        if (key.starts_with(kMistake)) {
            // A game missing from the profile gets its group here, with `day` left at 0.
            b = &reviews[key];
            if (b->group.line.empty()) b->group.line = review_line(nullptr);
        } else if (!key.empty()) {
            b = &lessons[key];
            if (b->group.line.empty()) b->group.line = lesson_line(drill.title);
        }
        OwnStudyCard row{id, drill.title, when_text(card, now_s)};
        if (card.schedule && card.schedule->due <= now_s) ++out.due;
        if (!card.schedule) ++out.fresh;
        ++out.cards;
        b->cards.emplace_back(drill.path.size(), std::move(row));
    }
    const auto take = [&](Building& b) {
        std::ranges::stable_sort(b.cards, {}, &std::pair<std::size_t, OwnStudyCard>::first);
        for (auto& c : b.cards) b.group.cards.push_back(std::move(c.second));
        out.groups.push_back(std::move(b.group));
    };
    std::vector<Building*> newest;
    for (auto& [key, b] : reviews) newest.push_back(&b);
    std::ranges::stable_sort(newest, std::greater<>{}, &Building::day);
    for (Building* b : newest) take(*b);
    for (auto& [key, b] : lessons) take(b);
    // This group alone is dropped when empty; a game's group stays in the list without cards.
    if (!others.cards.empty()) take(others);
    return out;
}

}  // namespace velqa::app
