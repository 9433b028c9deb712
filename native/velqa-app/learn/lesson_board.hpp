// The lesson board: a validated lesson bundle turned into what the application shows
// beside the video. One game record per root of the bundle's tree, maps between bundle
// node ids and record nodes, and for any playback time the node the video is at, the
// arrows and circles to draw, the current section and whether a card covers the board;
// plus a viewer `Session` on the record that holds the current node.
//
// Record node ids are the ordinary 8 base-36 characters, numbered in bundle order
// (node_id_from_number(index + 1)), so a lesson record saves and reopens like any other;
// the maps translate between them and the bundle's ids. The bundle accepts any piece
// relocation, the board only legal moves: a valid bundle can still fail to open.
//
// A board belongs to one thread at a time: the job builds it on "tarsu-lesson-board" and
// hands it over whole; after that only the UI thread touches it. Opening is linear in
// the nodes; a seek scans the events once from the start.
#pragma once

#include <array>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "velqa-base/channel.hpp"
#include "velqa-content/session_guard.hpp"
#include "velqa-lesson/bundle.hpp"
#include "velqa-record/record.hpp"
#include "velqa-record/session.hpp"
#include "velqa-base/thread_name.hpp"

namespace velqa::app {

struct LessonMark {
    enum class Kind : std::uint8_t { Arrow, Circle };
    Kind kind = Kind::Arrow;
    std::string squares;  // an arrow's four characters, a circle's two
    friend bool operator==(const LessonMark&, const LessonMark&) = default;
};

struct LessonSection {
    std::string section_id, label, title;
    friend bool operator==(const LessonSection&, const LessonSection&) = default;
};

struct LessonBoardView {
    std::optional<std::size_t> record_index;
    std::vector<LessonMark> marks;  // timeline order
    std::optional<std::string> node_id;
    std::optional<LessonSection> current_section;
    bool board_covered = false;
    friend bool operator==(const LessonBoardView&, const LessonBoardView&) = default;
};

// One mark for the per-frame board drawing. Ranks count from Black's back rank (as Piece).
struct BoardOverlayMark {
    static constexpr std::uint8_t kRing = 0, kArrow = 2;
    std::uint8_t kind = kArrow;
    std::uint8_t id = 0;  // ring: the piece ringed
    std::uint8_t from_file = 0, from_rank = 0, to_file = 0, to_rank = 0;
    std::uint16_t index = 0;  // place in the view's marks, counting every mark
    std::array<float, 3> colour{};
    friend bool operator==(const BoardOverlayMark&, const BoardOverlayMark&) = default;
};

inline constexpr std::array<float, 3> kLessonArrowColour = {0.89f, 0.15f, 0.15f};

struct LessonNodeRef {
    std::size_t record_index = 0;
    record::NodeId id;
    friend bool operator==(const LessonNodeRef&, const LessonNodeRef&) = default;
};

struct LessonBoard {
    LessonBoardView view;
    std::optional<record::Session> shown;
    lesson::LessonBundle bundle;
    std::vector<record::CanonicalRecord> records;  // one per root, in bundle order
    std::unordered_map<std::string, LessonNodeRef> node_index;
    std::map<std::string, LessonSection, std::less<>> sections;
    std::unordered_map<std::string, std::string> move_texts;  // Vietnamese move text of each non-root node
    std::map<std::pair<std::size_t, std::uint64_t>, std::string> node_by_record;  // (record, packed id) -> bundle id
    std::uint64_t time_ms = 0;
};

// Texts of a refused opening.
inline constexpr std::string_view kLessonNodeWithoutMove = "nút thiếu nước đi";
inline constexpr std::string_view kLessonOrphanNode = "gói có nút mồ côi";
inline constexpr std::string_view kLessonOpenCancelled = "Đã hủy mở bài học.";
// A record holds lines of at most 512 plies (deeper ones could neither be saved nor
// reopened, and copying or dropping them recurses once per ply).
inline constexpr std::string_view kLessonLineTooLong = "bài học có nhánh dài quá 512 nước";
inline constexpr std::string_view kLessonRecordTitle = "Bài học";

// Builds the board and leaves it at time 0; one Vietnamese text on failure, no partial board.
std::expected<LessonBoard, std::string> open_lesson_board(lesson::LessonBundle bundle);
// The same, asking `go_on` before each node; false stops with kLessonOpenCancelled.
std::expected<LessonBoard, std::string> open_lesson_board(lesson::LessonBundle bundle,
                                                          const std::function<bool()>& go_on);

LessonBoardView lesson_board_view_at(const LessonBoard& board, std::uint64_t time_ms);
// Moves the board to a time; true when the shown position changed.
bool lesson_board_seek(LessonBoard& board, std::uint64_t time_ms);
// A fresh viewer session on the record holding the node, at that node; none when unknown.
std::optional<record::Session> lesson_board_session_for_node(const LessonBoard& board, std::string_view node_id);
// The view's marks resolved on the current node's position; pieces missing give fewer marks.
std::vector<BoardOverlayMark> lesson_board_marks(const LessonBoard& board);
// The root itself when its id matches, else a depth-first, pre-order search of its children.
const record::RecordNode* find_record_node_in_tree(const record::RecordNode& root, const record::NodeId& id);
// The fixed settings of the program's record viewers.
record::SessionSettings record_viewer_settings();

// The background job --------------------------------------------------------------

// What the job needs of the account host's prepared lesson, found by argument-dependent
// lookup: take its bundle out, and whether it declares board data without one.
template <class P>
concept PreparedLessonSource = requires(P& p, const P& cp) {
    { take_lesson_bundle(p) } -> std::same_as<std::optional<lesson::LessonBundle>>;
    { lesson_declares_board_data(cp) } -> std::same_as<bool>;
};

template <class P>
struct LessonBoardJobResult {
    struct Ready {
        std::optional<LessonBoard> board;  // none for a lesson without board data
        std::shared_ptr<P> lesson;
        content::SessionGuard guard;  // a copy of the job's first guard
    };
    struct Cancelled {};
    struct BoardFailed {};  // the detailed text is not carried
    std::variant<Ready, Cancelled, BoardFailed> outcome;
};

template <class P>
struct LessonBoardJob {
    P lesson;
    std::shared_ptr<base::Channel<LessonBoardJobResult<P>>> results;
    content::SessionGuard first, second;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::function<void()> wake;  // optional: wakes the UI thread after a result was sent
};

inline bool lesson_job_guards_valid(const content::SessionGuard& first, const content::SessionGuard& second,
                                    const std::atomic<bool>* cancel) {
    return !(cancel && cancel->load(std::memory_order_acquire)) && content::session_guard_current(first) &&
           content::session_guard_current(second);
}

// Body of the job's thread: sends one result and returns.
template <PreparedLessonSource P>
void run_lesson_board_job(LessonBoardJob<P> job) {
    using Result = LessonBoardJobResult<P>;
    const auto valid = [&] { return lesson_job_guards_valid(job.first, job.second, job.cancel.get()); };
    Result result{typename Result::Cancelled{}};
    if (valid()) {
        std::optional<lesson::LessonBundle> bundle = take_lesson_bundle(job.lesson);
        std::optional<LessonBoard> board;
        bool failed = false;
        if (!bundle) {
            failed = lesson_declares_board_data(job.lesson);
        } else {
            auto built = open_lesson_board(std::move(*bundle), valid);
            if (built)
                board = std::move(*built);
            else
                failed = true;
        }
        if (failed) {
            // The text is dropped; a build stopped by the guards is a cancel, not a failure.
            if (valid()) result.outcome = typename Result::BoardFailed{};
        } else if (valid()) {
            result.outcome = typename Result::Ready{std::move(board), std::make_shared<P>(std::move(job.lesson)), job.first};
        }
    }
    if (job.results && job.results->send(std::move(result)) && job.wake) job.wake();
}

// Starts the job on its own thread, named as the account host's threads are.
template <PreparedLessonSource P>
std::jthread start_lesson_board_job(LessonBoardJob<P> job) {
    return std::jthread([job = std::move(job)]() mutable {
        base::name_this_thread("tarsu-lesson-board");
        run_lesson_board_job(std::move(job));
    });
}

}  // namespace velqa::app
