/*
 * Draws whichever shelf dialog is open and turns its clicks into a queued command, a follow-up
 * dialog or a close flag. shelf_dialog_body picks the body by the dialog's kind; the body edits
 * cx.dialog in place and its button helper decides how the frame ends. Drawing starts afresh each
 * frame, so what must last sits in the dialog value, copied on through cx.next, or in toolkit
 * memory keyed by folder. Opening a folder or collection acts on the shelf state at once, while
 * changes to the library wait in cx.commands. The functions after the anonymous namespace do the
 * text, key and tree work behind the bodies.
 */
#include "velqa-screens/shelf/shelf_dialogs.hpp"

#include "velqa-app/library/library.hpp"
#include "velqa-base/text.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/form_controls.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <charconv>

namespace velqa::screens {

using ui::Align2;
using ui::ButtonTone;
using ui::Color32;
using ui::CornerRadius;
using ui::dialog_caption;
using ui::dialog_message;
using ui::FontId;
using ui::gamma_multiply;
using ui::Id;
using ui::IdTypeMap;
using ui::is_liquid_light;
using ui::kDanger;
using ui::Key;
using ui::kPrimary;
using ui::kSecondary;
using ui::make_id;
using ui::opaque;
using ui::Painter;
using ui::path_chip_row;
using ui::Rect;
using ui::Response;
using ui::scroll_area;
using ui::Sense;
using ui::themed_button;
using ui::Ui;
using ui::Vec2;
using ui::WidgetRole;

namespace {

using Kind = ShelfDialog::Kind;

// The three inks ask for the theme on every call, so a change of look shows in the next drawing
// with nothing cached to refresh.
Color32 strong_ink() { return is_liquid_light() ? opaque(24, 61, 52) : opaque(242, 234, 214); }
Color32 soft_ink() { return is_liquid_light() ? opaque(61, 95, 85) : opaque(169, 184, 173); }
Color32 accent() { return is_liquid_light() ? opaque(35, 115, 91) : opaque(219, 192, 124); }

// Returns an owned copy, so a command can carry it after the dialog's text is gone.
std::string trimmed(std::string_view s) { return std::string(base::trim_white_space(s)); }

// Gives an empty string for the top level (0), for a library without storage and for an id not in
// the folder cache. Callers that need a visible word must supply it, as name_dialog does.
std::string folder_name(tsb::TsbLibrary& lib, std::uint32_t id) {
    if (id == 0 || !lib.container.storage) return {};
    const auto& folders = tsb::folder_cache(lib).folders;
    const auto it = folders.find(id);
    return it == folders.end() ? std::string() : it->second.name;
}

// Success is read from the state, not from a result: a dialog that appeared during the call means
// the collection did not open.
void open_at(ShelfDialogContext& cx, const app::ShelfKey& key, bool contents) {
    // A collection that cannot be opened leaves its notice in the state; closing the menu
    // would drop it, so the notice takes the menu's place.
    const std::optional<ShelfDialog> before = cx.state.dialog;
    // A folder key is passed as kind 0 and any other key as 1, the same coding right_column uses
    // on the home screen.
    shelf_open_collection(cx.state, cx.lib, key.kind == app::ShelfKeyKind::Folder ? 0 : 1, key.number, false, 0,
                          contents);
    // Both tests are needed. A dialog already in the state before the call is no new notice, and a
    // dialog that was cleared also differs from before but leaves nothing to show.
    if (cx.state.dialog != before && cx.state.dialog)
        cx.next = cx.state.dialog;
    else
        cx.close = true;
}

// Leaves cx.close alone. Setting cx.next is enough to stop shelf_dialog_body from carrying the
// present dialog over, and a second call in the same frame would win over the first.
void replace(ShelfDialogContext& cx, ShelfDialog d) { cx.next = std::move(d); }

// What `text` holds depends on the kind: the name to edit for Rename, the name quoted in the
// question for Delete, the joined topics for Tag. Other fields, such as count and author, keep
// their defaults until the caller sets them.
ShelfDialog make(Kind kind, std::string text = {}, std::uint32_t folder = 0) {
    ShelfDialog d;
    d.kind = kind;
    d.text = std::move(text);
    d.folder = folder;
    return d;
}

// Buttons left to right in the order given.
template <class F>
void button_row(Ui& ui, F&& add) {
    ui.add_space(6.0f);
    // The callback has to run before this returns, because callers read the flags it sets straight
    // afterwards.
    ui.horizontal([&](Ui& row) { add(row); });
}

bool enter_pressed(Ui& ui) { return ui.ctx().key_pressed(Key::Enter); }

// Serves both creating and renaming. A new folder goes under the folder the shelf is showing,
// while a rename targets the id stored in the dialog. `confirm_now` is the Enter key of this
// frame.
void name_dialog_buttons(ShelfDialogContext& cx, Ui& ui, bool confirm_now) {
    const bool creating = cx.dialog.kind == Kind::NewFolder;
    const std::string name = trimmed(cx.dialog.text);
    bool confirm = false, cancel = false;
    button_row(ui, [&](Ui& row) {
        confirm = themed_button(row, creating ? "Tạo" : "Đổi tên", kPrimary, !name.empty(), false);
        cancel = themed_button(row, "Hủy", kSecondary, true, false);
    });
    // The name is tested again because Enter bypasses the button and its enabled flag. With only
    // spaces typed, the trimmed name is empty, Enter does nothing and the dialog stays open.
    if ((confirm || confirm_now) && !name.empty()) {
        if (creating)
            push_shelf_command(cx.commands, CreateFolder{cx.state.folder, name});
        else
            push_shelf_command(cx.commands, RenameFolder{cx.dialog.folder, name});
        cx.close = true;
    } else if (cancel) {
        cx.close = true;
    }
}

void name_dialog(ShelfDialogContext& cx, Ui& ui) {
    const bool creating = cx.dialog.kind == Kind::NewFolder;
    dialog_caption(ui, creating ? "Tên thư mục" : "Tên tập");
    // Asked again in every frame nothing else holds the keyboard or the pointer (a button
    // being pressed), so typing always goes there and the buttons still take their clicks.
    if (ImGui::GetActiveID() == 0) ImGui::SetKeyboardFocusHere();
    themed_text_field(ui, cx.dialog.text, "Tên");
    if (creating) {
        std::string where = folder_name(cx.lib.library.active, cx.state.folder);
        // The fallback covers the top level, which has no name of its own, as well as a folder
        // that the cache does not hold.
        if (where.empty()) where = "Của tôi";
        dialog_caption(ui, fmt::format("Trong:  {}", where));
    }
    // Comes after the text field, so a name confirmed with Enter includes what was typed in this
    // frame.
    name_dialog_buttons(cx, ui, enter_pressed(ui));
}

// Only the title is required. Unlike the name dialog, this one does not listen for Enter, so a
// click on the button is the one way to create.
void notebook_dialog_buttons(ShelfDialogContext& cx, Ui& ui) {
    const std::string title = trimmed(cx.dialog.text);
    bool create = false, cancel = false;
    button_row(ui, [&](Ui& row) {
        create = themed_button(row, "Tạo", kPrimary, !title.empty(), false);
        cancel = themed_button(row, "Hủy", kSecondary, true, false);
    });
    if (create && !title.empty()) {
        // The author may be blank; it is trimmed and sent as an empty string then.
        push_shelf_command(cx.commands, CreateCollection{cx.state.folder, title, trimmed(cx.dialog.author)});
        cx.close = true;
    } else if (cancel) {
        cx.close = true;
    }
}

void notebook_dialog(ShelfDialogContext& cx, Ui& ui) {
    dialog_caption(ui, "Sổ tay là tập kỳ phổ của riêng bạn: lưu ván, bài giảng tự soạn.");
    themed_text_field(ui, cx.dialog.text, "Tên sổ tay");
    themed_text_field(ui, cx.dialog.author, "Tác giả (tùy chọn)");
    notebook_dialog_buttons(cx, ui);
}

// Saving is open even with no text, which is how a folder's topics are cleared: split_topics then
// returns an empty list and SetTopics carries it.
void tag_dialog_buttons(ShelfDialogContext& cx, Ui& ui) {
    bool save = false, cancel = false;
    button_row(ui, [&](Ui& row) {
        save = themed_button(row, "Lưu", kPrimary, true, false);
        cancel = themed_button(row, "Hủy", kSecondary, true, false);
    });
    if (save) {
        // The text is split only here, so half-typed commas stay untouched while editing. For
        // example, \"a, , b \" is sent as the two topics a and b.
        push_shelf_command(cx.commands, SetTopics{cx.dialog.folder, split_topics(cx.dialog.text)});
        cx.close = true;
    } else if (cancel) {
        cx.close = true;
    }
}

void tag_dialog(ShelfDialogContext& cx, Ui& ui) {
    dialog_caption(ui, "Các chủ đề cách nhau bằng dấu phẩy");
    themed_text_field(ui, cx.dialog.text, "");
    tag_dialog_buttons(cx, ui);
}

// A card of the delete dialog; true when clicked.
bool policy_card(Ui& ui, std::string_view title, std::string_view description, bool chosen) {
    // The whole card is one hit area, 58 high and as wide as the dialog allows, so a click on the
    // description counts as much as one on the ring.
    const Response r = ui.allocate_response({ui.available_width(), 58.0f}, Sense::clicks(), title, WidgetRole::Radio,
                                            chosen);
    Painter p = ui.painter();
    const Rect c = r.rect;
    // Painted before the ring and the texts so that the hover tint lies beneath them.
    if (r.hovered) p.rect_filled(c, CornerRadius::same(10), gamma_multiply(accent(), 0.08f));
    // With the card's corner at (100, 200) the ring is centred on (118, 220) and reaches from 108
    // to 128, which leaves 12 points before the texts start at 140. The filled dot is added only
    // on the chosen card.
    p.circle({c.min.x + 18.0f, c.min.y + 20.0f}, 10.0f, Color32{}, {1.6f, accent()});
    if (chosen) p.circle({c.min.x + 18.0f, c.min.y + 20.0f}, 5.5f, accent(), {});
    p.text({c.min.x + 40.0f, c.min.y + 17.0f}, Align2::left_center(), title, FontId{17.0f}, strong_ink());
    p.text({c.min.x + 40.0f, c.min.y + 41.0f}, Align2::left_center(), description, FontId{13.5f}, soft_ink());
    return r.clicked;
}

// Cancel stands first here, unlike in the other two-button dialogs of this code. The choice of the
// cards travels in the command, so nothing is deleted until the shell applies it.
void delete_dialog_buttons(ShelfDialogContext& cx, Ui& ui, bool trash) {
    bool cancel = false, remove = false;
    button_row(ui, [&](Ui& row) {
        cancel = themed_button(row, "Hủy", kSecondary, true, false);
        remove = themed_button(row, "Xóa tập", kDanger, true, false);
    });
    if (remove) {
        push_shelf_command(cx.commands, DeleteFolder{cx.dialog.folder, trash});
        cx.close = true;
    } else if (cancel) {
        cx.close = true;
    }
}

void delete_dialog(ShelfDialogContext& cx, Ui& ui) {
    // The first opening stores false, which only takes the games out of the collection. Writing
    // through the reference is what carries the choice to the next frame.
    bool& trash = ui.ctx().data().get_or_insert_with<bool>(dialog_memory_id("shelf-delete-policy", cx.dialog.folder),
                                                           [] { return false; });
    dialog_message(ui, fmt::format("Xóa \"{}\" — chọn cách xử lý các ván trong tập.", cx.dialog.text));
    // The two cards share one flag, so exactly one policy holds at any time. It is written before
    // the buttons run, and a delete in this frame sends the current choice.
    if (policy_card(ui, "Chỉ gỡ ván khỏi tập", "Các ván được giữ nguyên ở những nơi khác.", !trash)) trash = false;
    if (policy_card(ui, "Đưa ván vào Thùng rác", "Các ván sẽ được chuyển vào Thùng rác và có thể khôi phục.", trash))
        trash = true;
    delete_dialog_buttons(cx, ui, trash);
}

// Screen y grows downward, so a positive h puts the tip below the ends. Size 12 gives w = 4.8 and
// h = 2.64; with `up` the sign of h flips and the tip points upward.
void paint_chevron(Painter& p, Vec2 c, float size, bool up, Color32 colour) {
    const float w = size * 0.4f, h = size * 0.22f * (up ? -1.0f : 1.0f);
    p.line_segment({c.x - w, c.y - h}, {c.x, c.y + h}, {1.6f, colour});
    p.line_segment({c.x, c.y + h}, {c.x + w, c.y - h}, {1.6f, colour});
}

// A target of -1 means nothing was picked yet, while 0 is a real choice, the top level. That is
// why the tests are `>= 0` and not a test for zero.
void move_dialog_buttons(ShelfDialogContext& cx, Ui& ui, std::int32_t target) {
    bool move = false, cancel = false;
    button_row(ui, [&](Ui& row) {
        move = themed_button(row, "Di chuyển", kPrimary, target >= 0, false);
        cancel = themed_button(row, "Hủy", kSecondary, true, false);
    });
    if (move && target >= 0) {
        push_shelf_command(cx.commands, MoveFolder{cx.dialog.folder, std::uint32_t(target)});
        cx.close = true;
    } else if (cancel) {
        cx.close = true;
    }
}

// The rows are rebuilt from the library every frame and leave out the moved folder with everything
// below it, so a folder cannot be offered a place inside itself.
void move_dialog(ShelfDialogContext& cx, Ui& ui) {
    const std::uint32_t moved = cx.dialog.folder;
    IdTypeMap& memory = ui.ctx().data();
    // Signed, unlike folder ids, to leave room for -1 as the state before any pick.
    std::int32_t& target = memory.get_or_insert_with<std::int32_t>(dialog_memory_id("move-target", moved),
                                                                   [] { return -1; });
    // Memory keeps the folded folders as a vector; the set made from it below is this frame's
    // working copy and is written back only after a toggle.
    std::vector<std::uint32_t>& fold = memory.get_or_insert_with<std::vector<std::uint32_t>>(
        dialog_memory_id("move-fold", moved), [] { return std::vector<std::uint32_t>{}; });
    tsb::TsbLibrary& lib = cx.lib.library.active;
    const std::vector<MoveTarget> rows = move_targets(lib, moved);
    std::set<std::uint32_t> folded(fold.begin(), fold.end());

    dialog_caption(ui, "Tập cần di chuyển");
    ui.label(fmt::format("▤ {}", folder_name(lib, moved)), FontId{16.0f}, strong_ink());
    ui.add_space(6.0f);
    const bool light = is_liquid_light();
    // A chevron click is only noted during the loop and applied after it, so all rows of one frame
    // are drawn from the same fold state.
    std::optional<std::uint32_t> toggle;
    ui.with_max_width(300.0f, [&](Ui& block) {
        dialog_caption(block, "Chọn thư mục đích");
        // The list may take 45 percent of the screen height but never less than 180 points: a
        // height of 1000 gives 450, and a height of 360 would give 162 and is raised to 180.
        const float limit = std::max(180.0f, 0.45f * ui.ctx().screen_size().y);
        scroll_area(block, fmt::format("move-targets-{}", moved), limit, std::nullopt, [&](Ui& list) {
            // The indices point into the full list, not a shortened one, so the row after `i` is
            // still its first child even when that child is folded away.
            for (std::size_t i : unfolded_move_rows(rows, folded)) {
                const MoveTarget& t = rows[i];
                // Relies on the depth-first order of move_targets. With depths 0, 1, 2, 1 the
                // second row has children because 2 > 1, and the third has none because 1 follows
                // 2.
                const bool has_children = i + 1 < rows.size() && rows[i + 1].depth > t.depth;
                // The sign is tested first; otherwise -1 would turn into the largest unsigned id
                // before the comparison.
                const bool chosen = target >= 0 && std::uint32_t(target) == t.folder;
                // The folder id in the label keeps rows apart when two folders have the same name.
                const Response r = list.allocate_response({list.available_width(), 34.0f}, Sense::clicks(),
                                                          fmt::format("{}##move-{}", t.name, t.folder),
                                                          WidgetRole::Selectable, chosen);
                Painter p = list.painter();
                if (chosen)
                    p.rect(r.rect, CornerRadius::same(6), light ? opaque(207, 232, 221) : opaque(42, 61, 47),
                           {1.0f, accent()});
                else if (r.hovered)
                    p.rect_filled(r.rect, CornerRadius::same(6), light ? opaque(241, 246, 243) : opaque(22, 41, 34));
                const float x = r.rect.min.x + float(t.depth) * 18.0f;
                const float mid = r.rect.center().y;
                if (has_children) paint_chevron(p, {x + 12.0f, mid}, 12.0f, !folded.contains(t.folder), soft_ink());
                // Cuts a long name at the row's right edge. Intersecting with the present clip
                // also keeps rows that are half scrolled out from painting beyond the list.
                Painter name = p.with_clip_rect(Rect{{x + 28.0f, r.rect.min.y}, r.rect.max}.intersect(p.clip_rect()));
                name.text({x + 28.0f, mid}, Align2::left_center(), t.name, FontId{15.0f}, strong_ink());
                if (!r.clicked) continue;
                // The row is a single hit area, so the pointer's x decides what a click means. At
                // depth 2 in a row starting at 100, x is 136: a click at 140 folds or unfolds, one
                // at 170 picks the folder. Rows without children are picked wherever they are
                // clicked.
                const float px = ImGui::GetIO().MousePos.x;
                if (has_children && px >= x && px < x + 24.0f)
                    toggle = t.folder;
                else
                    target = std::int32_t(t.folder);
            }
        });
    });
    // Folding leaves `target` as it is, even when the chosen row is hidden by it.
    if (toggle) {
        // erase returns 0 when the folder was not folded, and that is the case in which it must be
        // folded now.
        if (folded.erase(*toggle) == 0) folded.insert(*toggle);
        fold.assign(folded.begin(), folded.end());
    }
    move_dialog_buttons(cx, ui, target);
}

void folder_actions(ShelfDialogContext& cx, Ui& ui, std::uint32_t id) {
    const std::string name = folder_name(cx.lib.library.active, id);
    dialog_caption(ui, name);
    if (path_chip_row(ui, "Mở", true, false)) {
        // The page goes back to the first one because the old number counted pages of another
        // folder.
        cx.state.folder = id;
        cx.state.page = 0;
        cx.close = true;
    }
    if (path_chip_row(ui, "Đổi tên", true, false)) replace(cx, make(Kind::Rename, name, id));
    // Passes no name, since move_dialog looks it up from the id itself.
    if (path_chip_row(ui, "Di chuyển", true, false)) replace(cx, make(Kind::Move, {}, id));
    if (path_chip_row(ui, "Nhập tập kỳ phổ vào thư mục này", true, false)) {
        push_shelf_command(cx.commands, ImportFilesInto{id});
        cx.close = true;
    }
    if (path_chip_row(ui, "Xóa thư mục", true, true)) replace(cx, make(Kind::Delete, name, id));
}

// The item stays empty when there is no storage or the key matches nothing. The rows are still
// drawn then, with an empty title and no topics to start from.
void collection_actions(ShelfDialogContext& cx, Ui& ui, const app::ShelfKey& key) {
    tsb::TsbLibrary& lib = cx.lib.library.active;
    std::optional<app::ShelfItem> item;
    if (lib.container.storage) {
        // Must come before build_shelf_item, which reads the cache filled here.
        load_folder_collections(cx.state, cx.lib.library);
        item = app::build_shelf_item(cx.state.collection_cache, lib, key);
    }
    const std::string title = item ? item->title : std::string();
    // Switches off the rows that need a folder id. For any other kind of key only opening and the
    // table of contents remain active.
    const bool folder_key = key.kind == app::ShelfKeyKind::Folder;
    const std::uint32_t id = key.number;
    dialog_caption(ui, title);
    if (path_chip_row(ui, "Mở", true, false)) open_at(cx, key, false);
    if (path_chip_row(ui, "Mục lục", true, false)) open_at(cx, key, true);
    if (path_chip_row(ui, "Đổi tên", folder_key, false)) replace(cx, make(Kind::Rename, title, id));
    if (path_chip_row(ui, "Di chuyển", folder_key, false)) replace(cx, make(Kind::Move, {}, id));
    if (path_chip_row(ui, "Gắn thẻ", folder_key, false))
        replace(cx, make(Kind::Tag, item ? join_topics(*item) : std::string(), id));
    if (path_chip_row(ui, "Thêm ván vào tập (nhập file)", folder_key, false)) {
        push_shelf_command(cx.commands, ImportFilesInto{id});
        cx.close = true;
    }
    if (path_chip_row(ui, "Chia sẻ (xuất file .tsb)", folder_key, false)) {
        // Sends the key text as the dialog received it, not one rebuilt from the parsed parts.
        push_shelf_command(cx.commands, ShareCollection{cx.dialog.text});
        cx.close = true;
    }
    if (path_chip_row(ui, "Xóa tập", folder_key, true)) replace(cx, make(Kind::Delete, title, id));
}

void close_button(ShelfDialogContext& cx, Ui& ui, ButtonTone tone = kSecondary) {
    ui.add_space(6.0f);
    if (themed_button(ui, "Đóng", tone, true, false)) cx.close = true;
}

// The folder form of the key is tried first, then the shelf form. A key that fits neither shows
// nothing but the close button.
void actions_dialog(ShelfDialogContext& cx, Ui& ui) {
    const std::string_view key = cx.dialog.text;
    if (const auto folder = parse_folder_action_key(key))
        folder_actions(cx, ui, *folder);
    else if (const auto shelf = base::parse_shelf_key(key))
        collection_actions(cx, ui, *shelf);
    // Left out in a frame where a row was clicked, because the menu is already on its way out.
    if (!cx.next && !cx.close) close_button(cx, ui);
}

void library_menu(ShelfDialogContext& cx, Ui& ui) {
    // Counted anew each frame. At zero the `&&` below skips the naming row altogether instead of
    // drawing it disabled.
    const std::size_t unnamed = app::collect_my_game_keys(cx.lib.library.game_list).size();
    const std::uint32_t here = cx.state.folder;
    if (unnamed > 0 && path_chip_row(ui, fmt::format("Đặt tên cho {} ván \"Ván của tôi\"", unnamed), true, false)) {
        ShelfDialog d = make(Kind::NameOldGames);
        // The number is copied into the dialog, so the question that follows shows the count from
        // the moment of the click.
        d.count = unnamed;
        replace(cx, d);
    }
    if (path_chip_row(ui, "Soạn kỳ phổ mới tại đây", true, false)) {
        push_shelf_command(cx.commands, ComposeRecordIn{here});
        cx.close = true;
    }
    if (path_chip_row(ui, "Tạo sổ tay mới (tập của tôi)", true, false)) replace(cx, make(Kind::NewNotebook));
    if (path_chip_row(ui, "Nhập tập kỳ phổ vào đây", true, false)) {
        push_shelf_command(cx.commands, ImportFilesInto{here});
        cx.close = true;
    }
    if (path_chip_row(ui, "Quản lý kho", true, false)) {
        push_shelf_command(cx.commands, OpenLibraryManager{});
        cx.close = true;
    }
    if (path_chip_row(ui, "Nhập cả thư mục kỳ phổ", true, false)) {
        push_shelf_command(cx.commands, ImportFolderInto{here});
        cx.close = true;
    }
    close_button(cx, ui);
}

void add_menu(ShelfDialogContext& cx, Ui& ui) {
    const std::uint32_t here = cx.state.folder;
    // While an import is under way the row changes its label and takes no clicks, which keeps a
    // second import from being started here.
    const bool importing = cx.state.import_started;
    if (path_chip_row(ui, importing ? "Đang nhập…" : "Nhập tập kỳ phổ", !importing, false)) {
        push_shelf_command(cx.commands, ImportFilesInto{here});
        cx.close = true;
    }
    if (path_chip_row(ui, "Soạn kỳ phổ mới", true, false)) {
        push_shelf_command(cx.commands, ComposeRecordIn{here});
        cx.close = true;
    }
    // A collection holds no subfolders, so the row is disabled while one is being shown.
    if (path_chip_row(ui, "Thư mục mới", shelf_folder_accepts_subfolders(cx.lib.library.active, here), false))
        replace(cx, make(Kind::NewFolder));
    close_button(cx, ui);
}

void name_games_dialog_buttons(ShelfDialogContext& cx, Ui& ui) {
    bool name = false, keep = false;
    button_row(ui, [&](Ui& row) {
        name = themed_button(row, "Đặt tên", kPrimary, true, false);
        keep = themed_button(row, "Để nguyên", kSecondary, true, false);
    });
    if (name) {
        // The command carries no data; the count in the dialog serves the wording only.
        push_shelf_command(cx.commands, NameMyGames{});
        cx.close = true;
    } else if (keep) {
        cx.close = true;
    }
}

void name_games_dialog(ShelfDialogContext& cx, Ui& ui) {
    dialog_message(ui, fmt::format("{} ván của bạn đang cùng tên \"Ván của tôi\". Đặt tên theo đối thủ, bên cầm và "
                                   "ngày lưu, ví dụ \"Đấu Tarsu · bậc 5 · cầm Đen · 31/10/2026\"?",
                                   cx.dialog.count));
    dialog_caption(ui, "Chỉ đổi tên ván; nước đi, ghi chú và thẻ giữ nguyên. Sau này vẫn đổi tên từng ván được.");
    name_games_dialog_buttons(cx, ui);
}

}  // namespace

std::vector<std::string> split_topics(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        // The minimum turns \"no comma found\" into the end of the text, so the last piece needs
        // no special case. For \"a,b\" the pieces start at 0 and 2, then start becomes 4, past the
        // size 3, and the loop ends.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view piece = base::trim_white_space(text.substr(start, comma - start));
        if (!piece.empty()) out.emplace_back(piece);
        start = comma + 1;
    }
    return out;
}

std::string join_topics(const app::ShelfItem& item) {
    std::string out;
    // Writes the separator before every tag but the first. split_topics gives the same list back
    // as long as no tag is blank, has outer spaces or contains a comma.
    for (const std::string& t : item.tags) out += (out.empty() ? "" : ", ") + t;
    return out;
}

// Each folder is added before its children, which are one level deeper. Both unfolded_move_rows
// and the chevron test in move_dialog depend on this order.
void collect_move_targets(tsb::TsbLibrary& lib, std::uint32_t folder, std::uint64_t depth, std::uint32_t excluded,
                          std::vector<MoveTarget>& out) {
    for (std::uint32_t child : app::list_child_folder_ids(lib, folder)) {
        // Skips the recursive call as well, and so the whole subtree.
        if (child == excluded) continue;
        out.push_back({depth, child, folder_name(lib, child)});
        collect_move_targets(lib, child, depth + 1, excluded, out);
    }
}

std::vector<MoveTarget> move_targets(tsb::TsbLibrary& lib, std::uint32_t moved) {
    // The root row exists even without storage, so the list is never empty, and real folders begin
    // at depth 1.
    std::vector<MoveTarget> rows{{0, 0, "Thư viện (gốc)"}};
    if (lib.container.storage) collect_move_targets(lib, 0, 1, moved, rows);
    return rows;
}

std::vector<std::size_t> unfolded_move_rows(const std::vector<MoveTarget>& rows,
                                            const std::set<std::uint32_t>& folded) {
    std::vector<std::size_t> shown;
    // The depth of the folded row now in force, or nothing. With depths 0, 1, 2, 3, 1 and the
    // second row folded, rows 2 and 3 are deeper than 1 and skipped; row 4 is not, so it ends the
    // hiding and 0, 1, 4 remain.
    std::optional<std::uint64_t> hiding_below;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (hiding_below && rows[i].depth > *hiding_below) continue;
        hiding_below.reset();
        shown.push_back(i);
        if (folded.contains(rows[i].folder)) hiding_below = rows[i].depth;
    }
    return shown;
}

// Appends at the end, which matters because the shell applies the list in order.
void push_shelf_command(std::vector<ShelfCommand>& list, ShelfCommand command) { list.push_back(std::move(command)); }

// The key text keeps apart the values that several dialogs store for the same folder, such as the
// move target and the fold list.
Id dialog_memory_id(std::string_view key, std::uint32_t folder) { return make_id(key, folder); }

std::optional<std::uint32_t> parse_folder_action_key(std::string_view key) {
    if (!key.starts_with("d:")) return std::nullopt;
    std::string_view digits = key.substr(2);
    // from_chars does not accept a plus sign, so a single one is removed by hand. \"d:+12\" gives
    // 12, while \"d:+\" and \"d:++1\" give nothing.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint32_t id = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // The error code catches missing digits and overflow, as in \"d:4294967296\"; the end pointer
    // catches trailing characters, as in \"d:12x\".
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return id;
}

bool shelf_folder_accepts_subfolders(tsb::TsbLibrary& lib, std::uint32_t folder) {
    if (folder == 0 || !lib.container.storage) return true;
    const auto& folders = tsb::folder_cache(lib).folders;
    const auto it = folders.find(folder);
    return it == folders.end() || !it->second.collection;
}

void shelf_dialog_body(ShelfDialogContext& cx, Ui& ui) {
    // Creating and renaming share one body, which tells them apart by the kind. A new kind needs
    // its own case here, or its dialog would stay open with no content.
    switch (cx.dialog.kind) {
        case Kind::NewFolder:
        case Kind::Rename: name_dialog(cx, ui); break;
        case Kind::NewNotebook: notebook_dialog(cx, ui); break;
        case Kind::Tag: tag_dialog(cx, ui); break;
        case Kind::Delete: delete_dialog(cx, ui); break;
        case Kind::Move: move_dialog(cx, ui); break;
        case Kind::Actions: actions_dialog(cx, ui); break;
        case Kind::LibraryMenu: library_menu(cx, ui); break;
        case Kind::AddToLibrary: add_menu(cx, ui); break;
        case Kind::Notice:
            dialog_message(ui, cx.dialog.text);
            close_button(cx, ui, kPrimary);
            break;
        case Kind::NameOldGames: name_games_dialog(cx, ui); break;
    }
    // Left open: the value, with what was typed, comes back next frame.
    if (!cx.close && !cx.next) cx.next = cx.dialog;
}

}  // namespace velqa::screens
