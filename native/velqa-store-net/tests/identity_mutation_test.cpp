// Seeded mutations of the fuzz seeds, as values and as bytes, through every record, marker and
// decoder reader, and through the file readers on a real folder. Every input must be
// answered without a crash, what reads must write back to itself, and each reader must see
// both outcomes, or the loop is not testing what it claims to. Run under ASan/UBSan too.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <random>

#include "identity_fixtures.hpp"
#include "velqa-base/json.hpp"
#include "velqa-store-net/identity/account_file.hpp"
#include "velqa-store-net/identity/store.hpp"

namespace velqa::storenet {
namespace {

namespace fs = std::filesystem;
using base::Json;

// Directory order is unspecified, so the contents are sorted; otherwise the same random index
// could pick a different seed on another machine.
std::vector<std::string> identity_seeds(std::string_view suffix) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(fs::path(VELQA_SOURCE_DIR) / "native/velqa-store-net/fuzz/seeds"))
        if (e.path().string().ends_with(suffix)) out.push_back(testing::read_bytes(e.path()));
    std::sort(out.begin(), out.end());
    return out;
}

// Lists the value itself before its children, so the result is never empty and is fit for a
// modulo. For {"a":[1,2]} it holds four pointers: the object, the array, 1 and 2. They are good
// only until the tree is changed.
void identity_collect(Json& v, std::vector<Json*>& out) {
    out.push_back(&v);
    if (auto* a = v.if_array())
        for (auto& e : *a) identity_collect(e, out);
    if (auto* o = v.if_object())
        for (auto& [k, e] : *o) identity_collect(e, out);
}

// Picks the edit before looking at the type, so an edit that does not fit, such as flipping a bool
// on a string, leaves the value as it was.
void identity_mutate_value(Json& v, std::mt19937_64& rng) {
    switch (rng() % 10) {
        case 0: v = nullptr; break;
        case 1: v = Json(std::int64_t(-1)); break;
        case 2: v = Json(1.5); break;
        case 3:
            if (auto* o = v.if_object(); o && !o->empty()) {
                auto it = o->begin();
                std::advance(it, std::ptrdiff_t(rng() % o->size()));
                o->erase(it);
            }
            break;
        case 4:
            if (auto* o = v.if_object()) (*o)["extra"] = Json(std::uint64_t(1));
            break;
        case 5:
            if (auto* s = v.if_string()) {
                // The empty test comes first because the other branches take a modulo by the size.
                // In UTF-8, index 8 of this literal is only the first byte of the é, so the string
                // can end in a broken sequence.
                if (s->empty() || rng() % 3 == 0)
                    *s += "Aa-_+/= é"[rng() % 9];
                else if (rng() % 2)
                    s->resize(rng() % s->size());
                else
                    (*s)[rng() % s->size()] = "AB_-z0Ol"[rng() % 8];
            }
            break;
        case 6:
            // Half of the draws add one; the rest split evenly between 0 and 256.
            if (const auto* u = v.if_uint()) v = Json(rng() % 2 ? *u + 1 : (rng() % 2 ? 0 : std::uint64_t(256)));
            break;
        case 7:
            if (const auto* b = v.if_bool()) v = Json(!*b);
            break;
        case 8:
            if (auto* a = v.if_array(); a && !a->empty()) {
                if (rng() % 2)
                    a->pop_back();
                else
                    a->push_back(a->front());
            }
            break;
        default: v = Json("x"); break;
    }
}

struct Outcomes {
    std::size_t accepted = 0, refused = 0;
    void count(bool ok) { ++(ok ? accepted : refused); }
};

TEST(IdentityMutation, SeededLoopAnswersEveryInputAndSeesBothOutcomes) {
    // The fixed seed makes a failing run repeatable.
    std::mt19937_64 rng(20240156);
    std::vector<Json> bases;
    for (const std::string& seed : identity_seeds(".json")) bases.push_back(*base::parse_json(seed));
    ASSERT_GE(bases.size(), 6u);
    testing::ScratchDir scratch;
    const fs::path root = scratch.path;
    std::map<std::string, Outcomes> seen;
    for (int run = 0; run < 4000; ++run) {
        // Works on a copy, so edits never pile up from run to run; zero edits is a possible draw
        // and keeps intact seeds in the mix.
        Json b = bases[rng() % bases.size()];
        const int edits = int(rng() % 3);
        for (int e = 0; e < edits; ++e) {
            // Collected again for each edit, because the previous one may have erased or moved the
            // values pointed to.
            std::vector<Json*> values;
            identity_collect(b, values);
            identity_mutate_value(*values[rng() % values.size()], rng);
        }
        std::string text = base::write_json(b);
        switch (rng() % 6) {
            case 0: text[rng() % text.size()] ^= char(1 << (rng() % 8)); break;
            // In {"a":1,"b":2} the first comma is at 6, so the six characters "a":1, are inserted
            // again after the brace. Without a comma nothing is inserted.
            case 1: text.insert(1, text.substr(1, text.find(',') == std::string::npos ? 0 : text.find(','))); break;  // a key twice
            case 2: text += rng() % 2 ? " \n" : "x"; break;
            default: break;
        }
        const auto account = deserialize_account(text);
        seen["account"].count(account.has_value());
        // Reached only for accounts that read and carry a session; refused here means that no key
        // labels could be derived from it.
        if (account && account->secure) seen["account session"].count(device_session_key_labels(*account->secure, account->user_id).has_value());
        const auto pub = deserialize_public_account(text);
        seen["public account"].count(pub.has_value());
        if (pub) {
            // Compares values, not text, since an accepted input may differ from the written form,
            // for example in whitespace.
            ASSERT_EQ(deserialize_public_account(public_account_to_json(*pub)), *pub) << text;
        }
        const auto pending = deserialize_pending(text);
        seen["pending"].count(pending.has_value());
        if (pending) {
            ASSERT_EQ(deserialize_pending(serialize_refresh_binding(pending->account, pending->refresh_sha256)), *pending);
        }
        const auto device = deserialize_device_record(text);
        seen["device record"].count(device.has_value());
        if (device) {
            ASSERT_EQ(deserialize_device_record(serialize_device_record(*device)), *device);
        }
        const auto signed_out = deserialize_signed_out_marker(text);
        seen["signed-out marker"].count(signed_out.has_value() && signed_out_marker_valid(*signed_out));
        seen["deletion marker"].count(deserialize_deletion_marker(text).has_value());
        // One run in eight goes to disk, 500 in all. The same text lands in all three files, so
        // each file reader also meets records of other kinds.
        if (run % 8 == 0) {
            testing::write_bytes(root / "account.json", text);
            testing::write_bytes(root / "account-deleted.json", text);
            testing::write_bytes(root / "account-signed-out.json", text);
            const auto file = read_account_json(root);
            seen["account file"].count(file.has_value());
            if (file) {
                // An empty inner value would mean no file, which cannot be true right after
                // writing it.
                ASSERT_TRUE(file->has_value());
            }
            ASSERT_TRUE(read_account_deleted_marker(root).has_value());  // a file there is never no marker
            seen["signed-out file"].count(parse_signed_out_marker(root).has_value());
        }
    }
    std::string summary;
    for (const auto& [reader, o] : seen) {
        EXPECT_GT(o.accepted, 0u) << reader;
        EXPECT_GT(o.refused, 0u) << reader;
        summary += reader + " " + std::to_string(o.accepted) + "/" + std::to_string(o.refused) + "; ";
    }
    // An entry appears only when its reader is first counted, so this catches a reader that was
    // never reached and that the loop above could not report.
    EXPECT_EQ(seen.size(), 9u);
    RecordProperty("accepted/refused", summary);
    std::cout << summary << "\n";
}

TEST(IdentityMutation, DecoderLoopAcceptsOnlyCanonicalTextsAndZeroesTheRest) {
    std::mt19937_64 rng(25115);
    const std::vector<std::string> seeds = identity_seeds(".txt");
    ASSERT_EQ(seeds.size(), 4u);
    Outcomes outcomes;
    for (int run = 0; run < 20000; ++run) {
        std::string text = seeds[rng() % seeds.size()];
        switch (rng() % 5) {
            case 0: text[rng() % text.size()] ^= char(1 << (rng() % 8)); break;
            // 16 bytes are 128 bits but 22 characters carry 132, so the last four bits must be
            // zero: A, Q, g and w fit, while B, C, - and _ do not.
            case 1: text.back() = "AQgw-_BC"[rng() % 8]; break;  // low bits of the last character
            case 2: text.insert(text.begin() + std::ptrdiff_t(rng() % text.size()), "=+/ A"[rng() % 5]); break;
            case 3: text.erase(text.begin() + std::ptrdiff_t(rng() % text.size())); break;
            default: text[rng() % text.size()] = "AZaz09-_"[rng() % 8]; break;
        }
        // Sizes the output from the text's length. An insertion into 22 characters gives 23, which
        // is tried as 32 bytes; those need 43 characters, so it must be refused.
        const std::size_t n = text.size() <= 22 ? 16 : text.size() <= 43 ? 32 : text.size() <= 87 ? 65 : 208;
        // The nonzero fill exposes any byte that a refused decode fails to clear.
        std::vector<std::uint8_t> out(n, 0x5A);
        const bool ok = content::decode_b64url_into(text, out);
        outcomes.count(ok);
        if (ok) {
            // Getting the same text back shows that no second spelling of these bytes was
            // accepted.
            ASSERT_EQ(content::encode_b64url(out), text);
        } else {
            ASSERT_EQ(out, std::vector<std::uint8_t>(n, 0)) << text;
        }
    }
    EXPECT_GT(outcomes.accepted, 1000u);
    EXPECT_GT(outcomes.refused, 1000u);
    std::cout << "decoders accepted " << outcomes.accepted << ", refused " << outcomes.refused << "\n";
}

}  // namespace
}  // namespace velqa::storenet
