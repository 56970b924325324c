#include "package/lz_expand.h"

#include <cstdlib>
#include <cstring>

#include "format/szdd.h"
#include "platform/platform.h"

namespace {

// The packed file is read a piece at a time and expanded as it is read, so an
// open handle holds this piece and the decoder's ring whatever the file's size.
const uint32_t kPieceSize = 64 * 1024;

struct LzFile {
    bool open;
    OsFile file;
    uint32_t fileLeft;    // the file's bytes not yet read from it
    unsigned char* piece; // kPieceSize bytes: what was read and not yet used
    uint32_t pieceAt;
    uint32_t pieceEnd;
    SzddDecoder* decoder; // null: the file is read as it is
    bool failed;          // a read of the file failed, or the data ended first
};

const int kMaxOpen = 8;
LzFile files[kMaxOpen];

void Release(LzFile* file) {
    if (file->file != kOsNoFile) {
        OsFileClose(file->file);
    }
    free(file->piece);
    free(file->decoder);
    *file = LzFile{false, kOsNoFile, 0, nullptr, 0, 0, nullptr, false};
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
    while (slot < kMaxOpen && files[slot].open) {
        ++slot;
    }
    if (slot == kMaxOpen) {
        return kLzNoMemory;
    }
    LzFile& file = files[slot];
    file = LzFile{true, OsFileOpenRead(path), 0, nullptr, 0, 0, nullptr, false};
    if (file.file == kOsNoFile) {
        Release(&file);
        return kLzCannotOpen;
    }
    file.fileLeft = OsFileSize(file.file);
    if (file.fileLeft == 0xFFFFFFFFu) {
        Release(&file);
        return kLzCannotOpen;
    }
    file.piece = static_cast<unsigned char*>(malloc(kPieceSize));
    if (!file.piece) {
        Release(&file);
        return kLzNoMemory;
    }
    if (!ReadPiece(&file)) {
        Release(&file);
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
        Release(&file);
        return kLzNoMemory;
    }
    SzddDecoderStart(file.decoder, header.expandedSize);
    file.pieceAt = kSzddHeaderSize;
    return slot + 1;
}

int LzRead(int handle, unsigned char* buffer, int n) {
    if (handle < 1 || handle > kMaxOpen || !files[handle - 1].open || n < 0) {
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
    if (handle < 1 || handle > kMaxOpen || !files[handle - 1].open) {
        return;
    }
    Release(&files[handle - 1]);
}
