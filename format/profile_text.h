// The Windows profile (INI) rules over the text of a file, without any I/O: the
// host backend's profile functions read a file, call these and write the result.
//
// The text as the system reads it (measured with tests/wine/profile_diff.sh):
//   - A file that starts with FF FE is UTF-16LE: it is read as Unicode and its
//     text reaches the ANSI functions in the ANSI code page (taken to be
//     Windows-1252; a character it lacks reads as '?'). A write keeps such a
//     file UTF-16LE. Any other file is ANSI bytes, taken as they are.
//   - A UTF-8 byte order mark is no mark to Windows (it recognises only the
//     UTF-16 one): its three bytes are the start of the first line, so a
//     header on that line is no header and its keys belong to the lines before
//     the first header. We keep that rule; Wine skips the mark (see below).
//   - CR, LF, CR LF and LF CR all end a line; blank lines mean nothing.
//   - A line whose first non-blank byte is '[' and that holds a ']' opens a
//     section named by what lies between the '[' and the last ']', trimmed;
//     anything after that ']' is ignored. Lines before the first header belong
//     to a section with the empty name.
//   - Any other line is a key: "key=value" splits at the first '=', both sides
//     trimmed; a line without '=' names a key that has no value (it reads as
//     missing but a write replaces it). Lines starting with ';' are keys too:
//     nothing reads them by accident, as no caller asks for a name with ';'.
//   - "Trimmed" removes space, tab, VT, FF, CR, LF and Ctrl-Z (0x1A, the old
//     end-of-file mark) at both ends.
//   - Names asked for are trimmed, then matched without regard to case, folding
//     only A-Z onto a-z. Only the FIRST section of a name is searched, and the
//     first key of a name in it wins.
//
// Where Wine (the reference we measure) and Windows are known to differ:
//   - Writes: Wine writes the whole file back in its own layout (blank lines
//     dropped, lines trimmed, CR LF throughout). Windows edits the text and keeps
//     every other line as it was (comments and blank lines stay where they are),
//     and the updater relies on that: ProfileWriteText does the same.
//   - A UTF-8 byte order mark: Wine skips it and decodes the file as UTF-8
//     (measured: "\xC3\xA9" reads as "\xE9"). Windows documents only the
//     UTF-16 mark ("if the file was created using Unicode characters") and
//     takes any other file as ANSI bytes; the updater runs on Windows, so we
//     do as Windows: no skip, no decoding. The differential table marks these
//     cases as Windows rules.
//   - Keys under "[]": Windows reads them for the section name ""; Wine, and we,
//     read the lines before the first header instead.
//   - An empty key name: Windows' GetPrivateProfileStringA is reported to fail
//     on it; Wine, and we, read a "=value" line.
//   - Negative numbers: old Windows documentation said a negative value reads 0
//     (a rule of 16-bit Windows; today's documentation no longer says so). Wine
//     returns the negative number, and so do we. The 29-character limit of an
//     integer is Wine's and unverified on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "format/format.h"

// A text parsed once for many reads: the first section of each name, and in
// it the first key of each name. Every read goes through it; a caller that
// keeps one reads a file list of many thousand entries without parsing it
// again for every key.
class ProfileIndex {
  public:
    explicit ProfileIndex(const std::string& text);
    // As ProfileFindValue over the text.
    bool Find(const char* section, const char* key, std::string* value) const;

  private:
    // Folded section name -> folded key -> (has a value, the value unquoted).
    std::map<std::string, std::map<std::string, std::pair<bool, std::string>>> sections_;
};

// One section of a text as the reads meet it, in the text's order.
struct ProfileSection {
    std::string name;              // trimmed, as written; "" for the lines before the first header
    std::vector<std::string> keys; // the keys that hold a value, trimmed, as written, in order
    bool searched; // false for a later section of a name already seen: no read finds its keys
};

// Every section of the text, the lines before the first header first.
std::vector<ProfileSection> ProfileSections(const std::string& text);

int ProfileReadInt(const ProfileIndex& index, const char* section, const char* key,
                   int defaultValue);
uint32_t ProfileReadString(const ProfileIndex& index, const char* section, const char* key,
                           const char* defaultValue, char* buffer, uint32_t size);

// Finds key in the first section named section. True when the key has a value;
// *value is then that value with one pair of surrounding quotes ("..." or
// '...') removed.
bool ProfileFindValue(const std::string& text, const char* section, const char* key,
                      std::string* value);

// A value read as an integer: only its first 29 characters count; leading bytes
// up to and including the space are skipped, then one '+' or '-', then "0x",
// "0o" or "0b" (lower case only) select base 16, 8 or 2, otherwise base 10;
// reading stops at the first byte that is not a digit of the base, and the
// result wraps around modulo 2^32. "12abc" is 12, "abc" and "- 3" are 0.
int ProfileParseInt(const std::string& value);
int ProfileParseInt(const char* value, size_t size);

// ProfileFindValue over text[0, size) without allocating, for a reader that
// holds the text in memory and has fixed buffers (the updater reads its own
// resources before they are files). An ANSI text only: a UTF-16LE one finds
// nothing. False too when the value does not fit valueSize bytes with its
// terminator (value is then left empty).
bool ProfileFindValueIn(const char* text, size_t size, const char* section, const char* key,
                        char* value, size_t valueSize);

// Each key line of the first section named section of an ANSI text (a
// UTF-16LE text has none), in order, until visit returns false: its name
// (trimmed) and its value (trimmed, one pair of quotes removed; null for a line
// without '='), neither terminated. One pass over the text, for a reader of
// many keys; a name may come more than once, and only its first counts.
typedef bool (*ProfileKeyVisitor)(const char* key, size_t keyLength, const char* value,
                                  size_t valueLength, void* context);
void ProfileVisitSection(const char* text, size_t size, const char* section,
                         ProfileKeyVisitor visit, void* context);

// The key's integer value; defaultValue when the key is missing, has no value
// or has an empty one.
int ProfileReadInt(const std::string& text, const char* section, const char* key, int defaultValue);

// Copies the key's value, or else defaultValue (null reads as "", trailing
// spaces are dropped but its first character is kept), into buffer truncated to
// size - 1 bytes and terminated; nothing is written when size is 0. Returns the
// number of bytes copied before the terminator.
uint32_t ProfileReadString(const std::string& text, const char* section, const char* key,
                           const char* defaultValue, char* buffer, uint32_t size);

// The text after writing value for key in section, into *result. Returns false
// (and leaves *result alone) when the key already holds exactly that value, so
// there is nothing to write. Every byte outside the changed line keeps its
// place:
//   - the first key of that name in the first section of that name: its line is
//     replaced by "key=value" CR LF, the key spelled as in the file;
//   - otherwise, in that section: "key=value" CR LF goes after the section's last
//     non-blank line (a line break first where that line ends the text without
//     one), before any blank lines that close the section;
//   - otherwise "[section]" CR LF "key=value" CR LF goes at the end of the text
//     (after a line break where the text ends without one).
// Leading blanks of the section and key names and of the value are not written.
// A UTF-16LE text is edited as its ANSI text and written back as UTF-16LE (a
// character outside the code page then becomes '?': Windows keeps it).
bool ProfileWriteText(const std::string& text, const char* section, const char* key,
                      const char* value, std::string* result);
