#include "package/lz_expand.h"

#include <cstdlib>
#include <cstring>

#include "format/szdd.h"
#include "platform/platform.h"

namespace {

// The whole expansion is made at open: the decoder is fastest over one flat
// output, and packed files are a few megabytes at most.
struct LzFile {
    bool open;
    unsigned char* bytes;
    size_t size;
    size_t position;
    bool shortData; // the header promised more than the data held
};

const int kMaxOpen = 8;
LzFile files[kMaxOpen];

// Reads a whole file into a new buffer; false when it cannot.
bool ReadWhole(const char* path, unsigned char** bytes, size_t* size, int* failure) {
    OsFile file = OsFileOpenRead(path);
    if (file == kOsNoFile) {
        *failure = kLzCannotOpen;
        return false;
    }
    uint32_t length = OsFileSize(file);
    *bytes =
        length == 0xFFFFFFFFu ? nullptr : static_cast<unsigned char*>(malloc(length ? length : 1));
    if (!*bytes) {
        OsFileClose(file);
        *failure = length == 0xFFFFFFFFu ? kLzCannotOpen : kLzNoMemory;
        return false;
    }
    uint32_t got = 0;
    bool whole = OsFileRead(file, *bytes, length, &got) && got == length;
    OsFileClose(file);
    if (!whole) {
        free(*bytes);
        *failure = kLzCannotOpen;
        return false;
    }
    *size = length;
    return true;
}

} // namespace

int LzOpen(const char* path) {
    int slot = 0;
    while (slot < kMaxOpen && files[slot].open) {
        ++slot;
    }
    if (slot == kMaxOpen) {
        return kLzNoMemory;
    }
    unsigned char* input = nullptr;
    size_t inputSize = 0;
    int failure = 0;
    if (!ReadWhole(path, &input, &inputSize, &failure)) {
        return failure;
    }
    LzFile& file = files[slot];
    SzddHeader header;
    // A mode other than 'A' is not the format either: the system's LZ service
    // reads such a file as it is, and so do we.
    if (!SzddParseHeader(input, inputSize, &header) || header.mode != kSzddModeA) {
        file = LzFile{true, input, inputSize, 0, false};
        return slot + 1;
    }
    // A header may claim more than its payload can hold: allocate only what the
    // payload can make, and call the rest short.
    size_t payloadSize = inputSize - kSzddHeaderSize;
    uint64_t possible = SzddMaxExpandedSize(payloadSize);
    size_t capacity =
        header.expandedSize < possible ? header.expandedSize : static_cast<size_t>(possible);
    unsigned char* output = static_cast<unsigned char*>(malloc(capacity ? capacity : 1));
    if (!output) {
        free(input);
        return kLzNoMemory;
    }
    size_t produced = SzddDecode(input + kSzddHeaderSize, payloadSize, output, capacity);
    free(input);
    file = LzFile{true, output, produced, 0, produced < header.expandedSize};
    return slot + 1;
}

int LzRead(int handle, unsigned char* buffer, int n) {
    if (handle < 1 || handle > kMaxOpen || !files[handle - 1].open || n < 0) {
        return kLzBadHandle;
    }
    LzFile& file = files[handle - 1];
    size_t left = file.size - file.position;
    if (left == 0) {
        return file.shortData ? kLzShortData : 0;
    }
    size_t count = left < static_cast<size_t>(n) ? left : static_cast<size_t>(n);
    memcpy(buffer, file.bytes + file.position, count);
    file.position += count;
    return static_cast<int>(count);
}

void LzClose(int handle) {
    if (handle < 1 || handle > kMaxOpen || !files[handle - 1].open) {
        return;
    }
    free(files[handle - 1].bytes);
    files[handle - 1] = LzFile{false, nullptr, 0, 0, false};
}
