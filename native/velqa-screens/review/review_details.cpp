// The details sheet "Nước đi và phương án": the viewed position explained in words from
// its suggested move and the game rules, its line, alternatives and notes, the opening
// notes and every move of the game. Nothing is stored; the sentences are built each frame.
#include <imgui.h>

#include <algorithm>
#include <fmt/format.h>

#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/review/review_screen.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/form_controls.hpp"
#include "velqa-ui/layout_rules.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/panels.hpp"

namespace velqa::screens {

using ui::apply_dialog_content_style;
using ui::Context;
using ui::dialog_header;
using ui::dialog_scroll_body;
using ui::DialogStyle;
using ui::Id;
using ui::Key;
using ui::kPrimary;
using ui::make_id;
using ui::modal_sheet;
using ui::ModalSheetOutput;
using ui::take_sheet_opened_flag;
using ui::themed_button;
using ui::Ui;
using ui::wide_layout;
using ui::wrap_line;
using ui::WrapLine;

namespace {

using K = app::ReviewInputKind;

constexpr std::string_view kSheet = "review-details";

// The kind is used as an index, so the table must keep the order of core::PieceKind. The clamp
// keeps a larger value inside the table by reading the last name.
std::string_view piece_name(core::PieceKind k) {
    constexpr std::string_view kNames[7] = {"Tướng", "Sĩ", "Tượng", "Mã", "Xe", "Pháo", "Tốt"};
    return kNames[std::min<int>(int(k), 6)];
}

// Any tag other than the three tested gets the engine label, so a new source shows up as the
// engine until it has its own branch.
std::string_view source_label(std::string_view tag) {
    if (tag == "cây") return "cây binh pháp của bạn";
    if (tag == "book") return "book khai cuộc";
    if (tag == "bài") return "bàn cờ của bài học";
    return "engine Tarsu B";
}

// Chips count from 1 because the number is how many half-moves of the line have been played on the
// board: the third chip sends ShowLine 3 and is highlighted while v.line_view holds 3.
void line_chips(Ui& ui, const app::MoveReview& m, const ReviewView& v, ReviewActions& out) {
    wrap_line(ui, [&](WrapLine& line) {
        for (std::size_t k = 1; k <= m.line_texts.size(); ++k) {
            const std::string& text = m.line_texts[k - 1];
            // The width is worked out before the chip is drawn because wrap_line places items by
            // it: the text plus the button padding on both sides.
            const float w = ImGui::CalcTextSize(text.c_str()).x + 2.0f * ui.button_padding().x;
            line.item(w, [&](Ui& cell) {
                cell.with_id(fmt::format("chip-{}", k), [&](Ui& c) {
                    if (c.selectable_label(v.line_view && *v.line_view == k, text, true).clicked)
                        out.push_back({K::ShowLine, std::int64_t(k)});
                });
            });
        }
    });
}

void explanation(Ui& ui, const ReviewView& v, const GameReviewReport* report, ReviewActions& out) {
    if (const app::MoveReview* m = review_of_position(report, v.cursor)) {
        (void)themed_label(ui, "Nhìn từ thế cờ");
        for (const std::string& p : review_explanation_paragraphs(*m)) (void)themed_label(ui, p);
        ImGui::Separator();
        (void)themed_label(ui, fmt::format("Đã đi: {}", m->move_text));
        (void)themed_label(ui, fmt::format("Ưu thế người đi: {} → {}", m->before_text, m->after_text));
        if (!m->line_texts.empty()) {
            (void)themed_label(ui, "Phương án gợi ý · chạm từng nước để xem trên bàn");
            line_chips(ui, *m, v, out);
        }
        for (const app::CandidateText& c : m->candidates) (void)themed_label(ui, fmt::format("{} · {}", c.text, c.label));
        // Reading report here without a test relies on review_of_position finding no review when
        // report is null.
        for (const std::string& note : report->notes) (void)themed_label(ui, note);
    }
    if (report && report->analysis) {
        ImGui::Separator();
        (void)themed_label(ui, "Khai cuộc");
        if (report->analysis->opening_label) (void)themed_label(ui, *report->analysis->opening_label);
        for (const std::string& d : report->analysis->lines) (void)themed_label(ui, d);
        if (report->analysis->lines.empty()) (void)themed_label(ui, "Chưa ghi nhận lệch cây hoặc book.");
    }
    ImGui::Separator();
    (void)themed_label(ui, "Danh sách nước đi");
    // Until the game line exists the sheet ends with the heading and no rows.
    if (!v.analysis) return;
    for (std::uint32_t i = 0; i < v.analysis->entries.size(); ++i) {
        const auto& e = v.analysis->entries[i];
        // Two entries share a move number: entries 0 and 1 are move 1, entry 4 is move 3. The side
        // comes from the entry itself, not from the parity of i.
        const std::string text = fmt::format("{} · {} · {}", i / 2 + 1, e.mover_red ? "Đỏ" : "Đen", e.text);
        ui.with_id(fmt::format("move-{}", i), [&](Ui& row) {
            // Row i goes to position i, the one the move is played from, so the highlighted row is
            // the next move. At the final position the cursor equals the number of entries and no
            // row is highlighted.
            if (row.selectable_label(i == v.cursor, text).clicked) out.push_back({K::GoToPly, i});
        });
    }
}

}  // namespace

std::string review_turning_point_label(const app::MoveReview& m) {
    // This formula suits plies counted from 1: plies 1 and 2 give move 1, ply 5 gives move 3. The
    // move list counts from 0 and so uses i / 2 + 1.
    return fmt::format("Bước ngoặt · nước {} ({})", (m.ply + 1) / 2, m.move_text);
}

// Replays the suggested move on a copy of the position and reads capture, check and recapture from
// the result. Without an accepted answer it returns one sentence saying so; if the FEN or the move
// can't be read, or no piece has the move's id, it returns nothing. Otherwise there are five
// paragraphs.
std::vector<std::string> review_explanation_paragraphs(const app::MoveReview& m) {
    if (m.accepted.empty()) return {"Chưa có phương án đủ dữ liệu để giải thích thế này."};
    // The first engine answer wins wherever it stands in the list; with no engine answer the first
    // of the list is used.
    const app::AcceptedAnswer* s = &m.accepted.front();
    for (const app::AcceptedAnswer& a : m.accepted)
        if (a.source == "engine") {
            s = &a;
            break;
        }
    const auto position = core::parse_fen_position(m.fen_before);
    if (!position) return {};
    const auto move = core::parse_uci_move(position->pieces, position->side_to_move, s->uci);
    if (!move) return {};
    const std::vector<core::Piece>& before = position->pieces;
    const core::Piece* mover = nullptr;
    const core::Piece* captured = nullptr;
    for (const core::Piece& p : before) {
        if (p.id == move->piece_id) mover = &p;
        if (p.file == move->to_file && p.rank == move->to_rank) captured = &p;
    }
    if (!mover) return {};
    // A move that ends on its own starting square would make the mover look captured; dropping it
    // keeps the mover on the board below.
    if (captured == mover) captured = nullptr;
    const core::Side side = mover->side, other = core::opponent(side);
    // The board after the move: the captured piece is left out and the mover gets its new square
    // with its id unchanged. `before` stays untouched because mover and captured point into it and
    // the move is formatted from it later.
    std::vector<core::Piece> after;
    for (const core::Piece& p : before) {
        if (captured && p.id == captured->id) continue;
        core::Piece q = p;
        if (p.id == mover->id) {
            q.file = move->to_file;
            q.rank = move->to_rank;
        }
        after.push_back(q);
    }
    bool check = false;
    const core::Piece* general = nullptr;
    for (const core::Piece& p : after)
        if (p.side == other && p.kind == core::PieceKind::General) general = &p;
    // Every piece of the moving side is tried, not just the one that moved, so a check opened by
    // moving a piece out of a rook's way counts too. Without an opposing general on the board,
    // check stays false.
    if (general)
        for (const core::Piece& p : after) {
            if (p.side != side) continue;
            for (const core::Square& d : core::pseudo_legal_destinations(after, p))
                check = check || (d.file == general->file && d.rank == general->rank);
        }
    // The moved piece stands on the target square, so any legal reply landing there captures it.
    // Using legal moves leaves out captures the opponent may not make because of their own
    // general.
    bool threat = false;
    for (const core::Move& r : core::legal_moves(after, other))
        threat = threat || (r.to_file == move->to_file && r.to_rank == move->to_rank);

    std::vector<std::string> out;
    out.push_back(fmt::format("Nguồn gợi ý: {}.", source_label(s->source)));
    out.push_back(fmt::format("{}: {}{}.", core::format_move_vietnamese(before, *move),
                              captured ? fmt::format("bắt {}", piece_name(captured->kind)) : std::string("không bắt quân"),
                              check ? ", chiếu Tướng đối phương" : ""));
    out.push_back(threat ? "Sau nước này, đối phương có nước hợp lệ bắt quân vừa đi. Hãy xem phương án tiếp để kiểm tra "
                           "cách đáp trả."
                         : "Ở thế sau nước này, đối phương chưa có nước hợp lệ bắt ngay quân vừa đi.");
    // A turning point became a drill: it carries the mistake card's label.
    if (m.turning_point)
        out.push_back(fmt::format("Ưu thế tham khảo của người đi: {} → {} sau nước đã chơi. {}: nước này đã thành bài "
                                  "luyện.",
                                  m.before_text, m.after_text, review_turning_point_label(m)));
    else
        out.push_back(fmt::format("Ưu thế tham khảo của người đi: {} → {} sau nước đã chơi. Thang này chưa dùng để gắn "
                                  "nhãn chất lượng.",
                                  m.before_text, m.after_text));
    out.push_back("Mục tiêu luyện: kiểm tra nước bắt quân, nước chiếu và cách đáp trả trước khi chọn nước. Chạm Xem "
                  "phương án để đối chiếu trên bàn.");
    return out;
}

void review_details_sheet(ReviewScreenState& state, Ui& ui, const ReviewView& v, const GameReviewReport* report,
                          ReviewActions& out) {
    Context& ctx = ui.ctx();
    const Id key = make_id("sheet-opened", kSheet);
    const float h = ctx.screen_size().y;
    // The opening time is stored on the first frame the sheet is drawn and read back afterwards,
    // so p starts at 0 and reaches 1 after 0.24 seconds.
    const double opened = ctx.data().get_or_insert_with<double>(key, [&] { return ctx.time(); });
    const float p = float(std::clamp((ctx.time() - opened) / 0.24, 0.0, 1.0));
    // Frames are requested only while the sheet is sliding; without this the slide could stop
    // halfway until the next input.
    if (p < 1.0f) ctx.request_repaint();
    bool close = false;
    const ModalSheetOutput shown = modal_sheet(
        ctx, "Nước đi và phương án", kSheet, true,
        [&](Ui& body) {
            apply_dialog_content_style(body, DialogStyle::Full);
            dialog_header(body, "Nước đi và phương án", wide_layout());
            // The scrolling part takes 60% of the screen height up to 480 points: 360 on a screen
            // 600 high, 480 from 800 upwards.
            dialog_scroll_body(body, std::min(0.6f * h, 480.0f), [&](Ui& in) { explanation(in, v, report, out); });
            if (themed_button(body, "Đóng", kPrimary, true, false)) close = true;
        },
        (1.0f - p) * (1.0f - p) * 0.5f * h);
    // Tested after modal_sheet because the button inside the body sets close during that call.
    if (close || shown.scrim_clicked || ctx.key_pressed(Key::Escape)) {
        // The flag is taken with the name that keyed the opening time. If the old time stayed
        // stored, the next opening would begin with p at 1 and skip the slide.
        state.details_open = false;
        (void)take_sheet_opened_flag(ctx, kSheet);
    }
}

}  // namespace velqa::screens
