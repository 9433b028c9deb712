/*
 * Builds a throwaway certificate authority and three server certificates in memory and returns
 * them as PEM text. make_tls_material() makes the keys, then the CA, then the certificates signed
 * with the CA key; make_cert() does the work for both kinds. OpenSSL objects are held by owning
 * pointers, and a failure while making keys or certificates ends in an error text for the caller.
 */
#include "tls_certs.hpp"

#include <memory>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace velqa::devservice {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// In seconds, the unit X509_gmtime_adj takes for its offset from now.
constexpr long kDay = 24 * 3600;

// The public key must be set in cert before this is called with "hash", which is computed from
// that key. X509_add_ext stores a copy, so ext is freed here either way.
bool add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr) return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// Signed by `issuer_key` (itself when no issuer is given).
Cert make_cert(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, const std::string& cn, const std::string& san,
               long from_s, long to_s, bool ca) {
    Cert cert(X509_new(), &X509_free);
    if (!cert) return cert;
    X509* x = cert.get();
    std::uint64_t serial = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
    // Version numbers count from zero, so 2 means X.509 v3, which extensions need. The shift
    // clears the top bit, which keeps the serial below 2^63.
    bool ok = X509_set_version(x, 2) == 1 && ASN1_INTEGER_set_uint64(X509_get_serialNumber(x), serial >> 1) == 1 &&
              X509_gmtime_adj(X509_getm_notBefore(x), from_s) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(x), to_s) != nullptr && X509_set_pubkey(x, key) == 1;
    // This points into the certificate, so the entry added next changes the subject in place. A
    // self-signed certificate then copies it as issuer, which is why the CN has to come first.
    X509_NAME* name = X509_get_subject_name(x);
    ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()),
                                          -1, -1, 0) == 1;
    ok = ok && X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name) == 1;
    X509* signer = issuer != nullptr ? issuer : x;
    ok = ok && add_ext(x, signer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    ok = ok && add_ext(x, signer, NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    ok = ok && add_ext(x, signer, NID_subject_key_identifier, "hash");
    // Only server certificates carry names to match; for a CA the san argument is ignored.
    if (!ca) ok = ok && add_ext(x, signer, NID_ext_key_usage, "serverAuth") && add_ext(x, signer, NID_subject_alt_name, san);
    // Signing comes last because the signature covers all the fields above. X509_sign returns the
    // signature's length, hence the test for more than 0.
    ok = ok && X509_sign(x, issuer_key, EVP_sha256()) > 0;
    if (!ok) cert.reset();
    return cert;
}

// Empty when OpenSSL fails. The data belongs to the BIO and must be copied before BIO_free.
std::string pem_of(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    std::string out;
    if (bio != nullptr && PEM_write_bio_X509(bio, cert) == 1) {
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        out.assign(data, std::size_t(n));
    }
    BIO_free(bio);
    return out;
}

// Written without a cipher, so the key can be loaded without a passphrase.
std::string pem_of(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    std::string out;
    if (bio != nullptr && PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        out.assign(data, std::size_t(n));
    }
    BIO_free(bio);
    return out;
}

}  // namespace

std::expected<TlsMaterial, std::string> make_tls_material(const std::vector<std::string>& dns_names) {
    Key ca_key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    Key leaf_key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    if (!ca_key || !leaf_key) return std::unexpected("OpenSSL không tạo được khóa P-256");
    Cert ca = make_cert(ca_key.get(), nullptr, ca_key.get(), "tarsu dev-service CA", "", -kDay, 30 * kDay, true);
    if (!ca) return std::unexpected("OpenSSL không tạo được chứng chỉ CA");
    std::string san = "IP:127.0.0.1,DNS:localhost";
    for (const auto& n : dns_names) san += ",DNS:" + n;
    Cert good = make_cert(leaf_key.get(), ca.get(), ca_key.get(), "127.0.0.1", san, -kDay, kDay, false);
    // The window runs from two days ago to one day ago. Names, key and issuer equal those of the
    // good certificate, so the dates are what sets it apart.
    Cert expired = make_cert(leaf_key.get(), ca.get(), ca_key.get(), "127.0.0.1", san, -2 * kDay, -kDay, false);
    Cert misnamed = make_cert(leaf_key.get(), ca.get(), ca_key.get(), "misnamed.invalid", "DNS:misnamed.invalid",
                              -kDay, kDay, false);
    if (!good || !expired || !misnamed) return std::unexpected("OpenSSL không tạo được chứng chỉ máy chủ");
    const std::string key_pem = pem_of(leaf_key.get());
    return TlsMaterial{pem_of(ca.get()), {pem_of(good.get()), key_pem}, {pem_of(expired.get()), key_pem},
                       {pem_of(misnamed.get()), key_pem}};
}

}  // namespace velqa::devservice
