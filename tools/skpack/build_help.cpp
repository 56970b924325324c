/*
 * Assembles skpack build's help text from three parts: a fixed usage block, a paragraph of the
 * layout's section names filled in at run time from kSections and wrapped to 78 columns, and a
 * fixed block on the descriptor and file-list options. AddWords cuts the prose into words, and
 * BuildHelp appends each section name as a single word so that no name is broken across lines.
 * Wrap then lays all the words into lines.
 */
#include "tools/skpack/build_help.h"

#include <algorithm>
#include <vector>

#include "core/sections.h"

namespace {

// Ends with the LAYOUT line, so the wrapped section paragraph that BuildHelp appends follows it
// directly.
const char kUsage[] =
    "usage: skpack build --old DIR [--old DIR]... --new DIR --layout LAYOUT\n"
    "                    -o UPDATE_DIR [--build N] [--command LINE]\n"
    "                    [--message TEXT] [--descriptor-template FILE]\n"
    "                    [--filelist-template FILE] [--jobs N] [--memory SIZE]\n"
    "                    [--allow-deletes] [--unchecked] [--json] [--quiet]\n"
    "\n"
    "Compares installation trees and writes an update folder (descriptor.ini,\n"
    "filelist.ini, store.bin, builds.txt) that takes each old tree to the new one,\n"
    "byte for byte. Per file: the same in every tree, nothing; in an old tree and\n"
    "not in the new one, a delete (the updater passes over a file already gone);\n"
    "changed alike in every old tree, a patch when its compressed patch is smaller\n"
    "than the compressed file, else a replace; held in two versions by the old\n"
    "trees, a chain of two patches (where they pack smaller than the file); added,\n"
    "missing from an old tree or held in three versions or more, a replace (a\n"
    "patch fits one exact old file). With one --old the update is the one between\n"
    "two trees. The same trees give the same bytes, whatever --jobs and on\n"
    "whichever system.\n"
    "\n"
    "What would break the field is refused before anything is written, every\n"
    "reason at once (exit 1): a new tree that is empty or lacks a section's\n"
    "folder an old tree has; an update that deletes the main executable, or more\n"
    "than half of an old tree's files (--allow-deletes builds that knowingly); a\n"
    "name that is a folder in one tree and a file in another; a name the updater\n"
    "refuses. UPDATE_DIR may not lie inside a tree.\n"
    "\n"
    "builds.txt names the builds the update is for: the byte sum of each old tree's\n"
    "Sketra9.exe in the Core folder, each once. skpack embed makes the updater\n"
    "accept them. A sum every updater accepts without a slot (a build compiled\n"
    "into it, or 255) is left out, with a note.\n"
    "\n"
    "The update is then checked as skpack verify checks an installation, against\n"
    "each old tree (the folders the layout maps to Core, Template and Dict): an\n"
    "update that would fail on any of them, or that skpack inspect finds a problem\n"
    "in, is refused. Each failing entry is named on stderr, with why, and the\n"
    "update folder's descriptor.ini, filelist.ini, store.bin and builds.txt are\n"
    "removed. --unchecked names them all the same and keeps the update. The\n"
    "update is made in a new folder beside UPDATE_DIR and put in its place whole\n"
    "once it stands, so that a reader, or another build into the same folder,\n"
    "never meets part of one (the last build to finish stands); UPDATE_DIR holds\n"
    "nothing but an update's parts. The\n"
    "checks hold each packed file expanded, as inspect does: an update they cannot\n"
    "check (a file too large for memory) is refused, unless --unchecked.\n"
    "\n"
    "It ends with a line of the entries per action and store.bin's size.\n"
    "--json prints, instead, one JSON object (docs/skpack-json.md): the entries\n"
    "per action, store.bin's size, the builds and each old tree's check.\n"
    "Exits 0 when the update was written, 1 when it was refused (or on an error),\n"
    "2 on a mistake on the command line.\n"
    "\n"
    "--jobs N diffs and compresses N files at once (default: the number of\n"
    "cores). On a terminal one line shows the progress (the files and bytes\n"
    "done, a large file's part read, the time left); elsewhere (a CI log) a line\n"
    "of it comes every 30 s; --quiet shows nothing but errors.\n"
    "\n"
    "--memory SIZE keeps the build to about SIZE bytes of memory, all jobs\n"
    "together (default 2G; 16M at least; bytes, or with K, M or G). Each job\n"
    "reserves what its file needs before it starts and waits while the others\n"
    "hold too much. A file held whole needs about 10 bytes per byte of the\n"
    "larger of its two versions; one that needs more than SIZE is diffed through\n"
    "an index of the old file's blocks and compressed in pieces, alone, within\n"
    "SIZE, with its work files in UPDATE_DIR. Files held whole give the same bytes\n"
    "whatever SIZE (see 'skpack diff --help').\n"
    "\n"
    "LAYOUT maps folders of the trees to the updater's sections, a line each:\n"
    "    FOLDER = SECTION        (FOLDER relative to the tree, '/' or '\\' between parts)\n";

// Placed after the wrapped paragraph and a blank line; its own line breaks are kept as written,
// not rewrapped.
const char kOptions[] =
    "--build N sets the descriptor's [Build] version (else the template's, else 0);\n"
    "--command LINE its [General] Command (the restart's command line); --message\n"
    "TEXT the file list's [General] Message (shown while the updater waits for the\n"
    "application; without it the updater shows its own \"Waiting for Sketra to\n"
    "quit.\"; an empty one, given or from the template, is refused: it would leave\n"
    "the waiting window blank). The templates' sections are kept (the descriptor's texts for the\n"
    "application's own update checker, sections of the file list the updater does\n"
    "not apply); the keys above are written over them.";

// The widest line Wrap makes, except where a single word alone is longer.
const size_t kHelpWidth = 78;

// Adds the words of text (split at blanks) to words.
void AddWords(const std::string& text, std::vector<std::string>* words) {
    size_t start = 0;
    while (start < text.size()) {
        // A blank marks each cut; find returns npos past the last blank, and min turns that into
        // the end of text. E.g. "a bc" gives "a" then "bc"; two blanks in a row give an empty
        // word, while a trailing blank gives none, since start then equals the size.
        size_t end = std::min(text.find(' ', start), text.size());
        words->push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The words in lines of at most kHelpWidth columns; a word is never split,
// though it may hold a blank.
std::string Wrap(const std::vector<std::string>& words) {
    std::string wrapped, line;
    for (const std::string& word : words) {
        // A word starts a new line when it plus one separating blank would pass the width: a
        // 75-column line and a 3-letter word make 79 > 78, so the line is flushed first. The first
        // word of a line is always taken, so an overlong word stands alone.
        if (!line.empty() && line.size() + 1 + word.size() > kHelpWidth) {
            wrapped += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    // The last line is always closed with a newline, so an empty list of words gives just "\n".
    return wrapped + line + "\n";
}

} // namespace

// Built anew on every call; the sections come in kSections' own order, from index 0 to
// kSectionCount - 1.
std::string BuildHelp() {
    std::vector<std::string> words;
    AddWords("Names match without regard to letter case, as on Windows. A file belongs to the "
             "section of the longest folder that holds it, and its destination is its path below "
             "that folder. Sections, in the order the updater applies them:",
             &words);
    // Names are pushed whole, not through AddWords, so a name holding a blank stays on one line;
    // each gets a comma except the last, which gets a period, giving e.g. "A, B, C."
    for (int section = 0; section < kSectionCount; ++section) {
        words.push_back(kSections[section].name +
                        std::string(section + 1 < kSectionCount ? "," : "."));
    }
    // Continues the same paragraph right after the list of sections.
    AddWords("Blank lines and lines starting with '#' are ignored.", &words);
    // The "\n" between them adds a blank line after Wrap's own closing newline, setting the
    // paragraph apart from kOptions.
    return kUsage + Wrap(words) + "\n" + kOptions;
}
