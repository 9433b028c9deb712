// tsbtool's repair commands on a library file: repair into a new file, the report check, a
// candidate page; the input file is never written.
#include "repair_run_fixture.hpp"

#include <gtest/gtest.h>

namespace velqa::app {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Runs the built program through the shell in a fixed order: the report check needs a file without
// a report first, and the later steps read the output that the repair step creates.
TEST(RepairTool, RepairReportAndCandidates) {
    const fs::path tool = fs::path(VELQA_BINARY_DIR) / "tools/tsbtool/tsbtool";
    // Skips rather than fails, so the suite can run in a build that leaves the tool out.
    if (!fs::exists(tool)) GTEST_SKIP() << "tsbtool is not built";
    RepairFixture f;
    TempDir dir;
    const fs::path in = dir / "kho.tsb", out = dir / "kho.repaired.tsb";
    write_file(in, f.bytes());
    // The result is only ever compared with another result of the same lambda, so the trailing
    // newline does no harm.
    auto sha = [](const fs::path& p) { return run("sha256sum " + shell_quote(p.string()) + " | cut -c1-64"); };
    const std::string before = sha(in);
    const std::string q = shell_quote(tool.string());

    int status = 0;
    // Standard error is merged into the output so that the searches below find messages from
    // either stream. An unrepaired file must give a non-zero status.
    const std::string never = run(q + " repair-report " + shell_quote(in.string()) + " 2>&1", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(never.find("stored none"), std::string::npos) << never;
    // The tool prints the raw text first and the user's sentence in parentheses after it.
    EXPECT_NE(never.find("repair report missing (Thư viện chưa có báo cáo sửa.)"), std::string::npos) << never;

    const std::string repaired = run(
        q + " repair " + shell_quote(in.string()) + " " + shell_quote(out.string()) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << repaired;
    EXPECT_NE(repaired.find("ok repaired 6 skipped 2"), std::string::npos) << repaired;
    EXPECT_NE(repaired.find("Không xác định được ván này trong tệp gốc; giữ nguyên ván."), std::string::npos)
        << repaired;
    EXPECT_EQ(sha(in), before);
    // The mask keeps only the permission bits, which must come to owner read and write, the same
    // 0600 as the copy made in the workspace.
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // The identical command now meets its own output and must refuse it instead of overwriting it.
    const std::string again = run(q + " repair " + shell_quote(in.string()) + " " + shell_quote(out.string()) + " 2>&1",
                                  &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(again.find("Tệp đã tồn tại"), std::string::npos) << again;

    const std::string checked = run(q + " repair-report " + shell_quote(out.string()) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << checked;
    // The summary is read back from the repaired file itself. Its counts are JSON strings, hence
    // the quotes around 6.
    EXPECT_NE(checked.find("stored {\"revision\":\"formats-v2.1\",\"repaired\":\"6\""), std::string::npos) << checked;
    EXPECT_NE(checked.find("ok repaired 6 skipped 2"), std::string::npos) << checked;

    // No paging arguments are given, so this also covers the defaults.
    const std::string page = run(
        q + " candidates " + shell_quote(out.string()) + " " + f.game_of["mau.xqf#0"] + " 2>&1", &status);
    EXPECT_EQ(status, 0) << page;
    EXPECT_NE(page.find("\"node_count\": \""), std::string::npos) << page;
    EXPECT_NE(page.find("\"after\": null"), std::string::npos) << page;
    // 123 is not a UUID, so the request is rejected with the text that covers both a bad id and a
    // bad page size.
    const std::string bad = run(q + " candidates " + shell_quote(out.string()) + " 123 2>&1", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(bad.find("Candidate UUID/page 1..1000"), std::string::npos) << bad;
}

}  // namespace
}  // namespace velqa::app
