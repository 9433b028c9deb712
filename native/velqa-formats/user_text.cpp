#include "velqa-formats/user_text.hpp"

#include <array>
#include <utility>

namespace velqa::formats {
namespace {

struct Row {
    std::string_view error;
    std::string_view text;
};

// Exact texts.
constexpr std::array kExact = {
    Row{"Record ranges require CBL v3", "Chỉ thư viện CBL phiên bản 3 mới đọc được theo khoảng ván."},
    Row{"File size limit", "Tệp lớn hơn 64 MiB nên không đọc được."},
    Row{"File exceeds 64 MiB", "Tệp lớn hơn 64 MiB nên không đọc được."},
    Row{"Node limit exceeded", "Kỳ phổ có quá nhiều nước đi, vượt giới hạn số nút."},
    Row{"Tree depth limit", "Kỳ phổ có nhánh dài quá 512 nước."},
    Row{"Invalid coordinate", "Kỳ phổ có nước đi với tọa độ nằm ngoài bàn cờ."},
    Row{"Invalid UTF-16", "Văn bản UTF-16 của tệp bị hỏng."},
    Row{"Invalid GB18030", "Văn bản GB18030 của tệp bị hỏng."},
    Row{"TXT position must contain 64 digits", "Dòng thế cờ của tệp TXT phải có đúng 64 chữ số."},
    Row{"Invalid TXT square", "Thế cờ của tệp TXT có quân đặt ngoài bàn cờ."},
    Row{"Duplicate TXT square", "Thế cờ của tệp TXT có hai quân cùng một ô."},
    Row{"TXT moves must be coordinate quadruples", "Nước đi trong tệp TXT phải là các nhóm bốn chữ số tọa độ."},
    Row{"Tree requires paged TSB v2 viewer", "Ván cờ quá lớn để mở dạng cây; cần trình xem thư viện TSB v2."},
    Row{"Missing root", "Cây nước đi của ván cờ bị hỏng."},
    Row{"Missing node", "Cây nước đi của ván cờ bị hỏng."},
    Row{"Missing parent", "Cây nước đi của ván cờ bị hỏng."},
    Row{"Parent must precede node", "Cây nước đi của ván cờ bị hỏng."},
    Row{"Offset overflow", "Tệp kỳ phổ chỉ tới một vị trí nằm ngoài tệp."},
    Row{"Negative length", "Tệp kỳ phổ ghi một độ dài âm."},
    Row{"Invalid XQF header", "Tệp không có phần đầu XQF hợp lệ."},
    Row{"Duplicate XQF square", "Thế cờ trong tệp XQF có hai quân cùng một ô."},
    Row{"Invalid XQF comment length", "Tệp XQF có độ dài lời bình không hợp lệ."},
    Row{"XQF root cannot have sibling", "Cây nước đi trong tệp XQF hỏng ngay từ gốc."},
    Row{"Invalid CBR magic", "Tệp không phải kỳ phổ CBR."},
    Row{"Truncated CBR version", "Tệp CBR bị cắt cụt trước số phiên bản."},
    Row{"Truncated CBR header/root", "Tệp CBR bị cắt cụt trong phần đầu."},
    Row{"Invalid CBR piece", "Bàn cờ trong tệp CBR có mã quân không hợp lệ."},
    Row{"Invalid CBR side code", "Tệp CBR ghi bên đi trước không hợp lệ."},
    Row{"Invalid CBR root", "Gốc cây nước đi trong tệp CBR không hợp lệ."},
    Row{"CBR source equals destination", "Tệp CBR có nước đi mà ô đi trùng ô đến."},
    Row{"Invalid CBR square", "Tệp CBR có nước đi với ô nằm ngoài bàn cờ."},
    Row{"Odd UTF-16 comment length", "Lời bình UTF-16 trong tệp CBR có độ dài lẻ."},
    Row{"Incomplete CBR tree", "Cây nước đi trong tệp CBR bị cắt cụt."},
};

// Texts with a variable end.
constexpr std::array kPrefix = {
    Row{"invalid utf-8 sequence of ", "Văn bản của tệp không phải UTF-8 hợp lệ."},
    Row{"incomplete utf-8 byte sequence from index ", "Văn bản của tệp không phải UTF-8 hợp lệ (bị cắt giữa chừng)."},
    Row{"Truncated at byte ", "Tệp kỳ phổ bị cắt cụt giữa chừng."},
    Row{"XQF metadata length exceeds field at ", "Phần đầu tệp XQF có ô thông tin dài quá chỗ dành cho nó."},
    Row{"Unsupported XQF version ", "Phiên bản tệp XQF này chưa được hỗ trợ."},
    Row{"Invalid XQF coordinates at byte ", "Tệp XQF có nước đi với tọa độ nằm ngoài bàn cờ."},
    Row{"Unsupported CBR version ", "Phiên bản tệp CBR này chưa được hỗ trợ."},
    Row{"Invalid CBR flags at byte ", "Tệp CBR có nước đi với cờ đánh dấu không hợp lệ."},
};

bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

std::string record_error_user_text(std::string_view error) {
    for (const auto& row : kExact)
        if (row.error == error) return std::string(row.text);
    for (const auto& row : kPrefix)
        if (error.starts_with(row.error)) return std::string(row.text);
    constexpr std::string_view kUnsupported = "Unsupported format: ";
    if (error.starts_with(kUnsupported)) {
        const auto ext = error.substr(kUnsupported.size());
        if (ext.empty()) return "Tệp không có phần mở rộng nên không biết định dạng kỳ phổ.";
        return "Chưa hỗ trợ định dạng kỳ phổ \"." + std::string(ext) + "\".";
    }
    // The TSM reader's texts are already Vietnamese.
    if (!is_ascii(error)) return std::string(error);
    return "Không đọc được kỳ phổ: " + std::string(error) + ".";
}

}  // namespace velqa::formats
