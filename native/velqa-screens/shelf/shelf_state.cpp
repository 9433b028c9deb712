/*
 * Carries out the shelf's state changes: opening a collection or entry, moving through its record,
 * keeping notes and reading positions, and handing a game over for review. shelf_open_collection
 * resolves a key to entries and a remembered position, then shelf_open_entry reads the record and
 * replaces the session with the fields that depend on it. Typed text waits in note_text for
 * note_node until shelf_take_pending_note makes a SaveNote of it, so it has to be taken before the
 * node changes. Reading positions change in memory first and are written later by
 * save_reading_when_due or flush_shelf_state. Failed opens end in a notice dialog.
 */
#include "velqa-screens/shelf/shelf_state.hpp"

#include "velqa-app/library/library.hpp"
#include "velqa-base/text.hpp"
#include "velqa-tsb/text.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/theme_textures.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <climits>

namespace velqa::screens {

using ui::Context;
using ui::decode_theme_image;
using ui::ImageRgba;
using ui::TextureHandle;

namespace {

// Reading and review sessions both get this one seed through shelf_session.
constexpr std::uint64_t kShelfSessionSeed = 1234567;

// A missing key, a value that is not a boolean, and false all count as not paged. The order of the
// tests matters: each guards the dereference after it.
bool is_paged_view(const record::CanonicalRecord& r) {
    const auto it = r.meta.extra.find("tsb.paged");
    return it != r.meta.extra.end() && it->second.if_bool() && *it->second.if_bool();
}

bool has_tag(const record::RecordMeta& meta, std::string_view tag) {
    return std::find(meta.tags.begin(), meta.tags.end(), tag) != meta.tags.end();
}

// The root is compared here, so the result does not depend on whether the search covers it. The
// pointer refers into the given tree and must not be used once that tree is replaced.
const record::RecordNode* node_of(const record::RecordNode& root, const record::NodeId& id) {
    return root.id == id ? &root : record::find_node_by_id(root, id);
}

record::Session shelf_session(record::CanonicalRecord rec) {
    record::Session s;
    // The root id is read before the record is moved away on the next line.
    s.current = rec.root.id;
    s.record = std::move(rec);
    s.seed = kShelfSessionSeed;
    return s;
}

void load_reading_if_absent(ShelfState& state, const ShelfLibrary& lib) {
    // A state already in memory wins over the stored one, so positions recorded since loading are
    // not overwritten.
    if (!state.reading) state.reading = app::load_reading_state(lib.data_dir);
}

}  // namespace

std::string_view shelf_tab_label(ShelfTab tab) {
    switch (tab) {
        case ShelfTab::MyShelf: return "Của tôi";
        case ShelfTab::Shared: return "Được chia sẻ";
        case ShelfTab::Recent: return "Gần đây";
        case ShelfTab::Bookmarks: return "Đánh dấu";
    }
    // Without a default case a compiler can warn about a tab that was added but not handled; this
    // return serves values that match no case.
    return "";
}

std::string_view shelf_dialog_title(ShelfDialog::Kind kind) {
    using K = ShelfDialog::Kind;
    switch (kind) {
        case K::NewFolder: return "Thư mục mới";
        case K::NewNotebook: return "Sổ tay mới";
        case K::Rename: return "Đổi tên";
        case K::Move: return "Di chuyển tập";
        case K::Tag: return "Gắn thẻ chủ đề";
        case K::Delete: return "Xóa?";
        case K::Actions: return "Thao tác";
        case K::LibraryMenu: return "Thư viện";
        case K::AddToLibrary: return "Thêm vào thư viện";
        case K::Notice: return "Thông báo";
        case K::NameOldGames: return "Đặt tên cho ván cũ";
    }
    return "";
}

ShelfDialog shelf_notice(std::string message) {
    ShelfDialog d;
    d.kind = ShelfDialog::Kind::Notice;
    d.text = std::move(message);
    return d;
}

std::optional<std::int64_t> ShelfLibrary::system_wall_clock_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before 1970 gives a negative count and is reported as no time;
    // record_reading_position then stores 0.
    if (ms < 0) return std::nullopt;
    return static_cast<std::int64_t>(ms);
}

TextureHandle load_shelf_texture(Context& ctx, std::string_view name, std::span<const std::uint8_t> png) {
    std::optional<ImageRgba> image = decode_theme_image(png);
    // An image that cannot be decoded becomes one fully transparent pixel, so the caller still
    // gets a texture and simply sees nothing drawn.
    if (!image) image = ImageRgba{1, 1, {0, 0, 0, 0}, 4};
    return ctx.load_texture(std::string(name), std::move(*image));
}

void load_folder_collections(ShelfState& state, app::LibraryState& library) {
    // No library at all (an application that has not started one): nothing to read.
    if (!library.active.container.storage) return;
    app::build_shelf_index(state.collection_cache, library.active, app::header_cache_of(library));
}

void shelf_open_collection(ShelfState& state, const ShelfLibrary& lib, std::uint8_t key_kind, std::uint32_t key_id,
                           bool at_index, std::size_t index, bool at_contents) {
    tsb::TsbLibrary& active = lib.library.active;
    load_folder_collections(state, lib.library);
    // Kind 0 is a folder; any other value is taken as a loose-game group.
    const app::ShelfKey key = key_kind == 0 ? app::folder_key(key_id) : app::loose_key(key_id);
    // With no storage the item stays empty, so this case ends in the same notice as a collection
    // that was removed.
    std::optional<app::ShelfItem> item = active.container.storage
                                             ? app::build_shelf_item(state.collection_cache, active, key)
                                             : std::nullopt;
    if (!item) {
        state.dialog = shelf_notice("Tập này không còn trong thư viện.");
        return;
    }
    const std::vector<tsb::Uuid> ids = app::item_record_ids(state.collection_cache, active, key);
    // Both early returns come before open_game is reset, so an entry already open stays open
    // behind the notice.
    if (ids.empty()) {
        state.dialog = shelf_notice("Tập này chưa có bài nào.");
        return;
    }
    std::vector<std::string> keys;
    keys.reserve(ids.size());
    // The texts keep the order of ids, so the index restored from ids also picks the right key.
    for (const tsb::Uuid& id : ids) keys.push_back(tsb::uuid_to_text(id));
    load_reading_if_absent(state, lib);
    // An index is passed only when the caller asked for one; otherwise the choice is left to the
    // reading state.
    const app::ReadingStart start = app::restore_reading_position(
        *state.reading, key, ids, at_index ? std::optional<std::size_t>(index) : std::nullopt);
    std::vector<app::SectionRange> sections = app::collection_section_ranges(active, key);
    // Read before the reset below. Going from one open collection to another keeps the side panels
    // as they were, while opening from the shelf shows both.
    const bool was_open = state.open_game.has_value();
    state.open_game.reset();
    const bool toc_panel = was_open ? state.toc_panel_open : true;
    const bool lesson_panel = was_open ? state.lesson_panel_open : true;
    shelf_open_entry(state, lib, key, std::move(*item), std::move(keys), std::move(sections), start.index, start.node,
                     at_contents, toc_panel, lesson_panel);
}

// Reads the entry first and touches the reading fields only once that succeeded. A caller that
// needs a pending note saved takes it beforehand, since note_dirty is cleared here.
void shelf_open_entry(ShelfState& state, const ShelfLibrary& lib, const app::ShelfKey& key, app::ShelfItem item,
                      std::vector<std::string> game_keys, std::vector<app::SectionRange> sections, std::size_t index,
                      std::optional<record::NodeId> start, bool at_contents, bool toc_panel, bool lesson_panel) {
    if (game_keys.empty()) {
        state.dialog = shelf_notice("Tập này chưa có bài nào.");
        return;
    }
    // Index 12 among 10 keys opens the last, 9. The empty test above is needed because size() - 1
    // would wrap around at zero.
    index = std::min(index, game_keys.size() - 1);
    auto opened = app::open_library_game(lib.library, game_keys[index], start);
    if (!opened) {
        state.open_game.reset();
        state.dialog = shelf_notice(fmt::format("Không mở được bài: {}", opened.error()));
        return;
    }
    record::CanonicalRecord rec = std::move(*opened);
    app::validate_record_moves(rec);

    // The game's comment is preferred, then the root's. Both are judged after the tags are
    // stripped, so a comment made of nothing but tags falls through to the next choice.
    std::optional<std::string> intro;
    if (std::string text = app::strip_bbcode_tags(rec.meta.game_comment); !text.empty())
        intro = std::move(text);
    else if (rec.root.comment_external)
        if (std::string root_text = app::strip_bbcode_tags(*rec.root.comment_external); !root_text.empty())
            intro = std::move(root_text);

    // True for a game tagged as the user's own with no comment on the game, the root or any branch
    // below. It selects the side tab further down and must be worked out before rec is moved into
    // the session.
    bool plain_own_game = has_tag(rec.meta, "Của tôi") && base::trim_white_space(rec.meta.game_comment).empty() &&
                          (!rec.root.comment_external || app::strip_bbcode_tags(*rec.root.comment_external).empty());
    for (const record::RecordNode& child : rec.root.children)
        plain_own_game = plain_own_game && app::subtree_has_no_comment(child);

    record::Session session = shelf_session(std::move(rec));
    // A start node missing from this record is ignored, and the session stays at the root.
    if (start && node_of(session.record.root, *start)) session.current = *start;
    const record::RecordNode* current = node_of(session.record.root, session.current);

    // Copied while current still points into the local session, which is moved into the state two
    // lines later.
    state.note_text = current && current->comment_mine ? *current->comment_mine : std::string();
    state.note_node = session.current;
    state.open_game = std::move(session);
    state.note_dirty.reset();
    state.open_item = std::move(item);
    state.game_keys = std::move(game_keys);
    state.sections = std::move(sections);
    // Read from the state because the parameter was just moved from.
    state.game_key = state.game_keys[index];
    state.intro = std::move(intro);
    state.toc_cache.reset();
    state.toc_search_text.clear();
    state.collapsed_chapters.clear();
    state.open_key = key;
    state.index = index;
    state.toc_open = at_contents;
    state.playing = false;
    state.next_step_at = 0.0;
    state.toc_panel_open = toc_panel;
    state.lesson_panel_open = lesson_panel;
    state.read_mode = false;
    state.side_tab = plain_own_game ? 1 : 0;
    // Comes last because it reads the open key, game key, index and session set above.
    record_reading_position(state, lib);
}

void shelf_select_node(ShelfState& state, const ShelfLibrary& lib, const record::NodeId& node,
                       std::vector<ShelfCommand>& commands) {
    if (!state.open_game || state.open_game->current == node) return;
    if (!node_of(state.open_game->record.root, node)) return;
    // Taken while note_node still names the node being left and the record is still the one the
    // note was typed into.
    if (auto note = shelf_take_pending_note(state)) commands.emplace_back(std::move(*note));
    // A paged record holds only part of the game, so it is read again around the new node. If that
    // fails, the old view and its current node remain.
    if (is_paged_view(state.open_game->record) && lib.library.active.container.storage) {
        auto again = app::open_library_game(lib.library, state.game_key, node);
        if (!again) {
            state.dialog = shelf_notice(again.error());
            return;
        }
        state.open_game->record = std::move(*again);
    }
    record::Session& game = *state.open_game;
    // The view read again is bounded around the node; should it not hold it, the root stays
    // current so the session never names a node it lacks.
    const record::RecordNode* at = node_of(game.record.root, node);
    game.current = at ? node : game.record.root.id;
    if (!at) at = &game.record.root;
    // Follows game.current rather than the requested node, so after a fallback to the root new
    // text is attached to the root.
    state.note_node = game.current;
    state.note_text = at->comment_mine.value_or(std::string());
    record_reading_position(state, lib);
}

void shelf_step_line(ShelfState& state, const ShelfLibrary& lib, std::int32_t delta,
                     std::vector<ShelfCommand>& commands) {
    if (!state.open_game) return;
    const record::RecordNode& root = state.open_game->record.root;
    const auto line = app::line_through_node(root, state.open_game->current);
    // An empty line would make last -1 and give the clamp below a reversed range.
    if (line.empty()) return;
    const auto path = record::path_to_node(root, state.open_game->current);
    // The path includes its starting node, so four nodes mean ply 3. A node without a path counts
    // as ply 0.
    const std::int64_t ply = path && !path->empty() ? std::int64_t(path->size()) - 1 : 0;
    const std::int64_t last = std::int64_t(line.size()) - 1;
    std::int64_t target;
    // The two extreme values mean first and last. Otherwise, at ply 3 of a 10-node line, +1 gives
    // 4, -5 gives -2 and is clamped to 0, and +20 gives 23 and is clamped to 9. Stepping past an
    // end thus selects the current node again, which does nothing.
    if (delta == INT32_MIN)
        target = 0;
    else if (delta == INT32_MAX)
        target = last;
    else
        target = std::clamp<std::int64_t>(ply + delta, 0, last);
    shelf_select_node(state, lib, line[std::size_t(target)]->id, commands);
}

void record_reading_position(ShelfState& state, const ShelfLibrary& lib) {
    if (!state.open_game) return;
    load_reading_if_absent(state, lib);
    const std::int64_t now = lib.wall_clock_ms ? lib.wall_clock_ms().value_or(0) : 0;
    app::record_reading_position(*state.reading, state.open_key, state.game_key, state.open_game->record.root,
                                 state.open_game->current, state.index, state.game_keys.size(), now);
    // Zero instead of the current time makes the save due at the next check once interface time
    // has passed 1 s: at 42 s the difference is already 42.
    state.reading_save_mark = 0.0;
}

std::optional<record::Session> shelf_take_pending_open(ShelfState& state) {
    // The request is cleared even when it cannot be met, so it does not fire later for another
    // game.
    const bool requested = std::exchange(state.review_requested, false);
    if (!requested || !state.open_game) return std::nullopt;
    const record::CanonicalRecord& rec = state.open_game->record;
    if (!has_tag(rec.meta, "Của tôi") || rec.root.children.empty()) return std::nullopt;
    // Works on a copy, so moves made in the review do not change the entry open on the shelf.
    record::Session review = shelf_session(rec);
    review.library_key = state.game_key;
    // Follows the first child down to its end, so the review starts at the last position of the
    // main line.
    const record::RecordNode* at = &review.record.root;
    while (!at->children.empty()) at = &at->children.front();
    review.current = at->id;
    const bool red_is_user = base::trim_white_space(rec.meta.red) == "Bạn";
    const bool black_is_user = base::trim_white_space(rec.meta.black) == "Bạn";
    // Playing the computer means exactly one side bears the user's name. The human has black only
    // when black alone does; with both or neither, red is the default.
    review.settings.vs_ai = red_is_user != black_is_user;
    review.settings.human_red = !(black_is_user && !red_is_user);
    return review;
}

void shelf_switch_tab(ShelfState& state, ShelfTab tab) {
    state.tab = tab;
    // The folder and page belong to the tab being left. This also runs when the same tab is chosen
    // again, which leads back to its top level.
    state.folder = 0;
    state.page = 0;
    state.show_all_collections = false;
    state.show_all_folders = false;
    state.selected.reset();
}

std::optional<SaveNote> shelf_take_pending_note(ShelfState& state) {
    if (!state.note_dirty || !state.open_game) {
        // A mark left without an open game is dropped, as there is no record to attach the text
        // to.
        state.note_dirty.reset();
        return std::nullopt;
    }
    state.note_dirty.reset();
    // The open record gets the text at once, while the returned command carries the same text with
    // its node and game key for saving.
    app::set_node_personal_note(state.open_game->record, state.note_node, state.note_text);
    return SaveNote{state.note_node, state.game_key, state.note_text};
}

void flush_shelf_state(ShelfState& state, const ShelfLibrary& lib, std::vector<ShelfCommand>& commands) {
    // Saves without looking at the mark, so a position recorded less than a second ago is
    // included.
    if (state.reading) (void)app::save_reading_state(lib.data_dir, *state.reading);
    state.reading_save_mark.reset();
    if (auto note = shelf_take_pending_note(state)) commands.emplace_back(std::move(*note));
}

bool save_reading_when_due(ShelfState& state, const std::filesystem::path& data_dir, double now) {
    // With the mark at 10.0 nothing happens at 10.9, and 11.1 saves. True is returned only after a
    // successful write.
    if (!state.reading_save_mark || !(now - *state.reading_save_mark > 1.0)) return false;
    if (!state.reading) {
        state.reading_save_mark.reset();
        return false;
    }
    if (!app::save_reading_state(data_dir, *state.reading)) {
        // Kept: the next second tries again, so a position or bookmark is not lost to one failure.
        state.reading_save_mark = now;
        return false;
    }
    state.reading_save_mark.reset();
    return true;
}

}  // namespace velqa::screens
