// A guest on the loopback service made device-bound: file-store keys, enrolled, its refresh
// token moved into the key store and account.json rewritten with the device session.
#pragma once

#include "auth_routes.hpp"
#include "velqa-store-net/identity/account_file.hpp"
#include "velqa-store-net/device/enrollment.hpp"
#include "velqa-store-net/device/refresh.hpp"
#include "velqa-store-net/identity/key_bridge_linux.hpp"
#include "worker_rig.hpp"

namespace velqa::storenet::testing {

// WorkerRig is built first, so its directory, service and worker exist when this constructor runs.
// Setup stops quietly at the first step that fails, leaving the later members empty, so check
// `enrolled` before using bind_session or expectation.
struct DeviceRig : WorkerRig {
    std::shared_ptr<DeviceKeyProvider> provider;
    std::optional<DeviceKeyHandle> handle;
    std::optional<EnrolledDevice> enrolled;
    std::string user;

    // Real wall time: the receipts are issued by the service's clock.
    explicit DeviceRig(bool bind = true) {
        worker.clock = system_worker_clock();
        provider = new_linux_key_provider(dir.path, KeyStoreChoice::Files);
        auto id = make_guest();
        if (!id) return;
        user = *id;
        const auto endpoint = service_endpoint_for_base_url(service->address());
        const auto device = random_nonzero_u128();
        // One scope ties the keys to a service, a user and a random device id; the same value must
        // create the keys and then open them.
        const auto scope = build_key_scope(endpoint->service_id, content::parse_canonical_ulid(user)->bytes, *device);
        if (!scope || !provider->create_device_keys(*scope)) return;
        auto h = provider->open_credential_keys(*scope);
        if (!h) return;
        handle.emplace(std::move(*h));
        auto e = enroll_device(*endpoint, *worker.account->access_token, *handle, std::nullopt, worker.clock);
        if (!e) return;
        enrolled = *e;
        // With `bind` false the device is enrolled, but the account keeps its refresh token and
        // gets no device session here.
        if (bind) bind_session();
    }

    // Needs `handle` and `enrolled` set. The token is stored before the account copy is cleared,
    // and `token` refers into worker.account, so it must not be read after the emplace below.
    void bind_session() {
        const std::string& token = worker.account->account.refresh_token;
        (void)handle->store_credential(std::span(reinterpret_cast<const std::uint8_t*>(token.data()), token.size()));
        const auto keys = handle->public_keys();
        DeviceSession s;
        s.version = 1;
        s.service = handle->key_scope().service;
        s.device = content::encode_b64url(enrolled->device_id);
        s.generation = content::encode_b64url(*random_nonzero_u128());
        s.signing_fingerprint = sha256_b64url(keys->signing_public_key);
        s.wrapping_fingerprint = sha256_b64url(keys->wrapping_public_key);
        s.registration = enrolled->registration;
        Account a = worker.account->account;
        a.secure = s;
        a.refresh_token.clear();
        (void)write_account_after_refresh(dir.path, a);
        // Built from the account alone, so the earlier access token is not handed over.
        worker.account.emplace(std::move(a));
        worker.credentials = std::make_shared<CredentialContext>(
            CredentialContext{dir.path, std::string(handle->key_scope().service), provider});
    }

    devservice::AuthRoutes& routes() { return service->auth_routes(); }
    // Returns an empty string when the load fails.
    std::string stored_credential() const {
        const auto c = handle->load_credential();
        return c ? std::string(reinterpret_cast<const char*>(c->bytes().data()), c->bytes().size()) : std::string();
    }
    // Dereferences `enrolled` unchecked, so enrollment must have succeeded.
    RefreshExpectation expectation() const {
        return {enrolled->device_id, std::uint64_t(enrolled->registration.epoch), enrolled->registration.slot};
    }
};

}  // namespace velqa::storenet::testing
