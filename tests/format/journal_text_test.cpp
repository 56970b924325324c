/*
 * Tests the journal's text form and the fingerprints it carries. A fingerprint is a file's size,
 * its byte sum and a digest, written as "size:sum:digest". A record becomes one CR LF line that
 * ends in " *" and eight hex digits of CheckHashOf. ParseJournalLine takes a line without its CR
 * LF, and NextJournalLine walks a whole text line by line. Line, from the test support, formats a
 * record whole, and the Parse helper below strips the CR LF before parsing. Pinned lines keep the
 * written form fixed across builds, so that older journals still read.
 */
#include "format/journal_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_fingerprint.h"
#include "format/fingerprint.h"
#include "tests/support/journal_records.h"

namespace {

// Parses a whole line as written, without its CR LF.
bool Parse(const std::string& line, JournalRecord* record) {
    // Drops the last two bytes, taken to be the CR LF. A string shorter than two bytes becomes
    // empty text instead of making substr throw.
    std::string text = line.substr(0, line.size() >= 2 ? line.size() - 2 : 0);
    return ParseJournalLine(text.data(), text.size(), record);
}

} // namespace

// Feeding the same bytes through FingerprintAdd in pieces of any size must end as Of does on the
// whole. The sizes sit just under, at and over 32 and 64, and 999 leaves a one-byte last piece;
// the std::min keeps each last piece inside the string.
TEST(Fingerprint, PiecesGiveTheSameAsTheWhole) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) {
        // The char conversion wraps, so the 1000 bytes cover many values and need no random
        // source.
        bytes += static_cast<char>(i * 7 + i / 13);
    }
    Fingerprint whole = Of(bytes);
    for (size_t piece : {1, 5, 31, 32, 33, 64, 999}) {
        FingerprintState state;
        FingerprintStart(&state);
        for (size_t at = 0; at < bytes.size(); at += piece) {
            size_t n = std::min(piece, bytes.size() - at);
            FingerprintAdd(&state, reinterpret_cast<const unsigned char*>(bytes.data()) + at, n);
        }
        EXPECT_TRUE(SameFingerprint(FingerprintEnd(&state), whole)) << "pieces of " << piece;
    }
    // The size field counts every byte added, whatever the piece size.
    EXPECT_EQ(whole.size, 1000u);
}

TEST(Fingerprint, TellsApartWhatTheByteSumCannot) {
    // A patch that swaps two bytes keeps the size and the byte sum.
    Fingerprint before = Of("version 1.2 of the file"), after = Of("version 2.1 of the file");
    // The byte sum alone cannot tell the swap apart, so SameFingerprint must also compare the
    // digest.
    EXPECT_EQ(before.sum, after.sum);
    EXPECT_NE(memcmp(before.digest, after.digest, kDigestSize), 0);
    EXPECT_FALSE(SameFingerprint(before, after));
    EXPECT_FALSE(SameFingerprint(Of(""), AbsentFingerprint())); // empty is not absent
    EXPECT_FALSE(SameFingerprint(Of(std::string(31, 'a')), Of(std::string(32, 'a'))));
}

// A digest field of 64 zero digits and one a digit short, for building fingerprint texts whose
// only fault lies elsewhere or in the digest's length.
#define Z64 "0000000000000000000000000000000000000000000000000000000000000000"
#define Z63 "000000000000000000000000000000000000000000000000000000000000000"

TEST(Fingerprint, TextFormRoundTripsAndRefusesAnythingElse) {
    char text[kFingerprintTextSize];
    for (const Fingerprint& fingerprint : {Of("abc"), Of(""), AbsentFingerprint()}) {
        FormatFingerprint(fingerprint, text);
        Fingerprint parsed;
        // ParseFingerprint returns how many characters it took. Equality with strlen means the
        // whole text was one fingerprint, and 0 means refused.
        ASSERT_EQ(ParseFingerprint(text, &parsed), strlen(text)) << text;
        EXPECT_TRUE(SameFingerprint(parsed, fingerprint)) << text;
    }
    Fingerprint parsed;
    // Each bad form has one fault: an empty text, a cut "absent", a negative size, a seven-digit
    // sum, a short digest, a leading space, a non-hex digit, a wrong separator, the old short
    // hash, or a word that is not "absent".
    for (const char* bad : {"", "absen", "-3:00000000:" Z64, "3:0000000:" Z64, "3:00000000:" Z63,
                            " 3:00000000:" Z64, "3:0000000G:" Z64, "3;00000000:" Z64,
                            // the 16-digit hash of before: a journal of that form reads as none
                            "3:00000000:0000000000000000", "unhashed"}) {
        EXPECT_EQ(ParseFingerprint(bad, &parsed), 0u) << bad;
    }
}

TEST(JournalText, EveryRecordRoundTrips) {
    // Every record starts zeroed, so a field a kind does not set is the same on both sides of the
    // round trip.
    JournalRecord update = {}, backup = {}, entry = {}, done = {}, finished = {}, begin = {};
    update.kind = kJournalUpdate;
    update.update = 0x0123456789ABCDEFull;
    backup.kind = kJournalBackup;
    entry.kind = kJournalEntry;
    // 32767 is the highest number a file list hands out (WalkFileList cuts its numbering there),
    // so it must survive the text.
    entry.number = 32767;
    entry.flag = 1;
    entry.before = Of("old bytes");
    entry.after = AbsentFingerprint();
    entry.attributes = 0x21;
    strcpy(entry.section, "Color Inks");
    strcpy(entry.destination, "Brushes\\Airbrush 1.skt");
    done.kind = kJournalDone;
    done.number = 12;
    finished.kind = kJournalFinished;
    finished.failed = 3;
    begin.kind = kJournalBegin;
    begin.number = 9;
    strcpy(begin.section, "Template");
    strcpy(begin.destination, "Flyer 1.tpl");

    // A single record is reused for every parse, and each check reads only the fields its kind
    // writes.
    JournalRecord parsed;
    ASSERT_TRUE(Parse(Line(update), &parsed));
    EXPECT_EQ(parsed.kind, kJournalUpdate);
    EXPECT_EQ(parsed.update, update.update);
    ASSERT_TRUE(Parse(Line(backup), &parsed));
    EXPECT_EQ(parsed.kind, kJournalBackup);
    ASSERT_TRUE(Parse(Line(entry), &parsed));
    EXPECT_EQ(parsed.kind, kJournalEntry);
    EXPECT_EQ(parsed.number, 32767);
    EXPECT_EQ(parsed.flag, 1);
    EXPECT_TRUE(SameFingerprint(parsed.before, entry.before));
    EXPECT_TRUE(SameFingerprint(parsed.after, entry.after));
    EXPECT_EQ(parsed.attributes, 0x21u);
    EXPECT_STREQ(parsed.section, "Color Inks");
    EXPECT_STREQ(parsed.destination, "Brushes\\Airbrush 1.skt");
    ASSERT_TRUE(Parse(Line(done), &parsed));
    EXPECT_EQ(parsed.number, 12);
    ASSERT_TRUE(Parse(Line(finished), &parsed));
    EXPECT_EQ(parsed.failed, 3);
    ASSERT_TRUE(Parse(Line(begin), &parsed));
    EXPECT_EQ(parsed.kind, kJournalBegin);
    EXPECT_EQ(parsed.number, 9);
    EXPECT_STREQ(parsed.section, "Template");
    EXPECT_STREQ(parsed.destination, "Flyer 1.tpl");
    // The line ends in CR LF, which is the two bytes the Parse helper drops.
    EXPECT_EQ(Line(update).substr(Line(update).size() - 2), "\r\n");
}

TEST(JournalText, ALineCutShortOrDamagedIsRefused) {
    JournalRecord entry = {};
    entry.kind = kJournalEntry;
    entry.number = 7;
    entry.flag = 4;
    entry.before = Of("a");
    entry.after = Of("b");
    strcpy(entry.section, "Core");
    strcpy(entry.destination, "SkCore.dll");
    std::string line = Line(entry);
    JournalRecord parsed;
    // Every prefix shorter than the full text is refused, even a prefix that could look like a
    // shorter whole record. The bound stops one byte before the full text, whose length is size -
    // 2.
    for (size_t cut = 0; cut + 2 < line.size(); ++cut) {
        std::string text = line.substr(0, cut);
        EXPECT_FALSE(ParseJournalLine(text.data(), text.size(), &parsed)) << "cut at " << cut;
    }
    // Flipping the low bit of any byte before the CR LF must fail the parse, whether the flip
    // lands in a field, a separator or the check itself.
    for (size_t at = 0; at + 2 < line.size(); ++at) {
        std::string damaged = line;
        damaged[at] ^= 0x01;
        EXPECT_FALSE(Parse(damaged, &parsed)) << "byte " << at << " changed";
    }
    std::string withNul = line;
    // A NUL inside the text is refused, not taken as the end of the line.
    withNul[3] = 0;
    EXPECT_FALSE(Parse(withNul, &parsed));
}

TEST(JournalText, ANameWithALineEndOrABarIsNotWritten) {
    JournalRecord entry = {};
    entry.kind = kJournalEntry;
    entry.number = 1;
    entry.flag = 3;
    strcpy(entry.section, "Core");
    char line[kJournalLineSize];
    // A CR LF in a name would write a second line that reads as its own record, and "|" is what
    // divides section from destination. For any of these, or an empty name, FormatJournalLine
    // writes nothing and returns 0.
    for (const char* name : {"a\r\nfinished 0", "a|b", ""}) {
        strcpy(entry.destination, name);
        EXPECT_EQ(FormatJournalLine(entry, line, sizeof line), 0u) << name;
    }
    strcpy(entry.destination, "a");
    for (const char* section : {"", "Co|re", "Core\r\n"}) {
        strcpy(entry.section, section);
        EXPECT_EQ(FormatJournalLine(entry, line, sizeof line), 0u) << section;
    }
}

TEST(JournalText, AWholeTextIsReadLineByLineWhateverItHolds) {
    JournalRecord update = {}, done = {};
    update.kind = kJournalUpdate;
    update.update = 7;
    done.kind = kJournalDone;
    done.number = 3;
    std::string good = Line(update) + Line(done);
    struct Case {
        const char* what;
        std::string text;
        // For example, "uxd" means the first line read as an update, the second was not intact,
        // and the third read as done.
        std::string lines; // per line: 'u' update, 'd' done, 'x' not intact
    } cases[] = {
        {"two intact lines", good, "ud"},
        {"empty", "", ""},
        {"the last line cut short", good + Line(done).substr(0, 9), "udx"},
        {"the last line without its LF", good + Line(done).substr(0, Line(done).size() - 1), "udx"},
        // A power loss can leave a block of zeros: the lines after it still count.
        {"zeros between lines", Line(update) + std::string(5, '\0') + "\r\n" + Line(done), "uxd"},
        {"zeros at the end", good + std::string(3, '\0'), "udx"},
        {"an empty line", Line(update) + "\r\n" + Line(done), "uxd"},
        {"a lone CR at the end", good + "\r", "udx"},
    };
    for (const Case& c : cases) {
        // A copy of exactly the text's size, so ASan sees any read past it.
        std::vector<char> exact(c.text.begin(), c.text.end());
        std::string kinds;
        // covered holds the offset after the last line returned. It must reach the text's size, so
        // no byte is skipped, trailing junk included.
        size_t offset = 0, covered = 0;
        JournalLine line;
        JournalRecord record;
        // NextJournalLine moves offset past each line it returns. The record is read only when the
        // line is intact.
        while (NextJournalLine(exact.data(), exact.size(), &offset, &line, &record)) {
            kinds += !line.intact ? 'x' : record.kind == kJournalUpdate ? 'u' : 'd';
            covered = offset;
        }
        EXPECT_EQ(kinds, c.lines) << c.what;
        EXPECT_EQ(covered, c.text.size()) << c.what << ": every byte belongs to a line";
    }
}

// A journal left by an updater that named targets by their paths: its entry
// lines are refused, so they name nothing (the rest of the journal still reads).
TEST(JournalText, AnEntryNamedByItsPathIsRefused) {
    // An entry whose destination field starts with a full path before the "|", in a form this
    // reader does not take.
    std::string text = "entry 7 4 10:00000000:" Z64 " absent C:\\Sketra\\a.dll|a.dll";
    char check[16];
    // The check is a space, a "*" and CheckHashOf over the text before it as eight lowercase hex
    // digits; the 16-byte buffer holds those 11 characters and the terminator.
    snprintf(check, sizeof check, " *%08x",
             static_cast<unsigned>(
                 CheckHashOf(reinterpret_cast<const unsigned char*>(text.data()), text.size())));
    std::string line = text + check;
    JournalRecord parsed;
    EXPECT_FALSE(ParseJournalLine(line.data(), line.size(), &parsed));
    // The same check over a record this reader knows is accepted: the refusal
    // is the form, not the check.
    text = "done 7";
    snprintf(check, sizeof check, " *%08x",
             static_cast<unsigned>(
                 CheckHashOf(reinterpret_cast<const unsigned char*>(text.data()), text.size())));
    line = text + check;
    // Built the same way, "done 7" parses, so the entry above failed by its form alone.
    EXPECT_TRUE(ParseJournalLine(line.data(), line.size(), &parsed));
}

// Journals another run (or another build of the updater) wrote must keep
// reading as they were written: each kind's whole line is pinned, its check
// included, both ways. The lines are written out here, not made by the code
// under test: a change to the check (or to a field's form) that the writer and
// the reader share would still round-trip, and every journal an older build
// left would then read as damaged.
TEST(JournalText, EveryKindOfRecordHasItsFixedLine) {
    // The fingerprints' text: size, byte sum, SHA-256 (sha256sum agrees).
    const Fingerprint before = Of("old bytes"), after = Of("new bytes, longer");
    // Each record starts zeroed except for its kind, so only the fields set below reach the line.
    auto make = [](JournalRecordKind kind) {
        JournalRecord record = {};
        record.kind = kind;
        return record;
    };
    JournalRecord update = make(kJournalUpdate), backup = make(kJournalBackup),
                  entry = make(kJournalEntry), done = make(kJournalDone),
                  finished = make(kJournalFinished), undo = make(kJournalUndo),
                  undone = make(kJournalUndone), begin = make(kJournalBegin),
                  folder = make(kJournalFolder), rollback = make(kJournalRollback),
                  rolledBack = make(kJournalRolledBack), usersLeft = make(kJournalUsersLeft);
    update.update = 0x0123456789abcdefull;
    entry.number = 4321;
    entry.flag = 1;
    entry.attributes = 0x21;
    entry.before = before;
    entry.after = after;
    strcpy(entry.section, "Color Inks");
    strcpy(entry.destination, "Brushes\\Air 1.skt");
    done.number = 17;
    finished.failed = 3;
    undone.failed = 2;
    begin.number = 9;
    strcpy(begin.section, "Template");
    strcpy(begin.destination, "Flyer 1.tpl");
    folder.number = 12;
    strcpy(folder.section, "Core");
    strcpy(folder.destination, "Plugins\\Sub");
    rolledBack.failed = 5;
    usersLeft.failed = 2;
    // The case refers to the records above, not to copies, so each line is checked against the
    // record as filled in.
    struct Case {
        const JournalRecord& record;
        const char* line; // as the journal holds it, without its CR LF
    } cases[] = {
        {update, "update 0123456789abcdef *58bc8a4b"},
        {backup, "backup *c065ea45"},
        {entry, "entry 4321 1 21 "
                "9:00000386:b4dddecf813201f4a83f2ae71f6fa1a03ea961c3738e3da7fff94859c5ad1c17 "
                "17:00000664:7c869215dd23925454d1157c75573401974827dc4298919047c867eb80ac92e6 "
                "Color Inks|Brushes\\Air 1.skt *b5381d75"},
        {done, "done 17 *ee1363eb"},
        {finished, "finished 3 *1674fa13"},
        {undo, "undo *a6d11e0f"},
        {undone, "undone 2 *4bbf2c0c"},
        {begin, "begin 9 Template|Flyer 1.tpl *360adee5"},
        {folder, "folder 12 Core|Plugins\\Sub *a72920c1"},
        {rollback, "rollback *3c66047d"},
        {rolledBack, "rolledback 5 *e2882e4f"},
        {usersLeft, "usersleft 2 *84421d0d"},
    };
    for (const Case& c : cases) {
        // Each golden line is checked three ways: the writer must produce it, the reader must
        // accept it, and what was read must write back to the same line.
        const std::string golden = std::string(c.line) + "\r\n";
        EXPECT_EQ(Line(c.record), golden);
        JournalRecord read;
        ASSERT_TRUE(Parse(golden, &read)) << c.line;
        EXPECT_EQ(Line(read), golden) << "read back as another record";
        EXPECT_EQ(read.kind, c.record.kind) << c.line;
    }
    JournalRecord read;
    // cases[2] is the entry line, the record with the most fields. Here every field is checked
    // after reading, not only the kind.
    ASSERT_TRUE(Parse(std::string(cases[2].line) + "\r\n", &read));
    EXPECT_TRUE(SameFingerprint(read.before, before));
    EXPECT_TRUE(SameFingerprint(read.after, after));
    EXPECT_EQ(read.number, 4321);
    EXPECT_EQ(read.flag, 1);
    EXPECT_EQ(read.attributes, 0x21u);
    EXPECT_STREQ(read.section, "Color Inks");
    EXPECT_STREQ(read.destination, "Brushes\\Air 1.skt");
}

TEST(JournalText, TheRollbackRecordsRoundTripAndRefuseLookalikes) {
    JournalRecord rollback = {}, rolledBack = {};
    rollback.kind = kJournalRollback;
    rolledBack.kind = kJournalRolledBack;
    rolledBack.failed = 4;
    JournalRecord parsed;
    ASSERT_TRUE(Parse(Line(rollback), &parsed));
    EXPECT_EQ(parsed.kind, kJournalRollback);
    ASSERT_TRUE(Parse(Line(rolledBack), &parsed));
    EXPECT_EQ(parsed.kind, kJournalRolledBack);
    EXPECT_EQ(parsed.failed, 4);
    // Lines that look like them, each with a valid check: none is a record.
    for (const char* text : {"rollback 1", "rolledback", "rolledback ", "rolledback -1",
                             "rolledback 1 2", "rolledback 1234567890", "rollbackx", "Rollback"}) {
        char line[kJournalLineSize];
        // The length snprintf returns is passed on as the line's size, with no CR LF, as
        // ParseJournalLine expects.
        int length = snprintf(line, sizeof line, "%s *%08x", text,
                              static_cast<unsigned>(CheckHashOf(
                                  reinterpret_cast<const unsigned char*>(text), strlen(text))));
        EXPECT_FALSE(ParseJournalLine(line, static_cast<size_t>(length), &parsed)) << text;
    }
}
