// A study root in a scratch folder, a context over a guard of its own, a generated lesson
// with its edition, and a worker run on the test's thread with its events collected.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bundle_gen.hpp"
#include "velqa-account-host/study/study_worker.hpp"

namespace study_fixtures {

namespace fs = std::filesystem;
using namespace velqa;
using namespace velqa::accounthost;

// Builds the inputs of a study worker and drives it without a thread: the scope, edition and
// lesson helpers feed a rig that makes workers, and a test calls a worker's methods directly. What
// the worker reports stays queued in the rig's event channel until a drain takes it out, to be
// sorted by event type. What it stored is read back from the scope's folder under a scratch root.
// Workers made by one rig share its root, scope, clock and channels, so a later one finds what an
// earlier one left.
inline const std::string kStudyUser = "01HZY3K4ZQ7M8N9P0R1S2T3V4W";

// The service name is part of the input, so a host under test needs the same one to reach the same
// scope. The result is dereferenced unchecked: pass only a user id that yields an owner.
inline std::string test_scope(const std::string& user = kStudyUser) {
    return *app::protected_review_owner_id("tarsu-test", user);
}

inline app::Edition test_edition(const std::string& video_sha256, std::uint32_t revision = 3) {
    app::Edition e;
    e.product_id = "01HZY3K4ZQ7M8N9P0R1S2T3V4A";
    e.item_id = "01HZY3K4ZQ7M8N9P0R1S2T3V4B";
    e.publication_revision = revision;
    e.release_sha256 = std::string(64, 'c');
    e.video = {"01HZY3K4ZQ7M8N9P0R1S2T3V4C", 1};
    e.bundle = {"01HZY3K4ZQ7M8N9P0R1S2T3V4D", 2};
    e.video_sha256 = video_sha256;
    return e;
}

// The session tests' preparation double generates its bundle again from seed 5 and 40 nodes, so
// these defaults and that call must change together.
inline lesson::LessonBundle test_lesson(std::uint64_t seed = 5, std::size_t nodes = 40) {
    auto b = lesson::parse_lesson_bundle(lesson_gen::generate_bundle_text({.seed = seed, .nodes = nodes}));
    EXPECT_TRUE(b) << b.error().text();
    return std::move(*b);
}

inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
inline void write_text(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}
// Uses lstat, so a symlink reports its own mode, not its target's. The text is octal without a
// leading zero: permissions 0600 give "600".
inline std::string mode_of(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return "missing";
    char buf[8];
    std::snprintf(buf, sizeof buf, "%o", unsigned(st.st_mode & 0777));
    return buf;
}
// Counts direct entries, subdirectories included; a folder that can't be opened counts as 0.
inline std::size_t files_in(const fs::path& dir) {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
}

struct ScratchRoot {
    fs::path path;
    ScratchRoot() {
        char tmpl[] = "/tmp/velqa-study-XXXXXX";
        // mkdtemp writes the final name over the X's, hence the writable array.
        path = ::mkdtemp(tmpl);
    }
    ~ScratchRoot() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

inline StudyContext fresh_context(const std::string& scope = test_scope()) {
    StudyContext c;
    c.scope = scope;
    c.guard = content::new_session_guard();
    return c;
}

// A wall clock the test moves; the monotonic clock stands at 1,000 s.
struct FakeStudyClock {
    std::shared_ptr<std::int64_t> wall = std::make_shared<std::int64_t>(1'700'000'000'000);
    std::shared_ptr<content::Instant> mono = std::make_shared<content::Instant>(content::Instant{1000, 0});
    StudyClocks clocks() const {
        // The closures share the time values, so a test that changes *wall moves the clock of a
        // worker already built.
        return {[w = wall] { return *w; }, [m = mono] { return *m; }};
    }
};

// A worker on the test's thread: commands are handled one by one, events collected.
struct WorkerRig {
    // Members initialise in declaration order: root needs scratch, and edition needs the lesson's
    // video hash.
    ScratchRoot scratch;
    fs::path root = scratch.path / "store";
    StudyContext context = fresh_context();
    FakeStudyClock clock;
    lesson::LessonBundle lesson = test_lesson();
    app::Edition edition = test_edition(lesson.video_sha256);
    std::shared_ptr<StudyCommandChannel> commands = std::make_shared<StudyCommandChannel>();
    std::shared_ptr<StudyEventChannel> events = std::make_shared<StudyEventChannel>();

    StudyContent content() const { return {edition, lesson, std::nullopt}; }
    fs::path scope_dir() const { return root / "protected-review-v1" / context.scope; }

    // Without `with` the worker gets the rig's own lesson; no_content wins over both.
    std::unique_ptr<StudyWorker> worker(StudyStartRequest request, std::optional<StudyContent> with = std::nullopt,
                                        bool no_content = false) {
        StudyWorkerStart s{context, root, std::nullopt, std::move(request), commands, events, nullptr, clock.clocks()};
        if (!no_content) s.content = with ? std::move(*with) : content();
        return std::make_unique<StudyWorker>(std::move(s));
    }
    // Takes what is queued without waiting, so a second call returns only later events.
    std::vector<StudyWorkerItem> drain() {
        std::vector<StudyWorkerItem> out;
        while (auto item = events->try_receive()) out.push_back(std::move(*item));
        return out;
    }
    template <class T>
    static std::vector<T> events_of(const std::vector<StudyWorkerItem>& items) {
        std::vector<T> out;
        for (const auto& i : items)
            if (const auto* e = std::get_if<StudyEvent>(&i))
                if (const auto* t = std::get_if<T>(e)) out.push_back(*t);
        return out;
    }
    // Adds the lesson for Red and opens it: the presented card's token.
    app::ReviewToken present_first_card(StudyWorker& w) {
        EXPECT_EQ(w.add_lesson({lesson, true}), StudyCode::Ok);
        EXPECT_EQ(w.open({edition.item_id, true, std::nullopt}), StudyCode::Ok);
        auto shown = events_of<CardPresented>(drain());
        EXPECT_EQ(shown.size(), 1u);
        // EXPECT_EQ doesn't stop the test, so an empty list must not reach back().
        return shown.empty() ? app::ReviewToken{} : shown.back().token;
    }
    // The recipe comes from the token, so the two agree within the entry.
    Journal journal_of(const app::ReviewToken& token, std::uint8_t grade = 3, std::int64_t day = 20'000) const {
        return Journal{1, context.scope, RecipeInfo{token.recipe, edition, true, 0}, token, grade, day};
    }
    // The card's repetitions in state.json.
    std::uint32_t reps_of(const std::string& card) const {
        auto loaded = load_review_state(scope_dir(), context.scope);
        // 999 marks a failed load, distinct from 0 for a card that is absent or has no schedule
        // yet.
        if (!loaded) return 999;
        auto it = loaded->store.srs.cards.find(card);
        if (it == loaded->store.srs.cards.end() || !it->second.schedule) return 0;
        return it->second.schedule->reps;
    }
    // Reads the journal on disk, so a grade held only in memory isn't counted; a failed load gives
    // 999, which can't pass for an empty journal.
    std::size_t pending_count() const {
        auto j = load_pending_journal(scope_dir(), context);
        return j ? j->doc.entries.size() : 999;
    }
};

}  // namespace study_fixtures
