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
};

// Texts with a variable end.
constexpr std::array kPrefix = {
    Row{"invalid utf-8 sequence of ", "Văn bản của tệp không phải UTF-8 hợp lệ."},
    Row{"incomplete utf-8 byte sequence from index ", "Văn bản của tệp không phải UTF-8 hợp lệ (bị cắt giữa chừng)."},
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
