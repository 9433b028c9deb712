/*
 * Runs three repair commands, each returning 0 on success or, through fail, 1 with the error on
 * standard error. All of them open their library through open_lib, which may fill in a password
 * that the caller holds. The report and candidates commands only read. The repair command leaves
 * its input alone: it compacts it into a new file, repairs and commits that copy, then opens the
 * file afresh and compares it with the input before it prints success.
 */
#include "repair_cmds.hpp"

#include "velqa-app/repair/repair_candidates.hpp"
#include "velqa-app/repair/repair_report.hpp"
#include "velqa-app/repair/repair_run.hpp"
#include "velqa-app/repair/repair_text.hpp"
#include "velqa-app/repair/repair_verify.hpp"
#include "velqa-app/repair/source_evidence.hpp"
#include "velqa-base/file_io.hpp"
#include "velqa-base/wipe.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/paged.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <iostream>

using namespace velqa;

namespace {

// One line of standard input (the password), read only when the file asks for one.
tsb::TsbResult<tsb::TsbLibrary> open_lib(const std::string& path, tsb::OpenMode mode, std::optional<std::string>& pw) {
    // The first pass tries without a password unless the caller already holds one. Only a
    // NoUsableKeySlot error that lists needs leads to the second pass, which has a password and so
    // returns its result whatever it is.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The storage is moved into the open call, so each pass has to open the file again.
        auto s = tsb::open_file_storage(path, false);
        if (!s) return std::unexpected(s.error());
        auto lib = tsb::open_tsb_library(std::move(*s), pw ? tsb::OpenCredentials(*pw) : tsb::OpenCredentials(), mode,
                                         false);
        if (lib || pw || lib.error().kind != tsb::TsbErrorKind::NoUsableKeySlot || lib.error().needs.empty())
            return lib;
        std::string line;
        std::getline(std::cin, line);
        // Input with CRLF line ends leaves a '\r' that would otherwise count as part of the
        // password.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        pw = std::move(line);
    }
    return std::unexpected(tsb::TsbError::of(tsb::TsbErrorKind::WrongPassword));
}

int fail(const std::string& error) {
    std::fprintf(stderr, "[repair] lỗi: %s (%s)\n", error.c_str(), app::repair_error_user_text(error).c_str());
    return 1;
}

void wipe(std::optional<std::string>& pw) {
    if (pw) base::secure_wipe(*pw);
}

}  // namespace

int cmd_repair_report(const std::string& path) {
    std::optional<std::string> pw;
    auto lib = open_lib(path, tsb::OpenMode::Read, pw);
    wipe(pw);
    if (!lib) return fail(tsb::format_tsb_error_code(lib.error()));
    auto stored = tsb::paged_tree_get_named(
        lib->container, app::kRepairReportsTree,
        tsb::ByteView(reinterpret_cast<const std::uint8_t*>(app::kRepairRevision.data()), app::kRepairRevision.size()));
    if (!stored) return fail(tsb::format_tsb_error_code(stored.error()));
    // The outer result fails on a read error, while an empty inner value only means that no report
    // is kept under this revision. The stored text is printed before load_repair_report runs, so
    // it can be seen even when loading then fails.
    if (*stored)
        fmt::print("stored {}\n",
                   std::string_view(reinterpret_cast<const char*>((*stored)->data()), (*stored)->size()));
    else
        fmt::print("stored none\n");
    auto checked = app::load_repair_report(*lib, app::default_repair_services());
    if (!checked) return fail(checked.error());
    fmt::print("ok repaired {} skipped {} conflicts {} books {}\n", checked->repaired, checked->skipped,
               checked->conflicts.size(), checked->books.size());
    return 0;
}

int cmd_candidates(const std::string& path, const std::string& id, std::uint64_t start) {
    std::optional<std::string> pw;
    auto lib = open_lib(path, tsb::OpenMode::Read, pw);
    wipe(pw);
    if (!lib) return fail(tsb::format_tsb_error_code(lib.error()));
    auto page = app::load_repair_candidates(*lib, id, start);
    if (!page) return fail(page.error());
    fmt::print("{}\n", base::write_json(*page, base::JsonStyle::Pretty));
    return 0;
}

int cmd_repair(const std::string& in, const std::string& out) {
    std::optional<std::string> pw;
    auto original = open_lib(in, tsb::OpenMode::Read, pw);
    if (!original) {
        wipe(pw);
        return fail(tsb::format_tsb_error_code(original.error()));
    }
    // The copy is new and only its owner may read it.
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // O_EXCL makes the open fail when the name exists, so neither the input nor an earlier result
    // is overwritten. The file stays when a later step fails, so another run needs a new name or
    // the old file deleted.
    if (fd < 0) {
        wipe(pw);
        return fail(base::system_error_text(errno));
    }
    ::close(fd);
    const app::RepairServices services = app::default_repair_services();
    {
        // The block ends the copy's life before the same file is opened again below.
        auto storage = tsb::open_file_storage(out, false);
        if (!storage) return fail(tsb::format_tsb_error_code(storage.error()));
        auto copy = tsb::compact_tsb_library(*original, std::move(*storage));
        if (!copy) return fail(tsb::format_tsb_error_code(copy.error()));
        auto report = app::repair_library_games(*copy, services);
        if (!report) {
            wipe(pw);
            return fail(report.error());
        }
        if (auto c = tsb::commit_tsb_library(*copy); !c) return fail(tsb::format_tsb_error_code(c.error()));
    }
    // The checks below run on what the file now holds, not on the copy in memory. A password read
    // for the input is tried here as well.
    auto reopened = open_lib(out, tsb::OpenMode::Auto, pw);
    wipe(pw);
    if (!reopened) return fail(tsb::format_tsb_error_code(reopened.error()));
    auto report = app::load_repair_report(*reopened, services);
    if (!report) return fail(report.error());
    if (auto ok = app::verify_repair_invariants(*original, *reopened, services); !ok) return fail(ok.error());
    fmt::print("{}\n", app::repair_report_text(*report));
    for (const auto& c : report->conflicts) {
        const auto* o = c.if_object();
        auto reason = o->find("reason");
        auto field = o->find("field");
        // A missing or non-string reason becomes empty, and nothing then follows the conflict's
        // JSON.
        const std::string why = reason != o->end() && reason->second.if_string() ? *reason->second.if_string() : "";
        fmt::print("conflict {} {}\n", base::write_json(c),
                   why.empty() ? std::string() : app::repair_error_user_text(why));
        (void)field;
    }
    fmt::print("ok repaired {} skipped {}\n", report->repaired, report->skipped);
    return 0;
}
