#include "tools/encode/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tools/encode/EncodeError.h"

namespace quorvel {

namespace {

std::string FolderOf(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    return folder.empty() ? "." : folder.string();
}

// mkstemp makes the file private (0600); the final file gets the mode any new
// file of the user would get.
void GiveUsualMode(int fd) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
    const std::filesystem::path target(path);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(target, error);
    if (path.empty() || path.back() == '/' || std::filesystem::is_directory(status)) {
        throw EncodeError("'" + path + "' is a folder; give the output a file name");
    }
    // The rename at the end would put a plain file in place of a device or a
    // pipe (think of /dev/null), so only plain files may be replaced.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        throw EncodeError("'" + path + "' exists and is not a plain file; it is left alone");
    }
    const std::string folder = FolderOf(target);
    std::string pattern = folder + "/." + target.filename().string() + ".part-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        throw EncodeError("cannot write to folder '" + folder + "': " + std::strerror(errno));
    }
    temporaryPath_ = name.data();
    GiveUsualMode(fd_);
}

OutputFile::~OutputFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_ && !temporaryPath_.empty())
        ::unlink(temporaryPath_.c_str());
}

void OutputFile::Commit() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        throw EncodeError("cannot write '" + path_ + "': " + std::strerror(errno));
    }
    if (::rename(temporaryPath_.c_str(), path_.c_str()) != 0) {
        throw EncodeError("cannot create '" + path_ + "': " + std::strerror(errno));
    }
    committed_ = true;
}

}  // namespace quorvel
