// The import flow's dialogs: the confirmation before records are imported, the progress
// of the background import, and the question which format an ambiguous file is. Drawn
// every frame while open; each returns the user's choice of that frame.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-ui/context.hpp"

namespace velqa::ui {

// Import choice: 0 nothing this frame, 1 import, 2 choose other files, 3 cancel.
inline constexpr std::uint8_t kImportNone = 0, kImportGo = 1, kImportOtherFiles = 2, kImportCancel = 3;
// Format choice: 0 nothing, 1 import with the selected format, 2 cancel.
inline constexpr std::uint8_t kFormatNone = 0, kFormatImport = 1, kFormatCancel = 2;

// Up to three names joined with ", "; more: the first three, " và ", the rest's count, " mục khác".
std::string import_names_text(const std::vector<std::string>& names);

// What the progress dialog shows for (done, total): total raised to 1, done limited to it.
struct ImportProgressView {
    std::uint64_t done = 0, total = 1;
    float fraction = 0.0f;
    std::string count_text;  // "done/total mục"
    bool animated = false;
    std::array<std::string_view, 4> glyphs;
};
ImportProgressView import_progress_view(std::uint64_t done, std::uint64_t total);
inline constexpr std::array<std::string_view, 4> kImportStages = {"Đang kiểm tra tệp…", "Đọc nội dung kỳ phổ…",
                                                                  "Phân tích và đối chiếu…", "Hoàn tất…"};

std::uint8_t import_confirm_dialog(Context& ctx, const std::vector<std::string>& names, bool folder_selected,
                                   std::string_view target_folder);
// True in the frame "Về thư viện" was pressed.
bool import_progress_dialog(Context& ctx, std::uint64_t done, std::uint64_t total);

struct FormatChoiceState {
    std::string title;
    std::string file_name;
    std::vector<std::string> candidates;
    std::size_t selected = 0;
};
// The format question inside a dialog body; writes the choice (left as it is when nothing
// was pressed).
void import_format_choice_content(Ui& ui, FormatChoiceState& state, std::uint8_t& choice);

}  // namespace velqa::ui
