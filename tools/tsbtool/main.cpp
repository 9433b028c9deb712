// tsbtool: a developer probe for TSB containers.
//   tsbtool create [--password] FILE   new container, committed once
//   tsbtool commit FILE                one more commit
//   tsbtool passwd FILE                new password (old, then new, on standard input)
//   tsbtool info FILE                  header, key slots, last commit, manifest, segments, damaged tail
//   tsbtool put FILE TREE KEY          value from standard input (after the password line), then one commit
//   tsbtool get FILE TREE KEY          the value's bytes on standard output
//   tsbtool scan FILE TREE [PREFIX]    one line per entry: key (hex when not plain text), value length
//   tsbtool source FILE KEY [OFF SIZE] the bytes of a kept source (all of it, or SIZE bytes from OFF)
//   tsbtool keep LIB FILE [NAME FAMILY] keeps FILE's bytes in the library, commits, prints the SourceInfo
//   tsbtool compact FROM TO            a fresh copy of FROM's last commit in the new file TO
//   tsbtool sizes FILE                 the bytes of the last commit by tree and by what holds them
//   tsbtool v1 FILE                    a version-1 library: info, folders, rows, every game as record JSON
//   tsbtool book FILE FEN              the book moves of a position with their scores
//   tsbtool lib create [--password] FILE   a new empty library, committed once
//   tsbtool lib query FILE JSON        the ids (and titles) of the records a query matches, then the count
//   tsbtool lib positions FILE FEN [--player NAME]
//                                      the games through a position, by the move each played
//   tsbtool lib list FILE [--query JSON] [--sort FIELD] [--desc] [--offset N] [--limit N]
//                                      one summary row a line, then the count of matches
//   tsbtool lib meta FILE ID FIELD=TEXT...   header fields by name (title, event, red, ...),
//                                      stars=N, tag+=TEXT, tag-=TEXT; then one commit
//   tsbtool lib trash|restore|purge FILE ID...   moves records to the trash, back, or out for good
//   tsbtool lib info FILE              a library: header, description, record counters, folders
//   tsbtool lib folders FILE           the folder tree: ids, orders, kinds; collections with sections and items
//   tsbtool lib record FILE ID [--node NODE]
//                                      one record as record JSON, or the bounded view around NODE
//   tsbtool lib add FILE GAME.tsm... [--folder A/B]
//   tsbtool repair-report FILE         the stored repair report and whether the library passes its checks
//   tsbtool candidates FILE ID [START] one page (100 nodes from START) of a game's repair candidate
//   tsbtool repair IN OUT              compacts IN into the new OUT, repairs and reopens OUT, checks it against IN
//                                      adds the games (into the folder path, made when missing),
//                                      one outcome a line, then one commit
//   tsbtool lib import TARGET SOURCE [--path A/B]
//                                      the games of SOURCE into TARGET (folders under A/B), the summary
//   tsbtool lib migrate OLD NEW        a version-1 or -2 library copied into the new file NEW, committed,
//                                      reopened and checked; OLD is only read, NEW removed on failure
// Passwords are read from standard input, one per line, never from the command line.
#include "velqa-tsb/book.hpp"
#include "velqa-tsb/commit.hpp"
#include "velqa-tsb/compaction.hpp"
#include "velqa-tsb/container.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/frame.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/library2_migration.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/pos.hpp"
#include "velqa-tsb/query_eval.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/sources.hpp"
#include "velqa-tsb/storage.hpp"
#include "velqa-tsb/v1_library.hpp"

#include "velqa-record/tsm.hpp"

#include "velqa-base/file_io.hpp"
#include "velqa-base/wipe.hpp"

#include "repair_cmds.hpp"
#include "sizes_cmd.hpp"

#include <fmt/format.h>

#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>

using namespace velqa::tsb;

namespace {

// One line of standard input, without echo on a terminal. Wiped by the caller.
std::string read_secret(const char* prompt) {
    // Prompt and echo handling apply when standard input is a terminal. Piped input is read
    // silently, so scripts get no prompt text on standard error.
    const bool tty = ::isatty(STDIN_FILENO) != 0;
    termios old{};
    if (tty) {
        std::fputs(prompt, stderr);
        ::tcgetattr(STDIN_FILENO, &old);
        // A copy of the current settings with echo cleared; the untouched `old` is what gets
        // restored after the read.
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    // At end of input the line stays empty, which the commands that set a new password refuse.
    std::getline(std::cin, line);
    // A piped line that ends in CR LF would otherwise carry the CR into the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
        // The user's Enter was not echoed, so the line break is written here.
        std::fputs("\n", stderr);
    }
    return line;
}

// Prints to standard error, away from data on standard output, and gives the exit code 1 for the
// caller to return directly.
int fail(const TsbError& e) {
    std::fprintf(stderr, "[tsb] lỗi: %s\n", to_text(e).c_str());
    return 1;
}

// Library errors carry the code users see.
int fail_lib(const TsbError& e) {
    std::fprintf(stderr, "[tsb] lỗi: %s %s\n", format_tsb_error_code(e).c_str(), to_text(e).c_str());
    return 1;
}

// Exit code 2 marks a malformed call, where a failed operation gives 1.
int usage() {
    std::fputs(
        "cách dùng: tsbtool create [--password] FILE | commit FILE | passwd FILE | info FILE\n"
        "         | put FILE TREE KEY < VALUE | get FILE TREE KEY | scan FILE TREE [PREFIX]\n"
        "         | source FILE KEY [OFFSET SIZE] | keep LIB FILE [NAME FAMILY] | compact FROM TO\n"
        "         | v1 FILE | book FILE FEN | sizes FILE\n"
        "         | lib create [--password] FILE | lib query FILE JSON | lib positions FILE FEN [--player NAME]\n"
        "         | lib info FILE | lib folders FILE | lib record FILE ID [--node NODE]\n"
        "         | lib list FILE [--query JSON] [--sort FIELD] [--desc] [--offset N] [--limit N]\n"
        "         | lib meta FILE ID FIELD=TEXT... | lib trash|restore|purge FILE ID...\n"
        "         | lib add FILE GAME.tsm... [--folder A/B]\n"
        "         | repair-report FILE | candidates FILE ID [START] | repair IN OUT\n",
        stderr);
    return 2;
}

// Opens FILE with `open`; asks for the password only when the file needs one.
template <class Open>
auto open_with_password(const std::string& path, Open open) -> decltype(open(nullptr, OpenCredentials{})) {
    // The first attempt carries no credentials, so a file that opens without a password causes no
    // prompt and takes nothing from standard input. cmd_put depends on that: its value then starts
    // at the first byte.
    auto s = open_file_storage(path, false);
    if (!s) return std::unexpected(s.error());
    auto c = open(std::move(*s), OpenCredentials{});
    // Success, or an error that a password would not cure, goes back to the caller unchanged. The
    // prompt needs both a NoUsableKeySlot error and a non-empty `needs`.
    if (c || c.error().kind != TsbErrorKind::NoUsableKeySlot || c.error().needs.empty()) return c;
    std::string pw = read_secret("Mật khẩu: ");
    // The first storage was moved into the failed attempt, so the second one needs the file opened
    // again.
    auto again = open_file_storage(path, false);
    if (!again) return std::unexpected(again.error());
    OpenCredentials creds(pw);
    // The local text is overwritten as soon as the credentials are built, whichever way the second
    // attempt ends. There is no third attempt after a wrong password.
    velqa::base::secure_wipe(pw);
    return open(std::move(*again), creds);
}

// Opens a container without loading its tree roots, which is enough for header, key slots and
// manifest. Commands that read or change trees go through open_loaded instead.
TsbResult<TsbContainer> open_file(const std::string& path, OpenMode mode) {
    return open_with_password(path, [mode](std::unique_ptr<ContainerStorage> s, const OpenCredentials& creds) {
        return open_container(std::move(s), creds, mode);
    });
}

int cmd_create(const std::string& path, bool password) {
    auto s = open_file_storage(path, true);
    if (!s) return fail(s.error());
    KeySlotSpec spec = KeySlotSpec::none();
    if (password) {
        std::string pw = read_secret("Mật khẩu mới: ");
        if (pw.empty()) {
            std::fputs("[tsb] lỗi: mật khẩu rỗng\n", stderr);
            return 1;
        }
        spec = KeySlotSpec::with_password(pw);
        // The spec is built first, then the local text is overwritten, before the container is
        // made.
        velqa::base::secure_wipe(pw);
    }
    auto c = create_container(std::move(*s), spec);
    if (!c) return fail(c.error());
    // The first commit follows at once, so the new file ends with a committed generation, the one
    // printed below.
    auto g = commit_v3(*c);
    if (!g) return fail(g.error());
    std::printf("created %s generation %llu\n", path.c_str(), static_cast<unsigned long long>(*g));
    return 0;
}

// Opens for writing, edits nothing and commits, which gives a new generation with the same
// content.
int cmd_commit(const std::string& path) {
    auto c = open_file(path, OpenMode::Write);
    if (!c) return fail(c.error());
    // Loaded before commit_v3, as in the other commands that commit an existing container.
    // cmd_create goes without, having just made its container.
    if (auto r = load_roots_v2(*c); !r) return fail(r.error());
    auto g = commit_v3(*c);
    if (!g) return fail(g.error());
    std::printf("committed generation %llu\n", static_cast<unsigned long long>(*g));
    return 0;
}

// Reads up to two lines: the old password if the file asks for one, then the new one. For a file
// without a password the first line is already the new password.
int cmd_passwd(const std::string& path) {
    auto c = open_file(path, OpenMode::Write);
    if (!c) return fail(c.error());
    std::string pw = read_secret("Mật khẩu mới: ");
    if (pw.empty()) {
        std::fputs("[tsb] lỗi: mật khẩu rỗng\n", stderr);
        return 1;
    }
    auto r = set_library_password(*c, pw);
    // Wiped before the result is looked at, so the failure path is covered too.
    velqa::base::secure_wipe(pw);
    if (!r) return fail(r.error());
    // This generation belongs to the key slots and is separate from the commit generation that
    // cmd_commit prints; commit_v3 is not called here.
    std::printf("password changed, key slots generation %llu\n",
                static_cast<unsigned long long>(c->key_slots.generation));
    return 0;
}

// The "?" is reached by a value outside the three enumerators.
const char* slot_kind(const KeySlot& s) {
    switch (s.kind) {
        case KeySlotKind::None: return "NONE";
        case KeySlotKind::Password: return "Password";
        case KeySlotKind::Other: return "Other";
    }
    return "?";
}

// Needs no tree roots: what it prints comes from the header, the key slots, the manifest and the
// report made while opening. It can therefore describe a container whose trees would not load.
int cmd_info(const std::string& path) {
    auto c = open_file(path, OpenMode::Read);
    if (!c) return fail(c.error());
    const FileHeader& h = c->header;
    fmt::print("file: {}\n", path);
    fmt::print("header_version: {}\nflags: {:#x}{}{}\nfile_id: {}\ncreated_unix_ms: {}\n", h.version, h.flags,
               h.encrypted() ? " ENCRYPTED" : "", h.read_only() ? " READ_ONLY" : "", uuid_to_text(h.file_id),
               h.created_unix_ms);
    fmt::print("key_slots: area {} generation {}\n", c->key_slots.current == SlotArea::A ? "A" : "B",
               c->key_slots.generation);
    for (const auto& s : c->key_slots.slots) {
        // Password and Other slots have details of their own; slot_kind serves what remains, the
        // slots of kind None.
        if (s.kind == KeySlotKind::Password)
            fmt::print("  slot: Password m_cost_kib {} t_cost {} lanes {}\n", s.password.m_cost_kib, s.password.t_cost,
                       s.password.lanes);
        else if (s.kind == KeySlotKind::Other)
            fmt::print("  slot: Other type {} flags {} body {} bytes\n", s.type, s.flags, s.body.size());
        else
            fmt::print("  slot: {}\n", slot_kind(s));
    }
    const CommitManifest& m = c->manifest;
    fmt::print("last_trailer_offset: {}\nappend_offset: {}\n", c->last_trailer_offset, c->append_offset);
    fmt::print("generation: {}\ncommitted_at_ms: {}\nformat_tag: {}\nnext_seg_id: {}\n", m.generation,
               m.committed_at_ms, m.format_tag, m.next_seg_id);
    fmt::print("next_game_ord: {}\nnext_dict_id: {}\nnext_folder_id: {}\n", m.next_game_ord, m.next_dict_id,
               m.next_folder_id);
    fmt::print("live_records: {}\ntrashed_records: {}\ndead_bytes: {}\n", m.live_records, m.trashed_records,
               m.dead_bytes);
    // Features and properties print one line per entry, so a container without them shows no such
    // lines. For a property the size stands in place of its value.
    for (const auto& f : m.features) fmt::print("feature: {}\n", f);
    for (const auto& [k, v] : m.properties) fmt::print("property: {} ({} bytes)\n", k, v.size());
    fmt::print("segments: {}\n", m.segments.size());
    for (const auto& e : m.segments)
        fmt::print("  seg_id {} kind {} offset {} frame_len {} aux_a {} aux_b {}\n", e.seg_id, e.kind, e.offset,
                   e.frame_len, e.aux_a, e.aux_b);
    // The optional is set when opening found a damaged tail; no line means none was reported.
    if (c->report.damaged_tail_bytes) fmt::print("damaged_tail_bytes: {}\n", *c->report.damaged_tail_bytes);
    for (const auto& w : c->report.warnings) fmt::print("warning: {}\n", w);
    return 0;
}

// Borrows the characters without copying, so the string must outlive the view. The length is
// carried along, so zero bytes do not cut it short.
ByteView view(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// open_file plus the tree roots, the starting point for reading or changing named trees. A failed
// load is returned as the error, so callers have a single check to make.
TsbResult<TsbContainer> open_loaded(const std::string& path, OpenMode mode) {
    auto c = open_file(path, mode);
    if (!c) return c;
    if (auto r = load_roots_v2(*c); !r) return std::unexpected(r.error());
    return c;
}

// Stores the bytes as given: `echo abc` puts 4 bytes, the line break included.
int cmd_put(const std::string& path, const std::string& tree, const std::string& key) {
    // An encrypted file takes its password from the first line; the rest is the value.
    auto c = open_loaded(path, OpenMode::Write);
    if (!c) return fail(c.error());
    // Stream-buffer iterators skip no white space. They go on where getline stopped on the same
    // std::cin, so the value begins right after a password line. The extra parentheses keep this
    // from being parsed as a function declaration.
    Bytes value((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    // A failed put returns before the commit, so no new generation is written for it.
    if (auto r = paged_tree_put(*c, tree, view(key), value); !r) return fail(r.error());
    auto g = commit_v3(*c);
    if (!g) return fail(g.error());
    // Written to standard error, which leaves standard output empty.
    std::fprintf(stderr, "put %zu bytes, generation %llu\n", value.size(), static_cast<unsigned long long>(*g));
    return 0;
}

int cmd_get(const std::string& path, const std::string& tree, const std::string& key) {
    auto c = open_loaded(path, OpenMode::Read);
    if (!c) return fail(c.error());
    auto v = paged_tree_get_named(*c, tree, view(key));
    if (!v) return fail(v.error());
    // Two layers: the outer result is a read error, the inner optional is empty when the tree has
    // no such key. Both give exit code 1, with different messages.
    if (!*v) {
        std::fputs("[tsb] không có khóa này\n", stderr);
        return 1;
    }
    // Raw bytes with nothing added, so binary values and zero bytes come through and the output
    // can be compared with what was put.
    std::fwrite((*v)->data(), 1, (*v)->size(), stdout);
    return 0;
}

// Walks the tree in pages of 1000 entries, each starting after the last key of the page before.
// With 2500 matches the pages hold 1000, 1000 and 500, and a fourth, empty one ends the loop.
int cmd_scan(const std::string& path, const std::string& tree, const std::string& prefix) {
    auto c = open_loaded(path, OpenMode::Read);
    if (!c) return fail(c.error());
    std::optional<Key> after;
    for (;;) {
        auto page = paged_tree_scan_named(*c, tree, view(prefix), after, 1000);
        if (!page) return fail(page.error());
        // The normal end, also for a prefix that matches nothing: no output and exit code 0.
        if (page->empty()) return 0;
        for (const auto& [k, v] : *page) {
            // Bytes from 0x80 up count as plain, so UTF-8 keys stay readable. Control bytes and
            // 0x7F switch the whole key to hex, which keeps tabs and line breaks out of the
            // output: the bytes 61 0A print as hex:610a.
            const bool plain = std::all_of(k.begin(), k.end(), [](std::uint8_t b) { return b >= 0x20 && b != 0x7F; });
            fmt::print("{}\t{}\n", plain ? std::string(text_of(k)) : "hex:" + hex_encode_lower(k), v.size());
        }
        // Takes a copy of the key, because `page` is gone when the next round starts.
        after = page->back().first;
    }
}

int cmd_sizes(const std::string& path) {
    auto c = open_loaded(path, OpenMode::Read);
    if (!c) return fail(c.error());
    std::error_code ec;
    // The form with an error code reports a failure instead of throwing, so it can leave through
    // fail() like the others.
    const auto len = std::filesystem::file_size(path, ec);
    if (ec) return fail(TsbError::io(ec.message()));
    return print_library_sizes(*c, len);
}

// Shared by the numeric arguments: offsets, sizes, limits, stars and page starts. Text the parser
// refuses gives no value, and the callers answer with usage().
std::optional<std::uint64_t> number(const char* text) { return parse_source_length(text); }

// Without an offset the whole source is written, and `size` is then filled in here; main passes
// both or neither.
int cmd_source(const std::string& path, const std::string& key, std::optional<std::uint64_t> offset,
               std::optional<std::uint64_t> size) {
    auto c = open_loaded(path, OpenMode::Read);
    if (!c) return fail(c.error());
    // The stored length is text, so it has to be parsed, and text that is no number is reported as
    // a schema error. A key with no source ends as NotFound.
    if (!offset) {
        auto info = get_source_info(*c, key);
        if (!info) return fail(info.error());
        if (!*info) return fail(TsbError::of(TsbErrorKind::NotFound));
        auto len = parse_source_length((*info)->length);
        if (!len) return fail(TsbError::bad_schema("source length"));
        offset = 0;
        size = *len;
    }
    // Pages of at most 4 MiB, the most one read gives.
    for (std::uint64_t at = *offset, left = *size;;) {
        const std::uint64_t n = std::min(left, kSourceReadMax);
        auto part = read_source_bytes(*c, key, at, n);
        // A failure in a later page comes after earlier pages were written, so output followed by
        // exit code 1 is incomplete.
        if (!part) return fail(part.error());
        std::fwrite(part->data(), 1, part->size(), stdout);
        at += n;
        left -= n;
        if (left == 0) return 0;
    }
}

// NAME defaults to the file's name, FAMILY to its extension in lower case.
int cmd_keep(const std::string& lib_path, const std::string& file, std::string name, std::string family) {
    // The file is read in full before the library is opened, so an unreadable file costs no
    // password prompt and leaves the library alone.
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) {
        std::fprintf(stderr, "[tsb] lỗi: %s: %s\n", file.c_str(), velqa::base::system_error_text(errno).c_str());
        return 1;
    }
    Bytes bytes;
    std::uint8_t buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    // fread gives 0 both at the end and on an error. ferror tells them apart and has to be asked
    // before fclose.
    const bool read_failed = std::ferror(in) != 0;
    std::fclose(in);
    if (read_failed) {
        std::fprintf(stderr, "[tsb] lỗi: %s: không đọc được\n", file.c_str());
        return 1;
    }
    const std::filesystem::path p(file);
    if (name.empty()) name = p.filename().string();
    // extension() includes the dot: "Game.XQF" gives ".XQF", then "XQF", then "xqf". For a file
    // without an extension the family stays empty.
    if (family.empty()) {
        family = p.extension().string();
        if (!family.empty()) family.erase(0, 1);
        // The parameter is unsigned char because tolower is undefined for negative values, which a
        // plain char can hold for non-ASCII bytes.
        std::transform(family.begin(), family.end(), family.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    }
    auto lib = open_with_password(lib_path, [](std::unique_ptr<ContainerStorage> s, const OpenCredentials& creds) {
        return open_tsb_library(std::move(s), creds, OpenMode::Write, false);
    });
    if (!lib) return fail_lib(lib.error());
    // Storing and committing are separate steps; the SourceInfo is printed once both have
    // succeeded.
    auto info = store_kept_source(*lib, name, family, bytes);
    if (!info) return fail_lib(info.error());
    if (auto done = commit_tsb_library(*lib); !done) return fail_lib(done.error());
    fmt::print("sha256 {}\nname {}\nfamily {}\nlength {}\n", info->sha256, info->name, info->family, info->length);
    for (const auto& a : info->aliases) fmt::print("alias {}\n", a);
    return 0;
}

int cmd_compact(const std::string& from, const std::string& to) {
    auto c = open_loaded(from, OpenMode::Read);
    if (!c) return fail(c.error());
    // Never over an existing file: a failed copy is removed, and it must be ours.
    if (std::filesystem::exists(to)) return fail(TsbError::bad_schema("compaction cần storage rỗng"));
    auto target = open_file_storage(to, true);
    if (!target) return fail(target.error());
    // The source was opened for reading, and the result goes into storage that was just created.
    auto copy = compact_container_into(*c, std::move(*target), {});
    if (!copy) {
        // The removal error goes into `ec` and is dropped, so the user sees why the copy failed
        // and not why the cleanup did.
        std::error_code ec;
        std::filesystem::remove(to, ec);  // a partial copy is of no use
        return fail(copy.error());
    }
    fmt::print("compacted {} bytes into {} bytes\n", *c->storage->len(), *copy->storage->len());
    return 0;
}

// Lists description, folders and rows, then writes the games as JSON. A game that cannot be read
// or written is reported on standard error and counted, and the rest still follow; one such game
// is enough for exit code 1.
int cmd_v1(const std::string& path) {
    auto lib = open_with_password(path, [](std::unique_ptr<ContainerStorage> s, const OpenCredentials& creds) {
        return open_v1_library(std::move(s), creds);
    });
    if (!lib) return fail(lib.error());
    fmt::print("name: {}\nlanguage: {}\nformat_tag: {}\nexport_policy: {}\n", lib->info.name, lib->info.language,
               lib->info.format_tag, lib->info.export_policy);
    fmt::print("next_game_ord: {}\nnext_folder_id: {}\nnext_dict_id: {}\ndict_entries: {}\nposidx_runs: {}\n",
               lib->next_game_ord, lib->folders.next_id, lib->dict.next_id, lib->dict.by_id.size(),
               lib->posidx_runs.size());
    for (const auto& [id, f] : lib->folders.folders)
        fmt::print("folder {} parent {}{}{} {}\n", id, f.parent, f.smart ? " smart" : "",
                   f.collection ? fmt::format(" collection of {}", f.collection->items.size()) : "", f.name);
    fmt::print("rows: {}\n", lib->rows.by_ord.size());
    for (const auto& [ord, r] : lib->rows.by_ord)
        fmt::print("row {} flags {} game_id {} games_frame {} revision {} modified_at {} text {}\n", ord, r.row_flags,
                   uuid_to_text(r.game_id), r.games_frame, r.revision, r.modified_at, r.row_text);
    int failed = 0;
    for (const auto& [ord, r] : lib->rows.by_ord) {
        // A purged row appears in the list above but has no game to print; skipping it here keeps
        // it from counting as a failure.
        if (r.purged()) continue;
        auto game = read_v1_games_frame(*lib, r.game_id);
        if (!game) {
            std::fprintf(stderr, "[tsb] ván %u: %s\n", ord, to_text(game.error()).c_str());
            ++failed;
            continue;
        }
        auto json = velqa::record::write_tsm_json(*game);
        if (!json) {
            std::fprintf(stderr, "[tsb] ván %u: %s\n", ord, velqa::record::tsm_error_message(json.error()).c_str());
            ++failed;
            continue;
        }
        fmt::print("game {}\n{}\n", ord, *json);
    }
    return failed == 0 ? 0 : 1;
}

// Metadata and block count come out before the lookup, so they are printed even when the position
// is not found and the exit code is 1.
int cmd_book(const std::string& path, const std::string& fen) {
    auto book = open_with_password(path, [](std::unique_ptr<ContainerStorage> s, const OpenCredentials& creds) {
        return open_book_container(std::move(s), creds);
    });
    if (!book) return fail(book.error());
    for (const auto& [k, v] : book->directory.metadata) fmt::print("meta {}: {}\n", k, v);
    fmt::print("blocks: {}\n", book->directory.entries.size());
    // The lookup takes a list of books; here it is a list of one. It holds a plain pointer, so
    // `book` must stay alive during the call.
    const BookHandle* list[] = {&*book};
    auto moves = book_lookup_moves(list, fen);
    if (!moves) {
        std::fputs("[tsb] thế này không có trong book\n", stderr);
        return 1;
    }
    for (const auto& m : *moves) fmt::print("{} {} flags {}\n", m.uci, m.score, m.flags);
    return 0;
}

// For the commands that do not change a library. Those that do open it themselves with
// OpenMode::Write.
TsbResult<TsbLibrary> open_library(const std::string& path) {
    return open_with_password(path, [](std::unique_ptr<ContainerStorage> s, const OpenCredentials& creds) {
        return open_tsb_library(std::move(s), creds, OpenMode::Read, false);
    });
}

// The collection is tested first, so a folder that is also marked smart prints as "collection".
const char* folder_kind(const Folder& f) {
    if (f.collection) return "collection";
    return f.smart ? "smart" : "folder";
}

int cmd_lib_info(const std::string& path) {
    auto lib = open_library(path);
    if (!lib) return fail_lib(lib.error());
    const TsbContainer& c = lib->container;
    const LibraryInfo& info = lib->info;
    fmt::print("file: {}\nformat_version: {}\nfile_id: {}\nread_only: {}\n", path, c.header.version,
               uuid_to_text(c.header.file_id), c.read_only);
    fmt::print("name: {}\nlanguage: {}\nformat_tag: {}\nexport_policy: {}\nposidx_max_ply: {}\nposidx_mirror: {}\n",
               info.name, info.language, info.format_tag, info.export_policy, info.posidx_max_ply, info.posidx_mirror);
    for (const auto& [k, v] : info.properties) fmt::print("property: {} ({} bytes)\n", k, v.size());
    fmt::print("next_record_ordinal: {}\nlive_records: {}\ntrashed_records: {}\n", c.manifest.next_game_ord,
               c.manifest.live_records, c.manifest.trashed_records);
    // Uses the folder set the library already holds, or else loads one from the container. The
    // held set is copied so that both branches have the same result type.
    auto folders = lib->folders ? TsbResult<FolderSet>(*lib->folders) : load_all_folders(lib->container);
    if (!folders) return fail_lib(folders.error());
    fmt::print("next_folder_id: {}\nfolders: {}\n", folders->next_id, folders->folders.size());
    // A flat list in map order with the parent id on each line; cmd_lib_folders prints the nested
    // form.
    for (const auto& [id, f] : folders->folders)
        fmt::print("folder {} parent {} order {} {}{} {}\n", id, f.parent, f.order, folder_kind(f),
                   f.collection ? fmt::format(" of {}", f.collection->items.size()) : "", f.name);
    for (const auto& w : c.report.warnings) fmt::print("warning: {}\n", w);
    return 0;
}

// Depth first: a folder's line, the details of its collection if it has one, then its children one
// level deeper.
void print_folder_tree(TsbLibrary& lib, std::uint32_t parent, int depth) {
    auto kids = list_child_folders(lib, parent);
    if (!kids) return;
    // Two spaces per level, so a folder at depth 3 is indented by six.
    const std::string pad(static_cast<std::size_t>(depth) * 2, ' ');
    for (const Folder& f : *kids) {
        fmt::print("{}{} order {} {} {}\n", pad, f.id, f.order, folder_kind(f), f.name);
        if (f.collection) {
            const Collection& c = *f.collection;
            fmt::print("{}  author: {}\n{}  cover: {}\n", pad, c.author, pad, c.cover);
            for (const auto& t : c.tags) fmt::print("{}  tag: {}\n", pad, t);
            for (const auto& s : c.sections) fmt::print("{}  section {} {}\n", pad, s.start, s.title);
            for (std::size_t i = 0; i < c.items.size(); ++i)
                fmt::print("{}  item {} {}\n", pad, i, uuid_to_text(c.items[i]));
        }
        // Bounds the recursion. Should the parent links of a damaged file form a ring, the walk
        // stops after depth 64 instead of exhausting the stack.
        if (depth < 64) print_folder_tree(lib, f.id, depth + 1);
    }
}

int cmd_lib_folders(const std::string& path) {
    auto lib = open_library(path);
    if (!lib) return fail_lib(lib.error());
    auto cache = try_folder_cache(*lib);
    if (!cache) return fail_lib(cache.error());
    fmt::print("next_folder_id: {}\nfolders: {}\n", (*cache)->next_id, (*cache)->folders.size());
    // Parent 0 stands for the top level.
    print_folder_tree(*lib, 0, 0);
    return 0;
}

int cmd_lib_record(const std::string& path, const std::string& id, const std::optional<std::string>& node) {
    auto lib = open_library(path);
    if (!lib) return fail_lib(lib.error());
    // Stays empty when no node is given, and paged_record_view is then asked for the record
    // without a centre.
    std::optional<velqa::record::NodeId> centre;
    if (node) {
        // Ids are eight base-36 characters; shorter texts are read as numbers.
        if (node->empty() || node->size() > 8) return fail_lib(TsbError::bad_schema("paged node ID"));
        centre.emplace();
        // Aligned to the right: "2F" fills the last two bytes and the ones before keep what a
        // default NodeId holds. The length check above matters here, as a longer text would be
        // written in front of the array.
        std::copy(node->begin(), node->end(), centre->bytes.end() - static_cast<std::ptrdiff_t>(node->size()));
    }
    auto record = paged_record_view(*lib, id, centre);
    if (!record) return fail_lib(record.error());
    auto json = velqa::record::write_tsm_json(*record);
    if (!json) {
        std::fprintf(stderr, "[tsb] lỗi: %s\n", velqa::record::tsm_error_message(json.error()).c_str());
        return 1;
    }
    fmt::print("{}\n", *json);
    return 0;
}

int cmd_lib_create(const std::string& path, bool password) {
    // Never over an existing file.
    if (std::filesystem::exists(path)) return fail_lib(TsbError::bad_schema("tạo thư viện trên storage không rỗng"));
    KeySlotSpec spec = KeySlotSpec::none();
    if (password) {
        std::string pw = read_secret("Mật khẩu mới: ");
        if (pw.empty()) {
            std::fputs("[tsb] lỗi: mật khẩu rỗng\n", stderr);
            return 1;
        }
        spec = KeySlotSpec::with_password(pw);
        velqa::base::secure_wipe(pw);
    }
    // Created after the password was read, so an empty password leaves no file behind.
    auto s = open_file_storage(path, true);
    if (!s) return fail_lib(s.error());
    // The library takes its name from the file name without the last extension: "/data/My
    // Games.tsb" becomes "My Games".
    auto lib = create_tsb_library(std::move(*s), library_info_new(std::filesystem::path(path).stem().string()), spec);
    if (!lib) return fail_lib(lib.error());
    fmt::print("created library {}\n", path);
    return 0;
}

int cmd_lib_query(const std::string& path, const std::string& json) {
    // Parsed before the library is opened, so a malformed query fails without a password prompt.
    auto q = parse_query_json(json);
    if (!q) {
        std::fprintf(stderr, "[tsb] lỗi: truy vấn không hợp lệ: %s\n", q.error().c_str());
        return 1;
    }
    auto lib = open_library(path);
    if (!lib) return fail_lib(lib.error());
    auto ids = query_record_ids_strict(*lib, *q);
    if (!ids) return fail_lib(ids.error());
    // An error from this check is treated as "no index"; the headers are then loaded with false as
    // the last argument.
    auto use_index = has_query_index(*lib);
    for (const Uuid& id : *ids) {
        auto h = load_query_header(*lib, id, use_index && *use_index);
        // A header that cannot be loaded leaves the title empty. The id is still printed and
        // counted, so the count agrees with the number of lines.
        fmt::print("{}\t{}\n", uuid_to_text(id), h && *h ? (*h)->meta.title : std::string());
    }
    fmt::print("count: {}\n", ids->size());
    return 0;
}

// One line per move found in the position with its number of games, then those games indented
// below it.
int cmd_lib_positions(const std::string& path, const std::string& fen, const std::optional<std::string>& player) {
    auto lib = open_library(path);
    if (!lib) return fail_lib(lib.error());
    PositionFilter filter;
    // Without a player the filter keeps its defaults.
    if (player) filter.player_names = {*player};
    auto moves = search_games_by_position(*lib, fen, filter);
    if (!moves) return fail_lib(moves.error());
    for (const auto& m : *moves) {
        fmt::print("move {} games {}\n", m.move_uci, m.games.size());
        for (const auto& g : m.games)
            fmt::print("  {} {} date {} {} result {}\n", uuid_to_text(g.game_id), g.player, g.date,
                       g.is_var ? "variation" : "main", g.result_rank);
    }
    return 0;
}

// The index is cast to SortField in cmd_lib_list, so the order here must be that of the
// enumerators. "black" is at index 3 and becomes the SortField with value 3; a name inserted in
// the middle would shift those after it.
constexpr const char* kSortNames[] = {"title", "date", "red", "black", "event", "result", "plies", "modified", "stars"};

// Options may come in any order, and a repeated one replaces the value before it. They are parsed
// in full before the library is opened.
int cmd_lib_list(int argc, char** argv) {
    const std::string path = argv[3];
    Query q;
    SortField sort = SortField::Title;
    bool desc = false;
    // Without --limit a call lists at most 100 rows, starting from the first match.
    std::uint64_t offset = 0, limit = 100;
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but stands last matches none of the branches below and ends
        // in usage().
        const bool has_value = i + 1 < argc;
        if (a == "--desc") {
            desc = true;
        } else if (a == "--query" && has_value) {
            auto parsed = parse_query_json(argv[++i]);
            if (!parsed) {
                std::fprintf(stderr, "[tsb] lỗi: truy vấn không hợp lệ: %s\n", parsed.error().c_str());
                return 1;
            }
            q = std::move(*parsed);
        } else if (a == "--sort" && has_value) {
            const std::string f = argv[++i];
            const auto it = std::find(std::begin(kSortNames), std::end(kSortNames), f);
            if (it == std::end(kSortNames)) return usage();
            sort = static_cast<SortField>(it - std::begin(kSortNames));
        } else if ((a == "--offset" || a == "--limit") && has_value) {
            // One branch serves both options; the conditional further down picks the variable to
            // set.
            auto n = number(argv[++i]);
            if (!n) return usage();
            (a == "--offset" ? offset : limit) = *n;
        } else {
            return usage();
        }
    }
    auto lib = open_library(path);
    if (!lib) return fail_lib(lib.error());
    for (const auto& s : query_records_page(*lib, q, sort, desc, offset, limit))
        fmt::print("{}\t{}\t{}\t{}\t{}\t{}\t{}{}\n", s.game_id, s.title, s.red, s.black, s.event, s.date_key,
                   s.user_stars, s.trashed ? "\ttrashed" : "");
    // Counts the matches of the whole query, regardless of offset and limit: 250 matches with the
    // default limit give 100 rows and "count: 250".
    const std::uint64_t count = count_library_records(*lib, q);
    // The page and the count come back as plain values that carry no error, so the library is
    // asked for its last error once both are done. Rows may already be on standard output by then,
    // while the count line is held back.
    if (auto e = tsb_library_last_error(*lib)) {
        std::fprintf(stderr, "[tsb] lỗi: %s\n", e->c_str());
        return 1;
    }
    fmt::print("count: {}\n", count);
    return 0;
}

// Header text fields by name and their ids.
constexpr std::pair<const char*, std::uint32_t> kHeaderFields[] = {{"title", 1},
                                                                   {"property", 3},
                                                                   {"event", 4},
                                                                   {"event_class", 5},
                                                                   {"round", 6},
                                                                   {"group", 7},
                                                                   {"table", 8},
                                                                   {"date", 9},
                                                                   {"site", 10},
                                                                   {"time_rule", 11},
                                                                   {"source_url", 12},
                                                                   {"source_path", 13},
                                                                   {"result_text", 15},
                                                                   {"finish_type", 16},
                                                                   {"ecco", 17},
                                                                   {"opening", 18},
                                                                   {"variation", 19},
                                                                   {"judge", 20},
                                                                   {"recorder", 21},
                                                                   {"annotator", 22},
                                                                   {"annotator_contact", 23},
                                                                   {"author", 24},
                                                                   {"author_contact", 25},
                                                                   {"source_created", 26},
                                                                   {"source_modified", 27},
                                                                   {"source_version", 29},
                                                                   {"user_note", 33},
                                                                   {"game_comment", 35},
                                                                   {"red", 40},
                                                                   {"red_alt", 41},
                                                                   {"red_team", 42},
                                                                   {"red_rating", 43},
                                                                   {"red_level", 44},
                                                                   {"red_time", 45},
                                                                   {"black", 50},
                                                                   {"black_alt", 51},
                                                                   {"black_team", 52},
                                                                   {"black_rating", 53},
                                                                   {"black_level", 54},
                                                                   {"black_time", 55}};

// Collects the arguments into one RecordMetaEdit before the library is opened, so a bad argument
// at the end means that none of the earlier ones is applied.
int cmd_lib_meta(int argc, char** argv) {
    RecordMetaEdit edit;
    for (int i = 5; i < argc; ++i) {
        const std::string a = argv[i];
        // Splits at the first '=', so "source_url=a?b=c" gives the text "a?b=c". "title=" is
        // accepted and passes an empty text.
        const auto eq = a.find('=');
        if (eq == std::string::npos) return usage();
        const std::string name = a.substr(0, eq), text = a.substr(eq + 1);
        if (name == "stars") {
            auto n = number(text.c_str());
            // Stars are held in eight bits; without the limit 256 would become 0 in the cast.
            if (!n || *n > 255) return usage();
            edit.stars = static_cast<std::uint8_t>(*n);
        } else if (name == "tag+") {
            edit.tags_add.push_back(text);
        } else if (name == "tag-") {
            edit.tags_remove.push_back(text);
        } else {
            const auto it = std::find_if(std::begin(kHeaderFields), std::end(kHeaderFields),
                                         [&](const auto& f) { return name == f.first; });
            // An unknown name is a usage error and is not skipped, so a mistyped field cannot go
            // unnoticed.
            if (it == std::end(kHeaderFields)) return usage();
            // Fields keep the order of the command line, and a name given twice is passed on
            // twice.
            edit.fields.emplace_back(it->second, text);
        }
    }
    auto lib = open_with_password(argv[3], [](std::unique_ptr<ContainerStorage> st, const OpenCredentials& creds) {
        return open_tsb_library(std::move(st), creds, OpenMode::Write, false);
    });
    if (!lib) return fail_lib(lib.error());
    if (auto done = set_record_meta(*lib, argv[4], edit); !done) return fail_lib(done.error());
    if (auto done = commit_tsb_library(*lib); !done) return fail_lib(done.error());
    // Read back after the commit, to show the record as it now stands. If this fails nothing is
    // printed, but the change is already committed and the exit code stays 0.
    auto s = library_record_summary(*lib, argv[4]);
    if (s)
        fmt::print("{}\t{}\t{}\t{}\t{}\tstars {}\n", s->game_id, s->title, s->red, s->black, s->event, s->user_stars);
    return 0;
}

// Serves trash, restore and purge, which differ in `op` alone. The ids go through together in one
// change and one commit.
int cmd_lib_trash(int argc, char** argv, TrashOp op) {
    std::vector<Uuid> ids;
    for (int i = 4; i < argc; ++i) {
        auto id = uuid_from_text(argv[i]);
        // One malformed id stops the command before the library is opened, so no part of the list
        // is carried out.
        if (!id) return fail_lib(TsbError::bad_schema("game id"));
        ids.push_back(*id);
    }
    auto lib = open_with_password(argv[3], [](std::unique_ptr<ContainerStorage> st, const OpenCredentials& creds) {
        return open_tsb_library(std::move(st), creds, OpenMode::Write, false);
    });
    if (!lib) return fail_lib(lib.error());
    if (auto done = change_trash_state(*lib, ids, op); !done) return fail_lib(done.error());
    if (auto done = commit_tsb_library(*lib); !done) return fail_lib(done.error());
    // The first number is how many ids were given, repeats included; it does not tell how many
    // records changed state.
    fmt::print("{} records, live {} trashed {}\n", ids.size(), lib->container.manifest.live_records,
               lib->container.manifest.trashed_records);
    return 0;
}

// The words for the second column of the output of `lib add`, which scripts may match on.
std::string_view outcome_name(AddOutcome::Kind k) {
    switch (k) {
        case AddOutcome::Kind::Added: return "added";
        case AddOutcome::Kind::Merged: return "merged";
        case AddOutcome::Kind::DuplicateInTrash: return "in-trash";
        case AddOutcome::Kind::AddedSuspect: return "added-suspect";
        case AddOutcome::Kind::RejectedSuspect: return "rejected-suspect";
    }
    return "?";
}

// Works file by file: a game that fails gets a line with its error and sets the exit code to 1,
// and the others are still added. One commit at the end covers those that went in.
int cmd_lib_add(int argc, char** argv) {
    std::vector<std::string> games;
    std::optional<std::string> folder_path;
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--folder") {
            // Refuses both a --folder without a value and a second one, since the games go into a
            // single folder.
            if (i + 1 >= argc || folder_path) return usage();
            folder_path = argv[++i];
        } else {
            games.push_back(a);
        }
    }
    if (games.empty()) return usage();
    auto lib = open_with_password(argv[3], [](std::unique_ptr<ContainerStorage> st, const OpenCredentials& creds) {
        return open_tsb_library(std::move(st), creds, OpenMode::Write, false);
    });
    if (!lib) return fail_lib(lib.error());
    AddOptions options;
    if (folder_path) {
        std::vector<std::string> names;
        // Splits at '/': for "A/B" the first round takes "A" and sets `at` to 2, the second finds
        // no slash and takes the rest, "B". substr cuts an oversized count at the end of the text.
        // "A//B" gives an empty name in the middle.
        for (std::size_t at = 0;;) {
            const auto slash = folder_path->find('/', at);
            names.push_back(folder_path->substr(at, slash - at));
            if (slash == std::string::npos) break;
            at = slash + 1;
        }
        // Done once before the games, so they share one folder id. If the path cannot be made, the
        // command ends with no game added.
        auto id = ensure_folder_path(*lib, names);
        if (!id) return fail_lib(id.error());
        options.folders = {*id};
    }
    int status = 0;
    for (const std::string& path : games) {
        const auto file = velqa::base::read_file_if_present(path);
        // Absent files get a message of their own; for other failures the text in `file.bytes` is
        // printed as the reason.
        if (file.kind != velqa::base::FileRead::Kind::Read) {
            fmt::print("{}\tlỗi\t{}\n", path,
                       file.kind == velqa::base::FileRead::Kind::Absent ? "không có tệp" : file.bytes);
            status = 1;
            continue;
        }
        auto game = velqa::record::read_tsm_bytes(file.bytes);
        if (!game) {
            fmt::print("{}\tlỗi\t{}\n", path, velqa::record::tsm_error_message(game.error()));
            status = 1;
            continue;
        }
        auto out = add_game_record(*lib, std::move(*game), options);
        if (!out) {
            fmt::print("{}\tlỗi\t{}\n", path, format_tsb_error_code(out.error()));
            status = 1;
            continue;
        }
        // Path, outcome and game id come first. The id of another record follows if there is one,
        // and for a merge whether it changed anything, so lines differ in their number of columns.
        fmt::print("{}\t{}\t{}", path, outcome_name(out->kind), out->game_id);
        if (out->other_id) fmt::print("\t{}", *out->other_id);
        if (out->kind == AddOutcome::Kind::Merged) fmt::print("\t{}", out->changed ? "changed" : "unchanged");
        fmt::print("\n");
    }
    // Runs even when some games failed, so exit code 1 does not mean that nothing was written.
    if (auto done = commit_tsb_library(*lib); !done) return fail_lib(done.error());
    fmt::print("live {}\n", lib->container.manifest.live_records);
    return status;
}

// Gives one more name than there are slashes: "A/B" becomes "A" and "B", while an empty text
// becomes a single empty name.
std::vector<std::string> split_path(const std::string& text) {
    std::vector<std::string> names;
    for (std::size_t at = 0;;) {
        const auto slash = text.find('/', at);
        names.push_back(text.substr(at, slash - at));
        if (slash == std::string::npos) return names;
        at = slash + 1;
    }
}

// Accepts TARGET SOURCE alone or followed by --path and its value; other forms are refused before
// a file is opened.
int cmd_lib_import(int argc, char** argv) {
    ImportBatchOptions options;
    if (argc == 7 && std::string(argv[5]) == "--path")
        options.target_path = split_path(argv[6]);
    else if (argc != 5)
        return usage();
    // The target is opened before the source, so if both need a password, the target's line comes
    // first on standard input.
    auto target = open_with_password(argv[3], [](std::unique_ptr<ContainerStorage> st, const OpenCredentials& creds) {
        return open_tsb_library(std::move(st), creds, OpenMode::Write, false);
    });
    if (!target) return fail_lib(target.error());
    auto source = open_with_password(argv[4], [](std::unique_ptr<ContainerStorage> st, const OpenCredentials& creds) {
        return open_tsb_library(std::move(st), creds, OpenMode::Read, false);
    });
    if (!source) return fail_lib(source.error());
    // The source is open for reading. The target is committed after the whole batch has succeeded;
    // an error returns before that commit.
    auto summary = import_batch_into_library(*target, *source, options);
    if (!summary) return fail_lib(summary.error());
    if (auto done = commit_tsb_library(*target); !done) return fail_lib(done.error());
    fmt::print("added {}\nmerged {}\nsuspects {}\nskipped {}\nmerged_changed {}\nfolders_created {}\n", summary->added,
               summary->merged, summary->suspects, summary->skipped, summary->merged_changed, summary->folders_created);
    return 0;
}

// The format version from the file header (bytes 8 and 9, little-endian), none when unreadable.
std::optional<std::uint16_t> header_version(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    unsigned char b[10];
    // The version ends at byte 9, so ten bytes are enough; a shorter file counts as unreadable.
    const bool ok = std::fread(b, 1, sizeof b, f) == sizeof b;
    std::fclose(f);
    if (!ok) return std::nullopt;
    // The low byte comes first: 02 00 gives 2, and 01 02 gives 513.
    return static_cast<std::uint16_t>(b[8] | (b[9] << 8));
}

// Counts and every listed record of the version-2 source found alike in the copy.
TsbStatus check_v2_copy(TsbLibrary& source, TsbLibrary& copy) {
    // One error for the differences found here; a failed query returns its own error instead.
    const TsbError changed = TsbError::bad_schema("migrated copy differs from the original");
    // The counters are compared first because it is cheap: a copy with a different number of
    // records is refused before a record is loaded.
    if (source.container.manifest.live_records != copy.container.manifest.live_records ||
        source.container.manifest.trashed_records != copy.container.manifest.trashed_records)
        return std::unexpected(changed);
    // Live and trashed records are queried as two scopes, so a record that moved from one to the
    // other shows as a difference.
    for (const FolderScope& scope : {FolderScope::all(), FolderScope::trash()}) {
        Query q;
        q.folder = scope;
        auto a = query_record_ids_strict(source, q);
        if (!a) return std::unexpected(a.error());
        auto b = query_record_ids_strict(copy, q);
        if (!b) return std::unexpected(b.error());
        // Compares the lists in order, so the same ids in another order also count as a change.
        if (*a != *b) return std::unexpected(changed);
        for (const Uuid& id : *a) {
            auto x = load_record_tree(source, uuid_to_text(id));
            auto y = load_record_tree(copy, uuid_to_text(id));
            // A record that loads on one side alone is a difference. One that loads on neither
            // side passes, since the copy is then no worse than the original.
            if (x.has_value() != y.has_value() || (x && !(*x == *y))) return std::unexpected(changed);
        }
    }
    return {};
}

// Copies, closes, reopens and compares, and reports success after that. Version 1 and version 2
// take separate paths with different openers and checks.
int cmd_lib_migrate(const std::string& old_path, const std::string& new_path) {
    // Has to come before everything else: `discard` removes new_path, so a file that was already
    // there would be deleted on the first failure.
    if (std::filesystem::exists(new_path)) return fail_lib(TsbError::bad_schema("tệp đích đã có: " + new_path));
    // Read straight from the file because the version decides which opener to use.
    const auto version = header_version(old_path);
    if (!version || (*version != 1 && *version != 2))
        return fail_lib(version ? TsbError::unsupported_major(*version)
                                : TsbError::bad_schema("không đọc được phần đầu tệp"));
    // The new file goes away on any failure: only a checked copy is kept.
    auto discard = [&](const TsbError& e) {
        std::error_code ec;
        std::filesystem::remove(new_path, ec);
        return fail_lib(e);
    };
    // A failure here goes to fail_lib and not to discard, because the new file has not been
    // obtained yet.
    auto made = open_file_storage(new_path, true);
    if (!made) return fail_lib(made.error());
    // Opens the copy from disk, so the check sees what was written and not what was in memory. If
    // the copy needs a password, this reads one more line from standard input.
    auto reopen = [&]() {
        return open_with_password(new_path, [](std::unique_ptr<ContainerStorage> st, const OpenCredentials& creds) {
            return open_tsb_library(std::move(st), creds, OpenMode::Read, false);
        });
    };
    if (*version == 1) {
        auto source = open_with_password(old_path,
                                         [](std::unique_ptr<ContainerStorage> st, const OpenCredentials& creds) {
                                             return open_v1_library(std::move(st), creds);
                                         });
        if (!source) return discard(source.error());
        {
            // The inner block closes the written copy before reopen() opens the same file.
            auto copy = copy_legacy_library(*source, std::move(*made));
            if (!copy) return discard(copy.error());
        }
        auto copy = reopen();
        if (!copy) return discard(copy.error());
        if (auto ok = verify_legacy_copy(*source, *copy); !ok) return discard(ok.error());
        // The first number counts the rows of the source, purged ones included, so it can be
        // larger than live and trashed together.
        fmt::print("migrated version 1: {} records, live {} trashed {}\n", source->rows.by_ord.size(),
                   copy->container.manifest.live_records, copy->container.manifest.trashed_records);
        return 0;
    }
    auto source = open_with_password(old_path, [](std::unique_ptr<ContainerStorage> st, const OpenCredentials& creds) {
        return open_tsb_library(std::move(st), creds, OpenMode::Read, true);
    });
    if (!source) return discard(source.error());
    {
        // As above, the copy must be closed again before it is reopened for the check.
        auto copy = migrate_v2_library(*source, std::move(*made));
        if (!copy) return discard(copy.error());
    }
    auto copy = reopen();
    if (!copy) return discard(copy.error());
    if (auto ok = check_v2_copy(*source, *copy); !ok) return discard(ok.error());
    fmt::print("migrated version 2: live {} trashed {}\n", copy->container.manifest.live_records,
               copy->container.manifest.trashed_records);
    return 0;
}

// argv[2] exists because main has checked argc. A subcommand with an argument count that does not
// fit matches no line and falls through to usage(): `lib meta FILE ID` has argc 5 where at least 6
// is needed.
int cmd_lib(int argc, char** argv) {
    const std::string sub = argv[2];
    if (sub == "create" && argc == 4) return cmd_lib_create(argv[3], false);
    if (sub == "create" && argc == 5 && std::string(argv[3]) == "--password") return cmd_lib_create(argv[4], true);
    if (sub == "query" && argc == 5) return cmd_lib_query(argv[3], argv[4]);
    if (sub == "positions" && argc == 5) return cmd_lib_positions(argv[3], argv[4], std::nullopt);
    if (sub == "positions" && argc == 7 && std::string(argv[5]) == "--player")
        return cmd_lib_positions(argv[3], argv[4], std::string(argv[6]));
    if (sub == "list" && argc >= 4) return cmd_lib_list(argc, argv);
    if (sub == "add" && argc >= 5) return cmd_lib_add(argc, argv);
    if (sub == "import" && argc >= 5) return cmd_lib_import(argc, argv);
    if (sub == "migrate" && argc == 5) return cmd_lib_migrate(argv[3], argv[4]);
    if (sub == "meta" && argc >= 6) return cmd_lib_meta(argc, argv);
    if (sub == "trash" && argc >= 5) return cmd_lib_trash(argc, argv, TrashOp::Trash);
    if (sub == "restore" && argc >= 5) return cmd_lib_trash(argc, argv, TrashOp::Restore);
    if (sub == "purge" && argc >= 5) return cmd_lib_trash(argc, argv, TrashOp::Purge);
    if (sub == "info" && argc == 4) return cmd_lib_info(argv[3]);
    if (sub == "folders" && argc == 4) return cmd_lib_folders(argv[3]);
    if (sub == "record" && argc == 5) return cmd_lib_record(argv[3], argv[4], std::nullopt);
    if (sub == "record" && argc == 7 && std::string(argv[5]) == "--node")
        return cmd_lib_record(argv[3], argv[4], std::string(argv[6]));
    return usage();
}

}  // namespace

// Dispatches by command name and argument count together, so the handlers can index argv without
// checks of their own.
int main(int argc, char** argv) {
    // Even the shortest commands need a name and one argument; below this argv[2] would not be
    // there to read.
    if (argc < 3) return usage();
    const std::string cmd = argv[1];
    if (cmd == "lib") return cmd_lib(argc, argv);
    if (cmd == "create") {
        if (argc == 4 && std::string(argv[2]) == "--password") return cmd_create(argv[3], true);
        if (argc == 3) return cmd_create(argv[2], false);
        return usage();
    }
    if (cmd == "put" && argc == 5) return cmd_put(argv[2], argv[3], argv[4]);
    if (cmd == "get" && argc == 5) return cmd_get(argv[2], argv[3], argv[4]);
    // Without a PREFIX the empty text is passed, which matches the whole tree.
    if (cmd == "scan" && (argc == 4 || argc == 5)) return cmd_scan(argv[2], argv[3], argc == 5 ? argv[4] : "");
    if (cmd == "source" && argc == 4) return cmd_source(argv[2], argv[3], std::nullopt, std::nullopt);
    // OFF and SIZE go together. With one of them alone argc is 5, which no source line accepts, so
    // the call ends in usage().
    if (cmd == "source" && argc == 6) {
        auto off = number(argv[4]), size = number(argv[5]);
        if (!off || !size) return usage();
        return cmd_source(argv[2], argv[3], off, size);
    }
    // NAME and FAMILY are also given together or not at all. An empty text asks cmd_keep for its
    // default, so "" for one of them sets just the other.
    if (cmd == "keep" && (argc == 4 || argc == 6))
        return cmd_keep(argv[2], argv[3], argc == 6 ? argv[4] : "", argc == 6 ? argv[5] : "");
    if (cmd == "compact" && argc == 4) return cmd_compact(argv[2], argv[3]);
    if (cmd == "repair-report" && argc == 3) return cmd_repair_report(argv[2]);
    if (cmd == "candidates" && (argc == 4 || argc == 5)) {
        // The default is wrapped in an optional so that one check serves both cases.
        auto start = argc == 5 ? number(argv[4]) : std::optional<std::uint64_t>(0);
        if (!start) return usage();
        return cmd_candidates(argv[2], argv[3], *start);
    }
    if (cmd == "repair" && argc == 4) return cmd_repair(argv[2], argv[3]);
    if (cmd == "book" && argc == 4) return cmd_book(argv[2], argv[3]);
    // What remains takes a single argument. Commands listed above whose argument count did not fit
    // are turned away here as well.
    if (argc != 3) return usage();
    if (cmd == "commit") return cmd_commit(argv[2]);
    if (cmd == "passwd") return cmd_passwd(argv[2]);
    if (cmd == "info") return cmd_info(argv[2]);
    if (cmd == "v1") return cmd_v1(argv[2]);
    if (cmd == "sizes") return cmd_sizes(argv[2]);
    return usage();
}
