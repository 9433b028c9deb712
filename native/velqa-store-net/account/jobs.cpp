/*
 * Starts account-bound work from the client's side and hands back a ticket or handle through which
 * the result arrives. Requests pass gates over the atomics shared in ClientLink: phase, sign-in,
 * generation, running slots and blocking work. Device jobs and link polls then go to the worker as
 * commands, while download inspections and link probes run on threads of their own. An inspection
 * works on a context built beforehand and checks its token, so a result that has become stale is
 * dropped.
 */
#include "velqa-store-net/account/jobs.hpp"

#include "velqa-content/id.hpp"
#include "velqa-store-net/media/offline_cache.hpp"

namespace velqa::storenet {

namespace {

// Acquire pairs with the writer's release store, so what was written before the flag is visible
// once the flag is seen.
std::uint64_t aj_load(const std::atomic<std::uint64_t>& a) { return a.load(std::memory_order_acquire); }

}  // namespace

// Each refusal gives the same code, so a caller can't tell a signed-out client from a busy one.
// The generation travels in both the command and the ticket, which ties the reply to the account
// it was asked for.
std::expected<DeviceJobTicket, std::uint8_t> submit_account_job(const store::ClientLink& link,
                                                                const std::optional<std::string>& user_id,
                                                                store::DeviceJobKind job) {
    const auto refused = std::unexpected(kJobNotAccepted);
    if (!link.signed_in->load(std::memory_order_acquire) || link.account_phase->load(std::memory_order_acquire) != 0 ||
        aj_load((*link.running)[store::kRunningDeletion]) != 0 || aj_load(*link.blocking_work) != 0 || !user_id)
        return refused;
    const std::uint64_t generation = aj_load(*link.generation);
    auto reply = std::make_shared<base::Channel<store::DeviceJobReply>>(std::size_t{1});
    if (!link.commands->send(store::DeviceJob{reply, std::move(job), *user_id, generation})) return refused;
    return DeviceJobTicket{std::move(reply), link.generation, generation, false};
}

// One bad id rejects the whole reference. The order of the texts is kept, and
// inspect_downloads_job relies on it when it takes ids[1], the second text.
std::optional<ContentRef> make_content_ref(std::string_view first, std::string_view second, std::string_view third,
                                           std::uint32_t revision) {
    if (revision == 0) return std::nullopt;
    ContentRef out;
    out.revision = revision;
    const std::array<std::string_view, 3> texts{first, second, third};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto id = content::parse_canonical_ulid(texts[i]);  // non-zero, upper case, canonical
        if (!id) return std::nullopt;
        out.ids[i] = id->bytes;
    }
    return out;
}

// Gathers the client's state into one value, so the functions below need no ServiceClient.
JobClientState job_client_state(const ServiceClient& client) {
    return JobClientState{client.link(),       client.account_loaded(), client.user_id(),     client.device_session(),
                          client.state_root(), client.credentials(),    client.offline_view()};
}

// The order of the checks decides which code the caller gets: 0 for a bad reference comes first,
// then the phase, then sign-in. In phase 4 a signed-out client therefore gets 4, not 1.
std::expected<JobContext, std::uint8_t> clone_job_context(const JobClientState& client, ContentRef content,
                                                          EnvironmentKeys keys) {
    const store::ClientLink& link = client.link;
    for (const auto& id : content.ids)
        if (id == Id16{}) return std::unexpected(std::uint8_t{0});
    if (content.revision == 0) return std::unexpected(std::uint8_t{0});
    const auto& running = *link.running;
    if (aj_load(running[store::kRunningDeletion]) != 0) return std::unexpected(std::uint8_t{3});
    switch (link.account_phase->load(std::memory_order_acquire)) {
        case 2:
        case 3:
        case 6: return std::unexpected(std::uint8_t{3});
        case 4: return std::unexpected(std::uint8_t{4});
        case 5: return std::unexpected(std::uint8_t{1});
        default: break;
    }
    if (!client.account_loaded || !link.signed_in->load(std::memory_order_acquire))
        return std::unexpected(std::uint8_t{1});
    // The deletion slot is read a second time because a deletion may have begun since the first
    // look.
    if (aj_load(running[store::kRunningDeletion]) != 0 || aj_load(running[store::kRunningCompletion]) != 0 ||
        aj_load(*link.blocking_work) != 0)
        return std::unexpected(std::uint8_t{3});
    if (!client.user_id) return std::unexpected(std::uint8_t{1});
    if (!client.credentials) return std::unexpected(std::uint8_t{4});
    JobContext c;
    c.device_session = client.device_session;
    c.user_id = *client.user_id;
    c.state_root = client.state_root;
    c.content = std::move(content);
    c.credentials = client.credentials;
    c.token = store::new_job_token(link);
    c.keys = std::move(keys);
    // Shares the counter itself, not its present value, so the job sees changes that begin after
    // it started.
    c.pending_changes = link.blocking_work;
    c.view = client.view;
    return c;
}

// The token is checked before the disk work and again after it, since the account may change
// meanwhile. Repaint is called only when the result really went into the channel.
void inspect_downloads_job(JobContext context, std::shared_ptr<base::Channel<DownloadInspectResult>> results,
                           std::shared_ptr<base::WakeSlot> repaint) {
    if (!context.token.live()) return;
    const std::string item = content::format_ulid(content::Ulid{context.content.ids[1]});
    const CacheContext cache = account_cache_context(context.token, context.pending_changes, context.state_root,
                                                     context.user_id, context.view);
    DownloadInspectResult result = inspect_offline_copies(cache, item);
    if (!context.token.live()) return;
    if (results->try_send(std::move(result)) == base::SendStatus::Sent && repaint) (*repaint)();
}

std::expected<base::JobHandle<DownloadInspectResult>, std::uint8_t> spawn_download_inspect(
    const JobClientState& client, ContentRef content, EnvironmentKeys keys) {
    auto context = clone_job_context(client, std::move(content), std::move(keys));
    if (!context) return std::unexpected(context.error());
    auto [results, handle] = base::new_job_channel<DownloadInspectResult>(context->token);
    auto repaint = client.link.repaint;
    // The context is moved out when the body runs, so the body must run only once.
    auto body = [c = std::make_shared<JobContext>(std::move(*context)), results, repaint]() mutable {
        inspect_downloads_job(std::move(*c), results, repaint);
    };
    // If no thread starts, the handle made above is dropped and the caller gets 4.
    if (!spawn_named_thread("tarsu-download-inspect", std::move(body))) return std::unexpected(std::uint8_t{4});
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(handle);
}

// Claims the completion slot before sending, so two polls for one generation can't both be queued.
// Every refusal returns the link start to the caller, who can try again with it.
std::expected<PendingLinkPoll, RefusedLinkPoll> submit_link_poll(const store::ClientLink& link, store::LinkStart start,
                                                                 std::uint64_t generation) {
    const auto give_back = [&](LinkErrorKind kind) {
        return std::unexpected(RefusedLinkPoll{std::move(start), generation, link_error(kind)});
    };
    if (aj_load(*link.generation) != generation) return give_back(LinkErrorKind::Superseded);
    auto& running = *link.running;
    if (aj_load(running[store::kRunningDeletion]) != 0) return give_back(LinkErrorKind::WorkerUnavailable);
    // Adding one would wrap to 0, the value that marks a free slot.
    if (generation == UINT64_MAX) return give_back(LinkErrorKind::WorkerUnavailable);
    const std::uint64_t g = generation + 1;
    auto& slot = running[store::kRunningCompletion];
    std::uint64_t seen = slot.load(std::memory_order_acquire);
    do {
        // For generation 7, g is 8: a slot at 0 or 5 is taken over, one at 8 or more refuses. A
        // failed exchange reloads seen, so this test runs again on the new value.
        if (seen >= g) return give_back(LinkErrorKind::WorkerUnavailable);
    } while (!slot.compare_exchange_weak(seen, g, std::memory_order_acq_rel, std::memory_order_acquire));
    auto reply = std::make_shared<base::Channel<store::LinkPollReply>>(std::size_t{1});
    // A copy goes out, so a refused command still gives the link back.
    store::AccountCommand command = store::PollDeviceLink{reply, start, generation};
    if (link.commands->try_send(std::move(command)) != base::SendStatus::Sent) {
        std::uint64_t mine = g;
        // Frees the slot only if it still holds this claim; a later one stays untouched.
        slot.compare_exchange_strong(mine, 0, std::memory_order_acq_rel);
        return give_back(LinkErrorKind::WorkerUnavailable);
    }
    return PendingLinkPoll{std::move(reply), link.generation, generation, false};
}

// The flag must be set before the joins, or each would wait for a probe that was never told to
// stop.
LinkProbes::~LinkProbes() {
    stop_->store(true, std::memory_order_release);
    for (Probe& p : probes_) p.thread.join();
}

bool LinkProbes::spawn(std::string base_url, std::shared_ptr<base::Channel<LinkProbeResult>> result) {
    // The ended ones are joined here, so a long session keeps no list of them.
    std::erase_if(probes_, [](Probe& p) {
        // A probe still running is kept, because joining it would block the caller.
        if (!p.done->load(std::memory_order_acquire)) return false;
        p.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The thread holds its own shares of the stop flag, the done flag and the channel, so moving
    // entries within probes_ doesn't disturb it.
    auto thread = start_named_thread("tarsu-link-probe", [url = std::move(base_url), result, stop = stop_, done] {
        (void)result->try_send(probe_device_link(url, stop.get()));
        done->store(true, std::memory_order_release);
    });
    // A thread that didn't start is never listed, so the destructor joins only real ones.
    if (!thread) return false;
    probes_.push_back(Probe{std::move(*thread), std::move(done)});
    return true;
}

}  // namespace velqa::storenet
