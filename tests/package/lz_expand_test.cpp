// The expand service read as its callers do, a chunk at a time: whatever the
// chunk size, the bytes and the end (0, or kLzShortData for a damaged file) are
// those of the whole file. A match may give the last bytes after the packed
// file's last piece has been read, and a read may end inside it.
#include "package/lz_expand.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/patch_bytes.h"
#include "tests/support/test_prefix.h"

namespace {

// Reads the whole of path in reads of chunk bytes; *end is the last result.
std::string ReadAll(const char* path, int chunk, int* end) {
    int handle = LzOpen(path);
    EXPECT_GT(handle, 0);
    std::string all;
    std::string buffer(static_cast<size_t>(chunk), '\0');
    while ((*end = LzRead(handle, reinterpret_cast<unsigned char*>(&buffer[0]), chunk)) > 0) {
        all.append(buffer, 0, static_cast<size_t>(*end));
    }
    EXPECT_EQ(LzRead(handle, reinterpret_cast<unsigned char*>(&buffer[0]), chunk), *end)
        << "a read after the end gives the end again";
    LzClose(handle);
    return all;
}

} // namespace

TEST(LzExpand, AnyReadSizeGivesTheWholeExpansion) {
    TestPrefix prefix;
    std::string text;
    for (int i = 0; text.size() < 70000; ++i) {
        text += "brush " + std::to_string(i % 97) + " stroke ";
    }
    // The last item a match of 18 bytes: a literal, then three matches of the
    // byte before (ring positions 4080, 2 and 20).
    std::string runs =
        SzddHeaderBytes(1 + 18 * 3) + std::string("\x01z\xf0\xff\x02\x0f\x14\x0f", 8);
    struct Case {
        const char* what;
        std::string file;
        std::string expanded;
        int end;
    } cases[] = {
        {"packed text, several pieces", Packed(text), text, 0},
        {"ends in matches", runs, std::string(55, 'z'), 0},
        {"short, ending in matches", runs.substr(0, runs.size() - 1), std::string(37, 'z'),
         kLzShortData},
        {"short literals", LiteralSzdd("abcdefgh", 100), "abcdefgh", kLzShortData},
        {"plain", text, text, 0},
    };
    for (const Case& c : cases) {
        prefix.Write("drive_c/Work/temp2.cab", c.file);
        for (int chunk : {1, 7, 1000, 32000, 100000}) {
            int end = 1;
            std::string got = ReadAll("C:\\Work\\temp2.cab", chunk, &end);
            EXPECT_TRUE(got == c.expanded) << c.what << ", reads of " << chunk << ": " << got.size()
                                           << " bytes of " << c.expanded.size();
            EXPECT_EQ(end, c.end) << c.what << ", reads of " << chunk;
        }
    }
}

// The handle table is the process's: the worker expands while another thread
// (a test, skpack's jobs) may open and close handles. Each thread reads its own
// file, packed or plain, through handles it opens and closes over and over: a
// slot two threads both take mixes or frees another's bytes.
TEST(LzExpand, ThreadsOpenAndCloseHandlesAtOnce) {
    TestPrefix prefix;
    const int kThreads = 6; // fewer than the table's slots: every open must succeed
    const int kRounds = 150;
    std::vector<std::string> expanded(kThreads);
    std::vector<std::string> paths(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; expanded[t].size() < 3000; ++i) {
            expanded[t] += "thread " + std::to_string(t) + " line " + std::to_string(i) + "\n";
        }
        std::string name = "Work/file" + std::to_string(t) + ".cab";
        prefix.Write("drive_c/" + name, t % 2 ? expanded[t] : Packed(expanded[t]));
        paths[t] = "C:\\Work\\file" + std::to_string(t) + ".cab";
    }
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            unsigned char buffer[1000];
            for (int round = 0; round < kRounds; ++round) {
                int handle = LzOpen(paths[t].c_str());
                std::string got;
                int n = 0;
                while (handle > 0 && (n = LzRead(handle, buffer, sizeof buffer)) > 0) {
                    got.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
                }
                LzClose(handle);
                wrong[t] += handle <= 0 || n != 0 || got != expanded[t];
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(wrong[t], 0) << "thread " << t << ": rounds of " << kRounds
                               << " that failed to open or read another's bytes";
    }
}
