// libFuzzer target: the identity record and marker readers over one file's bytes. What a
// reader accepts must come back unchanged through its writer where it has one, and the
// device session checks must answer every session that reads (never a crash).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velqa-store-net/identity/records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::storenet;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto a = deserialize_account(bytes); a && a->secure) (void)device_session_key_labels(*a->secure, a->user_id);
    if (auto p = deserialize_public_account(bytes)) {
        (void)device_session_key_labels(p->secure, p->user_id);
        const auto again = deserialize_public_account(public_account_to_json(*p));
        if (!again || !(*again == *p)) std::abort();
    }
    if (auto p = deserialize_pending(bytes)) {
        const auto again = deserialize_pending(serialize_refresh_binding(p->account, p->refresh_sha256));
        if (!again || !(*again == *p)) std::abort();
    }
    if (auto d = deserialize_device_record(bytes)) {
        const auto again = deserialize_device_record(serialize_device_record(*d));
        if (!again || !(*again == *d)) std::abort();
    }
    if (auto m = deserialize_signed_out_marker(bytes)) (void)signed_out_marker_valid(*m);
    (void)deserialize_deletion_marker(bytes);
    return 0;
}
