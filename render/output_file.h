#pragma once
// Where the picture goes. A regular file is written under a temporary name in
// its own folder and renamed over the target only once complete, so that a
// failure or a signal never leaves half a picture, and an old file stays as it
// was. Standard output, and a device or pipe named as the output, are written
// directly.

#include <cstddef>
#include <string>
#include <vector>

class OutputFile {
public:
    OutputFile() = default;
    // Removes the temporary file unless the picture was committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Each returns 0 or the errno value of the step that failed.
    int openStandardOutput();
    int open(const std::string& path);

    // Buffered; after a failed write later ones are dropped and error() holds
    // its errno value, so that a caller need only look once in a while.
    void write(const void* data, std::size_t size);
    int error() const { return error_; }

    // Writes what is buffered, closes, and renames the temporary file over the
    // target; returns 0 or the errno value. Of a failure, renameFailed() tells
    // whether the bytes were all written and only the rename went wrong.
    int commit();
    bool renameFailed() const { return renameFailed_; }

    // Removes the temporary file now, before the program ends by a signal.
    void discard();

    // The target as the user named it, or "standard output".
    const std::string& name() const { return name_; }

private:
    void flushBuffer();
    void writeAll(const unsigned char* bytes, std::size_t size);

    int fd_ = -1;
    bool ownsFd_ = false;
    std::string name_;
    std::string target_;
    std::string temporary_;  // empty unless writing under a temporary name
    std::vector<unsigned char> buffer_;
    int error_ = 0;
    bool renameFailed_ = false;
};
