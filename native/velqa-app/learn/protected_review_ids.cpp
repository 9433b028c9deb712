/*
 * Turns owners, recipes, lesson bundles, cards and attempts into SHA-256 names that can be
 * recomputed from their contents. The names build on one another: the bundle fingerprint is a
 * field of the recipe, the recipe's JSON and the scope give the recipe id, and that id goes into
 * the card id, the card key and the attempt digest. A change early in this chain therefore renames
 * what is derived after it. The JSON builders fix the exact bytes that get hashed, so their output
 * is a stored format, not a matter of style. The remaining functions check the form of ids and
 * keys and hold no state.
 */
#include "velqa-app/learn/protected_review_ids.hpp"

#include <array>

#include <fmt/format.h>

#include "velqa-base/json.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-content/id.hpp"
#include "velqa-lesson/canonical_json.hpp"

namespace velqa::app {

namespace {

using base::Json;
using base::JsonArray;
using base::JsonObject;

// An absent value becomes JSON null and an empty string stays "", so the two give different
// fingerprints.
Json optional_text(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

// The first element tags the kind, and an absent from_node_id is written as null instead of being
// dropped, so each later element keeps its position.
Json event_payload(const lesson::TimelineEvent& e) {
    using K = lesson::TimelineEventKind;
    switch (e.kind) {
        case K::Move: return JsonArray{"move", optional_text(e.from_node_id), e.node_id, e.uci};
        case K::Reset: return JsonArray{"reset", optional_text(e.from_node_id), e.node_id};
        case K::Arrow: return JsonArray{"arrow", e.node_id, e.uci};
        case K::Circle: return JsonArray{"circle", e.node_id, e.square};
        case K::Section: return JsonArray{"section", e.section_id, e.label, e.title};
        case K::Card: break;
    }
    return JsonArray{"card", e.card, e.covers_board};
}

// In the format string "{}" is the number and "}}" a literal brace: revision 7 ends the object
// with ,"revision":7}.
void append_asset(std::string& out, const AssetRef& a) {
    out += "{\"asset_id\":";
    lesson::append_canonical_json_string(out, a.asset_id);
    out += fmt::format(",\"revision\":{}}}", a.revision);
}

bool valid_asset(const AssetRef& a) { return content::parse_canonical_ulid(a.asset_id) && a.revision != 0; }

}  // namespace

std::string_view protected_review_error_name(ProtectedReviewError e) {
    // Indexed by the enumerator's numeric value, so the order here must follow the enum; a value
    // past the end reads "Unknown".
    static constexpr std::array<std::string_view, 10> names = {
        "InvalidRequest", "Corrupt",        "Mismatch",         "EditionMismatch", "BundleMismatch",
        "ClockOutOfRange", "SessionInvalid", "ClockUnavailable", "UnknownCard",     "Stale"};
    const auto i = static_cast<std::size_t>(e);
    return i < names.size() ? names[i] : "Unknown";
}

bool study_recipe_eq(const Edition& a, const Edition& b) { return a == b; }

Edition clone_study_recipe(const Edition& e) { return e; }

// The label separates the kinds of name: equal parts under different labels hash differently. Each
// part is preceded by its length, so {"ab","c"} and {"a","bc"} do not feed the same bytes.
std::string protected_review_digest(std::string_view label, std::initializer_list<std::string_view> parts) {
    base::Sha256 h;
    h.update(label);
    // The explicit length 1 is needed: built from the literal alone, the view would stop at the
    // zero byte and be empty.
    h.update(std::string_view("\0", 1));
    for (const std::string_view part : parts) {
        std::array<char, 8> len{};
        std::uint64_t n = part.size();
        // Big-endian, filled from the last byte backwards: a size of 300 gives six zero bytes,
        // then 0x01 0x2c, on any platform.
        for (int i = 7; i >= 0; --i, n >>= 8) len[static_cast<std::size_t>(i)] = static_cast<char>(n & 0xff);
        h.update(std::string_view(len.data(), len.size()));
        h.update(part);
    }
    return h.hex();
}

// Returns nothing unless the namespace is 1 to 64 ASCII letters, digits or hyphens and the account
// id is a canonical ULID. Case is kept, so "App" and "app" name different owners.
std::optional<std::string> protected_review_owner_id(std::string_view namespace_text, std::string_view account_id) {
    if (namespace_text.empty() || namespace_text.size() > 64) return std::nullopt;
    for (const char c : namespace_text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return std::nullopt;
    }
    if (!content::parse_canonical_ulid(account_id)) return std::nullopt;
    return protected_review_digest(kProtectedReviewOwnerLabel, {namespace_text, account_id});
}

// Written by hand in a fixed member order, because the recipe id hashes these very bytes; moving a
// member or adding a space would change every recipe id. Only UTF-8 validity is checked here,
// while the form of the ids is left to edition_ids_are_canonical.
std::expected<std::string, ProtectedReviewError> protected_review_recipe_json(const Recipe& recipe) {
    const Edition& e = recipe.edition;
    for (const std::string* s : {&e.product_id, &e.item_id, &e.release_sha256, &e.video.asset_id, &e.bundle.asset_id,
                                 &e.video_sha256, &recipe.bundle_fingerprint})
        if (!base::is_valid_utf8(*s)) return std::unexpected(ProtectedReviewError::Corrupt);
    std::string out = "{\"edition\":{\"product_id\":";
    out.reserve(512);
    lesson::append_canonical_json_string(out, e.product_id);
    out += ",\"item_id\":";
    lesson::append_canonical_json_string(out, e.item_id);
    out += fmt::format(",\"publication_revision\":{},\"release_sha256\":", e.publication_revision);
    lesson::append_canonical_json_string(out, e.release_sha256);
    out += ",\"video\":";
    append_asset(out, e.video);
    out += ",\"bundle\":";
    append_asset(out, e.bundle);
    out += ",\"video_sha256\":";
    lesson::append_canonical_json_string(out, e.video_sha256);
    // The leading brace closes the edition object, so learner_red and bundle_fingerprint are
    // members of the recipe itself.
    out += recipe.learner_red ? "},\"learner_red\":true,\"bundle_fingerprint\":" : "},\"learner_red\":false,\"bundle_fingerprint\":";
    lesson::append_canonical_json_string(out, recipe.bundle_fingerprint);
    out += '}';
    return out;
}

// The side is part of the JSON, so the two sides of one edition are separate recipes, and the same
// recipe has another id under another scope.
std::expected<std::string, ProtectedReviewError> protected_review_recipe_id(const Recipe& recipe,
                                                                            std::string_view scope) {
    auto json = protected_review_recipe_json(recipe);
    if (!json) return std::unexpected(json.error());
    return protected_review_digest(kProtectedReviewRecipeLabel, {scope, *json});
}

// Nodes and events stay in the bundle's own order, so reordering them changes the fingerprint even
// if their contents are equal.
std::string protected_review_bundle_model_json(const lesson::LessonBundle& bundle) {
    JsonArray nodes;
    nodes.reserve(bundle.nodes.size());
    for (const auto& n : bundle.nodes) {
        JsonObject o;
        o["id"] = n.node_id;
        o["parent"] = optional_text(n.parent_id);
        o["uci"] = optional_text(n.uci);
        o["fen"] = n.fen;
        o["mainline"] = n.mainline;
        nodes.emplace_back(std::move(o));
    }
    JsonArray events;
    events.reserve(bundle.events.size());
    for (const auto& e : bundle.events)
        events.emplace_back(JsonArray{e.event_id, e.seq, e.t_start_ms, e.t_end_ms, event_payload(e)});
    JsonObject model;
    model["lesson"] = bundle.lesson_key;
    model["revision"] = bundle.revision;
    model["video"] = bundle.video_sha256;
    model["duration"] = bundle.duration_ms;
    model["initial"] = optional_text(bundle.initial_node_id);
    model["nodes"] = std::move(nodes);
    model["events"] = std::move(events);
    return lesson::canonical_json(Json(std::move(model)));
}

std::string protected_review_bundle_fingerprint(const lesson::LessonBundle& bundle) {
    return protected_review_digest(kProtectedReviewBundleLabel, {protected_review_bundle_model_json(bundle)});
}

std::string protected_review_card_id(std::string_view scope, std::string_view recipe_id,
                                     std::string_view lesson_card_key) {
    return protected_review_digest(kProtectedReviewCardLabel, {scope, recipe_id, lesson_card_key});
}

// Joins its arguments unchecked; parse_protected_review_card_key accepts the result only if both
// are 64 lowercase hex digits and the recipe is known.
std::string protected_review_card_key(std::string_view recipe_id, std::string_view card_id) {
    std::string key;
    key.reserve(kProtectedReviewCardKeyLength);
    key += kProtectedReviewKeyPrefix;
    key += recipe_id;
    key += ':';
    key += card_id;
    return key;
}

// Deterministic: the same nonce for the same card repeats the attempt id, so a distinct attempt
// needs a fresh nonce. The card's reps are not hashed.
std::string protected_review_attempt_digest(std::string_view scope, std::string_view recipe_id,
                                            std::string_view card_key, std::string_view nonce16) {
    return protected_review_digest(kProtectedReviewAttemptLabel, {scope, recipe_id, card_key, nonce16});
}

// Uppercase is refused, which leaves each digest one spelling and lets ids be compared as plain
// strings.
bool is_lower_hex64(std::string_view text) {
    if (text.size() != 64) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Checks form only: both revisions and ids must be well formed, and the video and the bundle may
// not be the same asset.
bool edition_ids_are_canonical(const Edition& e) {
    return content::parse_canonical_ulid(e.product_id) && content::parse_canonical_ulid(e.item_id) &&
           e.publication_revision != 0 && is_lower_hex64(e.release_sha256) && valid_asset(e.video) &&
           valid_asset(e.bundle) && e.video.asset_id != e.bundle.asset_id && is_lower_hex64(e.video_sha256);
}

// True means a well-formed key whose recipe is in the map; whether the card itself exists is not
// checked.
bool parse_protected_review_card_key(std::string_view text, const RecipeMap& recipes) {
    if (text.size() < kProtectedReviewKeyPrefix.size() || !text.starts_with(kProtectedReviewKeyPrefix)) return false;
    const std::string_view rest = text.substr(kProtectedReviewKeyPrefix.size());
    // The first colon must sit right after 64 characters; a shorter rest fails here, before the id
    // is cut out.
    if (rest.find(':') != 64) return false;
    const std::string_view recipe_id = rest.substr(0, 64);
    if (!is_lower_hex64(recipe_id)) return false;
    if (text.size() != kProtectedReviewCardKeyLength || !is_lower_hex64(text.substr(text.size() - 64))) return false;
    return recipes.find(std::string(recipe_id)) != recipes.end();
}

}  // namespace velqa::app
