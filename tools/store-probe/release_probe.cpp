/*
 * Checks signed releases from the command line, either a descriptor already on disk or a scene
 * release fetched from a service. The descriptor path is a single verification with a key given as
 * text. The scene path runs a fetch job that answers over a channel, then verifies the release
 * body against the item's mirrors through a KeepingReader, which collects each object that passes.
 * The folder is written from that collection as the last step, so a refusal at an earlier step
 * leaves the output folder untouched.
 */
#include "release_probe.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>

#include "release_folder.hpp"
#include "velqa-lesson/scene2/profile.hpp"
#include "velqa-store-net/release/scene_mirror_reader.hpp"
#include "velqa-store-net/release/scene_release_fetch.hpp"
#include "velqa-store-net/release/signed_release.hpp"

namespace velqa::storeprobe {
namespace {

// Nothing is returned only when the file cannot be opened. An empty file gives an empty vector,
// which is left for the verification to refuse.
std::optional<std::vector<std::uint8_t>> probe_read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Accepts "local" or a decimal key id, a colon and 64 hex digits. With "7:" and 64 digits the text
// is 66 long and the colon is at 1, so 66 - 1 - 1 = 64 passes. The length is tested first, so each
// two-digit substr below lies inside the text.
std::optional<storenet::EnvironmentKeys> probe_key(const std::string& key) {
    if (key == "local") return storenet::EnvironmentKeys{{storenet::development_key_id(), storenet::development_public_key()}};
    const auto colon = key.find(':');
    if (colon == std::string::npos || key.size() - colon - 1 != 64) return std::nullopt;
    const unsigned long kid = std::strtoul(key.substr(0, colon).c_str(), nullptr, 10);
    storenet::PublicKey32 pub{};
    for (std::size_t i = 0; i < 32; ++i) {
        const std::string byte = key.substr(colon + 1 + 2 * i, 2);
        char* end = nullptr;
        pub[i] = std::uint8_t(std::strtoul(byte.c_str(), &end, 16));
        // strtoul stops at the first character that is not a hex digit, so for a pair like "a?"
        // the end pointer falls short of 2 and the key is refused.
        if (end != byte.c_str() + 2) return std::nullopt;
    }
    // An id with no leading digits parses as 0 and is refused here too. The upper bound must be
    // tested before the narrowing to 32 bits, which would otherwise turn 4294967297 into 1.
    if (kid == 0 || kid > UINT32_MAX) return std::nullopt;
    return storenet::EnvironmentKeys{{std::uint32_t(kid), pub}};
}

// The name is picked by the enum's numeric value, so the table has to stay in the enum's order.
// The modulo keeps the index inside the table, and its 5 must grow along with the names.
const char* descriptor_error_name(storenet::ReleaseDescriptorError e) {
    static const char* const kNames[] = {"Malformed", "KeyNotTrusted", "BadSignature", "WrongService", "RevisionTooOld"};
    return kNames[std::size_t(e) % 5];
}

// Keeps every object it read, for the folder written at the end.
class KeepingReader final : public content::SceneObjectReader {
public:
    explicit KeepingReader(std::shared_ptr<content::SceneObjectReader> inner) : inner_(std::move(inner)) {}
    std::expected<std::vector<std::uint8_t>, std::uint8_t> read(const content::ObjectRequest& q) override {
        // Only a result that passed the verified read is stored, so the kept map never holds
        // refused bytes. The read runs outside the lock, which guards just the map, so concurrent
        // reads do not wait for each other. Reading the same object twice overwrites one entry,
        // because the key is its digest.
        auto got = storenet::read_verified_scene_object(*inner_, q);
        if (got) {
            std::lock_guard lock(mutex_);
            kept_["objects/" + content::format_sha256_hex(q.sha256)] = *got;
        }
        return got;
    }
    // Moves the collection out, so call it once, after the last read.
    lesson_release::Files take() {
        std::lock_guard lock(mutex_);
        return std::move(kept_);
    }

private:
    std::shared_ptr<content::SceneObjectReader> inner_;
    std::mutex mutex_;
    lesson_release::Files kept_;
};

const char* fetch_error_name(storenet::SceneFetchErrorKind k) {
    static const char* const kNames[] = {"InvalidInput", "Stale", "NotVerified", "Service", "Clock"};
    return kNames[std::size_t(k) % 5];
}

}  // namespace

// Returns 2 when the file or key is unusable, 1 when the descriptor is refused and 0 when it
// verifies.
int probe_verify_release(const std::string& file, const std::string& key, const std::string& service) {
    const auto blob = probe_read_file(file);
    const auto keys = probe_key(key);
    if (!blob || !keys) {
        // When both inputs are bad, the file is the one reported. The joined string is a temporary
        // that lives until the end of the fprintf call, so its c_str() is still valid while
        // printing.
        std::fprintf(stderr, "store-probe: %s\n", !blob ? ("không đọc được " + file).c_str() : "khóa không hợp lệ");
        return 2;
    }
    const auto got = storenet::verify_release_descriptor(*blob, *keys, storenet::service_id_digest(service), 1);
    if (!got) {
        std::printf("refused %d %s\n", int(got.error()), descriptor_error_name(got.error()));
        return 1;
    }
    std::printf("verified key %u revision %u release %s\n", got->key_id, got->body.revision,
                content::format_sha256_hex(got->release_sha256).c_str());
    for (const auto& a : got->body.assets)
        std::printf("asset %s item %s class %u rev %u objects %u\n", a.asset_id.c_str(), a.item_id.c_str(),
                    unsigned(a.asset_class), a.asset_rev, a.object_index.objects);
    return 0;
}

// Returns -1 for wrong usage, 1 for a refusal or failure and 0 when the folder is written. Only 6
// or 8 arguments pass, so every flag in the loop has a value after it.
int probe_scene_release(const std::vector<std::string>& args) {
    // BASE ITEM ASSET DIGEST --out DIR [--rev N]
    if (args.size() != 6 && args.size() != 8) return -1;
    std::string out_dir;
    std::uint32_t rev = 1;
    for (std::size_t i = 4; i + 1 < args.size(); i += 2) {
        if (args[i] == "--out")
            out_dir = args[i + 1];
        else if (args[i] == "--rev")
            rev = std::uint32_t(std::strtoul(args[i + 1].c_str(), nullptr, 10));
        else
            return -1;
    }
    // "--rev 3" without "--out" also makes 6 arguments and gets through the loop, so the missing
    // folder has to be caught here.
    if (out_dir.empty()) return -1;
    const std::string& base = args[0];
    const auto keys = storenet::release_keys_for_base_url(base);
    if (!keys) {
        std::fprintf(stderr, "store-probe: địa chỉ không thuộc môi trường nào có khóa\n");
        return 1;
    }
    storenet::SceneReleaseRequest q;
    q.reply = std::make_shared<base::Channel<storenet::SceneFetchResult>>();
    q.base_url = base;
    q.item_id = args[1];
    q.asset_id = args[2];
    q.release_digest = args[3];
    q.asset_rev = rev;
    q.trusted_keys = *keys;
    // The same guard goes into the fetch and later into the body verification, so both belong to
    // one session.
    q.guard = content::new_session_guard();
    const auto& profile = lesson::renderer_profile_digest();
    q.renderer_profiles = {content::Sha256Digest{profile}};
    auto reply = q.reply;
    storenet::start_scene_release_fetch(q);
    // Waits for the job's answer. If the channel yields nothing, a default SceneFetchError stands
    // in, so the printing below handles both cases alike.
    auto result = reply->receive();
    if (!result || !*result) {
        const auto e = result ? result->error() : storenet::SceneFetchError{};
        std::printf("refused %s", fetch_error_name(e.kind));
        if (e.kind == storenet::SceneFetchErrorKind::Service)
            std::printf(" %d %u", int(e.service.kind), unsigned(e.service.status));
        if (e.kind == storenet::SceneFetchErrorKind::NotVerified) {
            // The job keeps the verification's code to itself; a developer wants it.
            const auto endpoint = storenet::service_endpoint_for_base_url(base);
            // Fetches the envelope a second time and verifies it against the values of the
            // request, just to learn the code. If this request fails or the second verification
            // passes, no code is printed, and the refusal stands either way.
            const auto envelope = storenet::request_scene_release(
                *endpoint, std::string(storenet::kSceneReleasePath) + q.item_id + "/" + q.release_digest);
            storenet::SceneReleaseExpectations x;
            x.service_hash = storenet::service_id_digest(endpoint->service_id);
            x.item_id = *content::parse_canonical_ulid(q.item_id);
            x.asset_id = *content::parse_canonical_ulid(q.asset_id);
            x.asset_rev = rev;
            x.minimum_publication_revision = 1;
            x.release_sha256 = *content::parse_sha256_hex(q.release_digest);
            x.renderer_profiles = q.renderer_profiles;
            if (envelope)
                if (const auto v = storenet::verify_scene_release(*envelope, *keys, x); !v)
                    std::printf(" code %d %s", int(v.error()), lesson_release::release_error_name(v.error()).c_str());
        }
        std::printf("\n");
        return 1;
    }
    content::SceneRelease release = std::move((*result)->release);
    const auto endpoint = storenet::service_endpoint_for_base_url(base);
    const auto mirrors = storenet::open_item_mirrors(*endpoint, q.item_id);
    if (!mirrors) {
        std::printf("refused mirrors %d %u\n", int(mirrors.error().kind), unsigned(mirrors.error().status));
        return 1;
    }
    auto keeping = std::make_shared<KeepingReader>(std::make_shared<storenet::MirrorSceneObjectReader>(*endpoint, *mirrors));
    // Copied before the release is moved into the verification below. The body span points into
    // this copy, so the copy has to live until the files are filled.
    const std::vector<std::uint8_t> envelope = release.envelope;
    // The envelope is head, body, signature. The span skips the head and leaves out the signature,
    // and the subtraction needs an envelope at least as long as those two together.
    const auto body = std::span(envelope).subspan(storenet::kSignedHead, envelope.size() - storenet::kSignedHead -
                                                                               storenet::kSignatureBytes);
    auto handle = content::verify_scene_release_body(std::move(release), q.guard, keeping);
    if (!handle) {
        std::printf("refused scene code %d\n", int(handle.error()));
        return 1;
    }
    // The copies themselves are only tested for failure. What the folder needs is the bytes that
    // KeepingReader stores as the objects are read, so the loop covers every object and must
    // finish before take().
    const std::size_t count = (*handle)->scene.document.objects.size();
    for (std::size_t i = 0; i < count; ++i)
        if (const auto ok = content::copy_scene_object_offline(**handle, i); !ok) {
            std::printf("refused object %zu code %d\n", i, int(ok.error()));
            return 1;
        }
    lesson_release::Files files = keeping->take();
    // The manifest is the bare body, while release.tsr2 keeps the whole envelope with its
    // signature, so the folder can be verified again later.
    files["manifest.json"] = std::vector<std::uint8_t>(body.begin(), body.end());
    files["release.tsr2"] = envelope;
    if (const auto ok = lesson_release::write_release_folder(out_dir, files); !ok) {
        std::fprintf(stderr, "store-probe: %s\n", ok.error().c_str());
        return 1;
    }
    std::printf("verified release %s: %zu objects and the root in %s\n", args[3].c_str(), count, out_dir.c_str());
    return 0;
}

}  // namespace velqa::storeprobe
