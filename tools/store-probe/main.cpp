// store-probe call BASE METHOD PATH [--body FILE]
// store-probe identity DIR
// store-probe keys DIR [--create USER_ID DEVICE_ID]
// store-probe guest|delete|sign-out|sign-in DIR   (TARSU_API names the service)
// store-probe enroll|refresh DIR          (TARSU_API names the service; see device_probe.hpp)
// store-probe devices DIR | revoke DIR ID  (TARSU_API names the service; see devices_probe.hpp)
// store-probe link DIR | approve DIR CODE  (TARSU_API names the service; see link_probe.hpp)
// store-probe catalog FILE
// store-probe snapshot FILE
// store-probe serve-hls DIR [--mirror URL]...
// call: one call to the content service as the program makes it (the endpoint's agent and the
// narrow JSON call, reply limit 1,250,000 bytes), the bearer token read from standard input
// when it is not a terminal (nothing read: no token). Prints the reply body, or the error's
// kind (and status) and its text on standard error.
// identity: the account file, the markers, identity/pending.json and the device records of
// the state root DIR, read-only, or each reader's error; never a token.
// keys: which store holds the device key items of DIR's device session (or of the local
// service's scope of USER_ID and DEVICE_ID, which --create fills), the fingerprints and the
// creation claim; never a private byte.
// guest: the program's service client on DIR against TARSU_API: the account selected at start,
// or a guest account the worker asks the service for (EnsureGuest); prints the user id.
// delete, sign-out: DeleteAccount or SignOut for the account selected at start; prints the
// outcome, its message and the account phase.
// catalog: reads a catalog reply as the account host does; prints its fields and each item in
// table order, or the error with its line and column.
// snapshot: reads a store snapshot; prints its canonical bytes, or the error.
// fetch BASE, events BASE [--count N]: see catalog_probe.hpp.
// serve-hls: the video of a media release folder through the local media server; prints the
// playlist address and serves until interrupted.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "catalog_probe.hpp"
#include "release_probe.hpp"
#include "media_probe.hpp"
#include "device_probe.hpp"
#include "sign_in_probe.hpp"
#include "devices_probe.hpp"
#include "link_probe.hpp"
#include "identity_probe.hpp"
#include "guest_probe.hpp"
#include "keys_probe.hpp"
#include "serve_hls.hpp"
#include "velqa-base/wipe.hpp"
#include "velqa-store-net/service/call.hpp"
#include "velqa-store/catalog_json.hpp"
#include "velqa-store/store_snapshot.hpp"

namespace {

int usage() {
    std::fprintf(stderr,
                 "cách dùng: store-probe call BASE METHOD PATH [--body TỆP]   (token qua stdin)\n"
                 "           store-probe catalog TỆP\n"
                 "           store-probe snapshot TỆP\n"
                 "           store-probe identity THƯ-MỤC\n"
                 "           store-probe keys THƯ-MỤC [--create USER_ID DEVICE_ID]\n"
                 "           store-probe guest|delete|sign-out|sign-in THƯ-MỤC   (TARSU_API: địa chỉ dịch vụ)\n"
                 "           store-probe fetch BASE\n"
                 "           store-probe events BASE [--count N]\n"
                 "           store-probe serve-hls THƯ-MỤC [--mirror URL]...\n"
                 "           store-probe verify-release TỆP KHÓA DỊCH-VỤ\n"
                 "           store-probe scene-release BASE ITEM ASSET DIGEST --out THƯ-MỤC [--rev N]\n"
                 "           store-probe enroll|refresh THƯ-MỤC      (TARSU_API: địa chỉ dịch vụ)\n"
                 "           store-probe devices THƯ-MỤC | revoke THƯ-MỤC ID   (TARSU_API: địa chỉ dịch vụ)\n"
                 "           store-probe link THƯ-MỤC | approve THƯ-MỤC MÃ   (TARSU_API: địa chỉ dịch vụ)\n");
    return 2;
}

std::optional<std::string> read_probe_file(const char* path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "store-probe: không đọc được %s\n", path);
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

int probe_catalog(const char* path) {
    using namespace velqa;
    const auto text = read_probe_file(path);
    if (!text) return 2;
    const auto reply = store::read_catalog_response(*text);
    if (!reply) {
        std::fprintf(stderr, "store-probe: %s\n", reply.error().text().c_str());
        return 1;
    }
    std::printf("rev %llu, store_enabled %s, refresh_minutes %u, %zu items\n",
                static_cast<unsigned long long>(reply->rev), reply->store_enabled ? "true" : "false",
                reply->refresh_minutes, reply->items.size());
    for (const std::string& id : reply->retired_ids) std::printf("retired %s\n", id.c_str());
    if (reply->next)
        std::printf("next since %llu after %s\n", static_cast<unsigned long long>(reply->next->since),
                    reply->next->after.c_str());
    for (const store::CatalogItem& item : reply->items) {
        std::string line;
        if (!store::append_catalog_item(line, item)) line = "(không ghi được)";
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

int probe_snapshot(const char* path) {
    using namespace velqa;
    const auto bytes = read_probe_file(path);
    if (!bytes) return 2;
    const auto snapshot = store::parse_store_snapshot(*bytes);
    if (!snapshot) {
        std::fprintf(stderr, "store-probe: %s\n", snapshot.error().text().c_str());
        return 1;
    }
    const auto out = store::serialize_store_state(*snapshot);
    if (!out) {
        std::fprintf(stderr, "store-probe: %s\n", out.error().c_str());
        return 1;
    }
    std::fwrite(out->data(), 1, out->size(), stdout);
    if (isatty(STDOUT_FILENO)) std::fputc('\n', stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velqa;
    if (argc == 3 && std::string(argv[1]) == "catalog") return probe_catalog(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "snapshot") return probe_snapshot(argv[2]);
    if (argc >= 3 && std::string(argv[1]) == "serve-hls") {
        const int rc = storeprobe::probe_serve_hls(argc, argv);
        return rc == 2 ? usage() : rc;
    }
    if (argc >= 2 && std::string(argv[1]) == "metadata")
        return storeprobe::probe_media_metadata(std::vector<std::string>(argv + 2, argv + argc));
    if (argc >= 2 && std::string(argv[1]) == "lesson")
        return storeprobe::probe_lesson_media(std::vector<std::string>(argv + 2, argv + argc));
    if (argc >= 2 && std::string(argv[1]) == "offline")
        return storeprobe::probe_offline(std::vector<std::string>(argv + 2, argv + argc));
    if (argc == 3 && std::string(argv[1]) == "identity") return storeprobe::probe_identity(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "guest") return storeprobe::probe_guest(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "enroll") return storeprobe::probe_enroll(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "refresh") return storeprobe::probe_device_refresh(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "devices") return storeprobe::probe_devices(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "revoke") return storeprobe::probe_revoke(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "link") return storeprobe::probe_link(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "approve") return storeprobe::probe_approve(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "delete") return storeprobe::probe_delete(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "sign-out") return storeprobe::probe_sign_out(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "sign-in") return storeprobe::probe_sign_in(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "keys") return storeprobe::probe_keys(argv[2], {}, {}, false);
    if (argc == 6 && std::string(argv[1]) == "keys" && std::string(argv[3]) == "--create")
        return storeprobe::probe_keys(argv[2], argv[4], argv[5], true);
    if (argc == 5 && std::string(argv[1]) == "keys") return storeprobe::probe_keys(argv[2], argv[3], argv[4], false);
    if (argc == 3 && std::string(argv[1]) == "fetch") return storeprobe::probe_fetch(argv[2]);
    if ((argc == 3 || (argc == 5 && std::string(argv[3]) == "--count")) && std::string(argv[1]) == "events")
        return storeprobe::probe_events(argv[2], argc == 5 ? unsigned(std::strtoul(argv[4], nullptr, 10)) : 0u);
    if (argc == 5 && std::string(argv[1]) == "verify-release")
        return storeprobe::probe_verify_release(argv[2], argv[3], argv[4]);
    if (argc >= 2 && std::string(argv[1]) == "scene-release") {
        const int rc = storeprobe::probe_scene_release(std::vector<std::string>(argv + 2, argv + argc));
        return rc < 0 ? usage() : rc;
    }
    if (argc != 5 && argc != 7) return usage();
    if (std::string(argv[1]) != "call") return usage();
    std::optional<std::vector<std::uint8_t>> body;
    if (argc == 7) {
        if (std::string(argv[5]) != "--body") return usage();
        std::ifstream f(argv[6], std::ios::binary);
        if (!f) {
            std::fprintf(stderr, "store-probe: không đọc được %s\n", argv[6]);
            return 2;
        }
        body.emplace(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    std::string token;
    if (!isatty(STDIN_FILENO)) {
        token.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
    }
    auto endpoint = storenet::service_endpoint_for_base_url(argv[2]);
    std::expected<std::vector<std::uint8_t>, storenet::ServiceCallError> reply =
        endpoint ? storenet::service_json_call(
                       *endpoint, argv[3], argv[4],
                       token.empty() ? std::nullopt : std::optional<std::string_view>(token),
                       body ? std::optional<std::span<const std::uint8_t>>(*body) : std::nullopt,
                       storenet::kMaxAuthorizedReply)
                 : std::unexpected(endpoint.error());
    base::secure_wipe(token);
    if (!reply) {
        const auto& e = reply.error();
        if (e.kind == storenet::ServiceCallKind::HttpStatus)
            std::printf("%u %u\n", unsigned(e.kind), unsigned(e.status));
        else
            std::printf("%u\n", unsigned(e.kind));
        std::fprintf(stderr, "store-probe: %s\n", storenet::service_call_error_text(e).c_str());
        return 1;
    }
    std::fwrite(reply->data(), 1, reply->size(), stdout);
    if (!reply->empty() && reply->back() != '\n') std::fputc('\n', stdout);
    return 0;
}
