/*
 * Connects the study session to the account host. Calls from the shell and the two pass hooks
 * build a fresh StudyClient from the host's present state, run the session function on it, and
 * then copy the session's busy marks back to the host. Before install_study_session has run there
 * is no session, and the entries answer NotFound, false or nothing.
 */
#include "velqa-account-host/study/study_host.hpp"

namespace velqa::accounthost {
namespace {

// Must follow whatever may start or finish a grade or a preparation, or the host would go on
// showing the old marks.
void mirror(AccountHost& h) {
    if (!h.study) return;
    h.grade_in_flight = h.study->grade_in_flight;
    h.study_prepare_running = h.study->prepare.has_value();
}

// The marks are copied whatever code comes back, since a call that fails may still have changed
// the session.
template <class F>
StudyCode with_session(AccountHost& h, F&& f) {
    if (!h.study) return StudyCode::NotFound;
    const StudyCode c = f(*h.study, study_client_of(h));
    mirror(h);
    return c;
}

}  // namespace

StudyClient study_client_of(const AccountHost& h) {
    StudyClient c;
    // `ready` is a value read now, while the generation and cancel members are the service's own
    // handles, through which later changes can still be seen.
    c.ready = account_ready(h) && !h.service.shutdown->load(std::memory_order_acquire);
    c.service_id = h.service_id;
    c.user_id = h.owner_id;
    c.display_name = h.owner_name;
    c.generation = h.service.generation;
    c.cancel = h.service.shutdown;
    return c;
}

void install_study_session(AccountHost& host, StudyLessonPreparer preparer) {
    host.study = std::make_shared<StudySession>();
    host.study->repaint = host.service.repaint;
    host.study->preparer = std::move(preparer);
    // The string argument is not used: the session takes its user from the client built for the
    // call.
    host.steps.refresh_study_session = [](AccountHost& h, const std::string&) {
        return std::uint8_t(with_session(h, [&](StudySession& s, const StudyClient& c) {
            return refresh_study_session(s, c, h.store_dir);
        }));
    };
    host.steps.poll_study_session = [](AccountHost& h) {
        std::vector<StudyEvent> events;
        // A poll can complete a grade or a preparation, so the marks are copied after it.
        if (h.study) events = poll_study_session(*h.study, study_client_of(h));
        mirror(h);
        return events;
    };
}

StudyCode host_open_study(AccountHost& h, const std::string& item_id, bool learner_red) {
    return with_session(h, [&](StudySession& s, const StudyClient& c) {
        return open_study_session(s, c, item_id, learner_red);
    });
}

StudyCode host_submit_study_grade(AccountHost& h, const app::ReviewToken& presented, std::uint8_t grade,
                                  std::int64_t day) {
    return with_session(h, [&](StudySession& s, const StudyClient& c) {
        return submit_study_grade(s, c, presented, grade, day);
    });
}

StudyCode host_refresh_study(AccountHost& h) {
    return with_session(h, [&](StudySession& s, const StudyClient& c) { return refresh_study_session(s, c, h.store_dir); });
}

StudyCode host_start_study_prepare(AccountHost& h, const app::Edition& edition, StudyStartRequest request) {
    // An edition whose recipe ids do not parse returns its error before the session is touched.
    auto ids = study_parse_recipe_ids(edition);
    if (!ids) return ids.error();
    return with_session(h, [&](StudySession& s, const StudyClient& c) {
        return start_study_prepare(s, c, h.store_dir, *ids, std::move(request));
    });
}

bool host_study_worker_matches(const AccountHost& h, const app::Edition& edition) {
    auto ids = study_parse_recipe_ids(edition);
    // False as well when there is no session or the ids do not parse.
    return h.study && ids && study_worker_matches_edition(*ids, *h.study);
}

void host_reset_study(AccountHost& h) {
    if (!h.study) return;
    reset_study_session(*h.study);
    mirror(h);
}

void host_finish_study_at_exit(AccountHost& h) {
    // The outcome of the receipt write is not passed on; the marks are copied either way.
    if (!h.study) return;
    (void)write_study_receipts_at_exit(*h.study);
    mirror(h);
}

}  // namespace velqa::accounthost
