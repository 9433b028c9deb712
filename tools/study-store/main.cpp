// study-store DIR: the study store under DIR (a state root, or its protected-review-v1 folder),
// read without taking a lock or changing anything. Exit 0 when every name and key holds, 1 when
// something does not, 2 when DIR cannot be read.
// study-store review ROOT BUNDLE.json [--black] [--grades 321] [--quit-after-grade]: a review run through the
// account host's study session (review.cpp).
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "review.hpp"
#include "velqa-account-host/study/study_store.hpp"
#include "velqa-base/sha256.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velqa;
using namespace velqa::accounthost;

// Uses the error_code forms so that an unreadable or missing folder does not throw; it gives an
// empty list, and an error midway ends the list early. Sorting is needed because directory order
// is unspecified, and the output should be the same from run to run.
std::vector<fs::path> sorted_entries(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

// lstat does not follow links, so a symbolic link shows as "other" and not as its target. A
// private file reads "file 0600"; the mask 07777 keeps the set-id and sticky bits visible too. Any
// lstat failure is shown as "missing".
std::string mode_text(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return "missing";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s %04o", S_ISREG(st.st_mode) ? "file" : S_ISDIR(st.st_mode) ? "folder" : "other",
                  unsigned(st.st_mode & 07777));
    return buf;
}

const char* code_name(StudyCode c) {
    switch (c) {
        case StudyCode::Io: return "unreadable";
        case StudyCode::TooLarge: return "over 16 MiB";
        default: return "refused";
    }
}

// Prints one scope folder and returns how many problems it found. The folder's name is the scope
// that the state and the journal must both belong to. A problem in one file does not stop the
// others from being examined.
int show_scope(const fs::path& dir) {
    int problems = 0;
    const std::string scope = dir.filename().string();
    std::printf("scope %s (%s)\n", scope.c_str(), mode_text(dir).c_str());
    std::printf("  .lock: %s\n", mode_text(dir / ".lock").c_str());

    // The read has three outcomes: an error, no file, or the bytes. A missing file is normal and
    // not counted; an unreadable one, or one that does not parse as this scope's store, counts as
    // one problem.
    auto state = read_study_file(dir / "state.json");
    if (!state) {
        std::printf("  state.json: %s\n", code_name(state.error()));
        ++problems;
    } else if (!*state) {
        std::printf("  state.json: none\n");
    } else if (auto store = app::deserialize_protected_review_store(**state, scope); !store) {
        std::printf("  state.json: %zu bytes, not a review store of this scope (%s)\n", (*state)->size(),
                    std::string(app::protected_review_error_name(store.error())).c_str());
        ++problems;
    } else {
        // A card counts as graded when it has a schedule; the others are in the store but not yet
        // scheduled.
        std::size_t scheduled = 0;
        for (const auto& [key, card] : store->srs.cards) scheduled += card.schedule ? 1 : 0;
        std::printf("  state.json: %zu bytes, %zu recipes, %zu cards (%zu graded), %zu applied grades\n",
                    (*state)->size(), store->recipes.size(), store->srs.cards.size(), scheduled, store->applied.size());
        for (const auto& [id, recipe] : store->recipes)
            std::printf("    recipe %s item %s revision %u %s\n", id.c_str(), recipe.edition.item_id.c_str(),
                        recipe.edition.publication_revision, recipe.learner_red ? "red" : "black");
    }

    // Same three outcomes as for state.json: no journal is fine, while an unreadable or
    // undecodable one is a problem.
    auto pending = read_study_file(dir / "pending.json");
    if (!pending) {
        std::printf("  pending.json: %s\n", code_name(pending.error()));
        ++problems;
    } else if (!*pending) {
        std::printf("  pending.json: none\n");
    } else if (auto doc = decode_pending_journal(**pending); !doc) {
        std::printf("  pending.json: %zu bytes, not a journal\n", (*pending)->size());
        ++problems;
    } else {
        StudyContext context;
        context.scope = scope;
        // A journal can decode and still belong elsewhere, so its version and scope are compared
        // with this folder. A mismatch adds one problem, and the entries are still listed.
        const bool scope_ok = doc->version == 1 && doc->scope == scope;
        std::printf("  pending.json: %zu entries%s\n", doc->entries.size(),
                    scope_ok ? "" : " (version or scope is not this folder's)");
        problems += scope_ok ? 0 : 1;
        for (const auto& [key, entry] : doc->entries) {
            // The id is computed again from the entry and must equal the key it is stored under.
            // An entry with the right key that breaks a rule prints "MISMATCH" together with
            // "(breaks a journal rule)", and it still counts as one problem.
            auto id = pending_token_id(entry);
            const StudyCode rules = validate_journal_entry(entry, context);
            const bool ok = id && *id == key && rules == StudyCode::Ok;
            std::printf("    %s %s card %s grade %u day %lld%s\n", key.c_str(), ok ? "ok" : "MISMATCH",
                        entry.token.card.c_str(), unsigned(entry.grade), static_cast<long long>(entry.day),
                        rules == StudyCode::Ok ? "" : " (breaks a journal rule)");
            problems += ok ? 0 : 1;
        }
    }

    // A scope without a history folder gives an empty list, so it shows 0 files and no problem.
    const fs::path history = dir / "history";
    const std::vector<fs::path> kept = sorted_entries(history);
    std::printf("  history: %zu files\n", kept.size());
    for (const fs::path& p : kept) {
        const std::string name = p.filename().string();
        auto bytes = read_study_file(p);
        // No lock is held, so a file can be listed and then be gone when it is read. That is
        // reported as "vanished" and counted like a failed read.
        if (!bytes || !*bytes) {
            std::printf("    %s %s\n", name.c_str(), bytes ? "vanished" : code_name(bytes.error()));
            ++problems;
            continue;
        }
        // History files are named by their content: the sha256 of the bytes in hex plus ".json".
        // Changing a single byte therefore shows as a MISMATCH.
        const std::string digest = base::sha256_hex(std::string_view(**bytes));
        const bool named = name == digest + ".json";
        // The kind is found by trying each decoder in turn, state first. It is only information: a
        // file of kind "other" with a matching name is not a problem.
        const char* kind = app::deserialize_protected_review_store(**bytes, scope) ? "state"
                           : decode_pending_journal(**bytes)                      ? "journal"
                                                                                  : "other";
        std::printf("    %s %s %s, %zu bytes\n", name.c_str(), named ? "ok" : "MISMATCH", kind, (*bytes)->size());
        problems += named ? 0 : 1;
    }
    return problems;
}

}  // namespace

// The review mode needs both ROOT and BUNDLE. With ROOT alone the usage text is printed, and
// "review" as the single argument is taken as a DIR of that name.
int main(int argc, char** argv) {
    if (argc >= 4 && std::string_view(argv[1]) == "review") {
        bool red = true, quit_after_grade = false;
        std::vector<int> grades{3};
        for (int i = 4; i < argc; ++i) {
            const std::string_view a = argv[i];
            if (a == "--black") {
                red = false;
            } else if (a == "--quit-after-grade") {
                quit_after_grade = true;
            } else if (a == "--grades" && i + 1 < argc) {
                grades.clear();
                // Each digit is one grade, in the order given: "321" becomes 3, 2, 1. Characters
                // outside 1 to 3 are skipped, so "3,1" gives 3, 1. The list is cleared first, so
                // the default grade 3 is replaced and not extended.
                for (char c : std::string_view(argv[++i]))
                    if (c >= '1' && c <= '3') grades.push_back(c - '0');
            } else {
                std::fprintf(stderr, "study-store: unknown option %s\n", argv[i]);
                return 2;
            }
        }
        return study_store_tool::run_review(argv[2], argv[3], red, grades, quit_after_grade);
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: study-store DIR | study-store review ROOT BUNDLE.json [--black] [--grades 321] [--quit-after-grade]\n");
        return 2;
    }
    fs::path store = argv[1];
    // DIR may be the store folder itself or the state root above it. The folder's name is appended
    // only when the path does not already end in it, so both forms lead to the same place.
    if (store.filename() != kStudyStoreFolder) store /= std::string(kStudyStoreFolder);
    std::error_code ec;
    if (!fs::is_directory(store, ec)) {
        std::fprintf(stderr, "study-store: no study store at %s\n", store.c_str());
        return 2;
    }
    std::printf("study store %s\n", store.c_str());
    int problems = 0, scopes = 0;
    for (const fs::path& dir : sorted_entries(store)) {
        // symlink_status looks at the entry itself, so a link to a folder is not entered. Like a
        // stray file, it is listed and counted as a problem.
        if (!fs::is_directory(fs::symlink_status(dir, ec))) {
            std::printf("not a scope folder: %s\n", dir.filename().c_str());
            ++problems;
            continue;
        }
        ++scopes;
        problems += show_scope(dir);
    }
    std::printf("%d scopes, %d problems\n", scopes, problems);
    // The scope count does not affect the exit code, so a store without any scopes ends with 0.
    return problems == 0 ? 0 : 1;
}
