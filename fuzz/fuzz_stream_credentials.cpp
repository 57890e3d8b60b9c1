// libFuzzer target: the readers of the live stream's credential texts, the disposable
// parameters and the identities with their PSKs, on any bytes and buffer sizes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/log.h"
#include "cloud/stream/stream_credentials.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    g_log_level = -1;
    if (size < 2) return 0;
    const unsigned psk_size = data[0];  // also tiny buffers
    const size_t id_len = data[1] % 16;
    data += 2;
    size -= 2;
    const char *text = reinterpret_cast<const char *>(data);
    char pin[10], secret[129], psk[1025];
    disposable_params_parse(text, size, pin, secret, psk);

    std::string identity(text, id_len < size ? id_len : size);
    identity = identity.c_str();  // up to the first NUL, as the kit hands it over
    std::string out(psk_size, '\0');
    psk_lookup(text, size, identity.c_str(), out.empty() ? nullptr : &out[0], psk_size);
    return 0;
}
