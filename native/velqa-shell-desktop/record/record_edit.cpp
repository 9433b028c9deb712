/*
 * Applies one record action to a RecordScreenState and answers with an outcome for the caller to
 * carry out: nothing, changed, leave, or export with its bytes. apply_kifu_edit_action picks the
 * path: navigation and edits go through tree_action, set-up changes through setup_edit, and the
 * rest to save, export_record or a short case. Set-up works on its own board in `state.setup`, and
 * the session takes the position only at SetupDone. Content changes are reported through
 * mark_record_changed, while the edit buffers and the set-up status are copies for the interface
 * that the sync functions renew.
 */
#include "velqa-shell-desktop/record/record_edit.hpp"

#include <algorithm>
#include <array>

#include "velqa-app/study/opening.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-formats/export/writers.hpp"
#include "velqa-record/record_meta.hpp"
#include "velqa-record/tsm.hpp"
#include "velqa-shell-desktop/hosts/shell_ops.hpp"
#include "velqa-tsb/text.hpp"
#include "velqa-world/setup_validation.hpp"

namespace velqa::shell {

using screens::KifuAction;
using screens::KifuKind;
using Outcome = KifuEditOutcome;
using Result = std::expected<KifuEditOutcome, std::string>;

namespace {

Outcome outcome(Outcome::Kind k) { return {k, {}, {}}; }
std::unexpected<std::string> fail(std::string_view message) { return std::unexpected(std::string(message)); }

// tree_action uses this for more than the compose check: these kinds also get a before-and-after
// comparison of the record. SetFen and SetupEnter are not listed because they test compose
// themselves.
bool compose_only(KifuKind k) {
    switch (k) {
        case KifuKind::Annotate:
        case KifuKind::Title:
        case KifuKind::Tags:
        case KifuKind::Info:
        case KifuKind::UndoEdit:
        case KifuKind::RedoEdit:
        case KifuKind::DeleteBranch: return true;
        default: return false;
    }
}

template <class T>
const T& payload(const KifuAction& a) {
    // A payload of another type yields a default value instead of an error: Next without an index
    // takes child 0, and SetEdit without a flag turns editing off. The static object keeps the
    // returned reference valid after the call.
    static const T empty{};
    const T* p = std::get_if<T>(&a.payload);
    return p ? *p : empty;
}

// The start FEN, meta, tags and tree: what makes the record differ for the user.
bool record_differs(const record::CanonicalRecord& a, const record::CanonicalRecord& b) {
    // Fields outside these four are ignored, so a change to `extra` alone does not make the record
    // dirty.
    return a.start_fen != b.start_fen || !(a.meta == b.meta) || !(a.root == b.root);
}

void drop_source_copy(record::Session& s, std::string_view name) {
    // Called when the user changes a field, because the source's text stored under that name would
    // no longer match it.
    record::remove_source_meta_i18n(s.record.extra, name);
}

// First children from `node` on; the line's last node.
const record::RecordNode& main_line_end(const record::RecordNode& node) {
    // Walks in a loop rather than by recursion, so a long game costs no stack. A node without
    // children is its own end.
    const record::RecordNode* n = &node;
    while (!n->children.empty()) n = &n->children.front();
    return *n;
}

void apply_info(record::Session& s, const screens::Info& info) {
    record::RecordMeta& m = s.record.meta;
    // Pairs each field with the name its source copy is stored under. The pointers lead into `m`
    // and `info` and are used only within this function.
    const std::array<std::pair<std::string_view, std::pair<std::string*, const std::string*>>, 7> copied{{
        {"red", {&m.red, &info.red}},
        {"black", {&m.black, &info.black}},
        {"event", {&m.event, &info.event}},
        {"site", {&m.site, &info.site}},
        {"round", {&m.round, &info.round}},
        {"author", {&m.author, &info.author}},
        {"annotator", {&m.annotator, &info.annotator}},
    }};
    for (const auto& [name, fields] : copied) {
        // An unchanged field keeps its source copy: if only the red player was edited, only "red"
        // is dropped.
        if (*fields.first == *fields.second) continue;
        *fields.first = *fields.second;
        drop_source_copy(s, name);
    }
    // Date and result are written without removing a source copy.
    m.date = info.date;
    m.result = info.result;
}

// Covers the same nine fields that apply_info writes. A field added there but not here would be
// lost when it is the only one changed.
bool info_differs(const record::RecordMeta& m, const screens::Info& i) {
    return m.red != i.red || m.black != i.black || m.event != i.event || m.date != i.date || m.site != i.site ||
           m.round != i.round || m.author != i.author || m.annotator != i.annotator || m.result != i.result;
}

// Moves within the tree or edits it, then brings the page and the dirty flag up to date. Edits
// need compose mode; moving about works in viewing too. A target that does not exist is no error
// and leaves the current node where it is.
Result tree_action(RecordScreenState& state, RecordLibrary& library, const KifuAction& action) {
    const bool edit = compose_only(action.kind);
    if (edit && !state.compose) return fail(kComposeToEdit);
    record::Session& s = state.session;
    std::optional<record::CanonicalRecord> before;
    // Copies the whole record, so it is done for edits alone and simple navigation does not pay
    // for it.
    if (edit) before = s.record;
    const record::NodeId current_before = s.current;
    const std::size_t count_before = record::count_subtree_nodes(s.record.root);

    switch (action.kind) {
        case KifuKind::First: s.current = s.record.root.id; break;
        case KifuKind::Prev:
            // The path ends with the current node, so its parent is the second from the end: for
            // root, a, b the size is 3 and index 1 gives a. At the root the size is 1 and nothing
            // moves.
            if (auto path = record::path_to_node(s.record.root, s.current); path && path->size() >= 2)
                s.current = (*path)[path->size() - 2]->id;
            break;
        case KifuKind::Next:
            if (const record::RecordNode* n = record::find_node_by_id(s.record.root, s.current)) {
                const std::size_t index = payload<std::size_t>(action);
                // An index past the last child is ignored, which also covers the end of a line.
                if (index < n->children.size()) s.current = n->children[index].id;
            }
            break;
        case KifuKind::Last:
            if (const record::RecordNode* n = record::find_node_by_id(s.record.root, s.current))
                s.current = main_line_end(*n).id;
            break;
        case KifuKind::Node: {
            const record::NodeId& id = payload<record::NodeId>(action);
            // Looks only in the tree held now; an id that is not there is ignored.
            if (record::find_node_by_id(s.record.root, id)) s.current = id;
            break;
        }
        case KifuKind::Annotate: {
            const std::string& text = payload<std::string>(action);
            const record::RecordNode* n = record::find_node_by_id(s.record.root, s.current);
            // A missing comment and an empty text count as equal, so leaving an empty field does
            // not add an undo entry.
            if (n && n->comment_mine.value_or(std::string()) != text) {
                // The undo entry must be pushed before the change, as it has to hold the record as
                // it was. The other edits keep the same order.
                record::session_push_undo(s);
                app::set_node_text_by_id(s.record.root, s.current, text);
            }
            break;
        }
        case KifuKind::Title: {
            const std::string& text = payload<std::string>(action);
            if (s.record.meta.title != text) {
                record::session_push_undo(s);
                s.record.meta.title = text;
                // The title has a source copy like the fields in apply_info, and it goes as soon
                // as the text differs.
                drop_source_copy(s, "title");
            }
            break;
        }
        case KifuKind::Tags: {
            const auto& tags = payload<std::vector<std::string>>(action);
            if (s.record.meta.tags != tags) {
                record::session_push_undo(s);
                s.record.meta.tags = tags;
            }
            break;
        }
        case KifuKind::Info: {
            const screens::Info& info = payload<screens::Info>(action);
            // Checked for the whole form at once, so several changed fields share a single undo
            // entry.
            if (info_differs(s.record.meta, info)) {
                record::session_push_undo(s);
                apply_info(s, info);
            }
            break;
        }
        case KifuKind::UndoEdit:
            record::session_undo(s);
            // Without a value here, sync_kifu_edit_buffers refills the title and tags too, not
            // just the comment.
            state.edits_node.reset();  // the title, tags and comment of the restored record
            break;
        case KifuKind::RedoEdit:
            record::session_redo(s);
            state.edits_node.reset();
            break;
        case KifuKind::DeleteBranch: {
            auto path = record::path_to_node(s.record.root, s.current);
            // The root has no parent and cannot be deleted, so the action does nothing there.
            if (!path || path->size() < 2) break;
            // Both ids are copied before the tree changes, so they do not depend on pointers from
            // `path`.
            const record::NodeId parent_id = (*path)[path->size() - 2]->id;
            const record::NodeId gone = s.current;
            record::session_push_undo(s);
            record::RecordNode* parent = record::find_node_by_id_mut(s.record.root, parent_id);
            // Takes the node with everything below it. For root, a, b with b current, b goes and a
            // becomes current.
            std::erase_if(parent->children, [&](const record::RecordNode& c) { return c.id == gone; });
            // The old current node no longer exists, so the parent must take its place before the
            // count and page checks below.
            s.current = parent_id;
            break;
        }
        default: break;
    }

    // The node count catches a tree that changed while the current node stayed the same, such as
    // an undo that restores a branch elsewhere.
    const bool moved = !(s.current == current_before) || record::count_subtree_nodes(s.record.root) != count_before;
    if (moved && record_is_paged(s.record)) {
        // A read page of a large tree holds only the nodes around one node: read the page again.
        auto page = library.open_library_game(state.library_key, true, s.current);
        if (!page) return std::unexpected(page.error());
        // Only the record is taken from the page; the session keeps its settings and history. If
        // the page does not hold the wanted node, the page's own current node is used.
        s.record = std::move(page->record);
        if (!record::find_node_by_id(s.record.root, s.current)) s.current = page->current;
    }
    // Compared with the record before this action, not with the stored one. An edit that changed
    // nothing stays clean, but undoing back to the saved content still marks the record.
    if (before && record_differs(s.record, *before)) mark_record_changed(state);
    // Edits report Changed even when the content came out equal; navigation does so only when it
    // really moved.
    return outcome(edit || moved ? Outcome::Kind::Changed : Outcome::Kind::Nothing);
}

Result save(RecordScreenState& state, RecordLibrary& library) {
    // Changes on the set-up board are not in the session yet, so saving now would store the record
    // without them.
    if (state.setup && state.setup->changed) return fail(kSetupPendingSave);
    // Folder 0 stands for no target, the same as an unset value. The folder is checked before
    // anything is stored, so a removed one fails without writing the game.
    const std::uint32_t folder = state.target_folder.value_or(0);
    if (folder != 0) {
        const auto f = library.folder(folder);
        if (!f || f->removed) return fail(kTargetFolderGone);
    }
    auto key = library.save_session_game_to_library(state.library_key, state.session);
    if (!key) return std::unexpected(key.error());
    // The game is stored from here on: a retry must update it, not store it again.
    state.library_key = *key;
    // The state and the session each hold the key, and the two must stay equal.
    state.session.library_key = *key;
    if (folder != 0) {
        const auto id = tsb::uuid_from_text(*key);
        if (!id) return fail(kBadGameKey);
        const std::array<tsb::Uuid, 1> ids{*id};
        // The move and its commit are separate steps, and either may fail after the game itself is
        // stored.
        if (auto moved = library.move_records_to_folder(ids, folder); !moved) return std::unexpected(moved.error());
        if (auto done = library.commit_library_changes(); !done) return std::unexpected(done.error());
    }
    // Reached when storing and filing have both succeeded. After a failed move the record stays
    // dirty, and the next save updates the game under the key adopted above.
    state.dirty = false;
    state.notice = std::string(kSavedNotice);
    return outcome(Outcome::Kind::Nothing);
}

Result export_record(RecordScreenState& state, RecordLibrary& library, screens::ExportFormat format) {
    std::optional<record::CanonicalRecord> whole;
    if (!state.library_key.empty()) {
        const std::array<std::string, 1> keys{state.library_key};
        auto loaded = library.load_games_for_export(keys, true);
        if (!loaded) return std::unexpected(loaded.error());
        if (!loaded->empty()) whole = std::move(loaded->front());
    }
    const record::CanonicalRecord* record = &state.session.record;
    if (record_is_paged(state.session.record)) {
        // A paged session holds only part of its tree, so the stored game is exported instead. For
        // other records the session's own tree is used, which includes edits not saved yet.
        if (!whole) return fail(kWholeTreeMissing);
        record = &*whole;
    }
    std::expected<std::string, std::string> bytes;
    switch (format) {
        case screens::ExportFormat::Tsm: {
            // This encoder has its own error type and message function, so its failure returns
            // here; the other formats share the error text below.
            auto tsm = record::encode_tsm_record(*record);
            if (!tsm) return std::unexpected(record::tsm_error_message(tsm.error()));
            bytes = std::move(*tsm);
            break;
        }
        case screens::ExportFormat::Pgn: bytes = formats::export_pgn(std::span(record, 1)); break;
        case screens::ExportFormat::Xqf: bytes = formats::export_xqf(*record); break;
        case screens::ExportFormat::Cbl: bytes = formats::export_cbl_library(std::span(record, 1)); break;
    }
    if (!bytes) return std::unexpected(formats::export_error_user_text(bytes.error()));
    // No file is written here: the caller gets the extension and the bytes.
    return Outcome{Outcome::Kind::Export, std::string(screens::export_extension(format)), std::move(*bytes)};
}

// A drag in flight goes back and a running tray sweep ends, so edits start from rest.
void settle(world::SetupBoard& b) {
    world::setup_return_piece(b);
    world::setup_arrange_trays(b);
}

// Gives each piece of the starting position the first free slot of its side and kind. For two
// pieces of the same side and kind, the first in the list takes the earlier slot and the second
// finds it placed and goes on. Slots without a piece stay unplaced.
world::SetupSlots standard_slots() {
    world::SetupSlots slots{};
    for (const core::Piece& p : core::initial_position_pieces()) {
        for (std::size_t i = 0; i < world::kSetupSlots; ++i) {
            if (slots[i].placed || world::setup_slot_black(i) != (p.side == core::Side::Black) ||
                world::setup_slot_kind(i) != p.kind)
                continue;
            slots[i] = {true, p.file, p.rank};
            break;
        }
    }
    return slots;
}

// Leaves the undo and redo lists to the caller.
void restore_layout(world::SetupBoard& b, const world::SetupLayout& layout) {
    world::setup_move_to_layout(b, layout.slots);
    b.side_to_move = layout.side_to_move;
}

Outcome setup_edit(RecordScreenState& state, KifuKind kind) {
    if (!state.setup) return outcome(Outcome::Kind::Nothing);
    world::SetupBoard& b = *state.setup;
    state.notice.reset();
    // Done before a snapshot is taken, so that the history does not hold a piece in the middle of
    // a drag.
    settle(b);
    switch (kind) {
        case KifuKind::SetupClear: {
            const bool any = std::any_of(b.slots.begin(), b.slots.end(),
                                         [](const world::SetupSlot& s) { return s.placed; });
            // An empty board gets no snapshot; otherwise the next undo would seem to do nothing.
            if (!any) break;
            push_setup_snapshot(b);
            world::setup_move_to_layout(b, world::SetupSlots{});
            break;
        }
        case KifuKind::SetupStandard:
            push_setup_snapshot(b);
            world::setup_move_to_layout(b, standard_slots());
            // The snapshot holds the side to move as well as the slots, so one undo brings both
            // back.
            b.side_to_move = core::Side::Red;
            break;
        case KifuKind::SetupToggleSide:
            push_setup_snapshot(b);
            b.side_to_move = b.side_to_move == core::Side::Red ? core::Side::Black : core::Side::Red;
            break;
        case KifuKind::SetupUndo:
            if (b.history.empty()) break;
            // The present layout goes to the redo list first, then the last snapshot is restored,
            // and it is popped last because restore_layout reads it by reference. With history A,
            // B and C on the board, the result is B on the board, A in history and C for redo.
            b.redo.push_back(world::SetupLayout{b.slots, b.side_to_move});
            restore_layout(b, b.history.back());
            b.history.pop_back();
            break;
        case KifuKind::SetupRedo:
            if (b.redo.empty()) break;
            // The mirror of undo: with A in history, B on the board and C for redo, the board
            // becomes C and history A, B.
            b.history.push_back(world::SetupLayout{b.slots, b.side_to_move});
            restore_layout(b, b.redo.back());
            b.redo.pop_back();
            break;
        default: break;
    }
    // Runs even when the action found nothing to do, because settling the board may have ended a
    // drag.
    refresh_setup_status(state);
    return outcome(Outcome::Kind::Nothing);
}

Result setup_done(RecordScreenState& state) {
    if (!state.setup) return outcome(Outcome::Kind::Nothing);
    world::SetupBoard& b = *state.setup;
    settle(b);
    const std::vector<core::Piece> pieces = world::setup_pieces_list(b);
    std::vector<world::SetupError> problems = world::find_setup_problems(pieces, b.side_to_move);
    // A faulty position is an ordinary outcome and not an error: set-up stays open, the first
    // problem becomes the notice and the status lists them all.
    if (!problems.empty()) {
        b.problems = std::move(problems);
        state.notice = world::setup_error_text(b.problems.front());
        refresh_setup_status(state);
        return outcome(Outcome::Kind::Nothing);
    }
    const std::string fen = core::write_fen(pieces, b.side_to_move);
    // If the session refuses the FEN, the set-up board is still there and the user can go on from
    // it.
    if (auto ok = record::session_reset_to_fen(state.session, fen); !ok) return std::unexpected(ok.error());
    b.problems.clear();
    b.changed = false;
    // Destroys the board that `b` refers to, so `b` must not be used below.
    state.setup.reset();
    state.setup_status.reset();
    mark_record_changed(state);
    return outcome(Outcome::Kind::Changed);
}

}  // namespace

void mark_record_changed(RecordScreenState& state) {
    state.dirty = true;
    // A new change withdraws an earlier consent to leave, so the next Back or close asks again.
    // The notice goes too, which means that a caller with a message of its own has to set it after
    // this call.
    state.back_armed = false;
    state.close_armed = false;
    state.notice.reset();
}

// Rebuilds the status from the board, so it has to be called after each change to the board or its
// lists. Without a board the status is empty.
void refresh_setup_status(RecordScreenState& state) {
    if (!state.setup) {
        state.setup_status.reset();
        return;
    }
    const world::SetupBoard& b = *state.setup;
    SetupStatus st;
    for (const world::SetupError& e : b.problems) st.messages.push_back(world::setup_error_text(e));
    // Counts placed slots; pieces still in the trays are left out.
    st.pieces_on_board = int(
        std::count_if(b.slots.begin(), b.slots.end(), [](const world::SetupSlot& s) { return s.placed; }));
    st.red_to_move = b.side_to_move == core::Side::Red;
    st.can_undo = !b.history.empty();
    st.can_redo = !b.redo.empty();
    st.busy = world::setup_dragging(b);
    st.tray_layout = b.tray_layout;
    state.setup_status = std::move(st);
}

screens::KifuSetupView kifu_setup_view(const SetupStatus& s) {
    return {s.messages, s.pieces_on_board, s.red_to_move, s.can_undo, s.can_redo, s.busy};
}

void sync_kifu_setup_view(RecordScreenState& state) {
    // The status is renewed first, so the view does not show the board of an earlier frame.
    refresh_setup_status(state);
    if (state.setup_status)
        state.ui.setup = kifu_setup_view(*state.setup_status);
    else
        state.ui.setup.reset();
}

void sync_kifu_edit_buffers(RecordScreenState& state) {
    const record::Session& s = state.session;
    // While the node stays the same nothing is written, or the text being typed would be replaced.
    // Another node refills the comment alone; an unset edits_node refills the title, tags and
    // comment.
    if (state.edits_node && *state.edits_node == s.current) return;
    if (!state.edits_node) {
        state.ui.title_edit = s.record.meta.title;
        std::string tags;
        // Joined with a comma and a space, so "a" and "b" show as "a, b".
        for (const std::string& t : s.record.meta.tags) tags += (tags.empty() ? "" : ", ") + t;
        state.ui.tags_edit = std::move(tags);
    }
    const record::RecordNode* node = s.record.root.id == s.current ? &s.record.root : nullptr;
    for (const record::RecordNode& child : s.record.root.children) {
        if (node) break;
        node = record::find_node_by_id(child, s.current);
    }
    // A node that has no comment, or is not in the tree, leaves the field empty instead of keeping
    // the previous node's text.
    state.ui.comment_edit = node ? node->comment_mine.value_or(std::string()) : std::string();
    state.edits_node = s.current;
}

// Failures come back as text. Set-up actions that have no open board return a plain outcome and do
// nothing.
Result apply_kifu_edit_action(RecordScreenState& state, RecordLibrary& library, const KifuAction& action) {
    switch (action.kind) {
        case KifuKind::Back: {
            // A changed set-up board counts as unsaved even if the record itself is not dirty.
            const bool unsaved = state.dirty || (state.setup && state.setup->changed);
            // "Không lưu" of the leave dialog: the person chose to drop the edits.
            const bool* discard = std::get_if<bool>(&action.payload);
            if (!unsaved || state.back_armed || (discard && *discard)) return outcome(Outcome::Kind::Leave);
            // The first Back with unsaved changes arms this flag and shows the notice, and a
            // second one leaves. An edit in between clears the flag through mark_record_changed.
            state.back_armed = true;
            state.notice = unsaved_back_notice(screens::kifu_back_label(state.ui));
            return outcome(Outcome::Kind::Nothing);
        }
        case KifuKind::Lesson:
        case KifuKind::Practice:
        // These kinds leave the record as it is.
        case KifuKind::ReviewLesson: return outcome(Outcome::Kind::Nothing);
        case KifuKind::First:
        case KifuKind::Prev:
        case KifuKind::Next:
        case KifuKind::Last:
        case KifuKind::Node:
        case KifuKind::Annotate:
        case KifuKind::Title:
        case KifuKind::Tags:
        case KifuKind::Info:
        case KifuKind::UndoEdit:
        case KifuKind::RedoEdit:
        case KifuKind::DeleteBranch: return tree_action(state, library, action);
        case KifuKind::SetFen: {
            if (!state.compose) return fail(kComposeToEdit);
            if (auto ok = record::session_reset_to_fen(state.session, payload<std::string>(action)); !ok)
                return std::unexpected(ok.error());
            mark_record_changed(state);
            // The record starts anew from the FEN, so the title, tags and comment fields are all
            // read again.
            state.edits_node.reset();
            return outcome(Outcome::Kind::Changed);
        }
        case KifuKind::SetEdit: {
            if (!payload<bool>(action)) {
                state.compose = false;
                return outcome(Outcome::Kind::Changed);
            }
            // A paged record holds only some of its nodes, so it stays read only. The check comes
            // before the flag is set, which leaves the mode unchanged on refusal.
            if (record_is_paged(state.session.record)) return fail(kPagedNoCompose);
            state.compose = true;
            return outcome(Outcome::Kind::Changed);
        }
        case KifuKind::Save: return save(state, library);
        case KifuKind::Export: return export_record(state, library, payload<screens::ExportFormat>(action));
        case KifuKind::SetupEnter: {
            if (!state.compose) return fail(kComposeToSetup);
            // Built from the record's start position, not from the current node. The session is
            // left alone until SetupDone, and a FEN that fails here leaves `state.setup` as it
            // was.
            auto board = world::setup_board_from_fen(state.session.record.start_fen, world::TrayLayout{});
            if (!board) return std::unexpected(board.error());
            state.setup = std::move(*board);
            state.notice.reset();
            refresh_setup_status(state);
            return outcome(Outcome::Kind::Nothing);
        }
        case KifuKind::SetupClear:
        case KifuKind::SetupStandard:
        case KifuKind::SetupToggleSide:
        case KifuKind::SetupUndo:
        case KifuKind::SetupRedo: return setup_edit(state, action.kind);
        case KifuKind::SetupCopyFen:
            // Only the notice is set here, with the FEN after its prefix.
            if (state.setup) state.notice = std::string(kCopiedFenPrefix) + world::setup_board_fen(*state.setup);
            return outcome(Outcome::Kind::Nothing);
        case KifuKind::SetupPasteFen: {
            if (!state.setup) return outcome(Outcome::Kind::Nothing);
            world::SetupBoard& b = *state.setup;
            auto fen = world::paste_setup_fen(payload<std::string>(action), b.side_to_move == core::Side::Black);
            // Reading the text and placing it can both fail. The two results are brought to one
            // type, so the notice below covers either error, and the action itself still counts as
            // done.
            std::expected<void, std::string> pasted = fen ? paste_fen_into_setup(b, *fen)
                                                          : std::expected<void, std::string>(
                                                                std::unexpected(fen.error()));
            state.notice = pasted ? std::string(kPastedFenNotice) : std::string(kPasteFenFailedPrefix) + pasted.error();
            refresh_setup_status(state);
            return outcome(Outcome::Kind::Nothing);
        }
        case KifuKind::SetupCancel:
            // Dropping the board is enough to cancel, since the session has not been changed by
            // it.
            state.setup.reset();
            state.setup_status.reset();
            state.notice.reset();
            return outcome(Outcome::Kind::Changed);
        case KifuKind::SetupDone: return setup_done(state);
    }
    return outcome(Outcome::Kind::Nothing);
}

}  // namespace velqa::shell
