// The person's own drill cards as "Học liệu của tôi" lists them: grouped by what made them (a
// reviewed game, newest review first, then each lesson), each card with when it is due and
// each group and card with the ids a review pass over it takes. Retired cards are left out:
// no pass takes them. Built from the study files; nothing here fails. Caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velqa::app {

struct DrillDeck;
struct SrsStore;
struct Profile;

struct OwnStudyCard {
    std::string card_id;
    std::string title;
    std::string when;  // "Đến hạn ôn", "Thẻ mới", "Ôn lại sau 3 ngày"
    friend bool operator==(const OwnStudyCard&, const OwnStudyCard&) = default;
};

struct OwnStudyGroup {
    std::string line;  // "Ván đã đánh giá · …" or "Bài học · …"
    std::vector<OwnStudyCard> cards;  // in the order of their positions in the game or lesson
    friend bool operator==(const OwnStudyGroup&, const OwnStudyGroup&) = default;
};

struct OwnStudy {
    std::vector<OwnStudyGroup> groups;
    std::size_t cards = 0;  // over all groups
    std::size_t due = 0;    // of them, due now
    std::size_t fresh = 0;  // and never reviewed
    friend bool operator==(const OwnStudy&, const OwnStudy&) = default;
};

OwnStudy own_study(const DrillDeck& deck, const SrsStore& srs, const Profile& profile, std::int64_t now_s);

}  // namespace velqa::app
