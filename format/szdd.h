// SZDD: the packed-file format of the classic COMPRESS.EXE / EXPAND.EXE, mode 'A'.
//
//   | offset | size | field                                                  |
//   |--------|------|--------------------------------------------------------|
//   | 0      | 8    | magic "SZDD" 0x88 0xF0 0x27 0x33                         |
//   | 8      | 1    | mode, 'A' in every file the known writers make         |
//   | 9      | 1    | the last character of the file name, 0 when not stored |
//   | 10     | 4    | expanded size, unsigned 32-bit little-endian           |
//   | 14     | ...  | the payload: LZSS data, up to the end of the file      |
//
// The payload is read against a ring of 4096 bytes, all blanks (0x20) at the
// start, with the write position at 4080. It is a run of groups: a control byte,
// then one item per control bit from the least significant up. A 1 bit is a
// literal: one byte, written to the output and into the ring at the write
// position. A 0 bit is a match of two bytes b0 b1: ring position
// b0 | (b1 & 0xF0) << 4, length (b1 & 0x0F) + 3; that many bytes are copied one
// at a time from the ring position to the output and into the ring, both
// positions wrapping at 4096. A match may so repeat its own output and may read
// the initial blanks; a match at the write position itself reads the byte
// written 4096 bytes before. The payload ends with the file, possibly inside a
// group.
//
// Our reading is stricter than the classic expanders': it produces exactly the
// header's expanded size, ignores whatever follows, and calls a payload that
// ends first short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/format.h"

const size_t kSzddHeaderSize = 14;
const size_t kSzddMagicSize = 8;
const unsigned char kSzddModeA = 'A';
// The longest match the format can say; readers that take only 3..16 exist
// (SzddCompressOptions::maxMatch).
const int kSzddMinMatch = 3;
const int kSzddMaxMatch = 18;

struct SzddHeader {
    uint8_t mode;        // as stored; SzddDecode reads mode 'A' data
    uint8_t missingChar; // 0 when the writer did not store it
    uint32_t expandedSize;
};

// True when data begins with the 8-byte magic and holds the whole 14-byte
// header; *header is then filled. False (and *header untouched) for anything
// else: a shorter buffer, another magic. The mode is not judged here: callers
// that decode only mode 'A' check header->mode themselves.
bool SzddParseHeader(const unsigned char* data, size_t size, SzddHeader* header);

// True when the expand service decodes data: its header parses and its mode is
// 'A'; *header is then filled. False for bytes it copies as they are: no
// header, or another mode.
bool SzddDecodesAsPacked(const unsigned char* data, size_t size, SzddHeader* header);

// True when data begins with the 8-byte magic. The expand service reads a
// packed file without it as it is, so a writer may store such bytes unchanged
// where SZDD would not make them smaller; bytes that begin with it must be
// compressed, or the reader would take them for an SZDD header.
bool SzddHasMagic(const unsigned char* data, size_t size);

// True when bytes of size bytes, beginning with first[0, min(size, 8)), may be
// stored as they are rather than as their SZDD file of packedSize bytes: SZDD
// makes them no smaller and they do not begin with the magic.
bool SzddNoSmaller(const unsigned char* first, uint64_t size, uint64_t packedSize);

// The largest output any payload of payloadSize bytes can produce (every item
// a match of 18 bytes). An expanded size above it is a lie: refuse the file
// before allocating the output.
uint64_t SzddMaxExpandedSize(size_t payloadSize);

// Decodes a mode 'A' payload (the bytes after the header) into out[0, outSize),
// where outSize is normally the header's expanded size.
//
// Returns the bytes produced:
//   == outSize  the whole output; any payload left over is ignored, and a match
//               that runs past outSize is cut there.
//   <  outSize  the payload ended first (a SHORT result): out[0, result) holds
//               what it said, the rest of out is unspecified. Callers treat a
//               short result as a damaged file.
// Safe whatever the input: never reads outside payload[0, payloadSize), never
// writes outside out[0, outSize). payload may be null when payloadSize is 0, out
// may be null when outSize is 0.
size_t SzddDecode(const unsigned char* payload, size_t payloadSize, unsigned char* out,
                  size_t outSize);

// The decoder fed in pieces: the state between two calls of SzddDecoderRun. The
// ring holds the last 4096 bytes given before the current call, oldest first
// (the initial blanks at first); within a call a match reads the bytes that
// call wrote from its own output, so the ring is brought up to date once a
// call, not once a byte.
struct SzddDecoder {
    unsigned char ring[4096];
    uint32_t write;         // the ring's write position, which the matches' positions count from
    uint32_t control;       // the group's control bits not yet used, above them a 1
    uint32_t matchPosition; // a match the output's end cut: the ring position it goes on at
    uint32_t matchLeft;     // and the bytes it still gives
    int32_t firstByte;      // a match's first byte when the input ended after it, else -1
    uint64_t left;          // the bytes still to give, up to the expanded size
};

// Starts a decoder that gives expandedSize bytes at most.
void SzddDecoderStart(SzddDecoder* decoder, uint64_t expandedSize);

// Decodes from payload[0, payloadSize), the next piece of the payload, into
// out[0, outSize). Stops when the output is full, the piece is used up or the
// expanded size is reached; *used is the payload bytes taken (all of them
// unless one of the other two stopped it; an item split between two pieces is
// held in the decoder). Returns the bytes written to out. Once the payload
// ends, a decoder with bytes left is SHORT: its outputs held what the payload
// said. Safe whatever the input, as SzddDecode is; fed the same payload in any
// pieces and any output sizes, the bytes given are SzddDecode's.
size_t SzddDecoderRun(SzddDecoder* decoder, const unsigned char* payload, size_t payloadSize,
                      size_t* used, unsigned char* out, size_t outSize);

// The bytes still to give before the expanded size; 0 when the decoder is done.
inline uint64_t SzddDecoderLeft(const SzddDecoder* decoder) {
    return decoder->left;
}

// The compressor (tools only).
struct SzddCompressOptions {
    // The longest match written, kSzddMinMatch..kSzddMaxMatch. 16 makes files
    // that readers refusing lengths 17 and 18 accept; values outside the range
    // are clamped into it.
    int maxMatch = kSzddMaxMatch;
    unsigned char missingChar = 0;
};

// Writes a whole mode 'A' file (header and payload) for data[0, size): the
// cheapest parse for the format's fixed costs (a literal 9 bits, a match 17)
// over the longest match at every position (binary trees over the window; see
// szdd_encode.cpp for where the search is bounded). Every match lies 1..4095
// bytes back (it never names the write position itself) and may reach into the
// initial blanks. The output depends only on the input and the options. Empty
// (no SZDD file is) when size does not fit the 32-bit expanded size.
std::vector<unsigned char> SzddCompress(const unsigned char* data, size_t size,
                                        const SzddCompressOptions& options = {});

// The same for an input too large to hold, read and written piece by piece:
// piece input bytes at a time (4096 at least), each parsed on its own but
// matching back into the bytes before it, so the output is a little larger than
// SzddCompress's (identical when the input is one piece). About 6 bytes of
// memory per byte of piece. read fills out with size bytes of the input from
// offset; write takes the next bytes of the output; either returns false on a
// failure. False when one did, or size does not fit the 32-bit expanded size.
typedef bool (*SzddRead)(void* context, uint64_t offset, unsigned char* out, size_t size);
typedef bool (*SzddWrite)(void* context, const unsigned char* bytes, size_t size);
bool SzddCompressPieces(uint64_t size, SzddRead read, SzddWrite write, void* context, size_t piece,
                        const SzddCompressOptions& options = {});
