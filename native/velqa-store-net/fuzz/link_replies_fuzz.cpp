// libFuzzer target: the readers of the device list and of every link reply. Each answers
// without fault; what they take keeps its rules.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "velqa-store-net/device/list.hpp"
#include "velqa-store-net/device/link_protocol.hpp"

// Hands the same input, as text, to each reader in turn and aborts when a result breaks a rule.
// Accepted device lists hold at most three entries in strictly rising slot order, so a duplicate
// slot such as 1, 1 aborts, and an empty list skips the slot loop. Pending polls must wait 1,000
// to 60,000 ms, and approved slots lie between 1 and 3. A device record is also written out and
// read back; a second read that fails compares unequal, so it aborts too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::storenet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto list = parse_device_list(text)) {
        if (list->size() > 3) std::abort();
        for (std::size_t i = 1; i < list->size(); ++i)
            if ((*list)[i - 1].slot >= (*list)[i].slot) std::abort();
    }
    for (const std::uint16_t status : {403, 409, 429}) {
        const LinkError e = parse_link_error(status, text, 5);
        if (e.devices.size() > 3 || (e.kind == LinkErrorKind::DeviceLimit && e.max_devices != 3)) std::abort();
    }
    const auto t0 = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    if (const auto poll = parse_link_poll_reply(text, 1'800'000'000'000, t0, t0)) {
        if (poll->pending && (poll->pending->poll_ms < 1000 || poll->pending->poll_ms > 60'000)) std::abort();
        if (poll->approved && (poll->approved->slot < 1 || poll->approved->slot > 3)) std::abort();
    }
    (void)parse_link_lookup(text);
    (void)parse_link_status(text, "approved", Id16{1});
    if (const auto record = parse_link_device(text, kLocalServiceId)) {
        if (parse_link_device(serialize_link_device(*record), kLocalServiceId) != record) std::abort();
    }
    return 0;
}
