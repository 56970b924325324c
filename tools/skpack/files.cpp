/*
 * Reads and writes skpack's files, and turns every failure into a SkpackError whose message names
 * the path. ReadWholeFile and InputFile first check that the path is not a folder. InputFile finds
 * its size once, by seeking to the end, and then reads at any offset. OutputFile writes to the
 * path plus ".skpack-tmp"; Commit flushes, closes and renames that file over the path, and the
 * destructor removes the temporary file if Commit never ran. WriteWholeFile does that whole
 * sequence in one call.
 */
#include "tools/skpack/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/skpack/system.h"

Bytes ReadWholeFile(const std::string& path) {
    // A folder opens as a stream on some systems and fails only at its first
    // read, with the library's words: it is named here instead.
    if (IsFolder(path)) {
        throw SkpackError(path + " is a folder, not a file");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw SkpackError("cannot open " + path + ": " + strerror(errno));
    }
    // Only bad() counts as a failed read here, because reaching the end of the stream is expected.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw SkpackError("cannot read " + path);
    }
    return bytes;
}

InputFile::InputFile(const std::string& path) : path_(path), in_(path, std::ios::binary) {
    if (IsFolder(path)) {
        throw SkpackError(path + " is a folder, not a file");
    }
    if (!in_) {
        throw SkpackError("cannot open " + path + ": " + strerror(errno));
    }
    in_.seekg(0, std::ios::end);
    std::streamoff end = in_.tellg();
    if (!in_ || end < 0) {
        throw SkpackError("cannot read " + path);
    }
    size_ = static_cast<uint64_t>(end);
}

void InputFile::ReadAt(uint64_t offset, size_t size, uint8_t* out) {
    // clear() comes first because an earlier short read leaves failbit set, and seekg does nothing
    // on a stream in that state.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(size));
    // A read running past the end fails: for example, offset 90 with size 20 on a 100-byte file
    // gets only 10 bytes and throws.
    if (!in_ || static_cast<size_t>(in_.gcount()) != size) {
        throw SkpackError("cannot read " + path_ + " (it changed while read?)");
    }
}

OutputFile::OutputFile(const std::string& path) : path_(path), temporary_(path + ".skpack-tmp") {
    file_ = fopen(temporary_.c_str(), "wb");
    if (!file_) {
        throw SkpackError("cannot create " + temporary_ + ": " + strerror(errno));
    }
}

OutputFile::~OutputFile() {
    if (file_) {
        fclose(file_);
        remove(temporary_.c_str());
    }
}

void OutputFile::Write(const uint8_t* data, size_t size) {
    // A size of 0 skips fwrite entirely, so an empty write never touches data.
    if (size && fwrite(data, 1, size, file_) != size) {
        throw SkpackError("cannot write " + temporary_ + ": " + strerror(errno));
    }
}

void OutputFile::Commit() {
    bool ok = FlushToDisk(file_);
    // fclose runs even when the flush failed, so the handle is always closed. Clearing file_ keeps
    // the destructor from closing it a second time.
    ok = fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!ok || !RenameOver(temporary_, path_)) {
        // errno is saved before remove() can overwrite it.
        int error = errno;
        remove(temporary_.c_str());
        throw SkpackError("cannot write " + path_ + ": " + strerror(error));
    }
}

void WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
    OutputFile out(path);
    out.Write(data, size);
    out.Commit();
}

void RemoveFile(const std::string& path) {
    // The result of remove() is ignored, so a missing file is not an error.
    remove(path.c_str());
}

bool IsFolder(const std::string& path) {
    std::error_code error;
    // The error_code overload keeps is_directory from throwing, so any error reads as false.
    return !path.empty() && std::filesystem::is_directory(path, error);
}

bool IsFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}
