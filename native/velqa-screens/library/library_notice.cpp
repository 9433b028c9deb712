// The import notice (narrow panel and wide dialog body), the cross-library search button and
// hit list, the inspector's JSON view and dialog body, and the export dialog's body.
#include "velqa-app/repair/repair_report.hpp"
#include "velqa-app/repair/repair_run.hpp"
#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/library/library_panels.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/form_controls.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"

#include <fmt/format.h>

#include <set>

namespace velqa::screens {

using ui::Color32;
using ui::dialog_button_row;
using ui::dialog_header;
using ui::dialog_message;
using ui::DialogButtonRow;
using ui::export_format_row;
using ui::FontFamily;
using ui::FontId;
using ui::kPrimary;
using ui::kSecondary;
using ui::opaque;
using ui::scroll_area;
using ui::theme_text;
using ui::themed_button;
using ui::ThemePair;
using ui::Ui;
using ui::wide_layout;

namespace {

using Cmd = LibraryCommand;

constexpr ThemePair kNoticeWarning{opaque(154, 90, 18), opaque(232, 150, 120)};
// A single colour for both themes, unlike the pair above, which is resolved through pick().
constexpr Color32 kNoticeGold = opaque(197, 165, 116);

// Shared by the three dialog bodies in this file, so their titles follow the same wide or narrow
// layout.
void notice_heading(Ui& ui, std::string_view title) {
    dialog_header(ui, title, wide_layout());
}

}  // namespace

// Drawn inside the page rather than in a modal, so its button queues the command directly; the
// dialog body below reports through its close flag instead.
void import_notice_panel(Ui& ui, const LibraryNotice& notice, Commands& commands) {
    ui.horizontal([&](Ui& row) {
        row.label(fmt::format("Nhập: {}", notice.title), FontId{15.0f}, kNoticeGold);
        // While an import runs, dismissing its notice stops it (the shell's import).
        if (learn_chip_label(row, notice.running ? "Dừng nhập" : "Đóng").clicked)
            commands.push_back(Cmd::DismissNotice{});
    });
    // A notice without error lines ends after the title row, so no "0 lỗi" section appears.
    if (notice.lines.empty()) return;
    learn_section_heading(
        ui, fmt::format("{} lỗi", notice.lines.size()),
        [&](Ui& body) {
            scroll_area(body, "library-notice-lines", 140.0f, std::nullopt, [&](Ui& list) {
                for (const std::string& line : notice.lines) list.label(line, FontId{14.0f}, theme_text.pick());
            });
        },
        "library-notice-errors");
}

// The body does not touch the command list. It raises close, and the caller turns that into
// DismissNotice; the button's text changes while an import runs, but the outcome reported is the
// same.
void import_notice_dialog_body(Ui& ui, std::string_view title, const LibraryNotice& notice, bool& close) {
    notice_heading(ui, title);
    ui.label(notice.title, FontId{16.0f}, theme_text.pick());
    if (!notice.lines.empty()) {
        ui.label(fmt::format("{} lỗi", notice.lines.size()), FontId{15.0f}, theme_text.pick());
        scroll_area(ui, "library-report-lines", 180.0f, std::nullopt, [&](Ui& list) {
            for (const std::string& line : notice.lines) list.label(line, FontId{14.0f}, kNoticeWarning.pick());
        });
    }
    if (themed_button(ui, notice.running ? "Dừng nhập" : "Đóng", kPrimary, true, false)) close = true;
}

// The button is disabled while blank_text holds for the search text. The command carries the text
// as typed, without trimming.
void search_all_button(Ui& ui, const LibraryFilter& filter, Commands& commands) {
    if (themed_button(ui, "Tìm trong mọi thư viện", kSecondary, !blank_text(filter.text), false))
        commands.push_back(Cmd::SearchAllLibraries{filter.text});
}

void search_hits_list(Ui& ui, const LibraryView& view, Commands& commands) {
    scroll_area(ui, "library-catalog-hits", 180.0f, std::nullopt, [&](Ui& list) {
        for (std::size_t i = 0; i < view.catalog_hits.size(); ++i) {
            const app::CatalogSearchHit& hit = view.catalog_hits[i];
            // Two hits may share both library name and label, so the index after "##" keeps their
            // buttons distinct.
            if (themed_button(list, fmt::format("{} · {}##hit-{}", hit.library_name, hit.label, i), kSecondary, true,
                              true))
                commands.push_back(Cmd::OpenSearchHit{hit});
        }
    });
}

void inspector_json_view(Ui& ui, const base::Json& document) {
    ui.label(inspector_text(document), FontId{13.0f, FontFamily::monospace()}, theme_text.pick());
}

// Recognises a repair report by its shape and sums it up in one sentence. A document of another
// shape yields nullopt, which the dialog body takes as the signal to show the raw JSON instead.
std::optional<std::string> repair_report_sentence(const base::Json& document) {
    const base::JsonObject* report = document.if_object();
    if (report == nullptr) return std::nullopt;
    const auto member = [&](std::string_view key) -> const base::Json* {
        auto it = report->find(key);
        return it == report->end() ? nullptr : &it->second;
    };
    const base::Json *revision = member("revision"), *repaired = member("repaired"), *skipped = member("skipped"),
                     *conflicts = member("conflicts"), *completed = member("completed");
    // Presence and type are both checked before the dereferences further down. The revision is
    // required only to recognise a report; its value is not used in the sentence.
    if (!revision || !revision->if_string() || !repaired || !repaired->if_string() || !skipped ||
        !skipped->if_string() || !conflicts || !conflicts->if_array() || !completed || !completed->if_bool())
        return std::nullopt;
    // The counts arrive as decimal strings, hence the string checks above. Text that does not
    // parse counts as 0 rather than rejecting the whole report.
    const auto count = [](const std::string& text) { return app::parse_unsigned_decimal(text).value_or(0); };
    const std::uint64_t rebuilt = count(*repaired->if_string()), kept = count(*skipped->if_string());
    // Conflicts come one per difference; the sentence counts the games they name. A game
    // without a kept source (saved from the board, or imported without its file) has nothing
    // to read again: it is kept as it is, which is no conflict to look at.
    std::set<std::string> games;
    std::uint64_t unnamed = 0, without_source = 0;
    for (const base::Json& c : *conflicts->if_array()) {
        const base::JsonObject* o = c.if_object();
        auto id = o ? o->find("game_id") : base::JsonObject::const_iterator{};
        auto reason = o ? o->find("reason") : base::JsonObject::const_iterator{};
        // The reason is tested before the id, because an entry without a kept source may carry a
        // game id too and would then be counted as a conflict. An entry that is no object falls
        // through to unnamed, and the null check guards the placeholder iterators.
        if (o && reason != o->end() && reason->second == base::Json(std::string(app::kNoKeptSourceReason)))
            ++without_source;
        else if (o && id != o->end() && id->second.if_string())
            games.insert(*id->second.if_string());
        else
            ++unnamed;
    }
    // Entries naming A, A and B plus one without an id give 2 distinct games and 1 unnamed, so 3
    // in conflict. An unnamed entry counts as a game of its own, since nothing tells whether it
    // repeats another.
    const std::uint64_t in_conflict = games.size() + unnamed;
    // The run rebuilds every game it reads again from its kept source, changed or not.
    std::string out = *completed->if_bool()
                          ? fmt::format("Đã kiểm tra {} ván: đọc lại {} ván từ file gốc, giữ nguyên {} ván",
                                        rebuilt + kept, rebuilt, kept)
                          : fmt::format("Lần sửa chưa xong: đã đọc lại {} ván từ file gốc, giữ nguyên {} ván",
                                        rebuilt, kept);
    // This remark is added only when there is something to explain, and these entries stay out of
    // the conflict count that follows.
    if (without_source > 0) out += fmt::format(" ({} ván không có file gốc để đọc lại)", without_source);
    out += in_conflict == 0 ? std::string(", không có xung đột.")
                            : fmt::format(", {} ván có xung đột cần xem lại.", in_conflict);
    out += " Báo cáo được lưu trong kho; mở lại bằng \"Xem báo cáo sửa\" trong \"Thông tin thư viện\".";
    return out;
}

void inspector_dialog_body(Ui& ui, std::string_view title, const base::Json& document,
                           const std::optional<std::string>& note, bool& details, bool& close) {
    notice_heading(ui, title);
    const std::optional<std::string> sentence = repair_report_sentence(document);
    // The note and the details toggle belong to a recognised report. For other documents there is
    // no toggle, and the condition below shows the JSON regardless of the details flag.
    if (sentence) {
        (void)dialog_message(ui, *sentence);
        if (note) (void)dialog_message(ui, *note);
        if (themed_button(ui, details ? "Ẩn chi tiết" : "Xem chi tiết", kSecondary, true, false)) details = !details;
    }
    // Tested after the toggle, so a click on it already takes effect in this frame.
    if (!sentence || details)
        scroll_area(ui, "library-inspect-dialog", 360.0f, std::nullopt, [&](Ui& s) {
            (void)s.allocate_exact_size({64.0f, 0.0f});
            inspector_json_view(s, document);
        });
    if (themed_button(ui, "Đóng dữ liệu nguồn", kSecondary, true, false)) close = true;
}

// Format 0 exports the whole store and ignores the selection. With no game ticked, formats 1 to 4
// are off; with one, all four are on; with three, only 2 and 4 are. An unknown format stays
// disabled, so it cannot be queued as a command.
bool export_continue_enabled(std::uint8_t format, std::size_t n) {
    switch (format) {
        case 0: return true;
        case 1:
        case 3: return n == 1;
        case 2:
        case 4: return n >= 1;
        default: return false;
    }
}

void export_dialog_body(Ui& ui, std::string_view title, LibraryScreenState& state, const GameKeys& keys,
                        Commands& commands, bool& close) {
    notice_heading(ui, title);
    themed_label(ui, "Chọn định dạng và xuất các kỳ phổ đã chọn.");
    // The position in this array is the format number, so the names must stay in the order that
    // export_continue_enabled and the subtraction below rely on.
    std::array<std::string, 5> names;
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = std::string(kExportFormatNames[i]);
    // A stored value past the last format is brought down to 4 before it reaches the row of
    // choices.
    int chosen = std::min<int>(state.export_format, 4);
    ui.horizontal([&](Ui& row) { (void)export_format_row(row, names, chosen); });
    // Written back before the warning, the count text and the button are drawn, so these follow a
    // choice made in this same frame.
    state.export_format = std::uint8_t(chosen);
    if (state.export_format == 3 || state.export_format == 4)
        ui.label("Định dạng này có thể không giữ đầy đủ chú thích hoặc biến thể.", FontId{15.0f},
                 kNoticeWarning.pick());
    themed_label(ui, state.export_format == 0
                         ? std::string("Xuất toàn bộ kho .tsb (chọn nơi lưu bằng hộp thoại hệ thống).")
                         : fmt::format("Đang chọn {} ván. Chọn nơi lưu bằng hộp thoại hệ thống.", keys.size()));
    dialog_button_row(ui, [&](DialogButtonRow& row) {
        if (row.button("Tiếp tục xuất", kPrimary, export_continue_enabled(state.export_format, keys.size()))) {
            // The store export has no game command code: it goes on to a dialog of its own. It
            // must be split off before the subtraction below, where 0 - 1 would become 255 in the
            // byte.
            if (state.export_format == 0) {
                state.dialog.reset();
                state.dialog = LibraryDialog::ExportStore{};
            } else {
                // The screen's formats 1..4 are the command's codes 0..3.
                commands.push_back(Cmd::ExportGames{keys, std::uint8_t(state.export_format - 1)});
            }
            // Both branches close this dialog, and cancelling does so without queueing anything.
            close = true;
        }
        if (row.button("Hủy", kSecondary)) close = true;
    });
}

}  // namespace velqa::screens
