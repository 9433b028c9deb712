// Opening training on the user's trees: a run is the learner's moves of one tree (every move
// of the learner's side) with what was answered; progress (resumable runs, tests taken, pass
// streak, level and rank title) lives in opening-training.json; today's review asks the moves
// whose spaced-repetition cards are due. Main thread; the clock is the caller's.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velqa-app/study/opening_store.hpp"
#include "velqa-app/study/srs.hpp"

namespace velqa::app {

enum class TrainingMode : std::uint8_t { Practice, Test, DueReview };

struct LearnerMove {
    std::string move;  // the node's move_uci
    std::string node;
    std::string parent;
    friend bool operator==(const LearnerMove&, const LearnerMove&) = default;
};

struct TrainingRun {
    std::string tree_id;
    std::vector<LearnerMove> moves;  // preorder of their nodes
    std::string signature;
    std::map<std::string, std::string> names;
    std::map<std::string, std::string> parents;
    std::string root;
    std::set<std::string> completed;
    std::uint64_t attempts = 0;
    bool learner_red = true;
    std::optional<std::string> current;
    bool no_preference = false;
    TrainingMode mode = TrainingMode::Practice;
};

std::expected<TrainingRun, std::string> build_training_tree(const OpeningTree& tree, TrainingMode mode);
std::optional<LearnerMove> next_learner_move(const TrainingRun& run);

struct JudgeNoTarget {};
struct JudgeNotInTree {};
struct JudgeAlreadyCompleted {};
struct JudgeCorrect {
    bool has_next = false;
    std::string next_parent;
    bool all_completed = false;
    bool new_branch = false;  // the found move ended its branch: the next move is asked elsewhere
    std::string node;  // the learner move found
};
using JudgeResult = std::variant<JudgeNoTarget, JudgeNotInTree, JudgeAlreadyCompleted, JudgeCorrect>;
JudgeResult judge_training_move(TrainingRun& run, std::string_view move);

// --- progress ------------------------------------------------------------------------------

struct Saved {
    std::string signature;
    std::vector<std::string> completed;  // ascending
    std::uint64_t attempts = 0;
    friend bool operator==(const Saved&, const Saved&) = default;
};

struct TreeProgress {
    std::optional<Saved> practice;
    std::optional<Saved> test;
    std::uint32_t streak = 0;
    std::uint32_t tests_completed = 0;
    std::uint8_t level = 0;
    friend bool operator==(const TreeProgress&, const TreeProgress&) = default;
};

struct ProgressStore {
    std::map<std::string, TreeProgress> trees;
    friend bool operator==(const ProgressStore&, const ProgressStore&) = default;
};

struct RankView {
    std::string title;
    std::uint32_t streak = 0;
    std::uint32_t tests_completed = 0;
    std::uint32_t remaining = 0;
    std::uint8_t level = 1;
    friend bool operator==(const RankView&, const RankView&) = default;
};

struct TestOutcome {
    std::size_t total = 0;
    std::uint64_t attempts = 0;
    bool passed = false;
    RankView rank;
};

std::string write_progress_store_json(const ProgressStore& store);
std::expected<ProgressStore, std::string> read_progress_store_json(std::string_view text);
void save_run_into_progress(ProgressStore& store, const TrainingRun& run);
std::optional<TestOutcome> record_test_result(ProgressStore& store, const TrainingRun& run);
RankView learner_rank_title(const ProgressStore& store, std::string_view tree_id);

// --- the trainer ---------------------------------------------------------------------------

enum class TrainingStatus : std::uint8_t { Ongoing, Wrong, Passed, Failed, Finished };

struct OpeningTrainer {
    // The review schedule, shared with everything else that grades cards in this process, so
    // that each save writes every grade made so far (a private copy would overwrite the others').
    std::shared_ptr<LoadedSrsStore> schedule = std::make_shared<LoadedSrsStore>();
    SrsStore& srs() { return schedule->store; }
    const SrsStore& srs() const { return schedule->store; }
    std::optional<OpeningTree> tree;
    std::filesystem::path data_dir;
    std::string status_text;
    ProgressStore progress;
    // Guarded like the other study stores: a file that did not read is never overwritten
    // blindly (copied aside when corrupt, refused while unreadable).
    StoreLoadState progress_state = base::StateLoaded{};
    std::optional<std::string> progress_notice;
    std::optional<TrainingRun> run;
    std::optional<std::string> save_error;
    std::set<std::string> missed;
    bool shuffle = false;
    TrainingStatus status = TrainingStatus::Ongoing;
    std::function<std::int64_t()> now;  // unset: the system clock (Unix seconds, 0 before 1970)
};

// Reads both stores (the start-up part of the trainer).
// `schedule`: the process's review schedule; none reads learn-srs.json for this trainer alone.
OpeningTrainer load_opening_trainer(const std::filesystem::path& data_dir,
                                    std::shared_ptr<LoadedSrsStore> schedule = nullptr);
void save_opening_training_progress(OpeningTrainer& trainer);

enum class AnswerKind : std::uint8_t { Rejected, MoveTaken, Ignored };
struct AnswerResult {
    AnswerKind kind = AnswerKind::Ignored;
    std::optional<std::string> position;
};

std::expected<std::string, std::string> start_opening_training_run(OpeningTrainer& trainer, const OpeningTree& tree,
                                                                   TrainingMode mode, bool resume);
std::expected<std::string, std::string> opening_training_today(OpeningTrainer& trainer, const OpeningTree& tree,
                                                               bool shuffle);
std::expected<std::string, std::string> opening_tree_due_review(OpeningTrainer& trainer, const OpeningTree& tree,
                                                                std::int64_t now, bool shuffle);
std::expected<std::string, std::string> restart_opening_training_run(OpeningTrainer& trainer);
AnswerResult opening_training_answer(OpeningTrainer& trainer, std::string_view uci);
void finish_opening_training_run(OpeningTrainer& trainer, bool keep);

}  // namespace velqa::app
