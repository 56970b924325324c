// Building patches, store records and packed (SZDD) files by hand, for tests:
// the one place the tests make these bytes.
#pragma once

#include <cstdint>
#include <string>

std::string Le32(uint32_t value);
std::string Block(uint32_t copyOffset, uint32_t copyLength, const std::string& literal,
                  uint32_t next);
std::string ShortRun(unsigned n, char substitute);
std::string Run8(unsigned n, char substitute);
std::string Run16(unsigned n, char substitute);
std::string Run32(uint32_t n, char substitute);
// A whole patch file: the body and the byte sum of the new file it makes.
std::string PatchFile(const std::string& body, const std::string& newFile);
// One record of the packed-file store: its 4-byte length, then the data.
std::string StoreRecordBytes(const std::string& data);
// An SZDD file of data (compressed with the updater's own compressor).
std::string Packed(const std::string& data);
// The 14-byte SZDD header: magic, mode, the missing last character of the name,
// the expanded size.
std::string SzddHeaderBytes(uint32_t expandedSize, char mode = 'A', char missing = 0);
// An SZDD file of literals only whose header claims an expanded size of
// claimed (which may be more or less than data holds).
std::string LiteralSzdd(const std::string& data, uint32_t claimed);
