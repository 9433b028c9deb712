/*
 * Fetches a video's signed metadata, downloads a lesson into the offline cache and can serve it,
 * and lists the complete downloads of a folder. Bad arguments give 2 and a refused step prints its
 * reason and gives 1. The lesson and offline commands build their cache context through the same
 * helper, so what one stores under a folder the other can find there. Both open the cache before
 * using it. The metadata command works in a temporary folder of its own instead.
 */
#include "media_probe.hpp"

#include <signal.h>

#include <cstdio>
#include <filesystem>

#include "serve_hls.hpp"
#include "velqa-store-net/identity/account_file.hpp"
#include "velqa-store-net/media/lesson_media.hpp"
#include "velqa-store-net/service_client.hpp"
#include "velqa-store-net/release/scene_release_fetch.hpp"
#include "velqa-store-net/service/call.hpp"
#include "velqa-store-net/release/signed_release.hpp"

namespace velqa::storeprobe {
namespace {

namespace fs = std::filesystem;
using namespace velqa::storenet;

// Holds the generation and shutdown flag that the cache contexts and account records below share
// by pointer. Nothing in these commands changes them, so the generation stays 0, the same value
// written beside it in each CacheAccount.
struct ProbeAccount {
    std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<std::atomic<bool>> shutdown = std::make_shared<std::atomic<bool>>(false);
};

// The cache of the account selected in DIR (its account.json), as the program opens it; a
// folder without one gets a scope of the probe's own under DIR/cache.
CacheContext probe_cache_context(const fs::path& dir, const ProbeAccount& a) {
    const auto account = read_account_json(dir);
    if (account && *account) {
        store::ClientLink link = store::new_client_link();
        // The fresh link brings atomics of its own; they are replaced before the context is built
        // so that it follows the probe's generation and shutdown flag.
        link.generation = a.generation;
        link.shutdown = a.shutdown;
        return account_cache_context(link, dir, (*account)->user_id, std::make_shared<SharedOfflineView>());
    }
    CacheContext c;
    c.base = dir;
    c.root = dir / "cache";
    c.token = base::new_job_token(a.generation, a.shutdown);
    c.pending_changes = std::make_shared<std::atomic<std::uint64_t>>(0);
    // The callback reports success without doing anything, as this folder has no account behind
    // it.
    c.account = CacheAccount{dir, a.generation, 0, [] { return std::expected<void, IdentityError>(); }};
    c.view = std::make_shared<SharedOfflineView>();
    return c;
}

// What the learner is told about a stopped download (the lesson list's texts).
const char* probe_storing_text(const MediaJobError& e) {
    // The code counts only for kind 9: kind 3 gives the paused text whatever its code, while kind
    // 9 with a code other than 7, 8 or 11 falls through to the general text.
    if (e.kind == 3) return "Đã dừng tải. Phần đã tải được giữ để tiếp tục.";
    if (e.kind == 5) return "Chưa có dữ liệu xác minh bài học. Hãy làm mới nội dung rồi thử lại.";
    if (e.kind == 9 && e.code == 7) return "Kết nối bị gián đoạn. Phần đã tải được giữ; hãy thử tải tiếp.";
    if (e.kind == 9 && e.code == 8) return "Bản tải chưa vượt qua kiểm tra. Hãy thử kiểm tra / sửa bản tải.";
    if (e.kind == 9 && e.code == 11)
        return "Chưa ghi được bản tải. Hãy kiểm tra dung lượng trống và mở khóa thiết bị rồi thử lại.";
    return "Chưa mở được nội dung; tiến độ học vẫn được giữ. Hãy kiểm tra kết nối hoặc mở khóa thiết bị rồi thử lại.";
}

// Without a default case, compilers that check switches can warn when an enumerator is added and
// not named here. The "?" covers a value outside the listed ones.
const char* probe_offline_error(OfflineError e) {
    switch (e) {
        case OfflineError::Io: return "Io";
        case OfflineError::Network: return "Network";
        case OfflineError::Vault: return "Vault";
        case OfflineError::Missing: return "Missing";
        case OfflineError::Corrupt: return "Corrupt";
        case OfflineError::Scope: return "Scope";
        case OfflineError::Limit: return "Limit";
        case OfflineError::Unsupported: return "Unsupported";
    }
    return "?";
}

}  // namespace

// Takes the base address, video id and revision. It calls the service once to learn which item the
// video belongs to, then runs the program's own metadata fetch with that item.
int probe_media_metadata(const std::vector<std::string>& args) {
    if (args.size() != 3) return 2;
    const auto video = content::parse_ulid(args[1]);
    const auto rev = parse_decimal_length(args[2]);
    auto endpoint = service_endpoint_for_base_url(args[0]);
    auto keys = release_keys_for_base_url(args[0]);
    // The upper bound must be checked before the casts to 32 bits below: 4294967296 would
    // otherwise turn into revision 0.
    if (!video || !rev || *rev > 0xFFFF'FFFFu || !endpoint || !keys) {
        std::fprintf(stderr, "store-probe: địa chỉ, mã video hoặc số phiên bản không hợp lệ\n");
        return 2;
    }
    // The item is the reply's own: asked for as the video's lesson names it.
    const auto path = media_metadata_path(*video, std::uint32_t(*rev));
    auto reply = service_json_call(*endpoint, "GET", path, std::nullopt, std::nullopt, kMaxMediaMetadataReply);
    // A first call that fails is that call's error, not an empty item refused further on.
    if (!reply) {
        std::printf("refused Service %u %u\n", unsigned(reply.error().kind), unsigned(reply.error().status));
        return 1;
    }
    const auto doc = reply ? read_signed_document(std::string_view(reinterpret_cast<const char*>(reply->data()), reply->size()))
                           : std::nullopt;
    // Only the item id is taken from this first reply. If it cannot be read, a default Ulid goes
    // into the request and the fetch still runs.
    const auto item = doc ? content::parse_canonical_ulid(doc->item_id) : std::nullopt;
    // The process id keeps runs at the same time apart: process 4321 uses
    // store-probe-metadata-4321.
    const fs::path scratch = fs::temp_directory_path() / ("store-probe-metadata-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    ProbeAccount a;
    MediaMetadataRequest q;
    q.endpoint = *endpoint;
    q.item_id = item.value_or(content::Ulid{});
    q.video_id = *video;
    q.asset_rev = std::uint32_t(*rev);
    q.trusted_keys = *keys;
    q.guard = content::new_session_guard();
    q.account = CacheAccount{scratch, a.generation, 0, [] { return std::expected<void, IdentityError>(); }};
    auto record = fetch_media_metadata(q);
    std::error_code ec;
    // Removed before the result is looked at, so success and refusal both clean up. The error_code
    // form keeps a failed removal from throwing, and the exit code does not depend on it.
    fs::remove_all(scratch, ec);
    if (!record) {
        const auto& e = record.error();
        // The kind is tested before the cause, so a cancelled or identity error is named as such
        // whatever its cause. What matches none of the tests, failed calls included, prints as
        // Service.
        const char* cause = e.kind == MediaError::Kind::Cancelled  ? "Cancelled"
                            : e.kind == MediaError::Kind::Identity ? "Identity"
                            : e.cause == MediaError::Cause::InvalidInput ? "InvalidInput"
                            : e.cause == MediaError::Cause::InvalidMedia ? "InvalidMedia"
                                                                         : "Service";
        std::printf("refused %s", cause);
        if (e.cause == MediaError::Cause::Call) std::printf(" %u %u", unsigned(e.call.kind), unsigned(e.call.status));
        std::printf("\n");
        return 1;
    }
    // The record carries the release descriptor; verifying it with the same keys yields the
    // revision, key id and hash printed below.
    const auto verified =
        verify_release_descriptor((*record)->release, *keys, service_id_digest(endpoint->service_id), 1);
    std::printf("item %s\nvideo %s\nrelease revision %u, key %u, sha256 %s\n", content::format_ulid((*record)->item_id).c_str(),
                content::format_ulid((*record)->video_id).c_str(), verified->body.revision, verified->key_id,
                content::format_sha256_hex(verified->release_sha256).c_str());
    // Adds up the object sizes of one index: entries of 100 and 250 bytes print as 2 objects, 350
    // bytes. An index that cannot be read prints zeros.
    const auto show = [](const char* label, const std::vector<std::uint8_t>& index) {
        const auto entries = index_entries(index);
        std::uint64_t bytes = 0;
        for (const auto& o : entries.value_or(std::vector<content::IndexedObject>{})) bytes += o.size;
        std::printf("%s index: %zu objects, %llu bytes\n", label, entries ? entries->size() : 0,
                    static_cast<unsigned long long>(bytes));
    };
    show("video", (*record)->video_index);
    if ((*record)->bundle_index) show("bundle", *(*record)->bundle_index);
    return 0;
}

// Takes five arguments, with "--serve" allowed only as a sixth. It opens the cache, prepares the
// lesson, stores it and only then serves it, so a failed store never reaches the server.
int probe_lesson_media(const std::vector<std::string>& args) {
    if (args.size() < 5 || args.size() > 6 || (args.size() == 6 && args[5] != "--serve")) return 2;
    const bool serve = args.size() == 6;
    const auto rev = parse_decimal_length(args[4]);
    auto keys = release_keys_for_base_url(args[0]);
    const fs::path dir = fs::absolute(args[1]);
    std::error_code ec;
    // The error code is not examined, because the is_directory test that follows decides whether
    // the folder is usable.
    fs::create_directories(dir, ec);
    // Revision 0 is refused, and the upper bound keeps the later cast to 32 bits from cutting the
    // number.
    if (!rev || *rev == 0 || *rev > 0xFFFF'FFFFu || !keys || !fs::is_directory(dir)) {
        std::fprintf(stderr, "store-probe: địa chỉ, thư mục hoặc số phiên bản không hợp lệ\n");
        return 2;
    }
    ProbeAccount a;
    LessonMediaContext c;
    c.base_url = args[0];
    c.trusted_keys = *keys;
    c.cache = probe_cache_context(dir, a);
    c.mirrors = media_mirrors_for_base_url(args[0]);
    c.guard = content::new_session_guard();
    if (auto opened = open_offline_cache(c.cache); !opened) {
        std::printf("mở bộ nhớ đệm: %s\n", probe_offline_error(opened.error()));
        return 1;
    }
    // By default, writing to a connection the other side has closed would end the process;
    // ignoring the signal turns that into a write error. It holds for the whole process, serving
    // included.
    signal(SIGPIPE, SIG_IGN);
    auto prepared = prepare_lesson_media(c, LessonMediaRequest{"probe", args[2], args[3], std::uint32_t(*rev), 1});
    if (!prepared) {
        std::printf("chuẩn bị thất bại: kind %u code %u/%u: %s\n", prepared.error().kind, prepared.error().code,
                    prepared.error().code32, probe_storing_text(prepared.error()));
        return 1;
    }
    if (prepared->offline) std::printf("Đang mở bản đã tải về.\n");
    std::printf("danh sách phát %zu đoạn, gói %zu byte\n", prepared->session->segments().size(), prepared->package.size());
    std::fflush(stdout);
    // The flag is false when the lesson was prepared from the offline copy and true otherwise. The
    // progress callback leaves its third value unnamed and prints only bytes and phase.
    auto stored = store_media_session(*prepared->session, !prepared->offline,
                                      [](std::uint64_t done, std::uint64_t total, double, std::uint8_t phase) {
                                          std::printf("tiến độ %llu/%llu giai đoạn %u\n",
                                                      static_cast<unsigned long long>(done),
                                                      static_cast<unsigned long long>(total), phase);
                                      },
                                      0);
    if (!stored) {
        std::printf("lưu thất bại: kind %u code %u: %s\n", stored.error().kind, stored.error().code,
                    probe_storing_text(stored.error()));
        return 1;
    }
    std::printf("đã lưu %s phiên bản %u: %llu byte\n", stored->video_id.c_str(), stored->asset_rev,
                static_cast<unsigned long long>(stored->bytes));
    if (!serve) return 0;
    // Serves the session that was just stored, and the server's result becomes the exit code.
    return serve_session_until_stopped(prepared->session);
}

// Does not create the folder, unlike the lesson command: a path that is not a directory returns 2,
// while a cache that will not open prints its error name and returns 1.
int probe_offline(const std::vector<std::string>& args) {
    if (args.size() != 1) return 2;
    const fs::path dir = fs::absolute(args[0]);
    if (!fs::is_directory(dir)) return 2;
    ProbeAccount a;
    auto c = probe_cache_context(dir, a);
    auto view = open_offline_cache(c);
    if (!view) {
        std::printf("refused %s\n", probe_offline_error(view.error()));
        return 1;
    }
    // Only the view's complete list is counted and printed; an empty list prints 0 and still
    // returns 0.
    std::printf("%zu bản tải trọn vẹn\n", (*view)->complete.size());
    for (const auto& e : (*view)->complete)
        std::printf("item %s video %s rev %u release %u bytes %llu\n", e.item_id.c_str(), e.video_id.c_str(), e.asset_rev,
                    e.release_revision, static_cast<unsigned long long>(e.bytes));
    return 0;
}

}  // namespace velqa::storeprobe
