// The fingerprint's digest is the system's SHA-256: the same source runs in
// the host's unit tests (OpenSSL) and under Wine in the Windows ones
// (CryptoAPI), so both backends give these same digests.
#include "core/file_fingerprint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Hex(const Fingerprint& fingerprint) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : fingerprint.digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

Fingerprint Of(const std::string& bytes) {
    return FingerprintOf(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

uint64_t Word(const std::vector<unsigned char>& bytes, size_t at) {
    uint64_t word = 0;
    for (int i = 7; i >= 0; --i) {
        word = word << 8 | bytes[at + static_cast<size_t>(i)];
    }
    return word;
}

void SetWord(std::vector<unsigned char>* bytes, size_t at, uint64_t word) {
    for (int i = 0; i < 8; ++i) {
        (*bytes)[at + static_cast<size_t>(i)] = static_cast<unsigned char>(word >> (8 * i));
    }
}

int32_t SignedSum(const std::vector<unsigned char>& bytes) {
    int32_t sum = 0;
    for (unsigned char byte : bytes) {
        sum += static_cast<signed char>(byte);
    }
    return sum;
}

} // namespace

// FIPS 180-2's examples, and a file read in pieces the size of none of them.
TEST(FileFingerprint, TheDigestIsSha256OfTheStandardVectors) {
    struct Case {
        std::string bytes;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 8));
        Fingerprint whole = Of(c.bytes);
        EXPECT_TRUE(whole.hashed);
        EXPECT_EQ(Hex(whole), c.digest);
        EXPECT_EQ(whole.size, c.bytes.size());
        // In pieces of 7 bytes, as a file is read.
        FingerprintState state;
        FingerprintStart(&state);
        for (size_t at = 0; at < c.bytes.size(); at += 7) {
            size_t n = c.bytes.size() - at < 7 ? c.bytes.size() - at : 7;
            FingerprintAdd(&state, reinterpret_cast<const unsigned char*>(c.bytes.data()) + at, n);
        }
        EXPECT_TRUE(SameFingerprint(FingerprintEnd(&state), whole));
    }
}

// The main thread and the worker hash at the same time, through the one
// hashing set-up the process keeps: the first hashes of a process race to make
// it, and every hash must still come out right.
TEST(FileFingerprint, ThreadsHashingAtOnceGetTheStandardDigest) {
    const char* kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const int kThreads = 4, kHashes = 200;
    std::vector<int> right(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&right, t, kAbc] {
            for (int i = 0; i < kHashes; ++i) {
                Fingerprint abc = Of("abc");
                right[static_cast<size_t>(t)] += abc.hashed && Hex(abc) == kAbc;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(right[static_cast<size_t>(t)], kHashes) << "thread " << t;
    }
}

// The fingerprint of before had a 64-bit hash of four lanes, each word mixed
// into its lane by a reversible step: a word changed in one block is undone by
// the word of the same lane in the next block, and a few tries keep the byte
// sum too. Two 4096-byte files made so must differ.
TEST(FileFingerprint, TwoFilesOfOneOldHashDiffer) {
    const uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    auto mix = [&](uint64_t lane, uint64_t word) {
        lane = (lane ^ word) * kMultiplier;
        return lane ^ (lane >> 29);
    };
    std::vector<unsigned char> first(4096);
    for (size_t i = 0; i < first.size(); ++i) {
        first[i] = static_cast<unsigned char>(i * 131 + i / 7);
    }
    // Lane 0 runs over the words at 0, 32, 64...: its state before the word at
    // 64 is all the forger needs, and it is the same for both files.
    const uint64_t kLaneSeed = 0x243F6A8885A308D3ull;
    uint64_t lane = mix(mix(kLaneSeed, Word(first, 0)), Word(first, 32));
    std::vector<unsigned char> second;
    for (uint64_t tweak = 1; tweak < 1000000; ++tweak) {
        second = first;
        uint64_t changed = Word(first, 64) ^ tweak * 0x0101010101010101ull;
        SetWord(&second, 64, changed);
        // After the changed word the lane must be what it was after the next
        // one: mix(mix(lane, w64'), w96') == mix(mix(lane, w64), w96).
        uint64_t want = mix(mix(lane, Word(first, 64)), Word(first, 96));
        uint64_t have = mix(lane, changed);
        // mix is (x * odd) ^ (x >> 29) of x = lane ^ word: find x for want.
        uint64_t y = want, x = y;
        for (int i = 0; i < 3; ++i) {
            x = y ^ (x >> 29); // the xorshift undone
        }
        // x = (have ^ w) * kMultiplier: w = have ^ x * inverse(kMultiplier).
        uint64_t inverse = kMultiplier;
        for (int i = 0; i < 6; ++i) {
            inverse *= 2 - kMultiplier * inverse;
        }
        SetWord(&second, 96, have ^ (x * inverse));
        if (SignedSum(second) == SignedSum(first)) {
            break;
        }
    }
    ASSERT_NE(first, second);
    ASSERT_EQ(SignedSum(first), SignedSum(second));
    // The old hash took them for one file.
    CheckHashState a, b;
    CheckHashStart(&a);
    CheckHashAdd(&a, first.data(), first.size());
    CheckHashStart(&b);
    CheckHashAdd(&b, second.data(), second.size());
    ASSERT_EQ(CheckHashEnd(&a), CheckHashEnd(&b));
    Fingerprint one = FingerprintOf(first.data(), first.size());
    Fingerprint other = FingerprintOf(second.data(), second.size());
    EXPECT_EQ(one.size, other.size);
    EXPECT_EQ(one.sum, other.sum);
    EXPECT_FALSE(SameFingerprint(one, other));
}
