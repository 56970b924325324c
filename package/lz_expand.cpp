#include "package/lz_expand.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "format/szdd.h"
#include "platform/platform.h"

namespace {

// The packed file is read a piece at a time and expanded as it is read, so an
// open handle holds this piece and the decoder's ring whatever the file's size.
const uint32_t kPieceSize = 64 * 1024;

struct LzFile {
    OsFile file;
    uint32_t fileLeft;    // the file's bytes not yet read from it
    unsigned char* piece; // kPieceSize bytes: what was read and not yet used
    uint32_t pieceAt;
    uint32_t pieceEnd;
    SzddDecoder* decoder; // null: the file is read as it is
    bool failed;          // a read of the file failed, or the data ended first
};

// The table is the process's, and the updater has a main thread and a worker:
// any thread may open and close handles at once. A slot is taken by one atomic
// exchange, so no two threads fill the same one, and given back only once its
// buffers are freed. A handle is its opener's: its reads and its close come
// from one thread at a time, as with the system's LZ handles.
const int kMaxOpen = 8;
std::atomic<bool> taken[kMaxOpen];
LzFile files[kMaxOpen];

bool IsOpen(int handle) {
    return handle >= 1 && handle <= kMaxOpen && taken[handle - 1].load(std::memory_order_acquire);
}

// Frees what the slot holds, then gives the slot back.
void Release(int slot) {
    LzFile* file = &files[slot];
    if (file->file != kOsNoFile) {
        OsFileClose(file->file);
    }
    free(file->piece);
    free(file->decoder);
    *file = LzFile{kOsNoFile, 0, nullptr, 0, 0, nullptr, false};
    taken[slot].store(false, std::memory_order_release);
}

// Reads the file's next piece; false when a read fails or gives less than the
// size taken at open promised.
bool ReadPiece(LzFile* file) {
    uint32_t want = file->fileLeft < kPieceSize ? file->fileLeft : kPieceSize;
    uint32_t got = 0;
    if (!OsFileRead(file->file, file->piece, want, &got) || got != want) {
        return false;
    }
    file->fileLeft -= got;
    file->pieceAt = 0;
    file->pieceEnd = got;
    return true;
}

} // namespace

int LzOpen(const char* path) {
    int slot = 0;
    for (bool wasTaken = false; slot < kMaxOpen; ++slot, wasTaken = false) {
        if (taken[slot].compare_exchange_strong(wasTaken, true, std::memory_order_acquire)) {
            break;
        }
    }
    if (slot == kMaxOpen) {
        return kLzNoMemory;
    }
    LzFile& file = files[slot];
    file = LzFile{OsFileOpenRead(path), 0, nullptr, 0, 0, nullptr, false};
    if (file.file == kOsNoFile) {
        Release(slot);
        return kLzCannotOpen;
    }
    file.fileLeft = OsFileSize(file.file);
    if (file.fileLeft == 0xFFFFFFFFu) {
        Release(slot);
        return kLzCannotOpen;
    }
    file.piece = static_cast<unsigned char*>(malloc(kPieceSize));
    if (!file.piece) {
        Release(slot);
        return kLzNoMemory;
    }
    if (!ReadPiece(&file)) {
        Release(slot);
        return kLzCannotOpen;
    }
    SzddHeader header;
    // A mode other than 'A' is not the format either: the system's LZ service
    // reads such a file as it is, and so do we.
    if (!SzddDecodesAsPacked(file.piece, file.pieceEnd, &header)) {
        return slot + 1;
    }
    file.decoder = static_cast<SzddDecoder*>(malloc(sizeof(SzddDecoder)));
    if (!file.decoder) {
        Release(slot);
        return kLzNoMemory;
    }
    SzddDecoderStart(file.decoder, header.expandedSize);
    file.pieceAt = kSzddHeaderSize;
    return slot + 1;
}

int LzRead(int handle, unsigned char* buffer, int n) {
    if (!IsOpen(handle) || n < 0) {
        return kLzBadHandle;
    }
    LzFile& file = files[handle - 1];
    size_t count = 0;
    size_t wanted = static_cast<size_t>(n);
    while (count < wanted && !file.failed) {
        if (file.decoder && SzddDecoderLeft(file.decoder) == 0) {
            break; // expanded to the header's size: whatever follows is ignored
        }
        bool atEnd = file.pieceAt == file.pieceEnd && file.fileLeft == 0;
        if (file.pieceAt == file.pieceEnd && !atEnd && !ReadPiece(&file)) {
            file.failed = true;
            break;
        }
        const unsigned char* from = file.piece + file.pieceAt;
        size_t available = file.pieceEnd - file.pieceAt;
        if (!file.decoder) {
            if (atEnd) {
                break;
            }
            size_t take = available < wanted - count ? available : wanted - count;
            memcpy(buffer + count, from, take);
            count += take;
            file.pieceAt += static_cast<uint32_t>(take);
            continue;
        }
        // At the end of the file a match the last read cut may still give
        // bytes; once nothing comes, a packed file with bytes left is short.
        size_t used = 0;
        size_t given =
            SzddDecoderRun(file.decoder, from, available, &used, buffer + count, wanted - count);
        count += given;
        file.pieceAt += static_cast<uint32_t>(used);
        if (atEnd && given == 0) {
            file.failed = true;
        }
    }
    // The bytes read come first; the failure is the next read's result.
    if (count == 0 && file.failed) {
        return kLzShortData;
    }
    return static_cast<int>(count);
}

void LzClose(int handle) {
    if (!IsOpen(handle)) {
        return;
    }
    Release(handle - 1);
}
