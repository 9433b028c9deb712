#include "velqa-shell-desktop/study/review_queue.hpp"

#include <cstdio>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "velqa-account-host/host.hpp"
#include "velqa-account-host/study/study_session.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/lesson/lesson_actions.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/study/review_card.hpp"
#include "velqa-shell-desktop/study/review_forward.hpp"
#include "velqa-shell-desktop/study/review_host.hpp"
#include "velqa-shell-desktop/study/study_wiring.hpp"

namespace velqa::shell {

std::deque<std::string> review_queue_cards(const app::SrsStore& srs, const app::DrillDeck& deck,
                                           const app::StoreView& catalog, std::int64_t now_s) {
    static const std::set<std::string, std::less<>> kNone;
    return app::drill_review_queue(srs, deck, std::max<std::int64_t>(now_s, 0), [&](std::string_view id) {
        return parse_lesson_ref(deck, catalog, kNone, id).first;
    });
}

void start_lesson_review_check(App& app, std::uint32_t drill_cards) {
    accounthost::AccountHost& h = app.host;
    const bool has_lessons = accounthost::account_ready(h) && h.owner_id && h.steps.refresh_study_session;
    if (!has_lessons) {
        // Without an account the lesson part would only answer that signing in is needed.
        app.notice = drill_cards ? fmt::format("Đã hoàn thành phiên ôn {} thẻ. Lịch ôn đã được cập nhật.", drill_cards)
                                 : std::string("Hôm nay không còn thẻ nào đến hạn ôn.");
        return;
    }
    if (!h.study || h.study->recipes.empty()) app.notice = "Đang kiểm tra lịch ôn…";
    const std::uint8_t code = h.steps.refresh_study_session(h, *h.owner_id);
    if (code != accounthost::kStudyOk)
        app.notice = "Không mở được lượt ôn bài học. Lịch ôn vẫn được lưu, hãy thử lại.";
}

void build_review_queue(App& app, UiShell& shell) {
    StudyWiring* sw = app.study_wiring.get();
    if (!sw || !app.win || !app.schedule) return;
    ReviewStudyFiles& files = study_files(app, *app.win);
    if (sw->board_pass) close_review_pass(app, shell);
    auto deck = std::make_shared<const app::DrillDeck>(files.deck.deck);
    auto pass = std::make_shared<BoardReviewPass>();
    pass->card_queue = review_queue_cards(files.srs->store, *deck, app.host.store_view, app::srs_now_seconds());
    pass->card_total = std::uint32_t(pass->card_queue.size());
    pass->review_all = true;
    std::fprintf(stdout, "[learn] ôn hôm nay: %u thẻ\n", unsigned(pass->card_total));
    std::fflush(stdout);
    sw->board_pass = pass;
    sw->board_deck = deck;
    while (auto first = app::next_queued_drill(pass->card_queue, *deck))
        if (open_review_card(app, shell, std::move(*first))) return;
    // Nothing to take from the drills (or none opened): the lesson part.
    sw->board_pass.reset();
    sw->board_deck.reset();
    start_lesson_review_check(app, 0);
}

}  // namespace velqa::shell
