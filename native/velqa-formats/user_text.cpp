/*
 * Turns the English error texts of the record readers into Vietnamese sentences for the user.
 * record_error_user_text tries whole texts first, then known beginnings, then the forms that wrap
 * another error or carry a value, and last a general sentence, so every input gets an answer.
 * Wrapped errors go through the same function again, which lets the two tables serve both single
 * records and libraries. The match is on the wording itself, so an error text changed in a reader
 * must be changed here too, or the user gets the general sentence with the English text in it.
 */
#include "velqa-formats/user_text.hpp"

#include <array>
#include <utility>

namespace velqa::formats {
namespace {

// One translation. Both views point at string literals, which live as long as the program, so the
// tables can be constexpr and own nothing.
struct Row {
    // In kExact this is the full error text, in kPrefix only its fixed beginning, with the
    // trailing blank that comes before the variable part. Case, blanks and punctuation all count
    // in the comparison.
    std::string_view error;
    // Complete sentence shown as it stands. The variable end of a kPrefix error, such as a byte
    // position, is left out of it.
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
    Row{"Invalid CBL record range", "Khoảng ván chọn trong thư viện CBL không hợp lệ."},
    Row{"Invalid CBL v3 header", "Tệp không có phần đầu thư viện CBL hợp lệ."},
    Row{"Unsupported CBL version", "Phiên bản thư viện CBL này chưa được hỗ trợ."},
    Row{"CBL directory truncated", "Danh mục ván của thư viện CBL bị cắt cụt."},
    Row{"Truncated Tarsu CBL", "Thư viện CBL bị cắt cụt, thiếu ván so với số ván đã ghi."},
    Row{"Empty Tarsu CBL record", "Thư viện CBL có một ván rỗng."},
    Row{"CBL payload too large", "Thư viện CBL 2.1 khai kích thước nội dung quá 256 MiB."},
    Row{"Legacy expanded size mismatch", "Kích thước nội dung thư viện CBL 2.1 không khớp với phần đầu."},
    Row{"CBL contains no records", "Thư viện CBL 2.1 không có ván nào."},
    Row{"Invalid CBL piece square", "Thế cờ trong thư viện CBL 2.1 có quân đặt ngoài bàn cờ."},
    Row{"Duplicate CBL piece square", "Thế cờ trong thư viện CBL 2.1 có hai quân cùng một ô."},
    Row{"CBL move out of range", "Thư viện CBL 2.1 có nước đi với ô nằm ngoài bàn cờ."},
    Row{"Empty PGN file", "Tệp PGN trống."},
    Row{"Unknown notation family", "Không biết kiểu ghi nước đi của tệp này."},
    Row{"Unsupported CBF root/version", "Tệp CBF không đúng dạng hoặc phiên bản chưa được hỗ trợ."},
    Row{"CBF Head missing", "Tệp CBF thiếu phần thông tin ván (Head)."},
    Row{"CBF MoveList missing", "Tệp CBF thiếu danh sách nước đi (MoveList)."},
    Row{"CBF move value missing", "Tệp CBF có nước đi thiếu tọa độ."},
    Row{"Invalid CBF coordinate", "Tệp CBF có tọa độ nước đi viết sai."},
    Row{"Incomplete CBF tree", "Cây nước đi trong tệp CBF chưa kết thúc."},
    Row{"DOCTYPE is not allowed", "Tệp XML có khai báo DOCTYPE nên không được đọc."},
    Row{"DhtmlXQ truncated tag", "Thẻ DhtmlXQ bị cắt cụt."},
    Row{"DhtmlXQ missing closing tag", "Thẻ DhtmlXQ thiếu thẻ đóng."},
    Row{"No DhtmlXQ data", "Tệp không có dữ liệu DhtmlXQ."},
    Row{"Invalid DhtmlXQ binit", "Thế cờ DhtmlXQ (binit) phải có đúng 64 chữ số."},
    Row{"DhtmlXQ duplicate/invalid square", "Thế cờ DhtmlXQ có quân ngoài bàn cờ hoặc hai quân cùng một ô."},
    Row{"Invalid DhtmlXQ movelist", "Danh sách nước đi DhtmlXQ phải là các nhóm bốn chữ số."},
    Row{"DhtmlXQ branch id", "Tên nhánh biến DhtmlXQ viết sai."},
    Row{"DhtmlXQ branch moves", "Nước đi của một nhánh biến DhtmlXQ phải là các nhóm bốn chữ số."},
    Row{"DhtmlXQ unresolved/cyclic branch", "Có nhánh biến DhtmlXQ không nối được vào ván."},
    Row{"DhtmlXQ comment id", "Tên lời bình DhtmlXQ viết sai."},
    Row{"DhtmlXQ unresolved comment", "Có lời bình DhtmlXQ gắn vào nước đi không có trong ván."},
    Row{"CCM truncated prefix", "Tệp CCM bị cắt cụt ngay phần đầu."},
    Row{"CCM y", "Tệp CCM có nước đi với hàng nằm ngoài bàn cờ."},
    Row{"CHE missing count", "Tệp CHE thiếu số nước đi."},
    Row{"CHE invalid count", "Số nước đi trong tệp CHE không hợp lệ."},
    Row{"CHE truncated groups", "Tệp CHE có ít nước đi hơn số đã ghi."},
    Row{"CHE coordinate", "Tệp CHE có tọa độ nằm ngoài bàn cờ."},
    Row{"MXQ truncated string", "Tệp MXQ bị cắt cụt giữa một chuỗi."},
    Row{"MXQ missing Moves", "Tệp MXQ không có phần \"Moves\"."},
    Row{"MXQ unsupported coordinate", "Tệp MXQ có nước đi viết theo kiểu chưa hỗ trợ."},
    Row{"Unclosed PGN tag", "Tệp PGN có dòng thẻ thiếu dấu \"]\"."},
    Row{"PGN tag needs quotes", "Giá trị thẻ trong tệp PGN phải đặt trong dấu ngoặc kép."},
    Row{"Malformed PGN tag", "Tệp PGN có dòng thẻ viết sai."},
    Row{"PGN variation depth", "Tệp PGN lồng nhánh biến quá 512 tầng."},
    Row{"Unexpected PGN closing variation", "Tệp PGN có dấu \")\" không khớp với nhánh biến nào."},
    Row{"Unclosed PGN variation", "Tệp PGN có nhánh biến chưa đóng."},
    Row{"Unclosed PGN comment", "Tệp PGN có lời bình chưa đóng."},
    Row{"Unexpected PGN closing comment", "Tệp PGN có dấu \"}\" không khớp với lời bình nào."},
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
    Row{"CBL truncated slot ", "Ô chứa ván trong thư viện CBL bị cắt cụt."},
    Row{"Unknown compression mode ", "Thư viện CBL 2.1 dùng kiểu nén không biết."},
    Row{"CBL zlib error: ", "Nội dung nén của thư viện CBL 2.1 bị hỏng."},
    Row{"CBL payload is ", "Nội dung giải nén của thư viện CBL 2.1 không đúng kích thước đã khai."},
    Row{"CBL library header: ", "Phần đầu thư viện CBL 2.1 bị hỏng."},
    Row{"CBL library declares ", "Số ván thư viện CBL 2.1 khai không khớp với số ván tìm thấy."},
    Row{"CBL move ply ", "Thư viện CBL 2.1 có nước đi không nối được vào nhánh nào."},
    Row{"DhtmlXQ duplicate tag ", "Tệp có một thẻ DhtmlXQ lặp lại."},
};

// Tells English reader texts from ones already in Vietnamese, whose accented letters take bytes of
// 0x80 and above in UTF-8. An empty text counts as ASCII.
bool is_ascii(std::string_view s) {
    // The loop variable must be unsigned: where plain char is signed, such bytes would be negative
    // and the test below would miss them.
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

// The order of the steps matters. The tables come before the wrapped forms, so a kPrefix row as
// short as "CBL " would hide the "CBL record " case. The wrapped forms come before the test for
// non-ASCII text, so a Vietnamese error inside "PGN game 2: ..." still gets its game number.
std::string record_error_user_text(std::string_view error) {
    // Takes the first row whose text is equal, so a second row with the same error would have no
    // effect.
    for (const auto& row : kExact)
        if (row.error == error) return std::string(row.text);
    // The first matching row wins. No beginning listed now starts with another one; if a longer
    // one is added for a special case, put it ahead of the shorter.
    for (const auto& row : kPrefix)
        if (error.starts_with(row.error)) return std::string(row.text);
    constexpr std::string_view kPgnGame = "PGN game ";
    if (error.starts_with(kPgnGame)) {
        // The first ": " ends the game number, so one inside the wrapped error stays with that
        // error. "PGN game 3: Unclosed PGN comment" gives "3" and "Unclosed PGN comment". The call
        // below gets a strictly shorter text, so the recursion ends. Without a ": " the text falls
        // through to the later cases.
        const auto colon = error.find(": ");
        if (colon != std::string_view::npos)
            return "Ván thứ " + std::string(error.substr(kPgnGame.size(), colon - kPgnGame.size())) +
                   " trong tệp PGN không đọc được: " + record_error_user_text(error.substr(colon + 2));
    }
    // "CBL record {k}: ..." names one record of a CBL 2.1 library.
    constexpr std::string_view kCblRecord = "CBL record ";
    if (error.starts_with(kCblRecord)) {
        const auto colon = error.find(": ");
        if (colon != std::string_view::npos) {
            // For "CBL record 4: Missing root" k is "4" and inner is "Missing root". The number is
            // copied as text, not parsed or checked.
            const auto k = error.substr(kCblRecord.size(), colon - kCblRecord.size());
            const auto inner = error.substr(colon + 2);
            // Handled here because neither table has a row for it, and because its sentence also
            // tells the user that the records after this one can't be read.
            if (inner.starts_with("bad record size "))
                return "Ván thứ " + std::string(k) +
                       " trong thư viện CBL 2.1 ghi sai kích thước; các ván sau nó không đọc được.";
            return "Ván thứ " + std::string(k) +
                   " trong thư viện CBL 2.1 không đọc được: " + record_error_user_text(inner);
        }
    }
    constexpr std::string_view kUnsupported = "Unsupported format: ";
    if (error.starts_with(kUnsupported)) {
        // The extension is expected without its dot, as the sentence below adds one: "Unsupported
        // format: abc" shows ".abc". An empty extension gets a sentence of its own.
        const auto ext = error.substr(kUnsupported.size());
        if (ext.empty()) return "Tệp không có phần mở rộng nên không biết định dạng kỳ phổ.";
        return "Chưa hỗ trợ định dạng kỳ phổ \"." + std::string(ext) + "\".";
    }
    // The XML reader's syntax errors end in their position.
    if (const auto at = error.rfind(" at line "); at != std::string_view::npos && is_ascii(error)) {
        const auto pos = error.substr(at + 9);
        const auto col = pos.find(" column ");
        // Without a column the text is not taken for a syntax error and goes on to the general
        // sentence.
        if (col != std::string_view::npos)
            return "Tệp XML viết sai cú pháp (dòng " + std::string(pos.substr(0, col)) + ", cột " +
                   std::string(pos.substr(col + 8)) + ").";
    }
    // The TSM reader's texts are already Vietnamese.
    if (!is_ascii(error)) return std::string(error);
    // Only ASCII text that no case above took arrives here. It is kept inside the sentence, so the
    // cause isn't lost even without a translation.
    return "Không đọc được kỳ phổ: " + std::string(error) + ".";
}

}  // namespace velqa::formats
