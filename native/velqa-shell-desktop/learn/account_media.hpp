// The lesson services of the selected account: lessons fetched and verified by the service
// client; a signed-in account's (device session) stored in its object cache and inspected
// there, a guest's played from the mirrors alone.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "velqa-account-host/host.hpp"
#include "velqa-account-host/lesson/lesson_open.hpp"
#include "velqa-account-host/study/study_session.hpp"
#include "velqa-store-net/identity/checks.hpp"
#include "velqa-store-net/media/lesson_media.hpp"
#include "velqa-store-net/media/offline_cache.hpp"
#include "velqa-store/client_link.hpp"

namespace velqa::shell {

// What the account's jobs read besides the job's context: the client's link, the offline
// view it publishes and its credential context. Copied into each job.
struct AccountMediaSource {
    store::ClientLink link;
    std::shared_ptr<storenet::SharedOfflineView> view;
    std::shared_ptr<const storenet::CredentialContext> credentials;
};

// The catalog's request as the service client names it.
storenet::LessonMediaRequest lesson_media_request(const app::LessonOpenRequest& request);

accounthost::MediaPreparer account_media_preparer(AccountMediaSource source);
accounthost::MediaStorer account_media_storer();
accounthost::DownloadInspect account_download_inspect(AccountMediaSource source);

// A catalog lesson's edition from its verified release; the video digest is the bundle's.
std::optional<app::Edition> lesson_edition(const storenet::LessonMediaContext& context,
                                           const storenet::PreparedLessonMedia& media, std::string_view item_id,
                                           std::string_view bundle_video_sha256);

// The account context a study preparation runs under, published on the main thread before
// each study call that may prepare a lesson, read on the preparation's thread.
struct StudyPrepareCell {
    std::mutex mutex;
    std::optional<accounthost::MediaPrepareContext> context;
};
// A lesson edition's review content: its media prepared again by the service client (the
// bundle's bytes, the media session), the edition named by the verified release.
accounthost::StudyLessonPreparer account_study_preparer(AccountMediaSource source,
                                                        std::shared_ptr<StudyPrepareCell> cell);
void publish_study_prepare_context(std::shared_ptr<StudyPrepareCell> cell, accounthost::MediaPrepareContext context);

// The offline view for the account the link serves now: read from that account's cache, or
// empty without an account or when the cache cannot be read (never another account's).
void reopen_offline_view(const store::ClientLink& link, const std::filesystem::path& state_root,
                         const std::optional<std::string>& user_id, const std::shared_ptr<storenet::SharedOfflineView>& view);

// Wraps the host's dispatch so the offline view follows the account: read again when an
// account becomes ready (a sign-in mid-session), emptied when it is signed out, deleted or
// changed on the machine. The catalog rows are redrawn after.
void follow_account_offline_view(accounthost::AccountHost& host, std::shared_ptr<storenet::SharedOfflineView> view);
// While the lesson rows show, one callback stays queued on the offline view: when the view
// changes (a check, a download) it wakes the host, whose next pass redraws the rows.
void follow_offline_view_changes(accounthost::AccountHost& host, std::shared_ptr<storenet::SharedOfflineView> view);

}  // namespace velqa::shell
