/*
 * Carries out one library command in two stages: the screen's handler decides an outcome, then a
 * visitor runs the dialog, file or store step it calls for. The steps work through the callbacks
 * in LibraryFileServices, many of which may be empty and are tested first; reading and writing
 * files fall back to the real functions. A result is a text to show, nothing to show, or an error.
 * A book of uncertain kind is parked in the state as a question for the caller to put to the user.
 */
#include "velqa-shell-desktop/library/library_commands.hpp"

#include <fmt/format.h>

#include "velqa-app/books/book_detect.hpp"
#include "velqa-app/books/books.hpp"
#include "velqa-app/library/library.hpp"
#include "velqa-app/library/library_export.hpp"
#include "velqa-base/atomic_file.hpp"
#include "velqa-base/file_io.hpp"

namespace velqa::shell {
namespace {

using Result = std::expected<std::optional<std::string>, std::string>;

// This is a view, not a copy, so the characters must outlive the span.
std::span<const std::uint8_t> byte_span(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::vector<std::filesystem::path> ask(const LibraryFileServices& sv, FileDialogRequest r) {
    return run_file_dialog(sv.dialog, r);
}

std::expected<std::string, std::string> read_whole(const LibraryFileServices& sv, const std::filesystem::path& p) {
    if (sv.read_file) return sv.read_file(p);
    base::FileRead r = base::read_file_if_present(p);
    using K = base::FileRead::Kind;
    if (r.kind == K::Read) return std::move(r.bytes);
    // For a failed read, bytes carries the reason rather than file content.
    if (r.kind == K::Failed) return std::unexpected(fmt::format("không đọc được {}: {}", p.string(), r.bytes));
    return std::unexpected(fmt::format("không đọc được {}: không có tệp", p.string()));
}

// Takes the chosen files in order. A file that cannot be read ends the loop with an error, and
// nothing here undoes the books already imported before it.
Result import_books(LibraryFileState& state, std::optional<std::uint8_t> chosen_kind, const LibraryFileServices& sv) {
    FileDialogRequest req;
    req.title = "Nhập book khai cuộc";
    req.multiple = true;
    // Cleared first, so that a cancelled dialog returns no text instead of the report of an
    // earlier command.
    state.book_status.clear();
    for (const std::filesystem::path& p : ask(sv, req)) {
        // Private books are installed by path, before any read, so they skip kind detection and
        // the kind the user chose.
        if (is_private_book_file(p)) {
            if (sv.install_private_book) state.book_status = sv.install_private_book(p);
            continue;
        }
        auto bytes = read_whole(sv, p);
        if (!bytes) return std::unexpected(bytes.error());
        const std::string name = import_file_name(p);
        std::optional<std::uint8_t> kind = chosen_kind;
        // A kind chosen beforehand skips detection. Otherwise the number of matches decides: two
        // or more become a question, one is used, and none leaves kind empty.
        if (!kind) {
            const std::vector<std::uint8_t> kinds = sv.detect_book_kind ? sv.detect_book_kind(name, *bytes)
                                                                        : std::vector<std::uint8_t>{};
            if (kinds.size() > 1) {
                // The bytes move into the question, so answering it needs no second read of the
                // file. The buffer is spent after that, which is why the loop must go on to the
                // next file.
                state.book_question = BookQuestion{name, std::move(*bytes), kinds, 0};
                continue;
            }
            if (kinds.size() == 1) kind = kinds.front();
        }
        // An empty kind is passed on too, so the importer's own answer about an unrecognised file
        // becomes the status.
        if (sv.import_book_with_report) state.book_status = sv.import_book_with_report(name, *bytes, kind);
    }
    // The report, or the refusal of a file that is no book: without it the window says nothing.
    if (state.book_status.empty()) return std::nullopt;
    return state.book_status;
}

}  // namespace

// A decided kind wins and is returned alone. Without one, the candidates are offered only at
// confidence 2; any other confidence gives an empty list, as if nothing matched.
std::vector<std::uint8_t> book_kinds_of_file(std::string_view name, std::string_view bytes) {
    const app::BookDetection d = app::detect_book_file(name, byte_span(bytes));
    std::vector<std::uint8_t> kinds;
    if (d.chosen) {
        kinds.push_back(std::uint8_t(*d.chosen));
    } else if (d.confidence == 2) {
        for (books::BookKind k : d.candidates) kinds.push_back(std::uint8_t(k));
    }
    return kinds;
}

// The callbacks hold the library by reference, so it must outlive the returned services, while the
// assets path is copied into its callback. Callbacks not set here stay empty, and
// run_library_file_command then skips them or uses its fallback.
LibraryFileServices workspace_file_services(app::LibraryState& library,
                                            std::optional<std::filesystem::path> assets_books_dir) {
    LibraryFileServices sv;
    sv.dialog = zenity_file_dialog;
    sv.install_private_book = [&library, assets_books_dir](const std::filesystem::path& p) {
        auto done = app::install_private_book(library, assets_books_dir, p);
        return done ? *done : done.error();
    };
    sv.detect_book_kind = book_kinds_of_file;
    sv.import_book_with_report = [&library](std::string_view name, std::string_view bytes,
                                            std::optional<std::uint8_t> kind) {
        std::optional<books::BookKind> k;
        // The range is tested before the cast, so a number outside the known kinds turns into no
        // kind rather than an invalid enum value.
        if (kind && *kind < books::kBookKinds) k = books::BookKind(*kind);
        auto report = app::import_book_with_report(library.active, name, byte_span(bytes), k);
        // The callback returns plain text, so a failure is shown the same way as a report and does
        // not stop an import of several files.
        return report ? *report : report.error();
    };
    sv.export_library_to_tsb =
        [&library](const std::filesystem::path& target,
                   const std::optional<std::string>& password) -> std::expected<std::uint64_t, std::string> {
        // A password that is present but empty is treated like an absent one: both select no
        // protection.
        const tsb::KeySlotSpec protection = password && !password->empty()
                                                ? tsb::KeySlotSpec::with_password(*password)
                                                : tsb::KeySlotSpec::none();
        auto n = app::export_library_to_tsb(library, app::ExportWholeLibrary{}, target,
                                            tsb::library_info_new(library.active.info.name), protection);
        if (!n) return std::unexpected(n.error());
        return *n;
    };
    return sv;
}

std::vector<std::string> record_extensions() { return {std::begin(kRecordExtensions), std::end(kRecordExtensions)}; }

// Only ASCII letters are folded, so the locale plays no part. "a.TBK" matches; "a.tbk.zip" does
// not, because its extension is ".zip", nor does a file named just ".tbk", whose extension is
// empty.
bool is_private_book_file(const std::filesystem::path& path) {
    std::string e = path.extension().string();
    for (char& c : e)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return e == ".tbk";
}

Result run_library_file_command(LibraryFileState& state, const LibraryCommand& command, const LibraryFileServices& sv) {
    if (!sv.handle_library_command) return std::nullopt;
    auto outcome = sv.handle_library_command(command);
    if (!outcome) return std::unexpected(outcome.error());
    using O = LibraryOutcome;
    // The outcome is a local value visited by non-const reference, which lets a branch move its
    // text out.
    return std::visit(
        [&](auto& o) -> Result {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, O::Done>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, O::Message>) {
                if (sv.close_source_view) sv.close_source_view();
                return std::move(o.text);
            } else if constexpr (std::is_same_v<T, O::OpenGame>) {
                if (sv.open_game) sv.open_game(o.key, o.edit);
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, O::ImportGames>) {
                FileDialogRequest req;
                req.title = "Nhập kỳ phổ";
                req.multiple = true;
                req.filter_name = "Tệp";
                req.extensions = record_extensions();
                // The outcome of the import does not come back through this function; it is
                // followed through state.import.
                start_library_import(state.import, ask(sv, req));
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, O::SetImportEncoding>) {
                std::optional<formats::SourceTextEncoding> encoding;
                // Utf16Be is the highest value accepted. A larger number, like an absent one,
                // clears the setting, and the choice then stays in the import state for later use.
                if (o.encoding && *o.encoding <= std::uint8_t(formats::SourceTextEncoding::Utf16Be))
                    encoding = formats::SourceTextEncoding(*o.encoding);
                state.import.import_options.parse.encoding = encoding;
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, O::ImportBook>) {
                return import_books(state, o.kind, sv);
            } else if constexpr (std::is_same_v<T, O::ExportStore>) {
                FileDialogRequest req;
                req.kind = FileDialogRequest::Kind::Save;
                req.title = "Xuất kho .tsb";
                req.proposed_name = "Kho cá nhân.tsb";
                const auto chosen = ask(sv, req);
                if (chosen.empty()) return std::nullopt;
                // When the background callback is absent or declines with false, the export runs
                // inside this call and its count is reported at once.
                if (sv.export_in_background && sv.export_in_background(chosen.front(), o.password))
                    return std::nullopt;  // the job reports when it ends
                if (!sv.export_library_to_tsb) return std::unexpected(std::string(app::kStoreNotOpen));
                auto n = sv.export_library_to_tsb(chosen.front(), o.password);
                if (!n) return std::unexpected(app::export_failure_text(chosen.front(), n.error()));
                return fmt::format("Đã xuất {} kỳ phổ → {}", *n, chosen.front().string());
            } else {
                // This branch takes the remaining outcome type, so a new outcome without file_name
                // and bytes fails to compile here until it gets its own branch.
                FileDialogRequest req;
                req.kind = FileDialogRequest::Kind::Save;
                req.title = "Xuất ván";
                req.proposed_name = o.file_name;
                const auto chosen = ask(sv, req);
                if (chosen.empty()) return std::nullopt;
                auto written = sv.write_file ? sv.write_file(chosen.front(), o.bytes)
                                             : base::write_file_atomic(chosen.front(), o.bytes);
                if (!written)
                    return std::unexpected(fmt::format("Không xuất được vào {}. Chọn thư mục ghi được rồi thử lại. ({})",
                                                       chosen.front().string(), written.error()));
                return fmt::format("Đã xuất {}", chosen.front().string());
            }
        },
        outcome->value);
}

}  // namespace velqa::shell
