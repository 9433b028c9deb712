#include "velqa-shell-desktop/study/learning_files.hpp"

#include "velqa-base/state_file.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/study/review_forward.hpp"
#include "velqa-shell-desktop/study/review_host.hpp"

namespace velqa::shell {

void save_learn_drills(App& app, ReviewStudyFiles& f, std::chrono::system_clock::time_point now) {
    f.pass_count.reset();  // a change was made: the home counts again
    f.own_study_key.reset();
    app::LoadedSrsStore& srs = f.srs ? *f.srs : *app.schedule;
    auto saved = app::save_study_files(
        {f.deck.deck, f.deck.state, srs.store, srs.state, f.profile.profile, f.profile.state}, app.data_dir,
        base::state_file_stamp(now));
    if (!saved) {
        app.lesson.notice = "Không lưu được thẻ ôn: " + saved.error();
        app.lesson.notice_shown = false;  // a new line, even over one the window still shows
    }
}

void save_learn_drills(App& app) {
    if (app.win) return save_learn_drills(app, study_files(app, *app.win));
    // Headless: only the schedule lives in memory; the other two are written as they lie.
    ReviewStudyFiles files{app::load_drill_deck(app.data_dir), app.schedule, app::load_profile(app.data_dir)};
    save_learn_drills(app, files);
}

}  // namespace velqa::shell
