/*
 * Turns a failed service call into the Vietnamese sentence the person reads; only `HttpStatus`
 * also carries a number, the status it came with.
 */
#include "velqa-store-net/service/error.hpp"

#include <fmt/format.h>

namespace velqa::storenet {

std::string service_call_error_text(const ServiceCallError& error) {
    switch (error.kind) {
        case ServiceCallKind::UntrustedApi: return "Địa chỉ dịch vụ không thuộc môi trường nào được tin cậy.";
        case ServiceCallKind::RequestRefused: return "Yêu cầu không hợp lệ nên không được gửi.";
        case ServiceCallKind::Transport: return "Không kết nối được với dịch vụ nội dung.";
        case ServiceCallKind::HttpStatus: return fmt::format("Dịch vụ nội dung trả lời mã {}.", error.status);
        case ServiceCallKind::BadResponse: return "Dịch vụ nội dung trả lời không hợp lệ.";
    }
    // Reached only when `kind` holds a value outside the enum's five.
    return "Lỗi dịch vụ nội dung.";
}

}  // namespace velqa::storenet
