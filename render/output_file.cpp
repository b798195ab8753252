#include "render/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "render/interrupt.h"

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 16;

// The folder a path names its file in, with the slash: "" for a bare name.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string fileNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The permissions a newly created file gets: 0666 less the umask, which can
// only be read by setting it.
mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

int OutputFile::openStandardOutput() {
    name_ = "standard output";
    fd_ = STDOUT_FILENO;
    buffer_.reserve(kBufferSize);
    return 0;
}

int OutputFile::open(const std::string& path) {
    name_ = path;
    target_ = path;
    buffer_.reserve(kBufferSize);
    // A device or a pipe cannot be replaced by renaming (and /dev/null must not
    // be): it gets the bytes directly.
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) {
            return errno;
        }
        ownsFd_ = true;
        return 0;
    }
    // A dot name hides the temporary from ls while it grows.
    std::string pattern = folderOf(path) + "." + fileNameOf(path) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) {
        return errno;
    }
    ownsFd_ = true;
    temporary_ = name.data();
    // mkstemp makes the file private (0600); the picture gets the mode any new
    // file would.
    if (::fchmod(fd_, newFileMode()) != 0) {
        const int error = errno;
        discard();
        return error;
    }
    return 0;
}

void OutputFile::write(const void* data, std::size_t size) {
    if (error_ != 0) {
        return;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (buffer_.size() + size > kBufferSize) {
        flushBuffer();
    }
    if (size >= kBufferSize) {
        // Large blocks go out without a copy.
        writeAll(bytes, size);
        return;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
}

void OutputFile::flushBuffer() {
    writeAll(buffer_.data(), buffer_.size());
    buffer_.clear();
}

// A signal that interrupts a blocked write makes it return early, with EINTR
// or with the part written so far; either way, once asked, stop.
void OutputFile::writeAll(const unsigned char* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size && error_ == 0) {
        if (interrupt::requested()) {
            error_ = EINTR;
            return;
        }
        const ssize_t n = ::write(fd_, bytes + done, size - done);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            error_ = errno;
        }
    }
}

int OutputFile::commit() {
    flushBuffer();
    if (ownsFd_) {
        // A file system may report a full disk only when the file is closed.
        if (::close(fd_) != 0 && error_ == 0) {
            error_ = errno;
        }
        ownsFd_ = false;
        fd_ = -1;
    }
    if (error_ != 0 || temporary_.empty()) {
        return error_;
    }
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error_ = errno;
        renameFailed_ = true;
        return error_;
    }
    temporary_.clear();
    return 0;
}

void OutputFile::discard() {
    if (ownsFd_) {
        ::close(fd_);
        ownsFd_ = false;
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}
