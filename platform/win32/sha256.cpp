// SHA-256 on Windows: the CryptoAPI of advapi32 (the AES provider, which has
// had SHA-256 since Windows XP SP3), with a context that holds no keys.
#include <windows.h>

#include "platform/platform.h"

bool OsSha256Start(OsSha256* state) {
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    bool ok = CryptAcquireContextA(&provider, NULL, NULL, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
              CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash);
    state->opaque[0] = static_cast<intptr_t>(provider);
    state->opaque[1] = static_cast<intptr_t>(hash);
    state->opaque[2] = ok;
    return ok;
}

void OsSha256Add(OsSha256* state, const void* bytes, size_t size) {
    const BYTE* next = static_cast<const BYTE*>(bytes);
    while (state->opaque[2] && size > 0) {
        DWORD piece = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        if (!CryptHashData(static_cast<HCRYPTHASH>(state->opaque[1]), next, piece, 0)) {
            state->opaque[2] = 0;
        }
        next += piece;
        size -= piece;
    }
}

bool OsSha256End(OsSha256* state, unsigned char* digest) {
    DWORD length = kSha256Size;
    bool ok = state->opaque[2] &&
              CryptGetHashParam(static_cast<HCRYPTHASH>(state->opaque[1]), HP_HASHVAL, digest,
                                &length, 0) &&
              length == kSha256Size;
    if (state->opaque[1]) {
        CryptDestroyHash(static_cast<HCRYPTHASH>(state->opaque[1]));
    }
    if (state->opaque[0]) {
        CryptReleaseContext(static_cast<HCRYPTPROV>(state->opaque[0]), 0);
    }
    state->opaque[0] = state->opaque[1] = state->opaque[2] = 0;
    return ok;
}
