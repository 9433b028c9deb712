/*
 * Turns the short English error texts of a library repair into Vietnamese sentences for display.
 * Lookup runs from the most specific rule to the most general: whole text, known beginning,
 * container code, text that is already Vietnamese, reader error, and last the record formats' own
 * wording. The first rule that matches returns, so the order of the tests is part of the result.
 */
#include "velqa-app/repair/repair_text.hpp"

#include "velqa-formats/user_text.hpp"

#include <array>

namespace velqa::app {

namespace {

// Both views point into string literals, so the rows can be constexpr and stay valid for the whole
// run.
struct Row {
    std::string_view error;
    std::string_view text;
};

// Keys are compared whole, so each must repeat byte for byte the text that the producing code
// returns; rewording a message there without changing its key here sends it on to the later rules.
constexpr std::array kExact = {
    Row{"record ordinal", "Thứ tự một ván trong thư viện bị hỏng; chưa sửa được thư viện."},
    Row{"game UUID", "Mã của một ván trong thư viện bị hỏng; chưa sửa được thư viện."},
    Row{"UUID", "Mã của một ván trong thư viện bị hỏng; chưa sửa được thư viện."},
    Row{"Source SHA-256 mismatch", "Tệp gốc lưu trong thư viện đã bị thay đổi; dừng sửa để giữ nguyên dữ liệu."},
    Row{"repair report missing", "Thư viện chưa có báo cáo sửa."},
    Row{"repair incomplete", "Lần sửa thư viện chưa hoàn tất."},
    Row{"repaired tree invariant", "Cây nước đi của một ván sau khi sửa không hợp lệ; giữ nguyên thư viện gốc."},
    Row{"Repair library identity/count changed",
        "Bản sửa khác danh tính hoặc số ván của thư viện gốc; giữ nguyên thư viện gốc."},
    Row{"Repair removed a game", "Bản sửa làm mất một ván; giữ nguyên thư viện gốc."},
    Row{"Repair removed user nodes", "Bản sửa làm mất nước đi trong ván của bạn; giữ nguyên thư viện gốc."},
    Row{"Repair changed node identity/personal overlay",
        "Bản sửa làm đổi ghi chú, đánh dấu hoặc đánh giá của bạn trên một nước đi; giữ nguyên thư viện gốc."},
    Row{"metadata merge", "Không ghép được thông tin ván khi sửa."},
    Row{"node merge", "Không ghép được một nước đi khi sửa."},
    Row{"node object", "Không ghép được một nước đi khi sửa."},
    Row{"node", "Không ghép được một nước đi khi sửa."},
    Row{"original bytes missing; retained unchanged", "Thư viện không còn tệp gốc của ván; giữ nguyên ván."},
    Row{"baseline or new parser cannot establish ownership; original record retained",
        "Không xác định được ván này trong tệp gốc; giữ nguyên ván."},
    Row{"source topology changed or user removed/replaced source nodes; complete proposed tree retained",
        "Cây nước đi trong tệp gốc đã khác hoặc bạn đã xoá, thay nước đi; giữ nguyên cây nước đi của bạn, "
        "bản đọc lại được lưu để đối chiếu."},
    Row{"source record index missing", "Ván không ghi vị trí của nó trong tệp gốc."},
    Row{"source record index out of range", "Vị trí ghi trong ván vượt quá số ván của tệp gốc."},
    Row{"source record already claimed by another game", "Một ván khác đã nhận bản ghi này của tệp gốc."},
    Row{"source contains rejected text records; baseline not invoked",
        "Tệp gốc có ván không đọc được nên không so với cách đọc cũ."},
    Row{"Candidate UUID/page 1..1000", "Mã ván đối chiếu không hợp lệ."},
    Row{"commit before compaction", "Thư viện còn thay đổi chưa lưu; lưu rồi thử lại."},
    Row{"second time provided was later than self", "Đồng hồ máy đang trước năm 1970; chỉnh giờ rồi thử lại."},
};

// A key ends just before the variable part, trailing space included. "Repair changed header
// extension foo" leaves "foo", which is put after the translated text and followed by the note
// that the original library is kept.
constexpr std::array kPrefix = {
    Row{"Repair changed personal state of ",
        "Bản sửa làm đổi dữ liệu riêng (thư mục, thùng rác, ghi chú, sao) của ván "},
    Row{"Repair changed header extension ", "Bản sửa làm mất hoặc đổi trường thông tin riêng "},
};

bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

std::string repair_error_user_text(std::string_view error) {
    for (const auto& row : kExact)
        if (row.error == error) return std::string(row.text);
    for (const auto& row : kPrefix)
        if (error.starts_with(row.error))
            return std::string(row.text) + std::string(error.substr(row.error.size())) + "; giữ nguyên thư viện gốc.";
    // Seven characters are the five of "TSB-E" plus two more, as in "TSB-E16"; a longer text with
    // that start falls through to the rules below.
    if (error.size() == 7 && error.starts_with("TSB-E"))
        return "Thư viện không đọc hoặc ghi được (" + std::string(error) + ").";
    // A byte of 0x80 or more is taken as the sign of a Vietnamese sentence, such as the password
    // request from prepare_store_repair, and the text passes unchanged.
    if (!is_ascii(error)) return std::string(error);
    if (error.find(" at line ") != std::string_view::npos || error.starts_with("missing field") ||
        error.starts_with("duplicate field") || error.starts_with("invalid "))
        return "Dữ liệu sửa lưu trong thư viện bị hỏng (" + std::string(error) + ").";
    return formats::record_error_user_text(error);
}

}  // namespace velqa::app
