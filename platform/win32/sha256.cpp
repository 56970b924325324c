// SHA-256 on Windows: the CryptoAPI of advapi32 (the AES provider, which has
// had SHA-256 since Windows XP SP3), with a context that holds no keys.
#include <windows.h>

#include "platform/platform.h"

namespace {

// The provider, acquired once for the process and never released: acquiring
// one for every hash repeats the provider's loading for every file. A
// context without keys may be used by any thread.
HCRYPTPROV Provider() {
    static void* volatile shared = NULL;
    if (void* known = shared) {
        return reinterpret_cast<HCRYPTPROV>(known);
    }
    HCRYPTPROV fresh = 0;
    if (!CryptAcquireContextA(&fresh, NULL, NULL, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
        return 0;
    }
    void* earlier =
        InterlockedCompareExchangePointer(&shared, reinterpret_cast<void*>(fresh), NULL);
    if (earlier) { // another thread acquired one first
        CryptReleaseContext(fresh, 0);
        return reinterpret_cast<HCRYPTPROV>(earlier);
    }
    return fresh;
}

} // namespace

bool OsSha256Start(OsSha256* state) {
    HCRYPTPROV provider = Provider();
    HCRYPTHASH hash = 0;
    bool ok = provider && CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash);
    state->opaque[0] = static_cast<intptr_t>(hash);
    state->opaque[1] = ok;
    return ok;
}

void OsSha256Add(OsSha256* state, const void* bytes, size_t size) {
    const BYTE* next = static_cast<const BYTE*>(bytes);
    while (state->opaque[1] && size > 0) {
        DWORD piece = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        if (!CryptHashData(static_cast<HCRYPTHASH>(state->opaque[0]), next, piece, 0)) {
            state->opaque[1] = 0;
        }
        next += piece;
        size -= piece;
    }
}

bool OsSha256End(OsSha256* state, unsigned char* digest) {
    DWORD length = kSha256Size;
    bool ok = state->opaque[1] &&
              CryptGetHashParam(static_cast<HCRYPTHASH>(state->opaque[0]), HP_HASHVAL, digest,
                                &length, 0) &&
              length == kSha256Size;
    if (state->opaque[0]) {
        CryptDestroyHash(static_cast<HCRYPTHASH>(state->opaque[0]));
    }
    state->opaque[0] = state->opaque[1] = 0;
    return ok;
}
