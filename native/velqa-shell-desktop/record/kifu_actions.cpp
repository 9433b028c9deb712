#include "velqa-shell-desktop/record/kifu_actions.hpp"

#include <SDL.h>

#include <cstdio>

namespace velqa::shell {

using screens::KifuAction;
using screens::KifuKind;

namespace {

void log_line(KifuServices& s, const std::string& line) {
    if (s.log) {
        s.log(line);
        return;
    }
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

void show_failure(RecordScreenState& state, KifuServices& s, const std::string& message) {
    log_line(s, "[kifu] lỗi: " + message);
    state.notice = message;
}

void write_export(RecordScreenState& state, KifuServices& s, const KifuEditOutcome& out) {
    if (!s.ask_save_path) return;
    const std::string proposed = "ky-pho." + out.extension;
    const auto path = s.ask_save_path(kExportDialogTitle, proposed);
    if (!path) return;
    if (!s.write_file) return;
    if (auto ok = s.write_file(*path, out.data); !ok) {
        state.notice = std::string(kExportFailedPrefix) + ok.error();
        log_line(s, "[kifu] " + *state.notice);
    } else {
        state.notice = std::string(kExportedPrefix) + path->string();
    }
    if (s.announce) s.announce(*state.notice);
}

}  // namespace

bool handle_kifu_action(RecordScreenState& state, RecordLibrary& library, KifuServices& s, const KifuAction& action) {
    if (action.kind == KifuKind::Lesson || action.kind == KifuKind::Practice || action.kind == KifuKind::ReviewLesson) {
        if (s.other) s.other(action);
        return true;
    }
    if (action.kind == KifuKind::Node && s.lesson_node) s.lesson_node(action);
    KifuAction applied = action;
    if (action.kind == KifuKind::SetupPasteFen) {
        // The screen always sends an empty text: the position comes from the clipboard.
        const std::string* text = std::get_if<std::string>(&action.payload);
        if ((!text || text->empty()) && s.read_clipboard) applied.payload = s.read_clipboard().value_or(std::string());
    }
    auto out = apply_kifu_edit_action(state, library, applied);
    if (!out) {
        show_failure(state, s, out.error());
        const bool told = action.kind == KifuKind::Export || action.kind == KifuKind::Save;
        if (told && s.announce) s.announce(out.error());
        return false;
    }
    switch (out->kind) {
        case KifuEditOutcome::Kind::Nothing:
            if (action.kind == KifuKind::Save) {
                log_line(s, "[kifu] đã lưu → khóa " + state.library_key);
                // The hint line may be covered or cut: the window's notice confirms it as it does an export.
                if (s.announce && state.notice) s.announce(*state.notice);
                if (s.clear_book_cache) s.clear_book_cache();
                if (s.after_save) s.after_save();
            }
            if (action.kind == KifuKind::SetupCopyFen && state.setup && s.write_clipboard)
                s.write_clipboard(world::setup_board_fen(*state.setup));
            break;
        case KifuEditOutcome::Kind::Changed:
            if (s.rebuild_board) s.rebuild_board(state);
            break;
        case KifuEditOutcome::Kind::Leave:
            if (s.leave) s.leave();
            break;
        case KifuEditOutcome::Kind::Export: write_export(state, s, *out); break;
    }
    return true;
}

std::size_t apply_kifu_actions(RecordScreenState& state, RecordLibrary& library, KifuServices& s,
                               const std::vector<KifuAction>& actions) {
    std::size_t ran = 0;
    for (const KifuAction& a : actions) {
        ++ran;
        const bool ok = handle_kifu_action(state, library, s, a);
        // A save the user asked for did not happen: what follows it (leaving) must not run.
        if (!ok && a.kind == KifuKind::Save) break;
    }
    return ran;
}

std::optional<std::string> system_clipboard_text() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || !SDL_HasClipboardText()) return std::nullopt;
    char* text = SDL_GetClipboardText();
    if (!text) return std::nullopt;
    std::string out(text);
    SDL_free(text);
    return out;
}

void set_system_clipboard_text(const std::string& text) {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_SetClipboardText(text.c_str());
}

}  // namespace velqa::shell
