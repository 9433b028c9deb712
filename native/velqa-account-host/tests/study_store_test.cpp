// The study store's files, lock and journal, on a real disk; crashes and a second process are
// real forked children (ended with _exit or SIGKILL at each seam) and real flock holders.
#include "velqa-account-host/study/study_journal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <limits>
#include <random>

#include "study_fixtures.hpp"
#include "velqa-base/sha256.hpp"

namespace {

using namespace study_fixtures;
using C = StudyCode;

// Runs cmd through a shell and collects its standard output until end of file. The exit status is
// dropped and a failed popen gives an empty string, so a missing tool shows up at the caller as
// text that does not match.
std::string run_and_read(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

auto always_ok = [] { return C::Ok; };

TEST(StudyFiles, FirstLockMakesPrivateFoldersAndAnEmptyStore) {
    ScratchRoot s;
    const StudyContext ctx = fresh_context();
    const fs::path root = s.path / "store";
    auto locked = lock_study_scope(root, ctx);
    ASSERT_TRUE(locked);
    const fs::path dir = root / "protected-review-v1" / ctx.scope;
    EXPECT_EQ(locked->dir, dir);
    for (const fs::path& p : {root, root / "protected-review-v1", dir}) EXPECT_EQ(mode_of(p), "700") << p;
    EXPECT_EQ(mode_of(dir / ".lock"), "600");
    auto journal = load_pending_journal(dir, ctx);
    ASSERT_TRUE(journal);
    // A missing pending.json is no error: bytes stays empty, which tells it apart from a file that
    // was read, and doc is an empty version 1 journal for this scope.
    EXPECT_FALSE(journal->bytes);
    EXPECT_EQ(journal->doc, (JournalDoc{1, ctx.scope, {}}));
    auto state = load_review_state(dir, ctx.scope);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->store, app::protected_review_empty_store(ctx.scope));

    // A scope that is not an owner id names no folder.
    StudyContext odd = fresh_context("../elsewhere");
    EXPECT_EQ(lock_study_scope(root, odd).error(), C::InvalidData);
    // A context that no longer holds takes nothing.
    ctx.closed->store(true);
    // The lock from the start of the test is still held, so a plain second attempt would be Busy;
    // getting SessionChanged means the closed context decides the answer first.
    EXPECT_EQ(lock_study_scope(root, ctx).error(), C::SessionChanged);
}

TEST(StudyFiles, LinksAndWrongKindsAreIo) {
    struct Case {
        const char* what;
        // Gets the scratch root, not the store root, so link targets are placed outside the store,
        // while dir is the full path of the scope folder.
        std::function<void(const fs::path& root, const fs::path& dir)> make;
    };
    const std::vector<Case> cases{
        {".lock is a link", [](const fs::path& r, const fs::path& d) {
             fs::create_directories(d);
             write_text(r / "target", "");
             fs::create_symlink(r / "target", d / ".lock");
         }},
        {".lock is a folder", [](const fs::path&, const fs::path& d) { fs::create_directories(d / ".lock"); }},
        {"the scope is a link", [](const fs::path& r, const fs::path& d) {
             fs::create_directories(r / "elsewhere");
             fs::create_directories(d.parent_path());
             fs::create_directory_symlink(r / "elsewhere", d);
         }},
        {"the store folder is a file", [](const fs::path&, const fs::path& d) {
             fs::create_directories(d.parent_path().parent_path());
             write_text(d.parent_path(), "x");
         }},
    };
    for (const Case& c : cases) {
        ScratchRoot s;
        const StudyContext ctx = fresh_context();
        const fs::path root = s.path / "store", dir = root / "protected-review-v1" / ctx.scope;
        c.make(s.path, dir);
        auto locked = lock_study_scope(root, ctx);
        ASSERT_FALSE(locked) << c.what;
        EXPECT_EQ(locked.error(), C::Io) << c.what;
    }
    // A state.json that is a link is not read through.
    ScratchRoot s;
    write_text(s.path / "real", "{}");
    fs::create_symlink(s.path / "real", s.path / "state.json");
    EXPECT_EQ(read_study_file(s.path / "state.json").error(), C::Io);
}

// flock ties a lock to the open file description, not to the process, so two attempts inside one
// process exclude each other just as two programs do. That lets the first half run without a
// child; the second half shows that the lock is the one flock(1) takes.
TEST(StudyFiles, ASecondLockIsBusyAtOnceAlsoAgainstFlockOne) {
    ScratchRoot s;
    const StudyContext ctx = fresh_context();
    const fs::path root = s.path / "store";
    {
        auto first = lock_study_scope(root, ctx);
        ASSERT_TRUE(first);
        EXPECT_EQ(lock_study_scope(root, ctx).error(), C::Busy);
    }
    ASSERT_TRUE(lock_study_scope(root, ctx));

    // flock(1) holds the lock while its child waits on a pipe the test holds.
    const fs::path lock = root / "protected-review-v1" / ctx.scope / ".lock";
    // to_child feeds the child's standard input and keeps it open for as long as the test wants
    // the lock kept; from_child carries the word that the lock is taken.
    int to_child[2], from_child[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(from_child), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child has to close its copy of to_child[1]: while a write end stays open there, cat
    // would not see end of file and the lock would not be released. Exit code 127 marks a failed
    // exec, which the status check at the end would catch.
    if (pid == 0) {
        ::dup2(to_child[0], 0);
        ::dup2(from_child[1], 1);
        ::close(to_child[1]);
        ::close(from_child[0]);
        ::execlp("flock", "flock", "-x", lock.c_str(), "sh", "-c", "echo held; exec cat >/dev/null", nullptr);
        ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    // Four bytes for "held" and one zero to end the string; the newline from echo stays unread.
    // flock starts sh after it has the lock, so this blocking read is what keeps the Busy check
    // below from racing the child.
    char buf[5] = {};
    ASSERT_EQ(::read(from_child[0], buf, 4), 4);
    EXPECT_EQ(std::string(buf), "held");
    EXPECT_EQ(lock_study_scope(root, ctx).error(), C::Busy);
    ::close(to_child[1]);  // cat ends, flock lets go
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(from_child[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(lock_study_scope(root, ctx));
}

TEST(StudyFiles, SixteenMebibytesAndNotOneByteMore) {
    ScratchRoot s;
    const StudyContext ctx = fresh_context();
    const std::string limit(kStudyFileMaxBytes, 'x');
    write_text(s.path / "big", limit);
    auto read = read_study_file(s.path / "big");
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((*read)->size(), kStudyFileMaxBytes);
    write_text(s.path / "big", limit + "y");
    EXPECT_EQ(read_study_file(s.path / "big").error(), C::TooLarge);
    // The limit holds for writing as well, and an oversized replacement leaves no state.json
    // behind; otherwise the store could write a file that it then refuses to read.
    EXPECT_EQ(replace_study_file(ctx, s.path, "state.json", std::nullopt, limit + "y", always_ok), C::TooLarge);
    EXPECT_FALSE(fs::exists(s.path / "state.json"));
    EXPECT_EQ(*read_study_file(s.path / "absent"), std::nullopt);
}

TEST(StudyFiles, ReplacementComparesArchivesAndWritesOnlyChanges) {
    ScratchRoot s;
    const StudyContext ctx = fresh_context();
    const fs::path d = s.path, history = d / "history";
    ASSERT_EQ(replace_study_file(ctx, d, "state.json", std::nullopt, "one", always_ok), C::Ok);
    EXPECT_EQ(mode_of(d / "state.json"), "600");
    EXPECT_FALSE(fs::exists(history));  // nothing was replaced yet
    // Equal bytes: nothing written, nothing kept.
    const auto before = fs::last_write_time(d / "state.json");
    ASSERT_EQ(replace_study_file(ctx, d, "state.json", "one", "one", always_ok), C::Ok);
    EXPECT_EQ(fs::last_write_time(d / "state.json"), before);
    EXPECT_FALSE(fs::exists(history));

    struct Case {
        const char* what;
        std::optional<std::string> expected;
        C code;
    };
    for (const Case& c : {Case{"changed since read", "zero", C::Conflict}, Case{"expected missing", std::nullopt, C::Conflict}}) {
        EXPECT_EQ(replace_study_file(ctx, d, "state.json", c.expected, "two", always_ok), c.code) << c.what;
        EXPECT_EQ(read_text(d / "state.json"), "one") << c.what;
        EXPECT_FALSE(fs::exists(history)) << c.what;
    }
    EXPECT_EQ(replace_study_file(ctx, d, "pending.json", "x", "y", always_ok), C::Conflict);
    EXPECT_FALSE(fs::exists(d / "pending.json"));
    // still_valid refusing stops before the disk.
    EXPECT_EQ(replace_study_file(ctx, d, "state.json", "one", "two", [] { return C::ClockRejected; }), C::ClockRejected);
    EXPECT_EQ(read_text(d / "state.json"), "one");

    ASSERT_EQ(replace_study_file(ctx, d, "state.json", "one", "two", always_ok), C::Ok);
    // The outgoing bytes are kept under the SHA-256 of their own content, so a name can be checked
    // against its file and equal content falls on the same name.
    const fs::path kept = history / (base::sha256_hex(std::string_view("one")) + ".json");
    EXPECT_EQ(read_text(kept), "one");
    EXPECT_EQ(mode_of(history), "700");
    // The same content kept twice: one file. Other bytes under its name: Conflict.
    EXPECT_EQ(archive_to_history(d, "one"), C::Ok);
    EXPECT_EQ(files_in(history), 1u);
    write_text(kept, "not one");
    EXPECT_EQ(archive_to_history(d, "one"), C::Conflict);
    // Here "two" is what leaves state.json, so the changed file under the name of "one" is not in
    // the way. The next call has to keep "one", meets other bytes under that name and stops;
    // state.json still reads "one", so old content is kept before the new is put in place.
    ASSERT_EQ(replace_study_file(ctx, d, "state.json", "two", "one", always_ok), C::Ok);
    EXPECT_EQ(replace_study_file(ctx, d, "state.json", "one", "three", always_ok), C::Conflict);
    EXPECT_EQ(read_text(d / "state.json"), "one");
}

// A temporary left by a crash is stale under the scope lock: removed, and the write goes on.
TEST(StudyFiles, AStaleTemporaryIsRemovedNotBlockingForGood) {
    ScratchRoot s;
    const StudyContext ctx = fresh_context();
    write_text(s.path / ".pending.json.tmp", "half a journal");
    ASSERT_EQ(replace_study_file(ctx, s.path, "pending.json", std::nullopt, "a", always_ok), C::Ok);
    EXPECT_FALSE(fs::exists(s.path / ".pending.json.tmp"));
    fs::create_directories(s.path / "history");
    // Replacing "a" below first keeps "a" in history, and that write has a temporary of its own,
    // named after the digest. The leftover must neither block it nor pass for the kept copy.
    write_text(s.path / "history" / ("." + base::sha256_hex(std::string_view("a")) + ".json.tmp"), "half");
    ASSERT_EQ(replace_study_file(ctx, s.path, "pending.json", "a", "b", always_ok), C::Ok);
    EXPECT_EQ(files_in(s.path / "history"), 1u);
    EXPECT_EQ(read_text(s.path / "pending.json"), "b");
}

// Builds an entry whose parts agree: the recipe id appears in the recipe, in the token and inside
// the card key, and the scope is that of the context. The tests then break one agreement at a time
// or vary the token. base_reps is 4, grade 2 and day 20'100.
Journal sample_entry(const StudyContext& ctx) {
    const std::string recipe(64, '1');
    app::ReviewToken t{ctx.scope, recipe, "protected-review-v1:" + recipe + ":" + std::string(64, '2'), 4,
                       std::string(64, '3')};
    return Journal{1, ctx.scope, RecipeInfo{recipe, test_edition(std::string(64, 'a')), true, 0}, t, 2, 20'100};
}

// Puts the journal text together by hand, so that key, entry and scope can contradict each other.
// With "ab", "{}" and "s" it gives {"version":1,"scope":"s","entries":{"ab":{}}}.
std::string doc_with(const std::string& id, const std::string& entry_json, const std::string& scope) {
    return R"({"version":1,"scope":")" + scope + R"(","entries":{")" + id + "\":" + entry_json + "}}";
}

TEST(StudyFiles, EachBadJournalEntryMakesTheJournalUnreadable) {
    ScratchRoot s;
    const StudyContext ctx = fresh_context();
    const Journal good = sample_entry(ctx);
    const std::string id = *pending_token_id(good);
    const std::string json = *encode_journal(good);
    // Changes a copy of the good entry and encodes it, while id stays that of the good one.
    // encode_journal must accept values out of range here, as its result is taken without a check;
    // the refusal under test belongs to the reader.
    auto with = [&](auto change) {
        Journal j = good;
        change(j);
        return *encode_journal(j);
    };
    // The good one reads, as an object and as an array of its values.
    write_text(s.path / "pending.json", doc_with(id, json, ctx.scope));
    auto read = load_pending_journal(s.path, ctx);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->doc.entries.at(id), good);
    const std::string as_array = R"([1,")" + ctx.scope + R"(",{")" + id + "\":" + json + "}]";
    write_text(s.path / "pending.json", as_array);
    EXPECT_TRUE(load_pending_journal(s.path, ctx));

    struct Case {
        const char* what;
        std::string doc;
        C code = C::InvalidData;
    };
    // Changes the first match alone, so the version case hits the document's own version and not
    // one inside an entry. The searched text has to occur: with find giving npos, replace would
    // throw std::out_of_range.
    auto replace_in = [](std::string text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // The prefix "protected-review-v1:" is 20 characters long, so card[25] is the sixth character
    // of the recipe id inside the card key, and changing it makes the card disagree with
    // token.recipe. Grade 4 lies one above 3, the highest grade these tests get accepted.
    const std::vector<Case> cases{
        {"grade 4", doc_with(id, with([](Journal& j) { j.grade = 4; }), ctx.scope)},
        {"smallest day", doc_with(id, with([](Journal& j) { j.day = std::numeric_limits<std::int64_t>::min(); }), ctx.scope)},
        {"upper-case operation", doc_with(id, replace_in(json, good.token.operation, std::string(64, 'A')), ctx.scope)},
        {"key not its token id", doc_with(std::string(64, 'f'), json, ctx.scope)},
        {"due count", doc_with(id, with([](Journal& j) { j.recipe.due_count = 1; }), ctx.scope)},
        {"card of another recipe", doc_with(id, with([](Journal& j) { j.token.card[25] = 'x'; }), ctx.scope)},
        {"other scope", doc_with(id, json, std::string(64, 'e'))},
        {"version 2", replace_in(doc_with(id, json, ctx.scope), "{\"version\":1", "{\"version\":2")},
        {"unknown key", replace_in(doc_with(id, json, ctx.scope), "\"grade\"", "\"extra\":1,\"grade\"")},
        {"repeated key", replace_in(doc_with(id, json, ctx.scope), "\"grade\"", "\"day\":1,\"grade\"")},
        {"missing key", replace_in(doc_with(id, json, ctx.scope), ",\"grade\":2", "")},
        {"junk after", doc_with(id, json, ctx.scope) + "x"},
        {"not canonical edition", doc_with(id, with([](Journal& j) { j.recipe.edition.item_id = "01hzy3k4zq7m8n9p0r1s2t3v4b"; }), ctx.scope),
         C::InvalidEdition},
    };
    for (const Case& c : cases) {
        write_text(s.path / "pending.json", c.doc);
        auto r = load_pending_journal(s.path, ctx);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), c.code) << c.what;
    }
}

// The token ids and history names as other tools compute them.
TEST(StudyFiles, TokenIdsMatchPythonAndHistoryNamesSha256sum) {
    ScratchRoot s;
    const StudyContext ctx = fresh_context();
    std::vector<app::ReviewToken> tokens;
    for (std::uint32_t reps : {0u, 7u, 4'294'967'295u}) {
        Journal j = sample_entry(ctx);
        j.token.base_reps = reps;
        // The remainder picks a different place for the "b" each time: 0 gives 0, 7 gives 7 and
        // 4'294'967'295 gives 63, the last character. With the largest 32-bit value a signed or
        // shortened number would show up as a different id.
        j.token.operation[reps % 64] = 'b';
        tokens.push_back(j.token);
    }
    // The id is the SHA-256 of a fixed tag, one zero byte and the token as compact JSON. The list
    // fixes the key order and the separators drop the spaces, since a change in either would
    // change the digest. The doubled backslash leaves \0 for Python to turn into the zero byte.
    std::string script = "import hashlib,json,sys\nfor line in sys.stdin:\n    t=json.loads(line)\n"
                         "    d=json.dumps({k:t[k] for k in ['scope','recipe','card','base_reps','operation']},"
                         "separators=(',',':'))\n"
                         "    print(hashlib.sha256(b'tarsu-study-pending-grade-v1\\0'+d.encode()).hexdigest())\n";
    write_text(s.path / "ids.py", script);
    std::string input, expected;
    for (const auto& t : tokens) {
        input += *encode_review_token(t) + "\n";
        expected += *pending_token_id(t) + "\n";
    }
    write_text(s.path / "tokens.txt", input);
    EXPECT_EQ(run_and_read("python3 " + (s.path / "ids.py").string() + " < " + (s.path / "tokens.txt").string()),
              expected);

    for (const char* v : {"one", "two", "three"})
        ASSERT_EQ(archive_to_history(s.path, v), C::Ok);
    const std::string sums = run_and_read("cd " + (s.path / "history").string() + " && sha256sum *.json");
    std::istringstream lines(sums);
    std::string digest, name;
    // Counted so that empty output, which would skip the loop, fails the test.
    std::size_t n = 0;
    while (lines >> digest >> name) {
        EXPECT_EQ(digest + ".json", name);
        ++n;
    }
    EXPECT_EQ(n, 3u);
}

// Seeded mutations of a real journal: each is read whole (and encodes back to what was read)
// or refused with InvalidData or InvalidEdition, never anything else.
TEST(StudyFiles, MutatedJournalsAreReadOrRefused) {
    ScratchRoot s;
    const StudyContext ctx = fresh_context();
    JournalDoc doc{1, ctx.scope, {}};
    for (std::uint8_t g = 1; g <= 2; ++g) {
        Journal j = sample_entry(ctx);
        j.grade = g;
        // Operations starting with "1" and "2" give the two entries different token ids; with
        // equal ids emplace would drop the second.
        j.token.operation[0] = char('0' + g);
        doc.entries.emplace(*pending_token_id(j), j);
    }
    const std::string good = *encode_pending_journal(doc);
    std::mt19937_64 rng(0x57d1);
    std::size_t accepted = 0, refused = 0;
    for (int i = 0; i < 1000; ++i) {
        std::string b = good;
        const int edits = 1 + int(rng() % 3);
        // An erase can empty a short text, and the remainder by b.size() below would then divide
        // by zero.
        for (int e = 0; e < edits && !b.empty(); ++e) {
            const std::size_t at = rng() % b.size();
            switch (rng() % 5) {
                case 0: b[at] = char(b[at] ^ (1 << (rng() % 8))); break;
                // The 30 characters are the ten digits, the letters a to f in both cases and 8
                // characters of JSON punctuation, the space included.
                case 1: b[at] = "0123456789abcdefABCDEF\"{}[],: "[rng() % 30]; break;
                case 2: b.erase(at, 1 + rng() % 8); break;
                case 3: b.insert(at, 1, ' '); break;
                default: b.insert(at, b.substr(rng() % b.size(), 1 + rng() % 16)); break;
            }
        }
        write_text(s.path / "pending.json", b);
        auto read = load_pending_journal(s.path, ctx);
        if (read) {
            ++accepted;
            auto again = encode_pending_journal(read->doc);
            ASSERT_TRUE(again);
            EXPECT_EQ(decode_pending_journal(*again), read->doc);
        } else {
            ++refused;
            EXPECT_TRUE(read.error() == C::InvalidData || read.error() == C::InvalidEdition) << int(read.error());
        }
    }
    // The bounds keep the test from passing on one branch alone: out of 1000 journals more than 5
    // must be read and more than 600 refused.
    EXPECT_GT(accepted, 5u);
    EXPECT_GT(refused, 600u);
}

// --- the journal -------------------------------------------------------------------------------

TEST(StudyJournal, RecordingTwiceWritesOnceAndAContradictionIsAConflict) {
    WorkerRig rig;
    auto w = rig.worker(StudyRefresh{});
    const app::ReviewToken token = rig.present_first_card(*w);
    const Journal entry = rig.journal_of(token);
    auto first = record_pending_grade(rig.context, rig.root, entry);
    ASSERT_TRUE(first);
    // The inner value is the schedule of a grade that was applied before. It is empty here: the
    // entry was recorded and is still waiting.
    EXPECT_FALSE(*first);
    const std::string bytes = read_text(rig.scope_dir() / "pending.json");
    const std::size_t kept = files_in(rig.scope_dir() / "history");
    ASSERT_TRUE(record_pending_grade(rig.context, rig.root, entry));
    EXPECT_EQ(read_text(rig.scope_dir() / "pending.json"), bytes);
    EXPECT_EQ(files_in(rig.scope_dir() / "history"), kept);
    // The same token with another grade or day while pending.
    EXPECT_EQ(record_pending_grade(rig.context, rig.root, rig.journal_of(token, 1)).error(), C::Conflict);
    EXPECT_EQ(record_pending_grade(rig.context, rig.root, rig.journal_of(token, 3, 20'001)).error(), C::Conflict);
    EXPECT_EQ(read_text(rig.scope_dir() / "pending.json"), bytes);
    // Reconciling a journal with nothing applied writes nothing.
    auto r = reconcile_pending(rig.root, rig.context);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->applied.empty());
    ASSERT_EQ(r->remaining.size(), 1u);
    EXPECT_EQ(files_in(rig.scope_dir() / "history"), kept);
}

TEST(StudyJournal, AGradeAppliedOnlyInHistoryLeavesTheJournalAndJunkIsReadPast) {
    WorkerRig rig;
    auto w = rig.worker(StudyRefresh{});
    const app::ReviewToken first = rig.present_first_card(*w);
    ASSERT_EQ(w->grade({first, 3, 20'000}), C::Ok);
    const auto applied = WorkerRig::events_of<GradeApplied>(rig.drain());
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(rig.reps_of(first.card), 1u);
    EXPECT_EQ(rig.pending_count(), 0u);
    // Junk beside the kept states: upper-case names, wrong digests, a kept journal, bad bytes.
    const fs::path history = rig.scope_dir() / "history";
    write_text(history / (std::string(64, 'A') + ".json"), "{}");
    // Readable state content under a digest that is not its own; the file after it has the right
    // name but content that is no JSON. A lookup through history has to pass both without failing.
    write_text(history / (std::string(64, 'b') + ".json"), read_text(rig.scope_dir() / "state.json"));
    const std::string junk = "not json";
    write_text(history / (base::sha256_hex(std::string_view(junk)) + ".json"), junk);
    // The card graded again with a newer attempt: the first grade is now only in history.
    app::ProtectedReviewStore store = load_review_state(rig.scope_dir(), rig.context.scope)->store;
    const StudyContent content = rig.content();
    StudyClock clock(rig.context, &content, rig.clock.clocks());
    const app::ProtectedReviewContext review{rig.context.scope, rig.edition, clock.review_clock()};
    auto prepared = app::protected_review_cards_of_recipe(store, rig.context.scope, first.recipe, review, rig.lesson);
    ASSERT_TRUE(prepared);
    std::array<std::uint8_t, 16> nonce{};
    nonce[0] = 9;
    auto second = app::protected_review_attempt_id(*prepared, store, rig.context.scope, review, first.card, nonce);
    ASSERT_TRUE(second);
    auto again = apply_pending_entry(rig.context, rig.root, content, clock, rig.journal_of(*second, 1, 20'003));
    ASSERT_TRUE(again) << int(again.error());
    EXPECT_EQ(rig.reps_of(first.card), 2u);
    // The first grade handed in again: found applied through history, nothing recorded.
    auto recorded = record_pending_grade(rig.context, rig.root, rig.journal_of(first));
    ASSERT_TRUE(recorded);
    ASSERT_TRUE(*recorded);
    // The schedule comes back from the old state and equals the one announced when the grade was
    // applied, not the card's newer schedule after the second grade.
    EXPECT_EQ(**recorded, applied[0].schedule);
    EXPECT_EQ(rig.pending_count(), 0u);
    // With another grade it is not that grade: applying it fails, the state stays.
    EXPECT_EQ(apply_pending_entry(rig.context, rig.root, content, clock, rig.journal_of(first, 1)).error(), C::Conflict);
    EXPECT_EQ(rig.reps_of(first.card), 2u);
}

// Without state.json the grade meets the empty store of the scope, which knows no such recipe:
// the review's code comes back and the grade stays pending.
TEST(StudyJournal, AGradeForAMissingStateStaysPending) {
    WorkerRig rig;
    app::ReviewToken token;
    {
        WorkerRig elsewhere;  // the same scope, another root
        auto w = elsewhere.worker(StudyRefresh{});
        token = elsewhere.present_first_card(*w);
    }
    const StudyContent content = rig.content();
    StudyClock clock(rig.context, &content, rig.clock.clocks());
    auto r = apply_pending_entry(rig.context, rig.root, content, clock, rig.journal_of(token));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error(), C::Ok);
    EXPECT_FALSE(fs::exists(rig.scope_dir() / "state.json"));
    // apply_pending_entry writes the entry to the journal before it tries the grade, which is why
    // a failure leaves one pending.
    EXPECT_EQ(rig.pending_count(), 1u);
}

// Every seam of one grade's application, ended by _exit and by SIGKILL in a child; the
// reconcile and apply that follow give the card exactly one grade and an empty journal.
TEST(StudyJournal, ACrashAtEverySeamStillAppliesTheGradeExactlyOnce) {
    // A dry run collects the step names in the order they are reached, so the loop below covers a
    // newly added step without being changed.
    std::vector<std::string> seams;
    {
        WorkerRig dry;
        auto w = dry.worker(StudyRefresh{});
        const Journal entry = dry.journal_of(dry.present_first_card(*w));
        const StudyContent content = dry.content();
        StudyClock clock(dry.context, &content, dry.clock.clocks());
        StudyFaults faults([&](std::string_view step) { seams.emplace_back(step); });
        ASSERT_TRUE(apply_pending_entry(dry.context, dry.root, content, clock, entry));
    }
    ASSERT_GE(seams.size(), 8u);
    for (const bool kill : {false, true}) {
        for (std::size_t at = 0; at < seams.size(); ++at) {
            WorkerRig rig;
            auto w = rig.worker(StudyRefresh{});
            // The card is presented before the fork, so parent and child hold the same token and
            // the parent can hand in the very grade the child died on.
            const Journal entry = rig.journal_of(rig.present_first_card(*w));
            const StudyContent content = rig.content();
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // Counts the steps inside the child: with at = 2 the callback lets steps 0 and 1
                // pass and ends the process at step 2.
                std::size_t n = 0;
                StudyFaults faults([&](std::string_view) {
                    // The cast gives both arms the type void, as the conditional needs. Neither
                    // ending runs destructors, so nothing is tidied up on the way out. Code 86
                    // differs from the 0 used when the child gets to its end.
                    if (n++ == at) kill ? (void)::raise(SIGKILL) : ::_exit(86);
                });
                StudyClock clock(rig.context, &content, rig.clock.clocks());
                (void)apply_pending_entry(rig.context, rig.root, content, clock, entry);
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            ASSERT_TRUE(kill ? WIFSIGNALED(status) : WIFEXITED(status) && WEXITSTATUS(status) == 86) << seams[at];
            // The kernel releases a dead process's lock, so the parent gets it without waiting.
            // Applying after the reconcile fits both outcomes: a grade that reached state.json is
            // found there and succeeds without counting again, one that did not is applied now.
            auto reconciled = reconcile_pending(rig.root, rig.context);
            ASSERT_TRUE(reconciled) << seams[at];
            StudyClock clock(rig.context, &content, rig.clock.clocks());
            auto done = apply_pending_entry(rig.context, rig.root, content, clock, entry);
            ASSERT_TRUE(done) << seams[at] << " " << int(done.error());
            EXPECT_EQ(rig.reps_of(entry.token.card), 1u) << seams[at];
            EXPECT_EQ(rig.pending_count(), 0u) << seams[at];
            EXPECT_FALSE(fs::exists(rig.scope_dir() / ".state.json.tmp")) << seams[at];
        }
    }
}

// Two processes hand in one grade at once; the loser of the lock tries again.
TEST(StudyJournal, TwoProcessesGradingOneTokenApplyItOnce) {
    WorkerRig rig;
    auto w = rig.worker(StudyRefresh{});
    const Journal entry = rig.journal_of(rig.present_first_card(*w));
    const StudyContent content = rig.content();
    std::vector<pid_t> children;
    for (int i = 0; i < 2; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            StudyClock clock(rig.context, &content, rig.clock.clocks());
            // Busy and Conflict are taken to mean that the other child got in first, so the
            // attempt is repeated; another error ends the child with its number as exit status.
            // The cap turns a lock that stays taken into exit 99 instead of a hang.
            for (int attempt = 0; attempt < 100'000; ++attempt) {
                auto r = apply_pending_entry(rig.context, rig.root, content, clock, entry);
                if (r) ::_exit(0);
                if (r.error() != C::Busy && r.error() != C::Conflict) ::_exit(int(r.error()));
                ::sched_yield();
            }
            ::_exit(99);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
    }
    EXPECT_EQ(rig.reps_of(entry.token.card), 1u);
    EXPECT_EQ(rig.pending_count(), 0u);
    StudyClock clock(rig.context, &content, rig.clock.clocks());
    // Once applied, the token stays bound to its grade: handing it in with grade 1 is a
    // contradiction, not a second review.
    EXPECT_EQ(apply_pending_entry(rig.context, rig.root, content, clock, rig.journal_of(entry.token, 1)).error(),
              C::Conflict);
    EXPECT_EQ(rig.reps_of(entry.token.card), 1u);
}

}  // namespace
