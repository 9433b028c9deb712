// The game review's engine work, once per frame: the next position the review needs scored
// goes to the engine as a review request, the engine's answer comes back to the review (or to
// the drill exercise waiting for a verdict), and a chain with every answer in becomes the
// review's analysis (turning points, phases, the opening's ECCO label), whose mistakes become
// drill cards in the deck and the schedule and whose summary goes into the weakness profile,
// the three study files written at once. Never waits: one
// request is in flight at a time and nothing is sent while the engine is busy with another.
// Main thread.
#pragma once

#include "velqa-app/learn/own_study.hpp"
#include "velqa-app/study/drill.hpp"
#include "velqa-app/study/srs.hpp"

#include <memory>
#include <optional>
#include <tuple>

namespace velqa::shell {

struct App;

// The study files a finished review writes, read from the data directory when first needed.
struct ReviewStudyFiles {
    app::LoadedDrillDeck deck;
    std::shared_ptr<app::LoadedSrsStore> srs;  // the application's schedule
    app::LoadedProfile profile;
    // What a pass for everything due takes, as the home shows it: counted again in another
    // second (due times are whole seconds), over another catalog or other card counts, and
    // after every save of the files, not on each frame.
    struct PassCount {
        std::int64_t second = 0;
        std::uint64_t catalog_generation = 0;
        std::size_t cards = 0, drills = 0;
        std::uint64_t count = 0;
        friend bool operator==(const PassCount&, const PassCount&) = default;
    };
    std::optional<PassCount> pass_count;
    // The person's cards as "Học liệu của tôi" lists them, made again in another second, over
    // other card or review counts, and after every save: (second, schedule cards, deck cards,
    // reviewed games).
    std::optional<std::tuple<std::int64_t, std::size_t, std::size_t, std::size_t>> own_study_key;
    std::shared_ptr<const app::OwnStudy> own_study;
};

void forward_review_to_engine(App& app);

}  // namespace velqa::shell
