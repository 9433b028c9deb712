// Work for the signed-in account that answers one caller: a device job sent to the account
// worker with a reply channel of its own, the download inspection on a thread of its own, a
// link poll handed to the worker without two polls of one generation at once, and the probe
// that tells whether linking is offered. Called on the host's thread; a dropped handle
// cancels its job, and an answer nobody reads is dropped with its channel.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "velqa-base/job.hpp"
#include "velqa-content/media_job_error.hpp"
#include "velqa-store-net/service/environment.hpp"
#include "velqa-store-net/device/link_protocol.hpp"
#include "velqa-store-net/service_client.hpp"
#include "velqa-store/device_commands.hpp"

namespace velqa::storenet {

inline constexpr std::uint8_t kJobNotAccepted = 11;

// A device job's reply channel with the generation it was sent in; a reply whose generation
// is no longer the counter's is stale.
struct DeviceJobTicket {
    std::shared_ptr<base::Channel<store::DeviceJobReply>> reply;
    std::shared_ptr<std::atomic<std::uint64_t>> generation;
    std::uint64_t snapshot = 0;
    bool done = false;
};
// Code 11 (nothing sent) unless signed in, phase 0, no deletion or blocking work, a user id,
// and a worker that takes the command.
std::expected<DeviceJobTicket, std::uint8_t> submit_account_job(const store::ClientLink& link,
                                                                const std::optional<std::string>& user_id,
                                                                store::DeviceJobKind job);

// Three canonical non-zero ULID texts and a revision other than 0.
struct ContentRef {
    std::array<Id16, 3> ids{};
    std::shared_ptr<const void> extra;
    std::uint32_t revision = 0;
};
std::optional<ContentRef> make_content_ref(std::string_view first, std::string_view second, std::string_view third,
                                           std::uint32_t revision);

// What a job thread may use on its own.
struct JobContext {
    std::optional<DeviceSession> device_session;
    std::string user_id;
    std::filesystem::path state_root;
    ContentRef content;
    std::shared_ptr<const CredentialContext> credentials;
    base::JobToken token;
    EnvironmentKeys keys;
    std::shared_ptr<std::atomic<std::uint64_t>> pending_changes;  // the link's blocking work
    std::shared_ptr<SharedOfflineView> view;                      // republished by the inspection
};
// Codes: 0 a bad content reference, 1 not signed in, 3 busy, 4 the session ended or no
// credentials. The order of the checks decides the code.
struct JobClientState {
    const store::ClientLink& link;
    bool account_loaded = false;
    std::optional<std::string> user_id;
    std::optional<DeviceSession> device_session;
    std::filesystem::path state_root;
    std::shared_ptr<const CredentialContext> credentials;
    std::shared_ptr<SharedOfflineView> view;
};
JobClientState job_client_state(const ServiceClient& client);
std::expected<JobContext, std::uint8_t> clone_job_context(const JobClientState& client, ContentRef content,
                                                          EnvironmentKeys keys);

// The download inspection's one result: the verified copies of the item on this machine.
using DownloadInspectResult = std::expected<std::vector<StoredCopy>, content::MediaJobError>;
// The job body: the check of the stored copies of the item (the content's second id; the
// first is its course, the third its video) in the account's object cache
// (`inspect_offline_copies`), one result, then a repaint.
void inspect_downloads_job(JobContext context, std::shared_ptr<base::Channel<DownloadInspectResult>> results,
                           std::shared_ptr<base::WakeSlot> repaint);
// Starts "tarsu-download-inspect"; clone_job_context's codes, or 4 when no thread is made.
std::expected<base::JobHandle<DownloadInspectResult>, std::uint8_t> spawn_download_inspect(
    const JobClientState& client, ContentRef content, EnvironmentKeys keys);

// A submitted poll: its reply channel and the generation it was made in.
struct PendingLinkPoll {
    std::shared_ptr<base::Channel<store::LinkPollReply>> reply;
    std::shared_ptr<std::atomic<std::uint64_t>> generation;
    std::uint64_t poll_generation = 0;
    bool done = false;
};
struct RefusedLinkPoll {
    store::LinkStart link;
    std::uint64_t generation = 0;
    LinkError error;
};
// Superseded for another generation; WorkerUnavailable during a deletion, while a poll of
// this generation runs, or when the worker is gone (the slot given back).
std::expected<PendingLinkPoll, RefusedLinkPoll> submit_link_poll(const store::ClientLink& link, store::LinkStart start,
                                                                 std::uint64_t generation);

using LinkProbeResult = std::expected<bool, LinkError>;
// The "tarsu-link-probe" threads of one owner. Each sends one probe result on its channel
// and ends; going away, the owner cuts off the probes still asking and joins them, so none
// is left inside libcurl while the program tears down.
class LinkProbes {
public:
    LinkProbes() = default;
    LinkProbes(const LinkProbes&) = delete;
    LinkProbes& operator=(const LinkProbes&) = delete;
    ~LinkProbes();

    // False when no thread could be made.
    bool spawn(std::string base_url, std::shared_ptr<base::Channel<LinkProbeResult>> result);

private:
    struct Probe {
        std::thread thread;
        std::shared_ptr<const std::atomic<bool>> done;
    };
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::vector<Probe> probes_;
};

}  // namespace velqa::storenet
