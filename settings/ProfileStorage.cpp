#include "settings/ProfileStorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "settings/NewFile.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// More links in a row than this are taken for a loop, as the system does.
constexpr int kMaxLinkHops = 40;

// The longest file name the file systems in use take.
constexpr std::size_t kNameMax = 255;

class TDescriptor {
  public:
    explicit TDescriptor(int fd) : fd_(fd) {}
    ~TDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;

    int Get() const { return fd_; }
    // Closes now, so that a failing close (a write-back error) can be seen.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

bool WriteAll(int fd, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::pwrite(fd, content.data() + done, content.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A hidden name beside the file that CreateNewFile can complete, kept within
// the file system's limit however long the file's own name is.
std::string TemporaryPattern(const std::string& path) {
    const std::string suffix = ".XXXXXX";
    std::string name = "." + NameOf(path);
    if (name.size() + suffix.size() > kNameMax) {
        name.resize(kNameMax - suffix.size());
    }
    return FolderOf(path) + "/" + name + suffix;
}

enum class TRenameResult { Stored, Failed, NotPossibleHere };

// The crash-safe save: temporary file, flushed, renamed over the file. A
// folder that takes no temporary file, or a file that cannot be renamed over
// (a bind mount, say), leaves the file untouched: NotPossibleHere.
TRenameResult StoreByRename(const std::string& path, const std::string& content) {
    // A file that is there keeps its mode; a new one gets what open() gives
    // any new file, so the process's mask is never touched.
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    std::string name = TemporaryPattern(path);
    TDescriptor file(CreateNewFile(name, exists ? 0600 : 0666));
    if (file.Get() < 0) {
        return TRenameResult::NotPossibleHere;
    }
    bool written = WriteAll(file.Get(), content) &&
                   (!exists || ::fchmod(file.Get(), info.st_mode & 07777) == 0) &&
                   ::fsync(file.Get()) == 0;
    written = file.Close() && written;
    if (!written) {
        ::unlink(name.c_str());
        return TRenameResult::Failed;
    }
    if (::rename(name.c_str(), path.c_str()) != 0) {
        ::unlink(name.c_str());
        return TRenameResult::NotPossibleHere;
    }
    // Make the rename itself durable; a failure here loses nothing written.
    TDescriptor folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() >= 0) {
        ::fsync(folder.Get());
    }
    return TRenameResult::Stored;
}

// The save where no crash-safe one can be made: the file is rewritten in
// place. Room for a longer content is taken before the first byte changes, so
// a full disk fails the save without harming the file.
bool StoreInPlace(const std::string& path, const std::string& content) {
    TDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (file.Get() < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    if (off_t(content.size()) > info.st_size &&
        ::posix_fallocate(file.Get(), 0, off_t(content.size())) != 0) {
        return false;
    }
    bool written = WriteAll(file.Get(), content) &&
                   ::ftruncate(file.Get(), off_t(content.size())) == 0 && ::fsync(file.Get()) == 0;
    return file.Close() && written;
}

}  // namespace

TProfileText ReadProfileText(const std::string& path) {
    // Non-blocking, so that opening a named pipe does not wait for a writer.
    TDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0) {
        const bool missing = errno == ENOENT || errno == ENOTDIR;
        return {missing ? TProfileFileState::Missing : TProfileFileState::Unreadable, {}};
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        return {TProfileFileState::Unreadable, {}};
    }
    if (!S_ISREG(info.st_mode)) {
        return {TProfileFileState::NotAPlainFile, {}};
    }
    if (std::size_t(info.st_size) > kProfileFileMaxBytes) {
        return {TProfileFileState::TooLarge, {}};
    }
    // Read to the end whatever the size said: the file may have grown since.
    std::string content;
    content.reserve(std::size_t(info.st_size));
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(file.Get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return {TProfileFileState::Unreadable, {}};
        }
        if (n == 0) {
            break;
        }
        content.append(chunk, std::size_t(n));
        if (content.size() > kProfileFileMaxBytes) {
            return {TProfileFileState::TooLarge, {}};
        }
    }
    return {TProfileFileState::Readable, std::move(content)};
}

std::string FollowLinks(const std::string& path) {
    fs::path current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(current, error))) {
            break;
        }
        const fs::path target = fs::read_symlink(current, error);
        if (error) {
            break;
        }
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return current.string();
}

bool StoreProfileText(const std::string& path, const std::string& content) {
    switch (StoreByRename(path, content)) {
        case TRenameResult::Stored:
            return true;
        case TRenameResult::Failed:
            return false;
        case TRenameResult::NotPossibleHere:
            return StoreInPlace(path, content);
    }
    return false;
}

}  // namespace quorvel
