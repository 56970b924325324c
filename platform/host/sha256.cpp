// SHA-256 on the host: OpenSSL's libcrypto, through its EVP interface.
#include <openssl/evp.h>

#include "platform/platform.h"

namespace {

// The algorithm, fetched once: a digest started from EVP_sha256() looks the
// algorithm up by name in the provider again at every start.
const EVP_MD* Sha256() {
    static EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched;
}

EVP_MD_CTX* Context(const OsSha256* state) {
    return reinterpret_cast<EVP_MD_CTX*>(state->opaque[0]);
}

} // namespace

bool OsSha256Start(OsSha256* state) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    state->opaque[0] = reinterpret_cast<intptr_t>(context);
    state->opaque[1] = context && Sha256() && EVP_DigestInit_ex(context, Sha256(), nullptr) == 1;
    return state->opaque[1] != 0;
}

void OsSha256Add(OsSha256* state, const void* bytes, size_t size) {
    if (state->opaque[1] && size > 0 && EVP_DigestUpdate(Context(state), bytes, size) != 1) {
        state->opaque[1] = 0;
    }
}

bool OsSha256End(OsSha256* state, unsigned char* digest) {
    unsigned int length = 0;
    bool ok = state->opaque[1] && EVP_DigestFinal_ex(Context(state), digest, &length) == 1 &&
              length == kSha256Size;
    EVP_MD_CTX_free(Context(state));
    state->opaque[0] = state->opaque[1] = 0;
    return ok;
}
