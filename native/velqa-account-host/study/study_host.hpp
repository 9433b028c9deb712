// The study session inside the account host: the host's view of the service client for it,
// the hooks of the per-frame pass (the daily refresh and the study poll), and the entries the
// shell calls. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "velqa-account-host/host.hpp"
#include "velqa-account-host/study/study_session.hpp"

namespace velqa::accounthost {

// Ready: account_ready, the client not shut down, the endpoint's service id and the user known.
StudyClient study_client_of(const AccountHost& host);

// Makes the host's study session (root: the state root, woken through the client's repaint
// slot) and fills the pass's study hooks. `preparer` prepares a lesson edition's media.
void install_study_session(AccountHost& host, StudyLessonPreparer preparer = {});

// The shell's entries; each keeps the host's busy marks in step with the session.
StudyCode host_open_study(AccountHost& host, const std::string& item_id, bool learner_red);
StudyCode host_submit_study_grade(AccountHost& host, const app::ReviewToken& presented, std::uint8_t grade,
                                  std::int64_t day);
StudyCode host_refresh_study(AccountHost& host);
StudyCode host_start_study_prepare(AccountHost& host, const app::Edition& edition, StudyStartRequest request);
bool host_study_worker_matches(const AccountHost& host, const app::Edition& edition);
void host_reset_study(AccountHost& host);
// At the loop's exit: the session closed and its receipts written (at most a second).
void host_finish_study_at_exit(AccountHost& host);

}  // namespace velqa::accounthost
