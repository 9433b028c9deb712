// The lesson services of a signed-in account: lessons fetched and verified by the service
// client, stored in the account's object cache and inspected there. The release-folder
// stand-in stays for a program without such an account (a guest on the dev service).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "velqa-account-host/host.hpp"
#include "velqa-account-host/lesson/lesson_open.hpp"
#include "velqa-store-net/media/lesson_media.hpp"
#include "velqa-store-net/media/offline_cache.hpp"
#include "velqa-store/client_link.hpp"

namespace velqa::shell {

// What the account's jobs read besides the job's context: the client's link and the offline
// view it publishes. Copied into each job.
struct AccountMediaSource {
    store::ClientLink link;
    std::shared_ptr<storenet::SharedOfflineView> view;
};

// The catalog's request as the service client names it.
storenet::LessonMediaRequest lesson_media_request(const app::LessonOpenRequest& request);

accounthost::MediaPreparer account_media_preparer(AccountMediaSource source);
accounthost::MediaStorer account_media_storer();
accounthost::DownloadInspect account_download_inspect(AccountMediaSource source);

// The account's preparer for a context with a device session and a user id; the stand-in
// otherwise (an error of no result when there is none).
accounthost::MediaPreparer choose_lesson_preparer(accounthost::MediaPreparer account,
                                                  accounthost::MediaPreparer stand_in);

// The offline view for the account the link serves now: read from that account's cache, or
// empty without an account or when the cache cannot be read (never another account's).
void reopen_offline_view(const store::ClientLink& link, const std::filesystem::path& state_root,
                         const std::optional<std::string>& user_id, const std::shared_ptr<storenet::SharedOfflineView>& view);

// Wraps the host's dispatch so the offline view follows the account: read again when an
// account becomes ready (a sign-in mid-session), emptied when it is signed out, deleted or
// changed on the machine. The catalog rows are redrawn after.
void follow_account_offline_view(accounthost::AccountHost& host, std::shared_ptr<storenet::SharedOfflineView> view);

}  // namespace velqa::shell
