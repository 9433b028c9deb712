/*
 * Keeps an index file of learning notes in step with the user's libraries, and finds the
 * opening-tree nodes, notes and videos that touch a position. reload_learn_context rebuilds the
 * tree index in memory and opens the file; update_learn_index then does a bounded share of the
 * work per call and commits it, leaving a cursor from which a later call resumes. Lesson segments
 * live in the same file. After a failed update the handle is dropped and the file opened again at
 * its last commit, so the LearnContext does not carry on with half-written notes.
 */
#include "velqa-app/learn/learn_index.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <set>

#include <fmt/format.h>

#include "velqa-app/learn/learn_listing.hpp"
#include "velqa-app/library/library.hpp"
#include "velqa-base/file_io.hpp"
#include "velqa-base/text.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/move_text.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/stored_record.hpp"
#include "velqa-tsb/text.hpp"

namespace velqa::app {

namespace fs = std::filesystem;

namespace {

// The meta tree holds the format mark and, per library, a cursor and the revision at which the
// current pass began. The libs tree holds the revision recorded for a library's last completed
// pass.
constexpr std::string_view kMetaTree = "meta";
constexpr std::string_view kLibsTree = "libs";
constexpr std::string_view kFormatKey = "format";
constexpr std::string_view kCursorPrefix = "cursor:";
constexpr std::string_view kPassPrefix = "pass:";
constexpr std::string_view kUpdateFailed = "Không cập nhật được chỉ mục học liệu: ";
constexpr std::string_view kSegmentLog = "[learn] chỉ mục đoạn video: ";
constexpr std::string_view kIndexNotRegular = "Đường chỉ mục học liệu không phải tệp thường. Nguồn được giữ nguyên.";

// The view borrows the vector's bytes, so it must not outlive the vector or a change to it.
std::string_view text_of(const std::vector<std::uint8_t>& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

std::string index_open_error_text(const tsb::TsbError& e) {
    if (e.kind == tsb::TsbErrorKind::Locked || e.kind == tsb::TsbErrorKind::ReadOnly)
        return "Chỉ mục học liệu đang được nơi khác dùng hoặc chỉ đọc. Tệp được giữ nguyên.";
    return fmt::format("Chưa mở được chỉ mục học liệu ({}). Tệp được giữ nguyên, không tự tạo lại.",
                       tsb::kind_name(e.kind));
}

// Strips one leading plus, which from_chars would not accept, then demands that the whole text be
// a number. "+12" gives 12; "", "12a" and values above the uint64 range give none. An empty cursor
// therefore reads as no cursor, which learn_index_pass_library relies on.
std::optional<std::uint64_t> decimal(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return v;
}

std::string library_id(const tsb::TsbLibrary& lib) { return tsb::uuid_to_text(lib.container.header.file_id); }
// The generation is compared for equality alone, to tell whether a library differs from the one
// last passed over.
std::uint64_t library_revision(const tsb::TsbLibrary& lib) { return lib.container.manifest.generation; }
// Password-protected libraries are left out of the index. As update_step treats them like
// libraries that are gone, notes made before the protection are forgotten too.
bool indexable(const tsb::TsbLibrary& lib) {
    return tsb::summarize_key_slots(lib.container.key_slots.slots).kind != tsb::KeySlotSummary::Kind::PasswordProtected;
}

// Four characters: file a-i, rank 0-9, file, rank.
bool coordinate_move_text(std::string_view t) {
    // Tests the shape alone: "h2e2" passes and so does "a0a0". The caller still has to parse the
    // move on the board.
    const auto file = [](char c) { return c >= 'a' && c <= 'i'; };
    const auto rank = [](char c) { return c >= '0' && c <= '9'; };
    return t.size() == 4 && file(t[0]) && rank(t[1]) && file(t[2]) && rank(t[3]);
}

// Game keys are the library id, a NUL and the game id. Ending the prefix with the NUL keeps a scan
// for one id from also matching a longer id that begins with the same characters.
std::string game_prefix(std::string_view id) { return std::string(id) + '\0'; }

// A missing, empty or unreadable entry gives the default state, so the game is handled as one
// without notes and a damaged entry does not stop a pass.
GameState stored_game_state(const std::optional<std::string>& value) {
    if (!value || value->empty()) return {};
    return read_game_state(*value).value_or(GameState{});
}

// Missing folders made one by one, 0700 each; the system's text on failure.
std::expected<void, std::string> make_private_dirs(const fs::path& dir) {
    std::error_code ec;
    // The recursion ends at an existing folder or an empty path. With only "a" present, "a/b/c"
    // makes "a/b" first and then "a/b/c".
    if (dir.empty() || fs::is_directory(dir, ec)) return {};
    if (auto up = make_private_dirs(dir.parent_path()); !up) return up;
    // EEXIST is accepted, since another process may have made the folder after the check above.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(base::system_error_text(errno));
    return {};
}

// The notes of one library that is no longer indexed: every game, its cursor and passes.
std::expected<void, std::string> forget_library(tsb::TsbLibrary& index, std::string_view id, UpdateBudget& budget) {
    auto games = scan_tree_prefix(index, kLearnGamesTree, game_prefix(id));
    if (!games) return std::unexpected(games.error());
    for (const auto& [key, value] : *games) {
        // An empty value stands for a removed entry, here and in the other scans.
        if (value.empty()) continue;
        if (auto s = forget_game_notes(index, text_of(key), read_game_state(text_of(value)).value_or(GameState{})); !s)
            return s;
        ++budget.removed;
    }
    // The three entries must go together with the games. update_step collects known ids from these
    // trees, so one left behind would have the library forgotten again on each update; a library
    // that returns also has to start with a full pass.
    for (const auto& [tree, key] : {std::pair{kLibsTree, std::string(id)},
                                    std::pair{kMetaTree, std::string(kCursorPrefix) + std::string(id)},
                                    std::pair{kMetaTree, std::string(kPassPrefix) + std::string(id)}})
        if (auto s = learn_index_put_value(index, tree, key, {}); !s) return s;
    return {};
}

// Writes a fresh copy of the committed index over the file, so that no page left behind
// still holds what was forgotten. The handle goes on with the copy.
std::expected<void, std::string> compact_learn_index(tsb::TsbLibrary& index, const fs::path& dir) {
    // The copy is built in the same folder because a rename can replace a file in one step only
    // within a file system. Until that rename the index file keeps its contents, so the failures
    // before it cost nothing but the copy.
    const fs::path path = dir / std::string(kLearnIndexFile);
    fs::path tmp = path;
    tmp += ".tmp";
    ::unlink(tmp.c_str());
    // O_EXCL together with the unlink above makes sure that the file is new and was created by
    // this call with mode 0600.
    const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::unexpected(tsb::format_tsb_error_code(tsb::tsb_error_from_io(errno)));
    auto storage = tsb::file_storage_from_fd(fd);
    // Without exclusive hold of the new file the copy is given up; the storage is closed before
    // its name is removed.
    if (!storage->is_exclusive()) {
        storage.reset();
        ::unlink(tmp.c_str());
        return std::unexpected(tsb::format_tsb_error_code(tsb::TsbError::of(tsb::TsbErrorKind::Locked)));
    }
    auto copy = tsb::compact_tsb_library(index, std::move(storage));
    if (!copy) {
        ::unlink(tmp.c_str());
        return std::unexpected(tsb::format_tsb_error_code(copy.error()));
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        // Saved at once, because closing the copy and removing the file can both overwrite errno.
        const int err = errno;
        { tsb::TsbLibrary drop = std::move(*copy); }
        ::unlink(tmp.c_str());
        return std::unexpected(base::system_error_text(err));
    }
    (void)base::flush_folder(dir);
    // The old handle still refers to the file that the rename displaced, and commits through it
    // would no longer reach the path. It is therefore replaced as soon as the rename has
    // succeeded.
    index = std::move(*copy);
    return {};
}

void try_open(LearnContext& context, const LearnLibraries& libraries) {
    // A recorded error blocks further attempts, so a file that could not be opened is not tried
    // again on each call.
    if (context.index || context.open_error) return;
    context.index_dir = libraries.dir;
    auto opened = open_learn_index(libraries.dir);
    if (opened) {
        context.index = std::move(*opened);
    } else {
        context.open_error = opened.error();
        // Lets the next update or segment write report the error once; whichever comes first
        // clears the flag.
        context.error_pending = true;
    }
}

// After a failed write: the handle is dropped without a commit (so nothing half done is
// ever committed) and the file opened again at its last commit.
void reopen_after_failure(LearnContext& context) {
    // The old handle goes first, as opening the file while it is still held could be refused as
    // locked.
    context.index.reset();
    if (!context.index_dir) return;
    auto opened = open_learn_index(*context.index_dir);
    if (opened) {
        context.index = std::move(*opened);
    } else {
        context.open_error = opened.error();  // already reported through the failure
    }
}

// The active library comes first and so has first claim on the budget of an update. The pointers
// are borrowed, and null entries are left out.
std::vector<tsb::TsbLibrary*> libraries_in_order(const LearnLibraries& libraries) {
    std::vector<tsb::TsbLibrary*> out;
    if (libraries.active) out.push_back(libraries.active);
    for (tsb::TsbLibrary* l : libraries.others)
        if (l) out.push_back(l);
    return out;
}

// True means that the listed libraries are fully passed over, false that the budget ran out first,
// and an error that the caller must not commit. forgot_library tells the caller to compact the
// file afterwards.
std::expected<bool, std::string> update_step(tsb::TsbLibrary& index, const LearnLibraries& libraries,
                                             UpdateBudget& budget, bool& forgot_library) {
    std::vector<tsb::TsbLibrary*> libs;
    std::set<std::string, std::less<>> ids;
    for (tsb::TsbLibrary* lib : libraries_in_order(libraries))
        if (indexable(*lib)) {
            libs.push_back(lib);
            ids.insert(library_id(*lib));
        }
    // Libraries gone or protected: every one the index still knows of, whether its pass
    // completed ("libs") or is under way or was once started ("meta" cursors and passes).
    std::set<std::string, std::less<>> known;
    auto libs_entries = scan_tree_prefix(index, kLibsTree, "");
    if (!libs_entries) return std::unexpected(libs_entries.error());
    for (const auto& [key, value] : *libs_entries)
        if (!value.empty() && base::is_valid_utf8(text_of(key))) known.emplace(text_of(key));
    auto meta_entries = scan_tree_prefix(index, kMetaTree, "");
    if (!meta_entries) return std::unexpected(meta_entries.error());
    for (const auto& [key, value] : *meta_entries) {
        const std::string_view k = text_of(key);
        if (value.empty() || !base::is_valid_utf8(k)) continue;
        if (k.starts_with(kCursorPrefix)) known.emplace(k.substr(kCursorPrefix.size()));
        if (k.starts_with(kPassPrefix)) known.emplace(k.substr(kPassPrefix.size()));
    }
    // Forgetting comes before the passes and is not held to the limit on reindexed games: the
    // removals are counted, but they do not stop the work.
    for (const std::string& id : known)
        if (!ids.contains(id)) {
            if (auto s = forget_library(index, id, budget); !s) return std::unexpected(s.error());
            forgot_library = true;
        }
    for (tsb::TsbLibrary* lib : libs) {
        // The budget is shared by the libraries. With a limit of four, three changed games in the
        // first library leave room for one in the second.
        auto done = learn_index_pass_library(index, *lib, budget);
        if (!done) return std::unexpected(done.error());
        if (!*done) return false;
    }
    return true;
}

}  // namespace

// The result holds pointers into the state, so it must not outlive the state or a change to its
// list of catalog libraries.
LearnLibraries learn_libraries(LibraryState& state) {
    LearnLibraries out;
    out.dir = state.libraries_dir;
    out.active = &state.active;
    for (auto& lib : state.catalog_libraries) out.others.push_back(&lib);
    return out;
}

// --- the file ---------------------------------------------------------------------------------

std::expected<tsb::TsbLibrary, std::string> open_learn_index(const fs::path& dir) {
    const fs::path path = dir / std::string(kLearnIndexFile);
    struct stat seen {};
    // lstat looks at the path itself, so a symbolic link is seen as a link and refused below as
    // not a regular file. Only a missing file leads to creation; other errors leave the path
    // alone.
    if (::lstat(path.c_str(), &seen) != 0) {
        if (errno != ENOENT)
            return std::unexpected(std::string("Chưa kiểm tra được tệp chỉ mục học liệu. Nguồn được giữ nguyên."));
        if (auto made = make_private_dirs(dir); !made) return std::unexpected(made.error());
        // With O_EXCL a file that appears after the check makes the open fail, so nobody else's
        // file is initialised as a new index.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return std::unexpected(tsb::format_tsb_error_code(tsb::tsb_error_from_io(errno)));
        auto container = tsb::create_container(tsb::file_storage_from_fd(fd), tsb::KeySlotSpec::none());
        auto lib = container ? tsb::library_init_new(std::move(*container), tsb::library_info_new(kLearnIndexName))
                             : tsb::TsbResult<tsb::TsbLibrary>(std::unexpected(container.error()));
        // Each step runs only if the one before it succeeded, and ready ends up with the first
        // error. The format mark is part of the first commit, because a later open refuses an
        // index without it.
        tsb::TsbStatus ready = lib ? tsb::paged_tree_put(lib->container, kMetaTree,
                                                         {reinterpret_cast<const std::uint8_t*>("format"), 6},
                                                         {reinterpret_cast<const std::uint8_t*>("1"), 1})
                                   : tsb::TsbStatus(std::unexpected(lib.error()));
        if (ready) {
            // The put above went straight to the container, so the library is marked as changed by
            // hand before the commit.
            lib->changed = true;
            if (auto c = tsb::commit_tsb_library(*lib); !c) ready = std::unexpected(c.error());
        }
        if (!ready) {
            // Ours, made just now and unusable: left behind it would refuse every later start.
            lib = tsb::TsbResult<tsb::TsbLibrary>(std::unexpected(ready.error()));
            ::unlink(path.c_str());
            return std::unexpected(tsb::format_tsb_error_code(ready.error()));
        }
        return std::move(*lib);
    }
    if (!S_ISREG(seen.st_mode)) return std::unexpected(std::string(kIndexNotRegular));
    const auto fd = base::open_examined_file(path, seen);
    if (!fd) {
        const int err = fd.error();
        // ELOOP is what open reports for a symbolic link it may not follow, so a link put in place
        // after the lstat gets the same answer as one found by it.
        if (err == ELOOP) return std::unexpected(std::string(kIndexNotRegular));
        // Permission errors are turned into ReadOnly so that the user reads the message about a
        // file in use or read-only, not a general one.
        if (err == EACCES || err == EROFS || err == EPERM)
            return std::unexpected(index_open_error_text(tsb::TsbError::of(tsb::TsbErrorKind::ReadOnly)));
        return std::unexpected(index_open_error_text(tsb::tsb_error_from_io(err)));
    }
    auto lib = tsb::open_tsb_library(tsb::file_storage_from_fd(*fd), tsb::OpenCredentials(), tsb::OpenMode::Write, false);
    if (!lib) return std::unexpected(index_open_error_text(lib.error()));
    std::optional<tsb::Bytes> format;
    // A missing meta tree is not an error at this point, but it leaves format empty and the index
    // is refused below.
    if (lib->container.roots.contains(std::string(kMetaTree))) {
        auto got = tsb::paged_tree_get_named(lib->container, kMetaTree,
                                             {reinterpret_cast<const std::uint8_t*>(kFormatKey.data()), kFormatKey.size()});
        if (!got) return std::unexpected(index_open_error_text(got.error()));
        format = std::move(*got);
    }
    // Must match the value written at creation; a new format has to change both places.
    if (!format || text_of(*format) != "1")
        return std::unexpected(std::string("Phiên bản chỉ mục học liệu chưa được hỗ trợ. Tệp được giữ nguyên."));
    return std::move(*lib);
}

// --- the context and its updates ----------------------------------------------------------------

void reload_learn_context(LearnContext& context, std::span<const OpeningTree> trees, const LearnLibraries& libraries) {
    // The cached panel and the machine move were worked out from the earlier trees, so they are
    // dropped with them. index_finished keeps its value: a reload alone does not restart the
    // updates.
    context.tree_index = build_tree_position_index(trees);
    context.panel_key.reset();
    context.panel.reset();
    context.machine_move_text.reset();
    try_open(context, libraries);
}

// Does one bounded step per call; the caller repeats it until index_finished is set. A returned
// text is a failure to show the user, while none covers success, work still left and nothing to
// do.
std::optional<std::string> update_learn_index(LearnContext& context, const LearnLibraries& libraries) {
    if (context.index_finished) return std::nullopt;
    try_open(context, libraries);
    // An open error is returned once, and index_finished then silences the calls that follow.
    if (context.error_pending) {
        context.error_pending = false;
        context.index_finished = true;
        return context.open_error;
    }
    if (!context.index) return std::nullopt;
    UpdateBudget budget;
    bool forgot_library = false;
    auto done = update_step(*context.index, libraries, budget, forgot_library);
    std::expected<void, std::string> committed;
    // An unfinished step is committed as well. The new notes and the cursor land in the same
    // commit, so the stored cursor cannot run ahead of the saved games.
    if (done) {
        if (auto c = tsb::commit_tsb_library(*context.index); !c)
            committed = std::unexpected(tsb::format_tsb_error_code(c.error()));
    }
    // committed starts out as success, so a failed step is recognised through done and its error
    // is the one reported. Marking the update as finished keeps the same failure from being
    // repeated on each call.
    if (!done || !committed) {
        context.index_finished = true;
        const std::string why = !done ? done.error() : committed.error();
        reopen_after_failure(context);
        return std::string(kUpdateFailed) + why;
    }
    // Runs after the commit because the copy is made from committed contents. A failure here goes
    // to the log alone, as the forgetting itself has already been stored.
    if (forgot_library && context.index_dir) {
        if (auto c = compact_learn_index(*context.index, *context.index_dir); !c)
            std::cerr << "[learn] chỉ mục học liệu chưa thu gọn được: " << c.error() << "\n";
    }
    if (*done) context.index_finished = true;
    // The panel may show notes that have just changed, so its key is cleared and it is worked out
    // again.
    if (budget.reindexed + budget.removed != 0) context.panel_key.reset();
    return std::nullopt;
}

// Brings the notes of one library up to date and returns true when the pass is complete, false
// when the budget ran out. It first walks the records in order, then sweeps out notes of games
// that are gone, and finally records the revision. It does not commit; that is left to
// update_learn_index.
std::expected<bool, std::string> learn_index_pass_library(tsb::TsbLibrary& index, tsb::TsbLibrary& library,
                                                          UpdateBudget& budget) {
    const std::string id = library_id(library);
    const std::string revision = fmt::format("{}", library_revision(library));
    auto done_at = learn_index_get_value(index, kLibsTree, id);
    if (!done_at) return std::unexpected(done_at.error());
    // The library is at the revision of its last completed pass, so none of its games needs a
    // look.
    if (*done_at && **done_at == revision) return true;

    const std::string cursor_key = std::string(kCursorPrefix) + id, pass_key = std::string(kPassPrefix) + id;
    auto cursor_text = learn_index_get_value(index, kMetaTree, cursor_key);
    if (!cursor_text) return std::unexpected(cursor_text.error());
    std::optional<std::uint64_t> cursor;
    if (*cursor_text && base::is_valid_utf8(**cursor_text)) cursor = decimal(**cursor_text);
    // Without a cursor a new pass begins, and the revision it starts from is noted. A resumed pass
    // keeps the earlier note. If the library goes from 7 to 9 meanwhile, the pass is closed as 7,
    // and the difference brings a further pass that catches games changed behind the cursor.
    if (!cursor)
        if (auto s = learn_index_put_value(index, kMetaTree, pass_key, revision); !s) return std::unexpected(s.error());

    // Pages start small, as a call stops after four changed games, and grow to 256 while
    // they hold nothing to do (a pass over unchanged games).
    std::size_t page_size = 16;
    for (;;) {
        // The cursor is the ordinal of the last game dealt with, and the page starts after it. An
        // empty page therefore means that the walk has reached the end.
        auto page = tsb::list_records_in_order(library.container, cursor, page_size);
        if (!page) return std::unexpected(tsb::format_tsb_error_code(page.error()));
        if (page->empty()) break;
        const std::uint64_t work_before = budget.reindexed + budget.removed;
        for (const tsb::StoredRecord& rec : *page) {
            const auto ordinal = decimal(rec.ordinal);
            if (!ordinal) return std::unexpected(std::string("ordinal không hợp lệ"));
            const std::string game_key = id + '\0' + rec.game_id;
            auto stored = learn_index_get_value(index, kLearnGamesTree, game_key);
            if (!stored) return std::unexpected(stored.error());
            const GameState state = stored_game_state(*stored);
            if (rec.trashed || rec.purged) {
                // A state without keys has no notes to remove, so a game long in the trash is not
                // counted as work again.
                if (!state.keys.empty()) {
                    if (auto s = forget_game_notes(index, game_key, state); !s) return std::unexpected(s.error());
                    ++budget.removed;
                }
            } else if (state.revision != rec.revision) {
                // The limit is tested before the game is touched. The stored cursor still names
                // the game before it, so the next call begins with this one. If no game has been
                // dealt with yet, the cursor is stored as empty text and read back as none.
                if (budget.reindexed >= kLearnGamesPerUpdate) {
                    const std::string at = cursor ? fmt::format("{}", *cursor) : std::string();
                    if (auto s = learn_index_put_value(index, kMetaTree, cursor_key, at); !s)
                        return std::unexpected(s.error());
                    return false;
                }
                // An id that is not a UUID gets an error without a load attempt, which leads to
                // the game being passed over below.
                auto tree = tsb::uuid_from_text(rec.game_id) ? tsb::load_record_tree(library, rec.game_id)
                                                             : tsb::TsbResult<record::CanonicalRecord>(std::unexpected(
                                                                   tsb::TsbError::bad_schema("game id")));
                // Too large to load whole: its paged view, marked "tsb.paged", gives no notes.
                if (!tree && tree.error().kind == tsb::TsbErrorKind::LimitExceeded)
                    tree = tsb::paged_record_view(library, rec.game_id, std::nullopt);
                // A game that cannot be loaded is passed over with its stored state unchanged. Its
                // revision still differs, so the next pass tries it again.
                if (tree) {
                    if (auto s = index_game_notes(index, id, rec.game_id, rec.revision, *tree, state); !s)
                        return std::unexpected(s.error());
                    ++budget.reindexed;
                }
            }
            // Moves on after unchanged, trashed and skipped games too, but stays in memory until
            // the budget runs out.
            cursor = *ordinal;
        }
        if (budget.reindexed + budget.removed == work_before) page_size = std::min<std::size_t>(page_size * 2, 256);
    }

    // The sweep: games the library no longer holds.
    auto games = scan_tree_prefix(index, kLearnGamesTree, game_prefix(id));
    if (!games) return std::unexpected(games.error());
    for (const auto& [key, value] : *games) {
        if (value.empty()) continue;
        // Cuts off the library id and the NUL after it, leaving the game id.
        const std::string game_id = base::utf8_lossy(text_of(key).substr(id.size() + 1));
        bool present = false;
        if (tsb::uuid_from_text(game_id)) {
            auto found = tsb::get_stored_record(library.container, game_id);
            if (!found) tsb::record_library_error(library, found.error());
            present = found && found->has_value();
        }
        // Trashed games that are still stored count as present; the walk above has dealt with
        // them.
        if (present) continue;
        if (auto s = forget_game_notes(index, text_of(key), read_game_state(text_of(value)).value_or(GameState{})); !s)
            return std::unexpected(s.error());
        ++budget.removed;
    }
    auto started = learn_index_get_value(index, kMetaTree, pass_key);
    if (!started) return std::unexpected(started.error());
    // The cursor is cleared and the revision set in the same commit, so the next pass starts from
    // the beginning. The value recorded is the one noted at the start of the pass; if that is
    // missing, an empty text is stored, which matches no revision and leads to another pass.
    if (auto s = learn_index_put_value(index, kMetaTree, cursor_key, {}); !s) return std::unexpected(s.error());
    if (auto s = learn_index_put_value(index, kLibsTree, id, started->value_or(std::string())); !s)
        return std::unexpected(s.error());
    return true;
}

// --- the opening trees ----------------------------------------------------------------------------

TreePositionIndex build_tree_position_index(std::span<const OpeningTree> trees) {
    // Walks the trees and makes one reference per playable move, plus one for a root that has a
    // note. The two maps are filled at the end, from the position reached and from the position
    // the move is played in.
    TreePositionIndex out;
    const auto comment_of = [](const record::RecordNode& n) -> std::optional<std::string> {
        // The user's own comment has precedence whenever it is present, even if it is blank and so
        // yields no note.
        const std::optional<std::string>& c = n.comment_mine ? n.comment_mine : n.comment_external;
        if (!c) return std::nullopt;
        const std::string_view t = base::trim_white_space(*c);
        if (t.empty()) return std::nullopt;
        return std::string(t);
    };
    // The count is an upper bound, as unplayable moves and roots without notes add nothing, but it
    // spares the vector from growing during the walk.
    std::size_t nodes = 0;
    for (const OpeningTree& tree : trees) nodes += record::count_subtree_nodes(tree.record.root);
    out.refs.reserve(nodes);
    for (const OpeningTree& tree : trees) {
        const record::CanonicalRecord& rec = tree.record;
        const auto root_pos = core::normalize_fen(rec.start_fen);
        if (!root_pos) continue;
        // No move leads to the root, so its reference has neither a move nor a position before it,
        // and it is found through by_after alone.
        if (auto note = comment_of(rec.root)) {
            PositionRef r;
            r.after = *root_pos;
            r.note = std::move(note);
            r.kind = PositionRef::Tree{tree.id, rec.meta.title, rec.root.id};
            out.refs.push_back(std::move(r));
        }
        // The walk keeps each node's position as pieces: coordinate moves (the usual case)
        // are checked and played on them without reading FEN text again; other notations go
        // through resolve_move_text on the position's text.
        auto root = core::parse_fen_position(rec.start_fen);
        if (!root) continue;
        struct Open {
            const record::RecordNode* node;
            core::Position pos;
            std::string fen;  // normalised
        };
        // An explicit stack keeps a very long line of moves from using up the call stack. The node
        // pointers refer into trees, which the walk does not change.
        std::vector<Open> stack;
        stack.push_back({&rec.root, std::move(*root), *root_pos});
        while (!stack.empty()) {
            // Moved out before the children are pushed, since a push can reallocate the vector and
            // invalidate a reference to its last entry.
            Open open = std::move(stack.back());
            stack.pop_back();
            for (const record::RecordNode& child : open.node->children) {
                std::string uci;
                core::Position after;
                if (coordinate_move_text(child.move_uci)) {
                    auto mv = core::parse_uci_move(open.pos.pieces, open.pos.side_to_move, child.move_uci);
                    // A child whose move cannot be read is not pushed, so its whole subtree is
                    // left out while its siblings go on.
                    if (!mv) continue;
                    uci = core::format_move_uci(open.pos.pieces, *mv);
                    // The pieces are copied for each child, so siblings start from the same parent
                    // position, and the move is formatted on the board as it stood before the
                    // move.
                    after.pieces = open.pos.pieces;
                    core::apply_move_in_place(after.pieces, *mv);
                    after.side_to_move = core::opponent(open.pos.side_to_move);
                } else {
                    auto moved = core::resolve_move_text(open.fen, child.move_uci);
                    if (!moved) continue;
                    auto pos = core::parse_fen_position(moved->fen_after);
                    if (!pos) continue;
                    uci = std::move(moved->uci);
                    after = std::move(*pos);
                }
                std::string after_fen = core::write_fen(after.pieces, after.side_to_move);
                PositionRef r;
                r.after = after_fen;
                r.move_text = child.move_san.value_or(child.move_uci);
                r.before = open.fen;
                r.uci = std::move(uci);
                r.note = comment_of(child);
                r.kind = PositionRef::Tree{tree.id, rec.meta.title, child.id};
                out.refs.push_back(std::move(r));
                stack.push_back({&child, std::move(after), std::move(after_fen)});
            }
        }
    }
    out.by_after.reserve(out.refs.size());
    out.by_before.reserve(out.refs.size());
    // The maps store positions in refs, not pointers, and are filled in the order of the walk, so
    // a lookup lists its references in that order.
    for (std::size_t i = 0; i < out.refs.size(); ++i) {
        out.by_after[out.refs[i].after].push_back(i);
        if (out.refs[i].before) out.by_before[*out.refs[i].before].push_back(i);
    }
    return out;
}

// The returned pointers lead into refs and hold only while that vector stays unchanged. An unknown
// position gives an empty list.
std::vector<const PositionRef*> lookup_refs_by_position(
    const std::unordered_map<std::string, std::vector<std::size_t>>& map, const std::vector<PositionRef>& refs,
    std::string_view position) {
    std::vector<const PositionRef*> out;
    const auto it = map.find(std::string(position));
    if (it == map.end()) return out;
    out.reserve(it->second.size());
    for (const std::size_t i : it->second) out.push_back(&refs[i]);
    return out;
}

// The position is normalised first so that it compares equal to the stored texts; one that cannot
// be read gives an empty result. The result points into tree_index and extra, so both must outlive
// it.
PositionLookup learn_index_lookup_position(const TreePositionIndex& tree_index, std::string_view fen,
                                           const LookupFilter& filter, std::span<const PositionRef> extra) {
    PositionLookup out;
    const auto position = core::normalize_fen(fen);
    if (!position) return out;
    out.here = lookup_refs_by_position(tree_index.by_after, tree_index.refs, *position);
    for (const PositionRef& r : extra)
        if (r.after == *position && !r.video()) out.here.push_back(&r);
    std::vector<const PositionRef*> continuing = lookup_refs_by_position(tree_index.by_before, tree_index.refs, *position);
    for (const PositionRef& r : extra)
        if (r.before == *position) continuing.push_back(&r);
    for (const PositionRef* r : continuing) {
        if (r->video()) {
            out.videos.push_back(r);
            continue;
        }
        bool keep = false;
        // With MatchMove and the move "h2e2", tree references are kept whatever they play, others
        // only if they play "h2e2". The rest are counted in skipped, as are the non-video
        // references under CountOnly.
        switch (filter.kind) {
            case LookupFilter::Kind::CountOnly: keep = false; break;
            case LookupFilter::Kind::All: keep = true; break;
            case LookupFilter::Kind::MatchMove: keep = r->tree() || r->uci == filter.move; break;
        }
        if (keep)
            out.next.push_back(r);
        else
            ++out.skipped;
    }
    // Videos that play the chosen move come first; the stable partition keeps the earlier order
    // within both groups.
    if (filter.kind == LookupFilter::Kind::MatchMove)
        std::stable_partition(out.videos.begin(), out.videos.end(),
                              [&](const PositionRef* r) { return r->uci == filter.move; });
    return out;
}

// Replays the moves from the start position to the current node, then prefers a move from the
// opening trees over one from the book. A move on the path that cannot be replayed gives none.
std::optional<SourceMove> learning_source_move(const LearnContext& context, const record::CanonicalRecord& record,
                                               const record::NodeId& current, const LearnBookSource& book) {
    std::string fen = record.start_fen;
    for (const std::string& m : record::node_path_uci_moves(record, current)) {
        auto moved = core::resolve_move_text(fen, m);
        if (!moved) return std::nullopt;
        fen = std::move(moved->fen_after);
    }
    const PositionLookup found = learn_index_lookup_position(context.tree_index, fen, LookupFilter::all(), {});
    // Only the first tree reference is considered. Should it have no move, the search goes on to
    // the book and not to the next tree.
    for (const PositionRef* r : found.next)
        if (r->tree()) {
            if (r->uci) return SourceMove{*r->uci, std::string(kTreeSourceLabel)};
            break;
        }
    // The book is a callable that may be empty, so it is tested before the call.
    if (!book) return std::nullopt;
    const auto moves = book(fen);
    if (!moves) return std::nullopt;
    for (const auto& [move, selected] : *moves)
        if (selected) return SourceMove{move, std::string(kBookSourceLabel)};
    return std::nullopt;
}

// A failed read looks the same as a position without references; the error is not passed on.
std::vector<PositionRef> learn_index_references(LearnContext& context, std::string_view fen) {
    if (!context.index) return {};
    auto refs = read_position_references(*context.index, fen);
    if (!refs) return {};
    return std::move(*refs);
}

// --- lesson segments ---------------------------------------------------------------------------------

void index_lesson_segments(LearnContext& context, const LearnLibraries& libraries, const LessonIndexJob& job) {
    try_open(context, libraries);
    // There is no return value to carry the open error, so it goes to the log, and clearing the
    // flag means that update_learn_index will not report it again.
    if (context.error_pending) {
        context.error_pending = false;
        if (context.open_error) std::cerr << kSegmentLog << *context.open_error << "\n";
        return;
    }
    if (!context.index) return;
    // Cleared before the write, so the panel is worked out anew even if the write fails and the
    // index is reopened.
    context.panel_key.reset();
    if (auto s = write_lesson_segments(*context.index, job); !s) {
        std::cerr << kSegmentLog << s.error() << "\n";
        reopen_after_failure(context);
    }
}

void prune_lesson_segments(LearnContext& context, const StoreView& catalog) {
    // Does not try to open the index: without an open one there is nothing to prune.
    if (!context.index) return;
    context.panel_key.reset();
    tsb::TsbLibrary& index = *context.index;
    // The lambda brings the scan, the removals and the commit to a single error result. The commit
    // comes after the last removal, so a failure midway leaves the stored index as it was once the
    // file is reopened.
    const auto run = [&]() -> std::expected<void, std::string> {
        auto lessons = scan_tree_prefix(index, kLearnLessonsTree, "");
        if (!lessons) return std::unexpected(lessons.error());
        for (const auto& [key, value] : *lessons) {
            if (value.empty()) continue;
            const std::string lesson_id = base::utf8_lossy(text_of(key));
            // A lesson still in the catalog keeps its segments; the others are forgotten.
            if (catalog_contains_item(catalog, lesson_id)) continue;
            if (auto s = forget_lesson_segments(index, lesson_id); !s) return s;
        }
        if (auto c = tsb::commit_tsb_library(index); !c) return std::unexpected(tsb::format_tsb_error_code(c.error()));
        return {};
    };
    if (auto s = run(); !s) {
        std::cerr << kSegmentLog << s.error() << "\n";
        reopen_after_failure(context);
    }
}

}  // namespace velqa::app
