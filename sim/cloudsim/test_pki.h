// Certificates and keys made at test time for the local cloud and broker: a trusted test CA,
// a server certificate for 127.0.0.1 and localhost, one for another host name, an untrusted CA
// with its own server certificate, and the registration key pair (private key mode 0600).
#pragma once
#include <string>

struct test_pki_t {
    std::string ca_file;                          // the CA the printer trusts
    std::string server_cert, server_key;          // 127.0.0.1 and localhost, by that CA
    std::string wrong_host_cert, wrong_host_key;  // "elsewhere.invalid" only, by that CA
    std::string rogue_ca_file;                    // a CA nobody trusts
    std::string rogue_cert, rogue_key;            // 127.0.0.1 and localhost, by the rogue CA
    std::string reg_key;                          // registration private key (PKCS#8 PEM)
    std::string reg_pub;                          // its public key (PEM)
};

// Writes everything into `dir` (which must exist). Throws std::runtime_error on failure.
test_pki_t make_test_pki(const std::string &dir);
