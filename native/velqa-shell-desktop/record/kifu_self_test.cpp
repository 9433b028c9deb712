/*
 * Walks the record screen through one switch case per call, with t.step as the script's position.
 * A case that breaks moves on to the next one, while a case that returns leaves t.step alone and
 * runs again on the next call. The script reaches the program through KifuTestCalls;
 * program_kifu_test_calls fills these with lambdas that hold a reference to the App and look up
 * its parts when called, so the App must outlive them. The screen opens and closes between steps,
 * so its state is fetched anew in each call and not kept in KifuSelfTest.
 */
#include "velqa-shell-desktop/record/kifu_self_test.hpp"

#include <fmt/format.h>
#include <cstdio>

#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-record/record.hpp"
#include "velqa-shell-desktop/hosts/shell_ops.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/record/record_edit.hpp"
#include "velqa-shell-desktop/record/record_wiring.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-world/session_board.hpp"

namespace velqa::shell {
namespace {

// Moves tried in turn on the board until the current node takes one.
constexpr std::string_view kCandidates[] = {"h2e2", "b2e2", "h0g2", "b0c2", "c3c4",
                                            "g3g4", "a0a1", "i0i1", "e3e4", "h9g7"};

void say(const KifuTestCalls& c, const std::string& line) {
    if (c.log) {
        // The log function gets the line without a line break; the standard output path adds one
        // and flushes, so the line is out before the next step runs.
        c.log(line);
    } else {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
}

std::size_t ply_of(const RecordScreenState& s) {
    // The path runs from the root to the node with both ends counted, so the root is ply 0 and a
    // path of three nodes is ply 2. A current node that is not in the tree also gives 0.
    const auto path = record::path_to_node(s.session.record.root, s.session.current);
    return path ? path->size() - 1 : 0;
}

// Depth first over every variation, ending at the first node whose own comment equals the whole
// text; a comment that merely contains it does not count.
bool has_comment(const record::RecordNode& n, std::string_view text) {
    if (n.comment_mine && *n.comment_mine == text) return true;
    for (const record::RecordNode& c : n.children)
        if (has_comment(c, text)) return true;
    return false;
}

std::string tags_text(const std::vector<std::string>& tags) {
    std::string out;
    // Joined with a bare comma: {"desktop", "thử"} becomes "desktop,thử", and no tags give an
    // empty string.
    for (const std::string& t : tags) out += (out.empty() ? "" : ",") + t;
    return out;
}

std::string flag(bool b) { return b ? "true" : "false"; }

}  // namespace

KifuTestCalls program_kifu_test_calls(App& app) {
    KifuTestCalls c;
    c.record = [&app]() -> RecordScreenState* {
        // Null both before the wiring exists and while no record is open, so callers need one
        // check for the two cases.
        return app.record_wiring && app.record_wiring->view.state ? app.record_wiring->view.state.get() : nullptr;
    };
    c.open_game = [&app](std::string_view key, bool editing) -> std::optional<std::string> {
        RecordWiring* w = app.record_wiring.get();
        UiShell* shell = app.win ? app.win->ui_shell.get() : nullptr;
        std::string chosen(key);
        // Without a key the first row of the library is taken. No value comes back only here, for
        // an empty list; every later failure returns a text that starts with "LỖI", which lets the
        // caller tell an empty library from a failed opening.
        if (chosen.empty()) {
            if (app.library.game_list.empty()) return std::nullopt;
            chosen = app.library.game_list.front().key;
        }
        if (!w || !shell) return std::string("LỖI: chưa có màn soạn");
        // A record that is still open is left first, so a state present after the opening belongs
        // to the new record.
        if (w->view.state && w->services.leave) w->services.leave();
        // Cleared so that the error read after the opening is not an older notice.
        app.notice.reset();
        open_record_view(app, *shell, w->view, w->active(), chosen, editing);
        mirror_record_host(app, *w);
        if (!w->view.state) return "LỖI: " + app.notice.value_or(chosen);
        return chosen;
    };
    c.act = [&app](const screens::KifuAction& a) {
        // The result tells whether a handler was there to take the action, not whether the action
        // succeeded.
        if (!app.root || !app.root->handlers.handle_kifu_action) return false;
        app.root->handlers.handle_kifu_action(app, a);
        return true;
    };
    // The record function is captured by copy because `c` is a local that is returned; a reference
    // to it would dangle.
    c.play_on_board = [&app, record = c.record](std::string_view move) {
        RecordScreenState* st = record();
        if (!st || !st->compose) return false;
        std::optional<std::string> vietnamese;
        // The move's text is made from the pieces as they stand before the move, so this must come
        // before session_play_move and the board update. A move that does not parse leaves the
        // text empty.
        if (auto mv = move_from_uci_text(st->session, move))
            vietnamese = core::format_move_vietnamese(app.world.pieces, *mv);
        const std::size_t before = record::count_subtree_nodes(st->session.record.root);
        if (!record::session_play_move(st->session, move, vietnamese)) return false;
        // The node count tells a new move from one that the tree already had: a move that succeeds
        // without adding a node leaves the record's dirty flag as it was.
        if (record::count_subtree_nodes(st->session.record.root) > before) mark_record_changed(*st);
        // Not null here: record() returned a state, and it does so only through this wiring.
        RecordWiring& w = *app.record_wiring;
        if (w.services.rebuild_board) w.services.rebuild_board(*st);
        mirror_record_host(app, w);
        return true;
    };
    c.board_state = [&app] { return core::write_fen(app.world.pieces, app.world.side_to_move); };
    c.notice = [&app] { return app.notice; };
    c.library_active = [&app] { return app.library_screen_open; };
    return c;
}

// Frame 20 is shut out by the lower bound and 31 is no multiple of 20, so the first frame that
// passes is 40, then 60, 80 and so on.
bool kifu_test_frame(std::uint64_t frame) { return frame >= 31 && frame % 20 == 0; }

void kifu_self_test_step(KifuSelfTest& t, const KifuTestCalls& c) {
    // Valid until an action closes the screen; after the Back in step 3 the pointer must not be
    // used again.
    RecordScreenState* rec = c.record ? c.record() : nullptr;
    switch (t.step) {
        case 0: {
            // An empty library keeps the script at this step. An opening that failed with a text
            // still moves on, and step 1 then reports the missing screen.
            const auto result = c.open_game ? c.open_game("", true) : std::nullopt;
            if (!result) {
                say(c, "[kifu-test] kho rỗng");
                return;
            }
            say(c, "[kifu-test] Sửa ván đầu → " + *result);
            break;
        }
        case 1:
            if (!rec) {
                say(c, "[kifu-test] LỖI: không mở được màn soạn");
                return;
            }
            say(c, fmt::format("[kifu-test] mở: {} edit={}", rec->session.record.meta.title, flag(rec->compose)));
            break;
        case 2: {
            if (!rec) {
                say(c, "[kifu-test] LỖI: không mở được màn soạn");
                return;
            }
            // Index 0 follows the first child. At the end of a line Next stays where it is, so a
            // record shorter than six plies logs its last ply repeatedly.
            for (int i = 0; i < 6; ++i) {
                if (c.act) c.act({screens::KifuKind::Next, std::size_t{0}});
                say(c, fmt::format("[kifu-test] {} → ply {} · bàn {}", record::node_id_as_str(rec->session.current),
                                   ply_of(*rec), c.board_state ? c.board_state() : std::string()));
            }
            const std::size_t before = record::count_subtree_nodes(rec->session.record.root);
            std::string played = "-";
            for (std::string_view m : kCandidates)
                if (world::record_node_accepts_move(rec->session, m) && c.play_on_board && c.play_on_board(m)) {
                    played = std::string(m);
                    break;
                }
            say(c, fmt::format("[kifu-test] đi trên bàn: {} · nút {} → {} · nước {} · dirty={}", played, before,
                               record::count_subtree_nodes(rec->session.record.root), ply_of(*rec), flag(rec->dirty)));
            break;
        }
        case 3: {
            if (!rec) {
                say(c, "[kifu-test] LỖI: không mở được màn soạn");
                return;
            }
            if (c.act) {
                // The edits come before Save in the same step, so the one save carries the
                // comment, title and tags. A save that worked shows dirty=false in the line below.
                c.act({screens::KifuKind::Annotate, std::string(kKifuTestComment)});
                c.act({screens::KifuKind::Title, std::string(kKifuTestTitle)});
                c.act({screens::KifuKind::Tags, std::vector<std::string>{"desktop", "thử"}});
                c.act({screens::KifuKind::Save, std::monostate{}});
            }
            say(c, fmt::format("[kifu-test] lưu: notice={} dirty={} key={}", rec->notice.value_or(""), flag(rec->dirty),
                               rec->library_key));
            // Read after Save, which may give the record its key, and before Back, which frees the
            // state that `rec` points to.
            t.reopen_key = rec->library_key;
            if (c.act) c.act({screens::KifuKind::Back, std::monostate{}});
            // Asks c.record() again instead of testing `rec`, which does not notice that the
            // screen has closed.
            say(c, fmt::format("[kifu-test] về thư viện: lib.active={} kifu={}",
                               flag(c.library_active && c.library_active()), flag(c.record && c.record() != nullptr)));
            break;
        }
        case 4: {
            // Opened for viewing, so step 5 should log edit=false.
            const auto result = c.open_game ? c.open_game(t.reopen_key, false) : std::nullopt;
            say(c, "[kifu-test] Mở xem lại → " + result.value_or(""));
            break;
        }
        case 5:
            if (!rec) {
                say(c, "[kifu-test] LỖI: không mở được màn soạn");
                return;
            }
            // The root is taken off the node count, which leaves the moves. The comment is
            // searched for in the whole tree because it sits on whichever node was current in step
            // 3.
            say(c, fmt::format("[kifu-test] xem lại: edit={} title={} tags={} nút={} chú thích={}", flag(rec->compose),
                               rec->session.record.meta.title, tags_text(rec->session.record.meta.tags),
                               record::count_subtree_nodes(rec->session.record.root) - 1,
                               flag(has_comment(rec->session.record.root, kKifuTestComment))));
            break;
        // Returns without raising the step, so further calls end here again and repeat this line.
        default: say(c, "[kifu-test] xong"); return;
    }
    t.step += 1;
}

}  // namespace velqa::shell
