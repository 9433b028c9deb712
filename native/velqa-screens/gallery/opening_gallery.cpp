/*
 * Puts the opening trainer into a chosen situation and draws its real screen. The name's prefix
 * selects either the trees page, with a parsed number of sample trees, or the run view, with a
 * prepared TrainingView. The workspace is built afresh on each call, while the screen state is a
 * single static shared by both pages, so each branch must set or clear the training run.
 */
#include "velqa-screens/gallery/opening_gallery.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <string>

#include "velqa-screens/opening/opening_screen.hpp"

namespace velqa::screens {

using ui::Context;
using ui::Ui;

namespace {

// Makes an id of exactly eight characters, which the copy loop relies on: "g" and seven
// zero-padded digits, with the remainder keeping the number from growing past seven. Children are
// built as arguments before their parent, so the very first id, "g0000001", goes to a leaf. The
// counter runs on between calls, so a rebuilt tree gets new ids.
record::RecordNode gallery_move(std::string uci, std::string san, std::vector<record::RecordNode> children = {}) {
    static unsigned serial = 0;
    record::RecordNode n;
    const std::string id = fmt::format("g{:07}", ++serial % 10000000u);
    for (std::size_t i = 0; i < 8; ++i) n.id.bytes[i] = id[i];
    n.move_uci = std::move(uci);
    n.move_san = std::move(san);
    n.children = std::move(children);
    return n;
}

constexpr std::array<const char*, 6> kNames{"Pháo đầu đối Bình phong mã", "Thuận pháo", "Nghịch pháo",
                                            "Phi tượng cục", "Tiên nhân chỉ lộ", "Quá cung pháo"};

// The trainer state per gallery, kept for the life of the process like the shell's.
OpeningScreenState& gallery_state() {
    static OpeningScreenState s;
    return s;
}

TrainingView run_of(std::string_view kind) {
    TrainingView v;
    v.tree_title = kNames[0];
    v.tree_description = "Khai cuộc Pháo đầu, bên Đen lên Mã hai cánh";
    v.rank_title = "Học viên";
    v.level = 2;
    v.streak = 2;
    v.done_moves = 3;
    v.total_moves = 8;
    v.attempts = 4;
    v.message = "Hãy đi nước theo binh pháp đã học.";
    // A passed run is also a test but sets this in its own branch. Kinds not named below, such as
    // "practice", keep the values above.
    v.is_test = kind == "test" || kind == "fail" || kind == "exit";
    if (kind == "wrong") {
        v.feedback = 1;
        v.message = "Nước này chưa có trong binh pháp — thử nước khác.";
    } else if (kind == "pass") {
        v.feedback = 2;
        v.is_test = true;
        v.streak = 3;
        v.message = "Bạn đã đi đúng mọi nhánh. Chuỗi đạt 3/5.";
    } else if (kind == "fail") {
        v.feedback = 3;
        v.streak = 0;
        v.message = "Có 2 nước sai trong bài này; chuỗi đạt bắt đầu lại.";
    } else if (kind == "done") {
        v.feedback = 4;
        v.done_moves = 8;
        v.message = "Bạn đã đi hết mọi nhánh của người học.";
    } else if (kind == "exit") {
        v.exit_confirm_open = true;
    }
    v.human_red = kind != "test";
    return v;
}

}  // namespace

std::vector<app::OpeningTree> sample_opening_trees(std::size_t n) {
    std::vector<app::OpeningTree> trees;
    for (std::size_t i = 0; i < n; ++i) {
        app::OpeningTree t;
        t.id = fmt::format("tree-{}", i + 1);
        t.description = kNames[i % kNames.size()];
        t.human_red = i % 2 == 0;
        t.level = std::uint8_t(1 + i % 10);
        t.record.root.children = {
            gallery_move("h2e2", "Pháo 2 bình 5",
                         {gallery_move("h9g7", "Mã 8 tiến 7", {gallery_move("h0g2", "Mã 2 tiến 3")}),
                          gallery_move("b9c7", "Mã 2 tiến 3")}),
        };
        // Leaves out the second first move when i is 1 or 4, so "tree-2" and "tree-5" have a
        // single first move and the others have two.
        if (i % 3 != 1)
            t.record.root.children.push_back(gallery_move("c3c4", "Tốt 7 tiến 1", {gallery_move("c6c5", "Tốt 3 tiến 1")}));
        trees.push_back(std::move(t));
    }
    return trees;
}

bool draw_opening_gallery(Context& ctx, std::string_view name) {
    OpeningScreenState& state = gallery_state();
    app::OpeningWorkspace ws;
    state.top_inset = 72.0f;
    if (name.starts_with("opening-trees-")) {
        std::size_t n = 0;
        const std::string_view digits = name.substr(14);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // The whole suffix must be a number from 0 to 6: an empty suffix fails the parse, and "3x"
        // fails because parsing stops before the end.
        if (ec != std::errc() || end != digits.data() + digits.size() || n > 6) return false;
        ws.catalog.trees = sample_opening_trees(n);
        ws.catalog.battle = {true, app::BattleMode::Single, {"tree-2"}};
        // Clears a run left in the shared state by an "opening-run-" page, so that the trees page
        // shows.
        state.training.reset();
    } else if (name.starts_with("opening-run-")) {
        // Set again on every call, so changes the screen makes to the run do not last.
        state.training = run_of(name.substr(12));
    } else {
        return false;
    }
    ctx.central_panel([&](Ui& ui) { (void)opening_trainer_screen(ui, state, ws, false); });
    return true;
}

}  // namespace velqa::screens
