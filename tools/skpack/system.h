// The few services of the operating system that skpack needs beyond the C++
// library, for the host and for Windows (system_posix.cpp, system_windows.cpp).
#pragma once

#include <cstdio>
#include <string>

// True when the stream is a terminal (a console on Windows).
bool IsTerminal(FILE* stream);
// Writes the file's buffered bytes through to the disk.
bool FlushToDisk(FILE* file);
// Renames from over to, replacing a file that is there.
bool RenameOver(const std::string& from, const std::string& to);
// Swaps two folders' names in one step, where the system can (Linux); false
// when it cannot, or the swap failed.
bool ExchangeFolders(const std::string& a, const std::string& b);
// Marks an executable written by skpack as one that may run (nothing on Windows).
void MakeExecutable(const std::string& path);
// True when path itself is a link: a symbolic link, or on Windows any reparse
// point (a junction, a mount point) too. False when it is not, or is not there.
bool IsLink(const std::string& path);
