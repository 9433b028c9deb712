// Seeded mutations of the device and link reply seeds through every reader: each input is
// answered without a crash, and each reader sees both outcomes, or the loop is not testing
// what it claims to. Run under ASan/UBSan too.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <random>

#include "identity_fixtures.hpp"
#include "velqa-base/json.hpp"
#include "velqa-store-net/device/list.hpp"
#include "velqa-store-net/device/link_protocol.hpp"

namespace velqa::storenet {
namespace {

namespace fs = std::filesystem;
using base::Json;

// Lists v and every value below it, parents before children, as pointers into the tree itself.
// Erasing, replacing or growing a value can leave those pointers dangling, so a list serves for
// one mutation only.
void link_collect(Json& v, std::vector<Json*>& out) {
    out.push_back(&v);
    if (auto* a = v.if_array())
        for (auto& e : *a) link_collect(e, out);
    if (auto* o = v.if_object())
        for (auto& [k, e] : *o) link_collect(e, out);
}

// Cases 0 to 2 replace any value, whatever its type, and drop what was below it; the root can be
// hit too. The later cases act only on a matching type and otherwise leave the value as it was, so
// a chosen mutation may change nothing.
void link_mutate(Json& v, std::mt19937_64& rng) {
    switch (rng() % 9) {
        case 0: v = nullptr; break;
        case 1: v = Json(std::int64_t(-1)); break;
        case 2: v = Json(1.0); break;
        case 3:
            if (auto* o = v.if_object(); o && !o->empty()) {
                auto it = o->begin();
                std::advance(it, std::ptrdiff_t(rng() % o->size()));
                o->erase(it);
            }
            break;
        case 4:
            // In UTF-8 the é takes two bytes, so index 6 picks its first byte alone and the string
            // stops being valid UTF-8.
            if (auto* s = v.if_string(); s && !s->empty()) (*s)[rng() % s->size()] = " aZ-_0é"[rng() % 7];
            break;
        case 5:
            if (const auto* u = v.if_uint()) v = Json(rng() % 2 ? *u + 1 : *u * 1000);
            break;
        case 6:
            if (const auto* b = v.if_bool()) v = Json(!*b);
            break;
        case 7:
            if (auto* a = v.if_array(); a && !a->empty()) a->push_back(a->front());
            break;
        default: break;  // unchanged: the seed's own outcome
    }
}

TEST(LinkMutation, SeededLoopAnswersEveryReplyAndSeesBothOutcomes) {
    std::vector<Json> bases;
    for (const auto& e : fs::directory_iterator(fs::path(VELQA_SOURCE_DIR) / "native/velqa-store-net/fuzz/seeds"))
        if (e.path().extension() == ".reply") bases.push_back(*base::parse_json(testing::read_bytes(e.path())));
    // A new .reply seed needs this count raised. With seven bases, 6,000 runs give each at least
    // 857 turns.
    ASSERT_EQ(bases.size(), 7u);
    std::mt19937_64 rng(163108);
    struct Outcomes {
        std::size_t accepted = 0, refused = 0;
    };
    std::map<std::string, Outcomes> seen;
    const auto count = [&](const char* reader, bool ok) { ++(ok ? seen[reader].accepted : seen[reader].refused); };
    // One fixed time stands for both the request and the answer, so no approved reply is refused
    // as late.
    const auto t0 = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    for (int run = 0; run < 6000; ++run) {
        Json b = bases[std::size_t(run) % bases.size()];
        for (int e = int(rng() % 3); e > 0; --e) {
            // Collected again for each edit, because the edit before may have erased or moved
            // values.
            std::vector<Json*> values;
            link_collect(b, values);
            link_mutate(*values[rng() % values.size()], rng);
        }
        std::string text = base::write_json(b);
        if (rng() % 8 == 0) text[rng() % text.size()] ^= char(1 << (rng() % 8));
        count("device list", parse_device_list(text).has_value());
        const LinkError limit = parse_link_error(409, text, std::nullopt);
        // Edits can turn the body into another 409 or into one with no code; those kinds say
        // nothing about the device list reader and are not counted.
        if (limit.kind == LinkErrorKind::DeviceLimit || limit.kind == LinkErrorKind::InvalidReply)
            count("device limit", limit.kind == LinkErrorKind::DeviceLimit);
        count("poll reply", parse_link_poll_reply(text, 1'800'000'000'000, t0, t0).has_value());
        count("lookup", parse_link_lookup(text).has_value());
        const auto link_id = content::decode_b64url_id16("BBBBBBBBBBBBBBBBBBBBBA");
        count("status", parse_link_status(text, "approved", *link_id).has_value());
        const auto record = parse_link_device(text, testing::kService);
        count("link device", record.has_value());
        if (record) {
            // Whatever the reader accepts must survive being written and read again, even when it
            // came from a mutated text.
            ASSERT_EQ(parse_link_device(serialize_link_device(*record), testing::kService), record) << text;
        }
    }
    std::string summary;
    for (const auto& [reader, o] : seen) {
        EXPECT_GT(o.accepted, 0u) << reader;
        EXPECT_GT(o.refused, 0u) << reader;
        summary += reader + " " + std::to_string(o.accepted) + "/" + std::to_string(o.refused) + "; ";
    }
    // A reader that was never counted has no entry, so the loop above would pass over it in
    // silence.
    EXPECT_EQ(seen.size(), 6u);
    std::cout << summary << "\n";
}

}  // namespace
}  // namespace velqa::storenet
