// Test PKI made with OpenSSL 3: EC P-256 certificates (quick to make), an RSA 2048 key for
// the registration signature.
#include "cloudsim/test_pki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <stdexcept>

namespace {
// The caller owns the key; make_test_pki() frees it once the files are written.
EVP_PKEY *ec_key() {
    EVP_PKEY *k = EVP_EC_gen("P-256");
    if (!k) throw std::runtime_error("EC key generation failed");
    return k;
}

// The context tells OpenSSL which certificate is the subject and which the issuer, which values
// computed from a certificate, such as "hash", depend on. X509_add_ext stores a copy, so the
// extension is freed here.
void add_ext(X509 *cert, X509 *issuer, int nid, const char *value) {
    X509V3_CTX v3;
    X509V3_set_ctx(&v3, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    if (!ext) throw std::runtime_error("certificate extension failed");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for `key` named `cn`, signed by issuer (itself when none).
X509 *make_cert(EVP_PKEY *key, const char *cn, X509 *issuer, EVP_PKEY *issuer_key, const char *san,
                bool ca, long serial) {
    X509 *c = X509_new();
    // The field counts from zero: 2 means X.509 v3, the version that allows the extensions added
    // below.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
    // Starts an hour in the past, so a peer whose clock runs slightly behind still accepts it; it
    // ends 7 * 24 * 3600 = 604800 seconds from now.
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 7L * 24 * 3600);
    X509_set_pubkey(c, key);
    X509_NAME *name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
    // Without an issuer the certificate signs itself, and its issuer name is copied from its own
    // subject, which must therefore be filled in first.
    X509 *signer = issuer ? issuer : c;
    X509_set_issuer_name(c, X509_get_subject_name(signer));
    if (ca) {
        add_ext(c, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        // A server certificate needs a non-null `san`, as clients match the host name or address
        // against it; the CA branch ignores the argument.
        add_ext(c, signer, NID_basic_constraints, "CA:FALSE");
        add_ext(c, signer, NID_ext_key_usage, "serverAuth");
        add_ext(c, signer, NID_subject_alt_name, san);
    }
    // "hash" is computed from the certificate's public key, so X509_set_pubkey must have run
    // before.
    add_ext(c, signer, NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers every field and extension; a later change
    // would invalidate it.
    if (!X509_sign(c, issuer_key ? issuer_key : key, EVP_sha256()))
        throw std::runtime_error("certificate signing failed");
    return c;
}

void write_cert(const std::string &path, X509 *c) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || !PEM_write_X509(f, c)) throw std::runtime_error("cannot write " + path);
    fclose(f);
}

// With no cipher and no passphrase the PEM is unencrypted, so it can be loaded without a prompt.
void write_key(const std::string &path, EVP_PKEY *k) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || !PEM_write_PrivateKey(f, k, nullptr, nullptr, 0, nullptr, nullptr))
        throw std::runtime_error("cannot write " + path);
    fclose(f);
    chmod(path.c_str(), 0600);
}
}  // namespace

// Each CA is made before the certificate it signs, because make_cert() reads the issuer's subject
// and key. The serials 1 to 5 differ throughout, which matters among certificates of one issuer.
test_pki_t make_test_pki(const std::string &dir) {
    test_pki_t p;
    const char *both = "DNS:localhost,IP:127.0.0.1";
    EVP_PKEY *ca_key = ec_key();
    X509 *ca = make_cert(ca_key, "glint test CA", nullptr, nullptr, nullptr, true, 1);
    EVP_PKEY *srv_key = ec_key();
    X509 *srv = make_cert(srv_key, "localhost", ca, ca_key, both, false, 2);
    EVP_PKEY *wrong_key = ec_key();
    // Signed by the trusted CA, so its chain verifies and just the host name check can tell it
    // from the right one.
    X509 *wrong =
        make_cert(wrong_key, "elsewhere.invalid", ca, ca_key, "DNS:elsewhere.invalid", false, 3);
    EVP_PKEY *rogue_ca_key = ec_key();
    X509 *rogue_ca = make_cert(rogue_ca_key, "rogue CA", nullptr, nullptr, nullptr, true, 4);
    EVP_PKEY *rogue_key = ec_key();
    // Same subject and host names as the proper server certificate; the difference lies in the
    // issuer, so a refusal shows that the chain was checked.
    X509 *rogue = make_cert(rogue_key, "localhost", rogue_ca, rogue_ca_key, both, false, 5);

    p.ca_file = dir + "/ca.pem";
    p.server_cert = dir + "/server.pem";
    p.server_key = dir + "/server.key";
    p.wrong_host_cert = dir + "/wrong_host.pem";
    p.wrong_host_key = dir + "/wrong_host.key";
    p.rogue_ca_file = dir + "/rogue_ca.pem";
    p.rogue_cert = dir + "/rogue.pem";
    p.rogue_key = dir + "/rogue.key";
    write_cert(p.ca_file, ca);
    write_cert(p.server_cert, srv);
    write_key(p.server_key, srv_key);
    write_cert(p.wrong_host_cert, wrong);
    write_key(p.wrong_host_key, wrong_key);
    write_cert(p.rogue_ca_file, rogue_ca);
    write_cert(p.rogue_cert, rogue);
    write_key(p.rogue_key, rogue_key);

    EVP_PKEY *reg = EVP_RSA_gen(2048);
    if (!reg) throw std::runtime_error("RSA key generation failed");
    p.reg_key = dir + "/registration.pem";
    p.reg_pub = dir + "/registration.pub";
    write_key(p.reg_key, reg);
    FILE *f = fopen(p.reg_pub.c_str(), "wb");
    if (!f || !PEM_write_PUBKEY(f, reg)) throw std::runtime_error("cannot write public key");
    fclose(f);

    // Each certificate holds its own reference to its public key, so the certificates and keys can
    // be freed in either order.
    for (X509 *c : {ca, srv, wrong, rogue_ca, rogue}) X509_free(c);
    for (EVP_PKEY *k : {ca_key, srv_key, wrong_key, rogue_ca_key, rogue_key, reg}) EVP_PKEY_free(k);
    return p;
}
