/*
 * Drills the learner's side of an opening tree and keeps the results. A tree is flattened into a
 * TrainingRun holding the learner's moves in preorder; answers are judged against that run, which
 * picks the next position to ask. Practice and test runs are saved by tree id in a progress store
 * written to opening-training.json, while due reviews grade spaced-repetition cards in the
 * schedule store instead. OpeningTrainer carries the state shared by these steps: load it first,
 * start a run or a review, feed it answers, then finish. Functions that start a run return the
 * node id of the position to show.
 */
#include "velqa-app/study/opening_training.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "velqa-base/atomic_file.hpp"
#include "velqa-base/file_io.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-record/json_struct.hpp"

namespace velqa::app {
namespace {

namespace fs = std::filesystem;
using base::JsonError;
using base::JsonReader;
using record::StructRead;

constexpr const char* kProgressLabel = "tiến độ luyện tập";

// The cards of a due review are stored under this id. opening_tree_due_review builds the same
// "tree:<id>:" prefix by hand to find a tree's cards, so the two formats must change together.
std::string card_id(std::string_view tree, std::string_view node) { return fmt::format("tree:{}:{}", tree, node); }

// A clock set on the trainer takes precedence over the system one.
std::int64_t now_of(const OpeningTrainer& t) { return t.now ? t.now() : srs_now_seconds(); }

// The learner is asked to move from the parent of the next open move. With no move left, the root
// is shown.
std::string position_after_start(const TrainingRun& run) {
    auto next = next_learner_move(run);
    return next ? next->parent : run.root;
}

void install(OpeningTrainer& t, const OpeningTree& tree, TrainingRun run) {
    t.tree = tree;
    t.run = std::move(run);
}

// SplitMix64 outputs from a seed, for the review's shuffle.
struct SplitMix {
    std::uint64_t s;
    // The addition and multiplications wrap modulo 2^64, which the sequence relies on. The same
    // seed gives the same numbers, so a shuffle can be repeated.
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
};

std::expected<Saved, JsonError> read_saved(JsonReader& r) {
    static constexpr std::array<std::string_view, 3> keys = {"signature", "completed", "attempts"};
    Saved s;
    // Mask 0x7 covers the three keys, so a saved run lacking one of them is refused rather than
    // half filled.
    auto ok = record::read_struct(r, "struct Saved", keys, 3, std::bitset<record::kMaxStructMembers>(0x7),
                                  [&](std::size_t i) -> StructRead {
                                      if (i == 0) return record::assign(r.read_string(), s.signature);
                                      if (i == 2) {
                                          auto v = r.read_uint(UINT64_MAX, "u64");
                                          if (!v) return std::unexpected(v.error());
                                          s.attempts = *v;
                                          return std::monostate{};
                                      }
                                      // Index 1, "completed", is the case left over: its strings
                                      // are appended in file order until next_element reports the
                                      // end of the array.
                                      if (auto b = r.begin_array("a sequence"); !b) return std::unexpected(b.error());
                                      for (;;) {
                                          auto more = r.next_element();
                                          if (!more) return std::unexpected(more.error());
                                          if (!*more) return std::monostate{};
                                          auto text = r.read_string();
                                          if (!text) return std::unexpected(text.error());
                                          s.completed.push_back(std::move(*text));
                                      }
                                  });
    if (!ok) return std::unexpected(ok.error());
    return s;
}

// A JSON null leaves `out` as it was, which is empty for the fresh TreeProgress that the caller
// passes. This is the counterpart of write_saved, which writes null for an empty slot.
StructRead read_optional_saved(JsonReader& r, std::optional<Saved>& out) {
    auto null = r.take_null();
    if (!null) return std::unexpected(null.error());
    if (*null) return std::monostate{};
    auto s = read_saved(r);
    if (!s) return std::unexpected(s.error());
    out = std::move(*s);
    return std::monostate{};
}

std::expected<TreeProgress, JsonError> read_tree_progress(JsonReader& r) {
    static constexpr std::array<std::string_view, 5> keys = {"practice", "test", "streak", "tests_completed", "level"};
    TreeProgress p;
    // The empty mask makes no key mandatory: a member absent from the file keeps the default that
    // TreeProgress gives it.
    auto ok = record::read_struct(r, "struct TreeProgress", keys, 0, {}, [&](std::size_t i) -> StructRead {
        switch (i) {
            case 0: return read_optional_saved(r, p.practice);
            case 1: return read_optional_saved(r, p.test);
            default: {
                // Index 4 is the byte-sized level; 2 and 3 are 32-bit counters. Choosing the bound
                // by index keeps the three casts below from losing bits.
                auto v = r.read_uint(i == 4 ? 255 : UINT32_MAX, i == 4 ? "u8" : "u32");
                if (!v) return std::unexpected(v.error());
                if (i == 2)
                    p.streak = static_cast<std::uint32_t>(*v);
                else if (i == 3)
                    p.tests_completed = static_cast<std::uint32_t>(*v);
                else
                    p.level = static_cast<std::uint8_t>(*v);
                return std::monostate{};
            }
        }
    });
    if (!ok) return std::unexpected(ok.error());
    return p;
}

void write_saved(base::JsonWriter& w, const std::optional<Saved>& s) {
    if (!s) {
        w.null();
        return;
    }
    w.begin_object();
    w.key("signature");
    w.string(s->signature);
    w.key("completed");
    w.begin_array();
    for (const auto& c : s->completed) w.string(c);
    w.end_array();
    w.key("attempts");
    w.uint64(s->attempts);
    w.end_object();
}

// Levels run from 1 to 10 and index the table from 0. Others are clamped first, so 0 gives the
// first title and 12 the tenth.
const char* rank_name(int level) {
    static const char* names[] = {"Người mới", "Học viên", "Tập sự",    "Phó thủy", "Thủy",
                                  "Phó sĩ",    "Sĩ",       "Phó tướng", "Tướng",    "Đại sư"};
    return names[std::clamp(level, 1, 10) - 1];
}

}  // namespace

// --- runs ---------------------------------------------------------------------------------

std::expected<TrainingRun, std::string> build_training_tree(const OpeningTree& tree, TrainingMode mode) {
    // Walks the tree in preorder with an explicit stack, so a very long line does not deepen the
    // call stack. The side to move starts from the FEN and flips at each level; children of a node
    // where the learner is to move become the run's moves. An unreadable FEN, a repeated node id,
    // two equal moves from one position, or a tree without learner moves gives an error.
    const auto& rec = tree.record;
    auto pos = core::parse_fen_position(rec.start_fen);
    if (!pos) return std::unexpected("FEN gốc không hợp lệ: " + core::fen_error_text(pos.error()));
    TrainingRun run;
    run.tree_id = tree.id;
    run.learner_red = tree.human_red;
    run.mode = mode;
    run.root = std::string(rec.root.id.str());
    // These parts become the signature that decides whether a saved run still fits the tree. First
    // come the learner's side and the start FEN, then one "parent>child:move" part for each edge
    // in preorder. With root r and one child a, red to learn, the result is
    // "true:<fen>|r>a:<move>". Changing a move, an id or the order of branches therefore changes
    // it, while editing a description does not.
    std::vector<std::string> parts{fmt::format("{}:{}", tree.human_red ? "true" : "false", rec.start_fen)};
    std::map<std::string, std::size_t> preorder;  // node -> index of its edge part
    std::set<std::string> seen;
    struct Frame {
        const record::RecordNode* node;
        core::Side side;
        std::optional<std::string> parent;
    };
    std::vector<Frame> stack{{&rec.root, pos->side_to_move, std::nullopt}};
    const core::Side learner = tree.human_red ? core::Side::Red : core::Side::Black;
    while (!stack.empty()) {
        Frame f = stack.back();
        stack.pop_back();
        const std::string id(f.node->id.str());
        // Node ids key the names, parents and completed sets, so a repeated id would merge two
        // different positions.
        if (!seen.insert(id).second) return std::unexpected(std::string("Cây có mã nhánh bị trùng."));
        run.names[id] = f.node->move_san.value_or(f.node->move_uci);
        // The root gets no parent entry. The climb in judge_training_move ends on that absence.
        if (f.parent) {
            run.parents[id] = *f.parent;
            preorder[id] = parts.size();
            parts.push_back(fmt::format("{}>{}:{}", *f.parent, id, f.node->move_uci));
        }
        // An answer is looked up by its position and move text, so two children with the same move
        // could not be told apart.
        std::set<std::string_view> moves;
        for (const auto& c : f.node->children)
            if (!moves.insert(c.move_uci).second)
                return std::unexpected(std::string("Cây có nước đi trùng trong cùng thế cờ."));
        // Siblings are collected together here, before their descendants, and so need the sort
        // below. Take root moves a and b, where a is followed by reply x and learner move c: they
        // are collected as a, b, c, but preorder makes them a, c, b, finishing one branch before
        // the next.
        if (f.side == learner)
            for (const auto& c : f.node->children) run.moves.push_back({c.move_uci, std::string(c.id.str()), id});
        // The stack pops the last entry first, so pushing in reverse visits the first child first
        // and keeps the preorder.
        for (auto it = f.node->children.rbegin(); it != f.node->children.rend(); ++it)
            stack.push_back({&*it, core::opponent(f.side), id});
    }
    // The preorder of the moves' own nodes: what comparing their edge parts gives.
    std::stable_sort(run.moves.begin(), run.moves.end(),
                     [&](const LearnerMove& a, const LearnerMove& b) { return preorder[a.node] < preorder[b.node]; });
    if (run.moves.empty()) return std::unexpected(std::string("Cây chưa có nước nào của người học để luyện tập."));
    for (std::size_t i = 0; i < parts.size(); ++i) run.signature += (i ? "|" : "") + parts[i];
    return run;
}

std::optional<LearnerMove> next_learner_move(const TrainingRun& run) {
    // An open move at the position the run is following wins. Otherwise, or when no_preference is
    // set, the first open move in list order is taken, and an empty result means that every move
    // is completed.
    if (run.current && !run.no_preference)
        for (const auto& m : run.moves)
            if (!run.completed.contains(m.node) && m.parent == *run.current) return m;
    for (const auto& m : run.moves)
        if (!run.completed.contains(m.node)) return m;
    return std::nullopt;
}

JudgeResult judge_training_move(TrainingRun& run, std::string_view move) {
    // Judges against the position that next_learner_move asks about, and accepts any learner move
    // the tree has there, not just the first open one. The run changes as it goes: a wrong or a
    // newly correct answer counts as an attempt, while repeating a completed move leaves the run
    // untouched.
    auto next = next_learner_move(run);
    if (!next) return JudgeNoTarget{};
    const LearnerMove* found = nullptr;
    for (const auto& m : run.moves)
        if (m.parent == next->parent && m.move == move) {
            found = &m;
            break;
        }
    if (!found) {
        ++run.attempts;
        return JudgeNotInTree{};
    }
    if (run.completed.contains(found->node)) return JudgeAlreadyCompleted{};
    ++run.attempts;
    run.completed.insert(found->node);
    // Climbs parent links from a node until it meets the move just played, or runs past the root.
    auto in_subtree = [&](std::string node) {
        for (;;) {
            if (node == found->node) return true;
            auto it = run.parents.find(node);
            if (it == run.parents.end()) return false;
            node = it->second;
        }
    };
    // Stay on the line just played: the first open move at or below the new node sets the position
    // to continue from. If the branch has none, current stays empty and next_learner_move falls
    // back to list order.
    run.current.reset();
    for (const auto& m : run.moves)
        if (!run.completed.contains(m.node) && in_subtree(m.parent)) {
            run.current = m.parent;
            break;
        }
    JudgeCorrect out;
    out.node = found->node;
    auto after = next_learner_move(run);
    out.has_next = after.has_value();
    if (after) out.next_parent = after->parent;
    // Moves remain, but none of them below the move just played, so the learner is taken to
    // another branch.
    out.new_branch = after && !run.current;
    // Comparing sizes is enough because node ids are unique within a run and only ids from
    // run.moves are put into completed.
    out.all_completed = run.completed.size() == run.moves.size();
    return out;
}

// --- progress ------------------------------------------------------------------------------

std::string write_progress_store_json(const ProgressStore& store) {
    // Writes every field of each tree, defaults included. The key names must match those in
    // read_tree_progress.
    base::JsonWriter w(base::JsonStyle::Pretty);
    w.begin_object();
    w.key("trees");
    w.begin_object();
    for (const auto& [id, p] : store.trees) {
        w.key(id);
        w.begin_object();
        w.key("practice");
        write_saved(w, p.practice);
        w.key("test");
        write_saved(w, p.test);
        w.key("streak");
        w.uint64(p.streak);
        w.key("tests_completed");
        w.uint64(p.tests_completed);
        w.key("level");
        w.uint64(p.level);
        w.end_object();
    }
    w.end_object();
    w.end_object();
    return w.take();
}

std::expected<ProgressStore, std::string> read_progress_store_json(std::string_view text) {
    JsonReader r(text);
    ProgressStore store;
    static constexpr std::array<std::string_view, 1> keys = {"trees"};
    // "trees" is not mandatory, so an empty object reads as an empty store. Within the map,
    // insert_or_assign lets a later entry for the same tree id replace the earlier one.
    auto ok = record::read_struct(r, "struct ProgressStore", keys, 0, {}, [&](std::size_t) -> StructRead {
        if (auto b = r.begin_object("a map"); !b) return std::unexpected(b.error());
        for (;;) {
            auto key = r.next_key();
            if (!key) return std::unexpected(key.error());
            if (!*key) return std::monostate{};
            auto p = read_tree_progress(r);
            if (!p) return std::unexpected(p.error());
            store.trees.insert_or_assign(std::move(**key), std::move(*p));
        }
    });
    if (!ok) return std::unexpected(ok.error().text());
    if (auto end = r.finish(); !end) return std::unexpected(end.error().text());
    return store;
}

void save_run_into_progress(ProgressStore& store, const TrainingRun& run) {
    TreeProgress& p = store.trees[run.tree_id];
    // A due review fills neither slot; its results live in the card schedule.
    if (run.mode == TrainingMode::DueReview) return;
    // The ids come out in the set's order, not the order they were played in. Resuming tests
    // membership only, so the order does not matter.
    Saved s{run.signature, std::vector<std::string>(run.completed.begin(), run.completed.end()), run.attempts};
    (run.mode == TrainingMode::Practice ? p.practice : p.test) = std::move(s);
}

RankView learner_rank_title(const ProgressStore& store, std::string_view tree_id) {
    RankView v;
    auto it = store.trees.find(std::string(tree_id));
    // A tree with no entry, or with level 0 because no test has been recorded, is shown as level 1
    // without changing the store.
    if (it == store.trees.end() || it->second.level == 0) {
        v.level = 1;
        v.title = rank_name(1);
        if (it != store.trees.end()) {
            v.streak = it->second.streak;
            v.tests_completed = it->second.tests_completed;
        }
        // Passes still needed for the next level: a streak of 3 leaves 2, and a streak of 5 or
        // more leaves 0.
        v.remaining = v.streak < 6 ? 5 - std::min<std::uint32_t>(v.streak, 5) : 0;
        return v;
    }
    const TreeProgress& p = it->second;
    v.level = std::min<std::uint8_t>(p.level, 10);
    v.title = rank_name(v.level);
    v.streak = p.streak;
    v.tests_completed = p.tests_completed;
    // At level 10 there is nothing left to reach, so this is 0 whatever the streak.
    v.remaining = v.level < 10 && p.streak < 6 ? 5 - std::min<std::uint32_t>(p.streak, 5) : 0;
    return v;
}

std::optional<TestOutcome> record_test_result(ProgressStore& store, const TrainingRun& run) {
    // Only a test with every move completed counts; otherwise the store is left untouched.
    if (run.mode != TrainingMode::Test || run.completed.size() != run.moves.size()) return std::nullopt;
    TestOutcome out;
    out.total = run.moves.size();
    out.attempts = run.attempts;
    // Each correct move costs one attempt and each wrong one adds another, so a test of 8 moves
    // passes with 8 attempts and fails with 9.
    out.passed = run.attempts <= out.total;
    TreeProgress& p = store.trees[run.tree_id];
    // Lifts the level 0 of a new entry to 1 before any promotion, so a first promotion leads to
    // level 2.
    p.level = std::clamp<std::uint8_t>(p.level, 1, 10);
    ++p.tests_completed;
    if (!out.passed) {
        p.streak = 0;
    } else {
        ++p.streak;
        // The fifth pass in a row raises the level and restarts the streak: level 3 with streak 4
        // becomes level 4 with streak 0. At level 10 the streak simply keeps growing.
        if (p.level < 10 && p.streak >= 5) {
            ++p.level;
            p.streak = 0;
        }
    }
    p.test.reset();
    // Read after the update, so the rank shows the new level and a streak already back at 0 if
    // this test brought a promotion.
    out.rank = learner_rank_title(store, run.tree_id);
    return out;
}

// --- the trainer ---------------------------------------------------------------------------

OpeningTrainer load_opening_trainer(const fs::path& data_dir, std::shared_ptr<LoadedSrsStore> schedule) {
    // A schedule passed in is shared with the caller; a null one is replaced by a store loaded
    // from data_dir. Problems with the progress file do not fail the load: the trainer starts with
    // empty progress, a notice for the user, and a state that later saves must consult.
    OpeningTrainer t;
    t.data_dir = data_dir;
    t.schedule = schedule ? std::move(schedule) : std::make_shared<LoadedSrsStore>(load_srs_store(data_dir));
    const fs::path path = data_dir / "opening-training.json";
    auto file = base::read_file_if_present(path);
    if (file.kind == base::FileRead::Kind::Failed) {
        // The notice is formatted first because the next line moves the same text into the state.
        // The corrupt case below depends on the same order.
        t.progress_notice = fmt::format("Không đọc được {}: {}", path.string(), file.bytes);
        t.progress_state = base::StateUnreadable{std::move(file.bytes)};
    } else if (file.kind == base::FileRead::Kind::Read) {
        auto store = read_progress_store_json(file.bytes);
        if (store) {
            t.progress = std::move(*store);
        } else {
            t.progress_notice = fmt::format(
                "{} không đọc được ({}); tiến độ luyện tập bắt đầu lại, tệp cũ được giữ nguyên.", path.string(),
                store.error());
            t.progress_state = base::StateCorrupt{std::move(file.bytes)};
        }
    }
    return t;
}

void save_opening_training_progress(OpeningTrainer& t) {
    // Must run before the write: progress that could not be parsed was replaced by an empty store
    // in memory, and writing that first would destroy the old content. If this step fails nothing
    // is written. Errors are left in t.save_error, since the function returns nothing.
    if (auto ok = base::back_up_corrupt_before_write(t.progress_state, t.data_dir, "opening-training.json",
                                                     kProgressLabel, base::state_file_stamp_now());
        !ok) {
        t.save_error = ok.error();
        return;
    }
    if (auto ok = base::write_file_atomic(t.data_dir / "opening-training.json", write_progress_store_json(t.progress));
        !ok)
        t.save_error = "Không lưu được tiến độ luyện tập: " + ok.error();
}

std::expected<std::string, std::string> start_opening_training_run(OpeningTrainer& t, const OpeningTree& tree,
                                                                   TrainingMode mode, bool resume) {
    // Built before the trainer is touched, so a tree that cannot be trained leaves the current run
    // in place.
    auto built = build_training_tree(tree, mode);
    if (!built) return std::unexpected(built.error());
    TrainingRun run = std::move(*built);
    std::size_t restored = 0;
    auto it = t.progress.trees.find(run.tree_id);
    const std::optional<Saved>* slot = nullptr;
    if (it != t.progress.trees.end()) slot = mode == TrainingMode::Test ? &it->second.test : &it->second.practice;
    // Saved moves are taken over only if the signature still matches, that is, if the tree's side,
    // start position and edges are unchanged. In the other cases the slot for this mode is emptied
    // in memory.
    if (resume && slot && *slot && (**slot).signature == run.signature) {
        const Saved& s = **slot;
        // Looping over the run's moves instead of the saved list drops unknown ids and counts a
        // repeated one once.
        for (const auto& m : run.moves)
            if (std::find(s.completed.begin(), s.completed.end(), m.node) != s.completed.end()) {
                run.completed.insert(m.node);
                ++restored;
            }
        // Keeps attempts at or above the number of completed moves: 4 restored moves with a stored
        // count of 2 give 4. Without that, a test could pass despite a wrong answer, and the count
        // of wrong moves is an unsigned subtraction.
        run.attempts = std::max<std::uint64_t>(restored, s.attempts);
    } else if (it != t.progress.trees.end()) {
        (mode == TrainingMode::Test ? it->second.test : it->second.practice).reset();
    }
    t.status_text = restored ? fmt::format("Mở lại bài đang lưu: {}/{} nước.", restored, run.moves.size())
                             : "Hãy đi nước theo binh pháp đã học.";
    t.status = restored == run.moves.size() ? TrainingStatus::Finished : TrainingStatus::Ongoing;
    // Taken before install, which moves the run away.
    const std::string position = position_after_start(run);
    install(t, tree, std::move(run));
    return position;
}

std::expected<std::string, std::string> opening_tree_due_review(OpeningTrainer& t, const OpeningTree& tree,
                                                                std::int64_t now, bool shuffle) {
    // Brings the tree's cards in line with its current moves, picks those to review, then cuts a
    // fresh run down to them. The cards are already updated in memory when the function reports
    // that nothing is due.
    auto practice = build_training_tree(tree, TrainingMode::Practice);
    std::set<std::string> current_cards;
    if (practice)
        for (const auto& m : practice->moves) {
            const std::string id = card_id(tree.id, m.node);
            current_cards.insert(id);
            // try_emplace leaves an existing card and its schedule alone, so a move that returns
            // to the tree resumes its old schedule once it is no longer retired.
            auto [c, inserted] = t.srs().cards.try_emplace(id);
            if (inserted) c->second.id = id;
            c->second.retired = false;
        }
    // The closing colon keeps tree "a1" from matching the cards of tree "a10". Cards whose move
    // has left the tree are retired, not erased, so their schedule survives.
    const std::string prefix = fmt::format("tree:{}:", tree.id);
    for (auto& [id, card] : t.srs().cards)
        if (id.starts_with(prefix) && !current_cards.contains(id)) card.retired = true;
    std::set<std::string> selected;
    for (const auto& id : current_cards) {
        const Card& c = t.srs().cards.at(id);
        if (c.schedule && c.schedule->due <= now) selected.insert(id);
    }
    // Cards without a schedule are new, and at most ten enter one review: of 14 new cards, the
    // first ten ids are taken and four wait. Cards already due are not limited.
    std::size_t fresh = 0;
    for (const auto& id : current_cards)  // card-id order
        if (!t.srs().cards.at(id).schedule && fresh < 10) {
            selected.insert(id);
            ++fresh;
        }
    auto run = build_training_tree(tree, TrainingMode::DueReview);
    if (!run) return std::unexpected(run.error());
    // Only the list of moves is cut. The parent links still cover the full tree, so judging can
    // climb through nodes that are not under review.
    std::erase_if(run->moves, [&](const LearnerMove& m) { return !selected.contains(card_id(tree.id, m.node)); });
    if (run->moves.empty()) return std::unexpected(std::string("Hôm nay cây này không còn nước đến hạn ôn."));
    if (shuffle) {
        SplitMix rng{static_cast<std::uint64_t>(now)};
        // Fisher-Yates from the end: with three moves, index 2 is swapped with one of 0 to 2, then
        // index 1 with one of 0 to 1.
        for (std::size_t i = run->moves.size(); i >= 2; --i) std::swap(run->moves[i - 1], run->moves[rng.next() % i]);
        // Without this, next_learner_move would follow the line just played and undo the shuffle.
        run->no_preference = true;
    }
    t.shuffle = shuffle;
    // Misses belong to one review; an old entry would lower the grade of a card answered correctly
    // this time.
    t.missed.clear();
    t.status = TrainingStatus::Ongoing;
    t.status_text = fmt::format("Ôn hôm nay{}: {} nước đến hạn. Chuỗi ngày ôn: {}.", shuffle ? " (thế ngẫu nhiên)" : "",
                                run->moves.size(), srs_day_streak(t.srs().days, srs_day_number(now)));
    const std::string position = position_after_start(*run);
    install(t, tree, std::move(*run));
    return position;
}

std::expected<std::string, std::string> opening_training_today(OpeningTrainer& t, const OpeningTree& tree,
                                                               bool shuffle) {
    return opening_tree_due_review(t, tree, now_of(t), shuffle);
}

std::expected<std::string, std::string> restart_opening_training_run(OpeningTrainer& t) {
    if (!t.tree) return std::unexpected(std::string("Không có bài đang làm"));
    // A copy is needed: the functions below take the tree by reference while install assigns to
    // t.tree.
    const OpeningTree tree = *t.tree;
    // A review is selected again at the current time, so cards graded into the future drop out.
    // Other modes restart with resume off, which empties their saved slot.
    if (t.run && t.run->mode == TrainingMode::DueReview) return opening_tree_due_review(t, tree, now_of(t), t.shuffle);
    return start_opening_training_run(t, tree, t.run ? t.run->mode : TrainingMode::Practice, false);
}

AnswerResult opening_training_answer(OpeningTrainer& t, std::string_view uci) {
    // A run that has ended ignores further input and returns a default result, as do the two
    // verdicts below that have nothing to judge. A Wrong status does not end a run, so the learner
    // can try again.
    if (!t.run || t.status == TrainingStatus::Passed || t.status == TrainingStatus::Failed ||
        t.status == TrainingStatus::Finished)
        return {};
    TrainingRun& run = *t.run;
    // Must be read before judging, which completes the move and advances the run to another
    // position.
    const auto asked = next_learner_move(run);
    // Read once, so that the card's grade and the day it is counted on come from the same moment.
    const std::int64_t now = run.mode == TrainingMode::DueReview ? now_of(t) : 0;
    const JudgeResult verdict = judge_training_move(run, uci);
    if (std::holds_alternative<JudgeNoTarget>(verdict) || std::holds_alternative<JudgeAlreadyCompleted>(verdict))
        return {};
    const std::string asked_at = asked ? asked->parent : run.root;
    if (std::holds_alternative<JudgeNotInTree>(verdict)) {
        t.status = TrainingStatus::Wrong;
        if (run.mode == TrainingMode::DueReview) {
            // The miss is noted by position because a move outside the tree has no node of its
            // own. The grade below looks it up by the same key.
            t.missed.insert(asked_at);
            t.status_text = "Chưa đúng — thử lại. Nước này sẽ được hỏi lại sớm hơn.";
        } else {
            t.status_text = run.mode == TrainingMode::Practice
                                ? "Nước này chưa có trong binh pháp — thử nước khác."
                                : "Nước này không có trong binh pháp. Bài vẫn tiếp tục nhưng sẽ không đạt.";
        }
        return {AnswerKind::Rejected, asked_at};
    }
    const auto& ok = std::get<JudgeCorrect>(verdict);
    if (run.mode == TrainingMode::DueReview) {
        // A position missed earlier in this review gets the low grade even though the answer is
        // now right.
        const int grade = t.missed.contains(asked_at) ? 1 : 3;
        srs_grade_card(t.srs(), card_id(run.tree_id, ok.node), grade, now, srs_day_number(now));
        // Saved after each graded card, so leaving a review halfway keeps the grades given so far.
        // A failed save is reported but does not stop the review.
        if (auto saved = save_srs_store(t.srs(), t.schedule->state, t.data_dir); !saved) t.save_error = saved.error();
        if (ok.all_completed) {
            t.status = TrainingStatus::Finished;
            t.status_text = fmt::format("Xong lượt ôn hôm nay. Chuỗi ngày ôn: {}.",
                                        srs_day_streak(t.srs().days, srs_day_number(now)));
            return {AnswerKind::MoveTaken, run.root};
        }
        t.status = TrainingStatus::Ongoing;
        t.status_text = "Đúng. Nước tiếp theo đến hạn.";
        return {AnswerKind::MoveTaken, ok.next_parent};
    }
    if (!ok.all_completed) {
        t.status = TrainingStatus::Ongoing;
        t.status_text = ok.new_branch ? "Đúng. Nhánh này đã xong — sang nhánh tiếp theo của cây."
                                      : "Đúng. Hãy đi tiếp theo binh pháp.";
        // Each correct move is stored at once, so the run can be resumed from here. A wrong answer
        // is not written by itself; its attempt goes out with the next save.
        save_run_into_progress(t.progress, run);
        save_opening_training_progress(t);
        return {AnswerKind::MoveTaken, ok.next_parent};
    }
    if (run.mode == TrainingMode::Practice) {
        // A finished practice leaves its slot empty, as a finished test does: a later resume
        // would otherwise bring back a run one move short of its end.
        if (auto it = t.progress.trees.find(run.tree_id); it != t.progress.trees.end()) it->second.practice.reset();
        t.status = TrainingStatus::Finished;
        t.status_text = "Bạn đã đi hết mọi nhánh của người học.";
        save_opening_training_progress(t);
        return {AnswerKind::MoveTaken, run.root};
    }
    // Only a completed test gets this far, so the outcome is present.
    auto outcome = record_test_result(t.progress, run);
    if (outcome && outcome->passed) {
        t.status = TrainingStatus::Passed;
        t.status_text = fmt::format("Bạn đã đi đúng mọi nhánh. Chuỗi đạt {}/{}.", outcome->rank.streak, 5);
    } else {
        t.status = TrainingStatus::Failed;
        t.status_text = fmt::format("Có {} nước sai trong bài này; chuỗi đạt bắt đầu lại.",
                                    run.attempts - run.moves.size());
    }
    save_opening_training_progress(t);
    return {AnswerKind::MoveTaken, run.root};
}

void finish_opening_training_run(OpeningTrainer& t, bool keep) {
    if (t.run) {
        // Runs that passed, failed or finished have already settled their slot; storing them here
        // would fill it again with a completed run.
        if (keep && (t.status == TrainingStatus::Ongoing || t.status == TrainingStatus::Wrong))
            save_run_into_progress(t.progress, *t.run);
        save_opening_training_progress(t);
        // Last, because the saving above still reads the run.
        t.run.reset();
    }
    t.tree.reset();
    t.status = TrainingStatus::Ongoing;
    t.status_text.clear();
}

}  // namespace velqa::app
