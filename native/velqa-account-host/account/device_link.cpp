#include "velqa-account-host/account/device_link.hpp"

#include <algorithm>

#include "velqa-account-host/account/devices.hpp"
#include "velqa-account-host/account/sign_in.hpp"
#include "velqa-account-host/store_steps.hpp"
#include "velqa-store-net/device/link_protocol.hpp"

namespace velqa::accounthost {

namespace {

using store::LinkErrorKind;
using namespace std::chrono_literals;

constexpr std::int64_t kLkNsPerS = 1'000'000'000;

std::int64_t lk_ns(content::Instant t) { return t.seconds * kLkNsPerS + std::int64_t(t.nanoseconds); }
content::Instant lk_from_ns(std::int64_t ns) {
    if (ns < 0) ns = 0;
    return {ns / kLkNsPerS, std::uint32_t(ns % kLkNsPerS)};
}
content::Instant lk_after(content::Instant t, std::chrono::nanoseconds d) { return lk_from_ns(lk_ns(t) + d.count()); }
// The link's deadline on the host's clock; both are the monotonic clock.
content::Instant lk_instant(std::chrono::steady_clock::time_point t) {
    return lk_from_ns(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

// Whole seconds from now to `until`, rounded up; 0 when none or passed.
std::uint32_t lk_seconds_left(const std::optional<content::Instant>& until, content::Instant now) {
    if (!until) return 0;
    const std::int64_t left = lk_ns(*until) - lk_ns(now);
    if (left <= 0) return 0;
    const std::int64_t s = (left + kLkNsPerS - 1) / kLkNsPerS;
    return s > std::int64_t(UINT32_MAX) ? UINT32_MAX : std::uint32_t(s);
}

std::uint64_t lk_load(const std::atomic<std::uint64_t>& a) { return a.load(std::memory_order_acquire); }

void lk_availability(AccountHost& h, DeviceLinkState& l, content::Instant now) {
    if (l.availability == 3 && lk_ns(now) - lk_ns(l.failed_at) >= std::int64_t(kLinkRecheckAfterMs) * 1'000'000)
        l.availability = 0;
    if (l.availability == 0) {
        if (!has_service_session(h)) {
            l.availability = 2;
            l.available = false;
            l.changed = true;
            return;
        }
        l.probe = std::make_shared<base::Channel<storenet::LinkProbeResult>>(std::size_t{1});
        if (l.spawn_probe && l.spawn_probe(h.service_address, l.probe)) {
            l.availability = 1;
        } else {
            l.probe.reset();
            l.availability = 3;
            l.failed_at = now;
        }
        return;
    }
    if (l.availability != 1 || !l.probe) return;
    storenet::LinkProbeResult verdict = std::unexpected(storenet::link_error(LinkErrorKind::Transport));
    const auto got = l.probe->try_receive(verdict);
    if (got == base::ReceiveStatus::Empty) return;
    l.probe.reset();
    if (got == base::ReceiveStatus::Item && verdict) {
        l.availability = 2;
        l.available = *verdict;
        l.changed = true;
        return;
    }
    l.availability = 3;
    l.failed_at = now;
}

void lk_take_ticket(DeviceLinkState& l, store::LinkStart ticket, content::Instant now) {
    l.poll_interval = std::chrono::milliseconds(ticket.poll_ms);
    l.expires_at = std::max(lk_instant(ticket.deadline), now);
    l.next_poll_at = lk_after(now, l.poll_interval);
    l.code_text = ticket.user_code;
    l.qr_text = ticket.qr;
    l.device_labels.clear();
    l.text.reset();
    l.seconds_left = lk_seconds_left(l.expires_at, now);
    l.phase = 2;
    l.ticket = std::move(ticket);
    l.changed = true;
}

void lk_take_start(DeviceLinkState& l, content::Instant now) {
    if (!l.job || l.job->done) return;
    store::LinkStartReply reply = std::unexpected(storenet::link_error(LinkErrorKind::Superseded));
    if (lk_load(*l.job->generation) == l.job->captured) {
        const auto got = l.job->reply->try_receive(reply);
        if (got == base::ReceiveStatus::Empty) return;
        if (got == base::ReceiveStatus::Disconnected)
            reply = std::unexpected(storenet::link_error(LinkErrorKind::WorkerUnavailable));
    }
    l.job.reset();
    if (!reply) return set_link_error(l, reply.error());
    lk_take_ticket(l, std::move(*reply), now);
}

void lk_take_poll(AccountHost& h, DeviceLinkState& l, content::Instant now) {
    if (!l.poll_job || l.poll_job->done) return;
    store::LinkPollReply reply = storenet::link_error(LinkErrorKind::Superseded);
    if (lk_load(*l.poll_job->generation) == l.poll_job->poll_generation) {
        const auto got = l.poll_job->reply->try_receive(reply);
        if (got == base::ReceiveStatus::Empty) return;
        if (got == base::ReceiveStatus::Disconnected) reply = storenet::link_error(LinkErrorKind::WorkerUnavailable);
    }
    l.poll_job.reset();
    if (auto* pending = std::get_if<store::LinkPending>(&reply)) {
        if (l.text || !l.device_labels.empty()) l.changed = true;
        l.ticket = std::move(pending->link);
        l.text.reset();
        l.device_labels.clear();
        l.poll_interval = std::chrono::milliseconds(pending->poll_ms);  // the refreshed ticket's
        l.next_poll_at = lk_after(now, l.poll_interval);
        return;
    }
    if (auto* retry = std::get_if<store::LinkRetry>(&reply)) {
        const store::LinkError& e = retry->error;
        l.ticket = std::move(retry->link);
        l.device_labels.clear();
        for (const store::LimitedDevice& d : e.devices) l.device_labels.push_back(d.label);
        std::chrono::nanoseconds wait = l.poll_interval;
        if (e.kind == LinkErrorKind::DeviceLimit) {
            l.text = std::string(storenet::link_error_text(LinkErrorKind::DeviceLimit));
        } else if (e.kind == LinkErrorKind::WorkerUnavailable) {
            wait = 1s;  // the text already shown stays
        } else {
            l.text = std::string(kLinkRetryingText);
        }
        if (e.kind == LinkErrorKind::RateLimited && e.retry_after_s)
            wait = std::max<std::chrono::nanoseconds>(wait, std::chrono::seconds(*e.retry_after_s));
        l.next_poll_at = lk_after(now, wait);
        l.changed = true;
        return;
    }
    if (const auto* e = std::get_if<store::LinkError>(&reply)) return set_link_error(l, *e);
    const auto& linked = std::get<store::LinkLinked>(reply);
    if (linked.stage == store::kLinkRefreshCompleted) {
        reset_link(l, std::string(kLinkedText));
    } else {
        reset_link(l, sign_in_error_notice(SignInError{3, linked.detail, linked.detail, 0}));
    }
    h.view_dirty = true;
}

void lk_countdown(AccountHost& h, DeviceLinkState& l, content::Instant now) {
    if (l.phase != 2) return;
    const std::uint32_t left = lk_seconds_left(l.expires_at, now);
    if (left != l.seconds_left) {
        l.seconds_left = left;
        l.changed = true;
    }
    if (l.poll_job) return;
    if (left == 0) {
        l.ticket.reset();
        l.next_poll_at.reset();
        l.phase = 3;
        l.text.reset();
        l.changed = true;
        return;
    }
    if (!l.next_poll_at || now < *l.next_poll_at || !l.ticket) return;
    store::LinkStart ticket = std::move(*l.ticket);
    l.ticket.reset();
    auto job = storenet::submit_link_poll(h.service, std::move(ticket), l.generation);
    if (job) {
        l.poll_job = std::move(*job);
        l.next_poll_at.reset();
        return;
    }
    storenet::RefusedLinkPoll& refused = job.error();
    // The worker is busy with another poll or the account: again in a second.
    if (refused.error.kind == LinkErrorKind::WorkerUnavailable && !h.service.commands->is_closed()) {
        l.ticket = std::move(refused.link);
        l.next_poll_at = lk_after(now, 1s);
        return;
    }
    set_link_error(l, refused.error);
}

}  // namespace

DeviceLinkState& link_state(AccountHost& h) {
    if (!h.link) h.link = std::make_shared<DeviceLinkState>();
    return *h.link;
}

bool link_offered(const AccountHost& h) { return h.link && h.link->availability == 2 && h.link->available; }

bool completion_held_by_cancelled_link(const AccountHost& h) {
    if (!h.link || h.link->abandoned_poll_mark == 0) return false;
    const std::uint64_t mark = h.link->abandoned_poll_mark;
    return lk_load((*h.service.running)[store::kRunningCompletion]) == mark && mark <= lk_load(*h.service.generation);
}

void reset_link(DeviceLinkState& l, std::optional<std::string> text) {
    l.job.reset();
    l.poll_job.reset();
    l.ticket.reset();
    l.code_text.clear();
    l.qr_text.clear();
    l.device_labels.clear();
    l.poll_interval = {};
    l.expires_at.reset();
    l.next_poll_at.reset();
    l.seconds_left = 0;
    l.phase = 0;
    l.text = std::move(text);
    l.changed = true;
}

void set_link_error(DeviceLinkState& l, const store::LinkError& e) {
    switch (e.kind) {
        case LinkErrorKind::Unsupported:
        case LinkErrorKind::Unavailable:
            l.availability = 2;
            l.available = false;
            reset_link(l, std::nullopt);
            return;
        case LinkErrorKind::Expired:
            l.ticket.reset();
            l.poll_job.reset();
            l.next_poll_at.reset();
            l.phase = 3;
            l.text.reset();
            l.seconds_left = 0;
            l.changed = true;
            return;
        case LinkErrorKind::Superseded: reset_link(l, std::nullopt); return;
        default: break;
    }
    l.ticket.reset();
    l.poll_job.reset();
    l.next_poll_at.reset();
    l.phase = 4;
    l.text = std::string(storenet::link_error_text(e.kind));
    l.seconds_left = 0;
    l.device_labels.clear();
    l.changed = true;
}

void device_link_action(AccountHost& h, std::uint8_t code) {
    if (sign_in_state(h) != 0 || h.deletion_pending) return;
    DeviceLinkState& l = link_state(h);
    if (code == 14) {
        // A start or poll still with the worker must not sign this machine in after the
        // learner cancelled: moving the generation makes its answer stale.
        if (l.job || l.poll_job) {
            if (l.poll_job) l.abandoned_poll_mark = l.poll_job->poll_generation + 1;
            h.service.generation->fetch_add(1, std::memory_order_acq_rel);
        }
        reset_link(l, std::nullopt);
        h.view_dirty = true;
        return;
    }
    if (code != 13) return;
    h.view_dirty = true;
    if (!save_account_progress(h)) {
        h.account_notice = std::string(kNotSavedText);
        return;
    }
    h.account_notice.reset();
    if (!link_offered(h) || l.job || l.poll_job) return;
    reset_link(l, std::nullopt);
    if (!has_service_session(h)) return set_link_error(l, storenet::link_error(LinkErrorKind::Unavailable));
    const std::uint8_t phase = h.service.account_phase->load(std::memory_order_acquire);
    const bool bound_here = (phase == 0 || phase == 1 || phase > 6) && h.owner_known &&
                            h.device_registered->load(std::memory_order_acquire);
    if (lk_load(*h.account_busy) != 0 || account_held_by_operation(h) ||
        lk_load((*h.service.running)[store::kRunningCompletion]) != 0 || phase == 2 || phase == 4 || phase == 6 ||
        bound_here)
        return set_link_error(l, storenet::link_error(LinkErrorKind::WorkerUnavailable));
    const std::uint64_t g = h.service.generation->fetch_add(1, std::memory_order_acq_rel) + 1;
    auto channel = std::make_shared<base::Channel<store::LinkStartReply>>(std::size_t{1});
    if (!h.service.commands->send(store::StartDeviceLink{channel, g}))
        return set_link_error(l, storenet::link_error(LinkErrorKind::WorkerUnavailable));
    l.job = LinkStartJob{std::move(channel), h.service.generation, g, false};
    l.generation = g;
    l.phase = 1;
}

bool link_runner_step(AccountHost& h) {
    DeviceLinkState& l = link_state(h);
    const content::Instant now = h.clocks.monotonic();
    lk_availability(h, l, now);
    lk_take_start(l, now);
    lk_take_poll(h, l, now);
    lk_countdown(h, l, now);
    return std::exchange(l.changed, false);
}

}  // namespace velqa::accounthost
