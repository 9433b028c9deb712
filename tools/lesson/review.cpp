// lesson review STATE.json --scope HEX [--add BUNDLE --red]: the lesson review store of one
// owner scope. With --add, the bundle's lesson is added for the side (Black unless --red)
// and its cards due now are listed; the store is written back whole. Without, the store's
// recipes and the cards each has due now. A refused store or operation prints its code's
// name. The edition of a bundle added here is made up from the bundle itself (there is no
// catalog): ids from digests of its lesson key, the publication revision from its revision.
#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cli.hpp"
#include "velqa-app/learn/protected_review.hpp"
#include "velqa-base/atomic_file.hpp"
#include "velqa-base/file_io.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-content/id.hpp"
#include "velqa-lesson/bundle.hpp"

namespace {

using namespace velqa;

// A canonical ULID from a digest of the text (never zero: the top bits are cleared, one set).
std::string ulid_of(std::string_view what, std::string_view key) {
    const auto d = *content::parse_sha256_hex(base::sha256_hex(fmt::format("{}:{}", what, key)));
    content::Ulid u;
    std::copy(d.bytes.begin(), d.bytes.begin() + 16, u.bytes.begin());
    u.bytes[0] = static_cast<std::uint8_t>((u.bytes[0] & 0x0f) | 0x01);
    return content::format_ulid(u);
}

app::Edition edition_of(const lesson::LessonBundle& bundle) {
    app::Edition e;
    e.product_id = ulid_of("product", bundle.lesson_key);
    e.item_id = ulid_of("item", bundle.lesson_key);
    e.publication_revision = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(bundle.revision, 1, UINT32_MAX));
    e.release_sha256 = app::protected_review_bundle_fingerprint(bundle);
    e.video = {ulid_of("video", bundle.lesson_key), 1};
    e.bundle = {ulid_of("bundle", bundle.lesson_key), e.publication_revision};
    e.video_sha256 = bundle.video_sha256;
    return e;
}

std::expected<std::int64_t, app::ProtectedReviewError> wall_clock_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int refused(app::ProtectedReviewError e) {
    std::cout << "error: " << app::protected_review_error_name(e) << "\n";
    return 1;
}

// With `keys`, each recipe's cards to review now follow it: due ones by due, then new ones.
void print_recipes(const app::ProtectedReviewStore& store, std::int64_t now, bool keys) {
    std::cout << fmt::format("{} recipes, {} cards\n", store.recipes.size(), store.srs.cards.size());
    for (const auto& [id, recipe] : store.recipes) {
        const std::string prefix = app::protected_review_card_key(id, "");
        std::size_t cards = 0, retired = 0;
        std::vector<std::pair<std::int64_t, std::string>> due;
        std::vector<std::string> fresh;
        for (auto it = store.srs.cards.lower_bound(prefix); it != store.srs.cards.end() && it->first.starts_with(prefix);
             ++it) {
            ++cards;
            if (it->second.retired) ++retired;
            else if (!it->second.schedule) fresh.push_back(it->first);
            else if (it->second.schedule->due <= now) due.emplace_back(it->second.schedule->due, it->first);
        }
        std::cout << fmt::format("recipe {} item {} revision {} side {}: {} cards, {} retired, {} due, {} new\n", id,
                                 recipe.edition.item_id, recipe.edition.publication_revision,
                                 recipe.learner_red ? "red" : "black", cards, retired, due.size(), fresh.size());
        if (!keys) continue;
        std::stable_sort(due.begin(), due.end());
        for (const auto& [at, key] : due) std::cout << fmt::format("  due {} {}\n", at, key);
        for (const auto& key : fresh) std::cout << fmt::format("  new {}\n", key);
    }
}

}  // namespace

int lesson_review(const lesson_cli::Args& args) {
    const auto files = lesson_cli::positional(args, {"--scope", "--add"});
    const auto scope = lesson_cli::option(args, "--scope");
    const auto add = lesson_cli::option(args, "--add");
    if (files.size() != 1 || !scope || !app::is_lower_hex64(*scope)) {
        std::cerr << "lesson review: cần một tệp state.json và --scope gồm 64 chữ số hex thường\n";
        return 2;
    }
    const std::string path = files[0];
    const auto file = base::read_file_if_present(path);
    if (file.kind == base::FileRead::Kind::Failed) {
        std::cerr << "lesson: không đọc được " << path << ": " << file.bytes << "\n";
        return 1;
    }
    auto store = file.kind == base::FileRead::Kind::Absent
                     ? std::expected<app::ProtectedReviewStore, app::ProtectedReviewError>(
                           app::protected_review_empty_store(*scope))
                     : app::deserialize_protected_review_store(file.bytes, *scope);
    if (!store) return refused(store.error());
    const std::int64_t now = *wall_clock_ms() / 1000;
    if (!add) {
        print_recipes(*store, now, true);
        return 0;
    }

    const auto text = lesson_cli::read_file(*add);
    if (!text) {
        std::cerr << "lesson: không đọc được " << *add << "\n";
        return 1;
    }
    const auto bundle = lesson::parse_lesson_bundle(*text);
    if (!bundle) {
        std::cout << bundle.error().text() << "\n";
        return 1;
    }
    const bool red = lesson_cli::flag(args, "--red");
    const app::ProtectedReviewContext context{*scope, edition_of(*bundle), wall_clock_ms};
    auto added = app::protected_review_add_lesson(*store, *scope, context, *bundle, red);
    if (!added) return refused(added.error());
    const auto queue = app::protected_review_due_queue(added->prepared, *store, *scope, context);
    if (!queue) return refused(queue.error());
    auto bytes = app::serialize_protected_review_store(*store);
    if (!bytes) return refused(bytes.error());
    if (bytes->size() > app::kProtectedReviewMaxFileBytes) {
        std::cerr << "lesson: kho ôn tập vượt 16 MiB, giữ nguyên tệp cũ\n";
        return 1;
    }
    if (auto ok = base::write_file_atomic(path, *bytes); !ok) {
        std::cerr << "lesson: không ghi được " << path << ": " << ok.error() << "\n";
        return 1;
    }
    std::cout << fmt::format("added recipe {} for {}: {} cards, {} newly active\n", added->prepared.recipe_id,
                             red ? "red" : "black", added->cards, added->newly_active);
    std::cout << app::srs_add_cards_message(added->cards, added->newly_active, red ? "Đỏ" : "Đen") << "\n";
    print_recipes(*store, now, false);
    std::cout << fmt::format("due now: {}\n", queue->size());
    for (std::size_t i = 0; i < queue->size(); ++i) {
        const app::DrillCard& card = added->prepared.cards.at((*queue)[i]);
        std::cout << fmt::format("{:>3}. {} | path {} | play {} | {}\n", i + 1, card.title, card.path.size(),
                                 card.accepted.empty() ? "-" : card.accepted[0].uci, (*queue)[i]);
    }
    return 0;
}
