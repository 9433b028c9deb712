/*
 * Keeps a spaced-repetition store tied to one scope and to lesson editions, with its file format
 * and its grading protocol. A caller loads the store, adds a lesson or rebuilds its cards from a
 * bundle into a `PreparedRecipe`, asks for the due queue, gets a token for one attempt and applies
 * a grade with it. Calls that take a context check scope, edition and clock, and many check again
 * just before they answer. Changes are worked out on a copy of the schedules and moved into the
 * store after the last check, so a call that returns an error leaves it as it was.
 */
#include "velqa-app/learn/protected_review.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "velqa-app/learn/lesson_cards.hpp"
#include "velqa-base/json.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-lesson/canonical_json.hpp"

namespace velqa::app {

namespace {

using base::Json;
using base::JsonObject;
using E = ProtectedReviewError;

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

std::unexpected<E> fail(E e) { return std::unexpected(e); }

// Runs before a grade is dereferenced: an absent grade fails just as 0 or 4 does.
bool valid_grade(ReviewGrade g) { return g && *g >= 1 && *g <= 3; }

// --- reading the file ----------------------------------------------------------------------

// The object has exactly these members (the reader already refused repeated ones).
template <class J>
auto* exact_object(J* v, std::initializer_list<std::string_view> names) {
    // Equal size plus each name found leaves no room for an extra member. A null `v` gives null,
    // so lookups can be chained without a test between them.
    auto* o = v ? v->if_object() : nullptr;
    if (!o || o->size() != names.size()) return decltype(o){};
    for (const std::string_view n : names)
        if (o->find(n) == o->end()) return decltype(o){};
    return o;
}

template <class O>
auto* member(O& o, std::string_view name) {
    const auto it = o.find(name);
    return it == o.end() ? nullptr : &it->second;
}

// Takes the text out of the parsed value, which is dropped after reading.
bool read_text(Json* v, std::string& out) {
    std::string* s = v ? v->if_string() : nullptr;
    if (!s) return false;
    out = std::move(*s);
    return true;
}

bool read_flag(const Json* v, bool& out) {
    const bool* b = v ? v->if_bool() : nullptr;
    if (!b) return false;
    out = *b;
    return true;
}

template <class T>
bool read_unsigned(const Json* v, T& out) {
    // The value is compared before the cast, so 256 for an 8-bit field is refused and does not
    // become 0.
    const std::uint64_t* u = v ? v->if_uint() : nullptr;
    if (!u || *u > std::numeric_limits<T>::max()) return false;
    out = static_cast<T>(*u);
    return true;
}

bool read_i64(const Json* v, std::int64_t& out) {
    if (!v) return false;
    // The parsed value may hold a whole number as signed or unsigned; an unsigned one must fit the
    // signed range, so 9223372036854775808 is refused.
    if (const auto* i = v->if_int()) {
        out = *i;
        return true;
    }
    const auto* u = v->if_uint();
    if (!u || *u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(*u);
    return true;
}

bool read_f64(const Json* v, double& out) {
    if (!v) return false;
    // Whole numbers are taken too, so a stability of 5 written without a fraction still reads as
    // 5.0.
    if (const auto* d = v->if_float()) out = *d;
    else if (const auto* u = v->if_uint()) out = static_cast<double>(*u);
    else if (const auto* i = v->if_int()) out = static_cast<double>(*i);
    else return false;
    return true;
}

bool read_asset(Json* v, AssetRef& out) {
    JsonObject* o = exact_object(v, {"asset_id", "revision"});
    return o && read_text(member(*o, "asset_id"), out.asset_id) && read_unsigned(member(*o, "revision"), out.revision);
}

bool read_edition(Json* v, Edition& out) {
    JsonObject* o = exact_object(v, {"product_id", "item_id", "publication_revision", "release_sha256", "video",
                                           "bundle", "video_sha256"});
    return o && read_text(member(*o, "product_id"), out.product_id) &&
           read_text(member(*o, "item_id"), out.item_id) &&
           read_unsigned(member(*o, "publication_revision"), out.publication_revision) &&
           read_text(member(*o, "release_sha256"), out.release_sha256) && read_asset(member(*o, "video"), out.video) &&
           read_asset(member(*o, "bundle"), out.bundle) && read_text(member(*o, "video_sha256"), out.video_sha256);
}

bool read_recipe(Json* v, Recipe& out) {
    JsonObject* o = exact_object(v, {"edition", "learner_red", "bundle_fingerprint"});
    // The `&&` chain stops at the first bad member and may leave `out` half filled; callers drop
    // the whole record on false.
    return o && read_edition(member(*o, "edition"), out.edition) &&
           read_flag(member(*o, "learner_red"), out.learner_red) &&
           read_text(member(*o, "bundle_fingerprint"), out.bundle_fingerprint);
}

bool read_schedule(const Json* v, Schedule& out) {
    const JsonObject* o = exact_object(v, {"stability", "difficulty", "last_review", "due", "reps", "lapses"});
    return o && read_f64(member(*o, "stability"), out.stability) &&
           read_f64(member(*o, "difficulty"), out.difficulty) &&
           read_i64(member(*o, "last_review"), out.last_review) && read_i64(member(*o, "due"), out.due) &&
           read_unsigned(member(*o, "reps"), out.reps) && read_unsigned(member(*o, "lapses"), out.lapses);
}

bool read_card(Json* v, Card& out) {
    JsonObject* o = exact_object(v, {"id", "schedule", "retired", "mistakes"});
    if (!o || !read_text(member(*o, "id"), out.id) || !read_flag(member(*o, "retired"), out.retired) ||
        !read_unsigned(member(*o, "mistakes"), out.mistakes))
        return false;
    Json* s = member(*o, "schedule");
    // `exact_object` has proved the member present, so `s` is not a null pointer. A JSON null
    // means a card without a review so far, and `schedule` stays empty.
    if (s->is_null()) return true;
    out.schedule.emplace();
    return read_schedule(s, *out.schedule);
}

bool read_applied(Json* v, Applied& out) {
    JsonObject* o = exact_object(v, {"operation", "grade", "base_reps"});
    return o && read_text(member(*o, "operation"), out.operation) && read_unsigned(member(*o, "grade"), out.grade) &&
           read_unsigned(member(*o, "base_reps"), out.base_reps);
}

// The spaced-repetition part's shape, checked before anything is read as a record.
bool srs_shape_ok(const JsonObject& top) {
    // Wrong names and kinds are caught here; missing card members are left to `read_card`. The
    // reader later dereferences `srs`, its cards and its days without a test and relies on this
    // having passed.
    const JsonObject* srs = exact_object(member(top, "srs"), {"cards", "days"});
    if (!srs) return false;
    const JsonObject* cards = member(*srs, "cards")->if_object();
    if (!cards || !member(*srs, "days")->if_array()) return false;
    for (const auto& [key, card] : *cards) {
        const JsonObject* c = card.if_object();
        if (!c) return false;
        for (const auto& [name, value] : *c) {
            if (name != "id" && name != "schedule" && name != "retired" && name != "mistakes") return false;
            if (name != "schedule" || value.is_null()) continue;
            const JsonObject* s = value.if_object();
            if (!s) return false;
            for (const auto& [field, _] : *s)
                if (field != "stability" && field != "difficulty" && field != "last_review" && field != "due" &&
                    field != "reps" && field != "lapses")
                    return false;
        }
    }
    return true;
}

// --- writing the file ----------------------------------------------------------------------

bool append_text(std::string& out, std::string_view s) {
    // Keys and digests are ASCII; only other texts need the full check.
    const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // A false return, here or in the other append helpers, can leave `out` cut off in
    // mid-document; the serializer then returns an error and drops the text.
    if (!ascii && !base::is_valid_utf8(s)) return false;
    lesson::append_canonical_json_string(out, s);
    return true;
}

bool append_double(std::string& out, double d) {
    if (!std::isfinite(d)) return false;
    out += lesson::canonical_double(d);
    return true;
}

bool append_card(std::string& out, const Card& c) {
    out += "{\"id\":";
    if (!append_text(out, c.id)) return false;
    out += ",\"schedule\":";
    if (!c.schedule) {
        // Written as null, which `read_card` turns back into an empty schedule. The member can't
        // be omitted, because the reader wants all four.
        out += "null";
    } else {
        const Schedule& s = *c.schedule;
        out += "{\"stability\":";
        if (!append_double(out, s.stability)) return false;
        out += ",\"difficulty\":";
        if (!append_double(out, s.difficulty)) return false;
        fmt::format_to(std::back_inserter(out), ",\"last_review\":{},\"due\":{},\"reps\":{},\"lapses\":{}}}",
                       s.last_review, s.due, s.reps, s.lapses);
    }
    fmt::format_to(std::back_inserter(out), ",\"retired\":{},\"mistakes\":{}}}", c.retired ? "true" : "false",
                   c.mistakes);
    return true;
}

// --- operations ----------------------------------------------------------------------------

std::expected<std::int64_t, E> read_clock(const ProtectedReviewContext& context) {
    // A missing clock, an error it reports and a negative time stay distinct failures, the second
    // passed on as given. What comes back is at least 0, so dividing by 1000 later rounds down.
    if (!context.clock) return fail(E::ClockUnavailable);
    const auto ms = context.clock();
    if (!ms) return fail(ms.error());
    if (*ms < 0) return fail(E::ClockOutOfRange);
    return *ms;
}

// In a sane store 0 stands for a new card alone, since a schedule has at least one rep.
std::uint32_t reps_of(const Card& c) { return c.schedule ? c.schedule->reps : 0; }

const Card* find_card(const ProtectedReviewStore& store, std::string_view key) {
    const auto it = store.srs.cards.find(std::string(key));
    return it == store.srs.cards.end() ? nullptr : &it->second;
}

bool add_overflows(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    return __builtin_add_overflow(a, b, &r);
}

}  // namespace

ProtectedReviewStore protected_review_empty_store(std::string_view scope) {
    ProtectedReviewStore s;
    s.scope = std::string(scope);
    return s;
}

bool card_schedule_is_sane(const Card& card) {
    if (!card.schedule) return true;
    const Schedule& s = *card.schedule;
    // With last_review 100, due 100, reps 1 and lapses 1 the times and counts pass; due 99 or
    // lapses 2 fails. A card may thus fall due in the very second of its review.
    return std::isfinite(s.stability) && s.stability >= 0.01 && std::isfinite(s.difficulty) && s.difficulty >= 1 &&
           s.difficulty <= 10 && s.last_review >= 0 && s.due >= s.last_review && s.reps >= 1 && s.lapses <= s.reps;
}

std::expected<ProtectedReviewStore, E> deserialize_protected_review_store(std::string_view bytes,
                                                                          std::string_view expected_scope) {
    // The host never writes more; a larger file is not worth parsing.
    if (bytes.size() > kProtectedReviewMaxFileBytes) return fail(E::Corrupt);
    // 1. One JSON value (repeated members are refused here).
    auto value = base::parse_json(bytes);
    if (!value) return fail(E::Corrupt);
    // 2. The spaced-repetition part's shape.
    if (!value->if_object() || !srs_shape_ok(*value->if_object())) return fail(E::Corrupt);
    // 3. The record with its five members; texts and keys are moved out of the value.
    JsonObject* top = exact_object(&*value, {"version", "scope", "recipes", "srs", "applied"});
    if (!top) return fail(E::Corrupt);
    ProtectedReviewStore store;
    std::uint8_t version = 0;
    if (!read_unsigned(member(*top, "version"), version) || !read_text(member(*top, "scope"), store.scope))
        return fail(E::Corrupt);
    JsonObject* recipes = member(*top, "recipes")->if_object();
    JsonObject* applied = member(*top, "applied")->if_object();
    if (!recipes || !applied) return fail(E::Corrupt);
    // Taking out one node at a time frees each parsed entry once it is converted and lets its key
    // be moved. The end hint saves a search when keys arrive in ascending order and changes
    // nothing in the result otherwise.
    while (!recipes->empty()) {
        auto node = recipes->extract(recipes->begin());
        Recipe r;
        if (!read_recipe(&node.mapped(), r)) return fail(E::Corrupt);
        store.recipes.emplace_hint(store.recipes.end(), std::move(node.key()), std::move(r));
    }
    JsonObject& srs = *member(*top, "srs")->if_object();
    JsonObject& cards = *member(srs, "cards")->if_object();
    while (!cards.empty()) {
        auto node = cards.extract(cards.begin());
        Card c;
        if (!read_card(&node.mapped(), c)) return fail(E::Corrupt);
        store.srs.cards.emplace_hint(store.srs.cards.end(), std::move(node.key()), std::move(c));
    }
    for (const Json& d : *member(srs, "days")->if_array()) {
        std::int64_t day = 0;
        if (!read_i64(&d, day)) return fail(E::Corrupt);
        store.srs.days.push_back(day);
    }
    while (!applied->empty()) {
        auto node = applied->extract(applied->begin());
        Applied a;
        if (!read_applied(&node.mapped(), a)) return fail(E::Corrupt);
        store.applied.emplace_hint(store.applied.end(), std::move(node.key()), std::move(a));
    }
    // 4, 5.
    if (version != 1) return fail(E::Corrupt);
    // A damaged file is Corrupt before its scope is compared, so Mismatch means a version 1 file
    // whose parts all read but which belongs to another scope.
    if (store.scope != expected_scope) return fail(E::Mismatch);
    // 6. Every recipe under its own id.
    for (const auto& [id, r] : store.recipes) {
        if (!edition_ids_are_canonical(r.edition) || !is_lower_hex64(r.bundle_fingerprint)) return fail(E::Corrupt);
        // The id is derived from the recipe and the scope, so a recipe altered in the file, or
        // filed under another one's key, no longer matches.
        const auto recomputed = protected_review_recipe_id(r, store.scope);
        if (!recomputed) return fail(recomputed.error());
        if (*recomputed != id) return fail(E::Corrupt);
    }
    // 7. Every card of a held recipe, under its own key, sanely scheduled.
    for (const auto& [key, c] : store.srs.cards)
        if (c.id != key || !parse_protected_review_card_key(key, store.recipes) || !card_schedule_is_sane(c))
            return fail(E::Corrupt);
    // 8. Every applied grade is the last one its card took.
    for (const auto& [key, a] : store.applied) {
        // A grade taken at `base_reps` 4 must find its card at 5 reps. The highest 32-bit value is
        // ruled out first, because adding 1 to it would wrap to 0.
        const Card* c = find_card(store, key);
        if (!c || !parse_protected_review_card_key(key, store.recipes) || !is_lower_hex64(a.operation) ||
            a.grade < 1 || a.grade > 3 || a.base_reps == kU32Max || !c->schedule || c->schedule->reps != a.base_reps + 1)
            return fail(E::Corrupt);
    }
    // 9. The days as they are.
    return store;
}

std::expected<std::string, E> serialize_protected_review_store(const ProtectedReviewStore& store) {
    std::string out;
    out.reserve(256 + store.recipes.size() * 700 + store.srs.cards.size() * 330 + store.applied.size() * 260);
    out += "{\"version\":1,\"scope\":";
    if (!append_text(out, store.scope)) return fail(E::Corrupt);
    out += ",\"recipes\":{";
    // Cleared after the first entry and set again for each section, so that commas stand only
    // between entries.
    bool first = true;
    for (const auto& [id, r] : store.recipes) {
        if (!first) out += ',';
        first = false;
        if (!append_text(out, id)) return fail(E::Corrupt);
        out += ':';
        const auto json = protected_review_recipe_json(r);
        if (!json) return fail(E::Corrupt);
        out += *json;
    }
    out += "},\"srs\":{\"cards\":{";
    first = true;
    for (const auto& [key, c] : store.srs.cards) {
        if (!first) out += ',';
        first = false;
        if (!append_text(out, key)) return fail(E::Corrupt);
        out += ':';
        if (!append_card(out, c)) return fail(E::Corrupt);
    }
    out += "},\"days\":[";
    first = true;
    for (const std::int64_t d : store.srs.days) {
        if (!first) out += ',';
        first = false;
        fmt::format_to(std::back_inserter(out), "{}", d);
    }
    out += "]},\"applied\":{";
    first = true;
    for (const auto& [key, a] : store.applied) {
        if (!first) out += ',';
        first = false;
        if (!append_text(out, key)) return fail(E::Corrupt);
        out += ":{\"operation\":";
        if (!append_text(out, a.operation)) return fail(E::Corrupt);
        fmt::format_to(std::back_inserter(out), ",\"grade\":{},\"base_reps\":{}}}", a.grade, a.base_reps);
    }
    out += "}}";
    return out;
}

std::expected<std::int64_t, E> protected_review_context_now(const ProtectedReviewContext& context,
                                                            std::string_view scope, const Edition& edition) {
    // The comparisons come first, so the clock isn't asked for a context of another scope or
    // edition.
    if (context.scope != scope) return fail(E::Mismatch);
    if (!study_recipe_eq(context.edition, edition)) return fail(E::EditionMismatch);
    return read_clock(context);
}

std::expected<std::int64_t, E> protected_review_session_now(const PreparedRecipe& prepared,
                                                            const ProtectedReviewStore& store, std::string_view scope,
                                                            const ProtectedReviewContext& context) {
    // Binds a prepared recipe to the store as it is now: the store must still hold it under the
    // same id with the same side, edition and fingerprint. Operations on prepared cards call this
    // at their start and again before they answer; the last step hands over to the context check,
    // which supplies the time.
    if (store.scope != scope || prepared.scope != scope) return fail(E::Mismatch);
    const auto it = store.recipes.find(prepared.recipe_id);
    if (it == store.recipes.end()) return fail(E::Mismatch);
    const Recipe& held = it->second;
    if (held.learner_red != prepared.recipe.learner_red || !study_recipe_eq(held.edition, prepared.recipe.edition) ||
        held.bundle_fingerprint != prepared.recipe.bundle_fingerprint)
        return fail(E::Mismatch);
    return protected_review_context_now(context, scope, prepared.recipe.edition);
}

std::expected<PreparedRecipe, E> build_recipe_cards(std::string_view scope, const Recipe& recipe,
                                                    const ProtectedReviewContext& context,
                                                    const lesson::LessonBundle& bundle) {
    // The time itself isn't used here; the call serves as a check that context, scope and edition
    // agree and that the clock works.
    if (auto now = protected_review_context_now(context, scope, recipe.edition); !now) return fail(now.error());
    if (bundle.video_sha256 != recipe.edition.video_sha256 ||
        protected_review_bundle_fingerprint(bundle) != recipe.bundle_fingerprint)
        return fail(E::BundleMismatch);
    auto recipe_id = protected_review_recipe_id(recipe, scope);
    if (!recipe_id) return fail(recipe_id.error());

    // A scratch deck and store take the lesson's cards. They start empty, so neither the person's
    // review history nor other lessons affect which keys come back.
    SrsStore srs;
    DrillDeck deck;
    add_lesson_main_line_cards(deck, srs, recipe.edition.item_id, "Ôn bài học", bundle, recipe.learner_red);
    const auto lesson_keys = lesson_due_cards(deck, srs, recipe.edition.item_id, recipe.learner_red, 0);

    PreparedRecipe out;
    out.scope = std::string(scope);
    out.recipe_id = *recipe_id;
    for (const std::string& lesson_key : lesson_keys) {
        // Asked again for each card, so a clock that begins to fail stops the build midway and no
        // partial set is returned.
        if (auto now = protected_review_context_now(context, scope, recipe.edition); !now) return fail(now.error());
        const auto drill = deck.cards.find(lesson_key);
        if (drill == deck.cards.end()) return fail(E::BundleMismatch);
        // The new key is made from scope, recipe id and lesson key, so the stored card belongs to
        // this recipe and not to the lesson at large.
        std::string key = protected_review_card_key(out.recipe_id, protected_review_card_id(scope, out.recipe_id, lesson_key));
        DrillCard card = clone_drill_card(drill->second);
        // The clone still has the scratch deck's id; without this the card and its map key would
        // disagree.
        card.id = key;
        out.cards.insert_or_assign(std::move(key), std::move(card));
    }
    if (auto now = protected_review_context_now(context, scope, recipe.edition); !now) return fail(now.error());
    out.recipe = recipe;
    return out;
}

std::expected<AddedLesson, E> protected_review_add_lesson(ProtectedReviewStore& store, std::string_view scope,
                                                          const ProtectedReviewContext& context,
                                                          const lesson::LessonBundle& bundle, bool learner_red) {
    if (store.scope != scope || context.scope != scope) return fail(E::Mismatch);
    if (auto now = read_clock(context); !now) return fail(now.error());
    // A recipe the reader would refuse must never be committed: it would lock the whole store.
    if (!edition_ids_are_canonical(context.edition)) return fail(E::InvalidRequest);
    Recipe recipe{clone_study_recipe(context.edition), learner_red, protected_review_bundle_fingerprint(bundle)};
    // One edition and side may be held with one fingerprint only. The same fingerprint passes, so
    // adding a lesson twice is not refused here, nor is adding it for the other side.
    for (const auto& [id, held] : store.recipes)
        if (held.learner_red == learner_red && study_recipe_eq(held.edition, recipe.edition) &&
            held.bundle_fingerprint != recipe.bundle_fingerprint)
            return fail(E::BundleMismatch);
    auto prepared = build_recipe_cards(scope, recipe, context, bundle);
    if (!prepared) return fail(prepared.error());

    // All edits go to this copy, because the context check below can still fail.
    SrsStore srs = store.srs;
    std::vector<std::string> collected;
    collected.reserve(prepared->cards.size());
    std::size_t fresh = 0;
    for (const auto& [key, _] : prepared->cards) {
        // Looked up in `store`, not in the copy, which the next call may change. If a lesson gives
        // 10 cards, 7 are held and 1 of these is retired, `fresh` is 3 + 1 = 4.
        const Card* c = find_card(store, key);
        if (!c || c->retired) ++fresh;
        srs_ensure_card(srs, key);
        collected.push_back(key);
    }
    // The key with an empty card id is passed as the prefix of this recipe's keys, which confines
    // the call to its cards; `collected` names those the lesson still makes.
    srs_retire_by_prefix(srs, protected_review_card_key(prepared->recipe_id, ""), collected);
    if (auto now = protected_review_context_now(context, scope, recipe.edition); !now) return fail(now.error());

    // The commit: no error is returned from here on. Assigning over an existing entry keeps a
    // repeated add from making a second one.
    store.recipes.insert_or_assign(prepared->recipe_id, std::move(recipe));
    store.srs = std::move(srs);
    return AddedLesson{std::move(*prepared), collected.size(), fresh};
}

std::expected<PreparedRecipe, E> protected_review_cards_of_recipe(const ProtectedReviewStore& store,
                                                                  std::string_view scope, std::string_view recipe_id,
                                                                  const ProtectedReviewContext& context,
                                                                  const lesson::LessonBundle& bundle) {
    if (store.scope != scope) return fail(E::Mismatch);
    const auto it = store.recipes.find(std::string(recipe_id));
    if (it == store.recipes.end()) return fail(E::InvalidRequest);
    // The held recipe is used, so the bundle must have the fingerprint it had when the lesson was
    // added.
    return build_recipe_cards(scope, it->second, context, bundle);
}

std::expected<std::vector<std::string>, E> protected_review_due_queue(const PreparedRecipe& prepared,
                                                                      const ProtectedReviewStore& store,
                                                                      std::string_view scope,
                                                                      const ProtectedReviewContext& context) {
    const auto ms = protected_review_session_now(prepared, store, scope, context);
    if (!ms) return fail(ms.error());
    // The clock counts milliseconds, schedules count seconds: 1999 becomes 1.
    const std::int64_t now = *ms / 1000;
    struct Entry {
        // Points into `prepared` and `store`, which stay unchanged during the call; only the keys
        // are copied out.
        const std::string* key;
        const Card* card;
        std::size_t depth;
    };
    std::vector<Entry> due, fresh;
    for (const auto& [key, drill] : prepared.cards) {
        const Card* c = find_card(store, key);
        if (!c || c->retired) continue;
        // A card lands in `fresh` without a schedule and in `due` once its time has come; one due
        // later lands in neither list.
        if (!c->schedule)
            fresh.push_back({&key, c, drill.path.size()});
        else if (c->schedule->due <= now)
            due.push_back({&key, c, drill.path.size()});
    }
    // Earliest due first, more mistakes first on a tie. The second sort ranks by depth, so this
    // order survives only between due cards of equal depth.
    std::stable_sort(due.begin(), due.end(), [](const Entry& a, const Entry& b) {
        if (a.card->schedule->due != b.card->schedule->due) return a.card->schedule->due < b.card->schedule->due;
        return a.card->mistakes > b.card->mistakes;
    });
    due.insert(due.end(), fresh.begin(), fresh.end());
    // Returning `bn` puts reviewed cards ahead of new ones; within each part the shorter path
    // comes first. A due at 10 with depth 5 and B due at 20 with depth 3 leave the first sort as
    // A, B and this one as B, A.
    std::stable_sort(due.begin(), due.end(), [](const Entry& a, const Entry& b) {
        const bool an = !a.card->schedule, bn = !b.card->schedule;
        if (an != bn) return bn;
        return a.depth < b.depth;
    });
    std::vector<std::string> keys;
    keys.reserve(due.size());
    for (const Entry& e : due) keys.push_back(*e.key);
    // Checked once more, so a context that failed meanwhile yields an error and no keys.
    if (auto again = protected_review_session_now(prepared, store, scope, context); !again) return fail(again.error());
    return keys;
}

std::expected<DrillCard, E> protected_review_card_drill(const PreparedRecipe& prepared,
                                                        const ProtectedReviewStore& store, std::string_view scope,
                                                        const ProtectedReviewContext& context,
                                                        std::string_view card_key) {
    if (auto now = protected_review_session_now(prepared, store, scope, context); !now) return fail(now.error());
    const auto it = prepared.cards.find(std::string(card_key));
    if (it == prepared.cards.end()) return fail(E::UnknownCard);
    DrillCard copy = clone_drill_card(it->second);
    if (auto now = protected_review_session_now(prepared, store, scope, context); !now) return fail(now.error());
    return copy;
}

std::expected<ReviewToken, E> protected_review_attempt_id(const PreparedRecipe& prepared,
                                                          const ProtectedReviewStore& store, std::string_view scope,
                                                          const ProtectedReviewContext& context,
                                                          std::string_view card_key,
                                                          const std::array<std::uint8_t, 16>& nonce) {
    if (auto now = protected_review_session_now(prepared, store, scope, context); !now) return fail(now.error());
    const bool zero = std::all_of(nonce.begin(), nonce.end(), [](std::uint8_t b) { return b == 0; });
    const Card* c = find_card(store, card_key);
    // Four cases share one error: an all-zero nonce, a card outside the prepared set, one the
    // store lacks and a retired one.
    if (zero || !prepared.cards.contains(std::string(card_key)) || !c || c->retired) return fail(E::UnknownCard);
    const std::string_view nonce_bytes(reinterpret_cast<const char*>(nonce.data()), nonce.size());
    ReviewToken token;
    token.scope = std::string(scope);
    token.recipe = prepared.recipe_id;
    token.card = std::string(card_key);
    // Freezes how often the card had been reviewed. A grade applied in between raises that count,
    // and this token is then stale.
    token.base_reps = reps_of(*c);
    // The nonce tells attempts apart, while the same inputs give the same digest. A retry must
    // therefore send the token it has and not ask for a new one with another nonce.
    token.operation = protected_review_attempt_digest(scope, prepared.recipe_id, card_key, nonce_bytes);
    return token;
}

std::expected<TokenCheck, E> protected_review_check_token(const ProtectedReviewStore& store, std::string_view scope,
                                                          const ReviewToken& token, ReviewGrade grade) {
    // Takes no context or clock, so it can't tell whether the edition is still current;
    // `protected_review_apply_grade` checks that itself.
    if (store.scope != scope || token.scope != scope || !store.recipes.contains(token.recipe) ||
        !parse_protected_review_card_key(token.card, store.recipes) || !is_lower_hex64(token.operation) ||
        !valid_grade(grade))
        return fail(E::Mismatch);
    const Card* c = find_card(store, token.card);
    if (!c) return fail(E::UnknownCard);
    const std::uint32_t reps = reps_of(*c);
    const auto applied = store.applied.find(token.card);
    if (applied != store.applied.end() && applied->second.operation == token.operation) {
        const Applied& a = applied->second;
        // Say the token has base_reps 4 and the grade is 2: if `applied` has the same and the card
        // is at 5, the grade is already in. The same operation with grade 3 is stale, as an
        // attempt can't change its grade.
        if (a.grade == *grade && a.base_reps == token.base_reps && a.base_reps != kU32Max && reps == a.base_reps + 1) {
            if (!c->schedule) return fail(E::Stale);
            return TokenCheck{TokenCheck::Kind::AlreadyApplied, c->schedule};
        }
        return fail(E::Stale);
    }
    // `applied` remembers one operation per card, so a token from before the latest grade isn't
    // recognised there and is stopped by its rep count here.
    if (reps != token.base_reps) return fail(E::Stale);
    return TokenCheck{TokenCheck::Kind::Pending, std::nullopt};
}

std::expected<void, E> protected_review_grade_precheck(const Card& card, std::uint8_t grade, std::int64_t now) {
    if (card.mistakes == kU32Max || now < 0) return fail(E::Corrupt);
    // A dry run on a copy with time shifted so that now is 0. With now 1000, last_review 400 and
    // due 900 turn into -600 and -100; a next due of 500 would then mean 1500, and that sum must
    // fit 64 bits.
    Card copy = card;
    if (copy.schedule) {
        Schedule& s = *copy.schedule;
        std::int64_t last = 0, due = 0;
        // The sanity test has to come before the shift below, which can make last_review negative.
        // Counters at their 32-bit limit are refused because they have no room for one more.
        if (s.reps == kU32Max || s.lapses == kU32Max || !card_schedule_is_sane(card) ||
            __builtin_sub_overflow(s.last_review, now, &last) || __builtin_sub_overflow(s.due, now, &due))
            return fail(E::Corrupt);
        s.last_review = last;
        s.due = due;
    }
    const Schedule next = srs_fsrs_next_schedule(copy, grade, 0);
    if (!std::isfinite(next.stability) || !std::isfinite(next.difficulty) || add_overflows(next.due, now))
        return fail(E::Corrupt);
    return {};
}

std::expected<Schedule, E> protected_review_apply_grade(const PreparedRecipe& prepared, ProtectedReviewStore& store,
                                                        std::string_view scope, const ProtectedReviewContext& context,
                                                        const ReviewToken& token, ReviewGrade grade, std::int64_t day) {
    const auto ms = protected_review_session_now(prepared, store, scope, context);
    if (!ms) return fail(ms.error());
    if (token.scope != scope || token.recipe != prepared.recipe_id || !prepared.cards.contains(token.card) ||
        !is_lower_hex64(token.operation))
        return fail(E::Mismatch);
    if (!valid_grade(grade) || day == std::numeric_limits<std::int64_t>::min()) return fail(E::InvalidRequest);

    const Card* card = find_card(store, token.card);
    const auto applied = store.applied.find(token.card);
    // Looked at before the retired test, so a repeated request still gets its answer when the card
    // has been retired since.
    if (applied != store.applied.end() && applied->second.operation == token.operation) {
        // The same attempt again (a lost reply, a retry): nothing more to do.
        if (applied->second.grade == *grade && applied->second.base_reps == token.base_reps && card && card->schedule) {
            if (auto again = protected_review_session_now(prepared, store, scope, context); !again)
                return fail(again.error());
            return *card->schedule;
        }
        return fail(E::Stale);
    }
    if (!card || card->retired) return fail(E::UnknownCard);
    // Of two tokens made at 4 reps, the first to be applied brings the card to 5 and the second
    // fails here.
    if (reps_of(*card) != token.base_reps) return fail(E::Stale);

    const std::int64_t now = *ms / 1000;
    if (auto ok = protected_review_grade_precheck(*card, *grade, now); !ok) return fail(ok.error());
    SrsStore srs = store.srs;
    const Schedule next = srs_grade_card(srs, token.card, *grade, now, day);
    if (auto again = protected_review_session_now(prepared, store, scope, context); !again) return fail(again.error());

    // Both parts change together, after the last check. The reader wants reps to be one above the
    // applied base_reps, so a store with just one of them replaced would be refused on its next
    // load.
    store.srs = std::move(srs);
    store.applied.insert_or_assign(token.card, Applied{token.operation, *grade, token.base_reps});
    return next;
}

}  // namespace velqa::app
