// Writing patch commands (format/patch_format.h), each in its shortest encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Bytes a run of n old bytes takes: 2 up to 127, 3 up to 255, 4 up to 65535, else 6.
size_t RunSize(uint64_t n);

class PatchWriter {
  public:
    // n bytes of the old file from the cursor, then substitute in place of the
    // old byte after them.
    void Run(uint32_t n, unsigned char substitute);
    // copyLength old bytes from copyOffset, the literal bytes, then the cursor
    // set to next.
    void Block(uint32_t copyOffset, uint32_t copyLength, const unsigned char* literal,
               uint32_t literalLength, uint32_t next);
    // The commands written so far.
    const std::vector<unsigned char>& Body() const {
        return body_;
    }
    // The commands written since the last call; the writer keeps none of them.
    std::vector<unsigned char> TakeBody();
    // The whole patch file: the body and the trailer carrying the new file's byte
    // sum (after what TakeBody took). The writer is empty afterwards.
    std::vector<unsigned char> Finish(uint32_t newSum);

  private:
    std::vector<unsigned char> body_;
};
