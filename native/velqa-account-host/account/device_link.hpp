// Signing this machine in through another one: the host asks the account worker for a link,
// shows its code (and the same code as QR text) with the time it stays valid, polls the
// service at the interval it asks for, and ends with the account the worker signed in or a
// text. Whether the service offers linking at all is asked once per service session on the
// "tarsu-link-probe" thread, and again 300 s after a failed check. Main thread only; results
// come over one-result channels and are dropped once the account generation moved.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-account-host/host.hpp"
#include "velqa-store-net/account/jobs.hpp"
#include "velqa-store/device_commands.hpp"

namespace velqa::accounthost {

struct LinkStartJob {
    std::shared_ptr<base::Channel<store::LinkStartReply>> reply;
    std::shared_ptr<std::atomic<std::uint64_t>> generation;
    std::uint64_t captured = 0;
    bool done = false;
};

using LinkProbeSpawner =
    std::function<bool(std::string base_url, std::shared_ptr<base::Channel<storenet::LinkProbeResult>> result)>;

struct DeviceLinkState {
    std::optional<LinkStartJob> job;
    std::optional<storenet::PendingLinkPoll> poll_job;
    std::optional<store::LinkStart> ticket;  // away with the worker while a poll runs
    std::uint64_t generation = 0;            // the one the link was started under
    std::string code_text, qr_text;
    std::vector<std::string> device_labels;  // of a full account
    std::optional<std::string> text;
    std::uint32_t seconds_left = 0;
    std::uint8_t phase = 0;  // 0 idle, 1 starting, 2 code shown and polling, 3 expired, 4 failed
    std::chrono::milliseconds poll_interval{0};
    std::optional<content::Instant> expires_at, next_poll_at;
    // The completion mark a cancelled poll still holds while the worker answers it (0 none).
    std::uint64_t abandoned_poll_mark = 0;

    // 0 not checked, 1 checking, 2 known (`available`), 3 failed at `failed_at`.
    std::uint8_t availability = 0;
    bool available = false;
    content::Instant failed_at;
    std::shared_ptr<base::Channel<storenet::LinkProbeResult>> probe;
    storenet::LinkProbes probes;  // joined when the state goes
    LinkProbeSpawner spawn_probe = [this](std::string base_url,
                                          std::shared_ptr<base::Channel<storenet::LinkProbeResult>> result) {
        return probes.spawn(std::move(base_url), std::move(result));
    };  // tests give their own

    bool changed = false;
};

inline constexpr std::string_view kLinkRetryingText = "Chưa kết nối được máy chủ, đang thử lại…";
inline constexpr std::string_view kLinkedText =
    "Đã đăng nhập nhờ thiết bị khác. Tiến độ học của tài khoản dùng được trên máy này.";
inline constexpr std::string_view kNotSavedText = "Chưa lưu được tiến độ. Hãy thử lại sau.";
inline constexpr std::uint64_t kLinkRecheckAfterMs = 300'000;

DeviceLinkState& link_state(AccountHost& host);
// Linking is offered: the service said so for this session.
bool link_offered(const AccountHost& host);
// The completion mark is held only by the poll of a cancelled link: the worker answers that
// poll stale, before anything sent after it.
bool completion_held_by_cancelled_link(const AccountHost& host);

// 13 start, 14 cancel.
void device_link_action(AccountHost& host, std::uint8_t code);
// Once a pass (from the device step): availability, the start reply, the poll reply, the
// countdown and the next poll. True when something the dialog shows changed.
bool link_runner_step(AccountHost& host);
void set_link_error(DeviceLinkState& state, const store::LinkError& error);
void reset_link(DeviceLinkState& state, std::optional<std::string> text);

}  // namespace velqa::accounthost
