/*
 * Maps a writer's error text to a Vietnamese sentence for the user, trying exact texts first, then
 * the bad-move prefix, and last a general sentence that quotes the error.
 */
#include "velqa-formats/export/writers.hpp"

#include <array>
#include <utility>

namespace velqa::formats {

std::string export_error_user_text(std::string_view error) {
    // The keys are matched byte for byte against the texts the writers return, so rewording an
    // error there sends it to the general sentence. The 512 in the depth message repeats
    // kExportMaxDepth and has to change with it.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kExact = {{
        {"Missing FEN", "Ván cờ không có thế cờ khởi đầu (FEN) nên không xuất được."},
        {"Bad FEN ranks", "Thế cờ khởi đầu (FEN) không có đủ 10 hàng nên không xuất được."},
        {"Bad FEN width", "Thế cờ khởi đầu (FEN) có hàng không đúng 9 cột nên không xuất được."},
        {"Bad FEN piece", "Thế cờ khởi đầu (FEN) có ký hiệu quân không hợp lệ nên không xuất được."},
        {"Export tree too deep", "Ván cờ có nhánh dài hơn 512 nước nên không xuất được."},
        {"Text cannot be encoded as GB18030", "Có chữ không viết được bằng bảng mã GB18030 của tệp XQF."},
        {"Too many pieces for XQF",
         "Thế cờ có nhiều quân hơn tệp XQF ghi được (mỗi bên 2 xe, 2 mã, 2 tượng, 2 sĩ, 2 pháo, 5 tốt và 1 tướng)."},
        {"XQF source reader cannot preserve Black to move without a first move; use TSM",
         "Tệp XQF không giữ được lượt Đen đi trước khi ván chưa có nước nào; hãy lưu thành tệp TSM."},
    }};
    for (const auto& [text, user] : kExact)
        if (text == error) return std::string(user);
    constexpr std::string_view kBadUci = "Bad UCI in export: ";
    // What follows the prefix is the move itself, so "Bad UCI in export: z9" puts z9 between the
    // quotes.
    if (error.starts_with(kBadUci))
        return "Nước đi \"" + std::string(error.substr(kBadUci.size())) + "\" viết sai nên ván cờ không xuất được.";
    return "Không xuất được ván cờ: " + std::string(error) + ".";
}

}  // namespace velqa::formats
