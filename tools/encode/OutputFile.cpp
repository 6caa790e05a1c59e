#include "tools/encode/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "settings/NewFile.h"
#include "tools/encode/EncodeError.h"

namespace quorvel {

namespace {

std::string FolderOf(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    return folder.empty() ? "." : folder.string();
}

// The longest name the folder takes for one entry.
size_t NameLimit(const std::string& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
}

// ".NAME.part-XXXXXX", with NAME shortened as far as the folder's limit asks:
// any output name the folder takes gets a temporary name it takes too. A cut
// never splits a UTF-8 character, so the name stays readable in a listing.
std::string TemporaryName(const std::string& name, size_t limit) {
    static const std::string kPrefix = ".", kSuffix = ".part-XXXXXX";
    const size_t room = limit - kPrefix.size() - kSuffix.size();
    size_t keep = std::min(name.size(), room);
    while (keep > 0 && keep < name.size() &&
           (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return kPrefix + name.substr(0, keep) + kSuffix;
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
    const std::string fileName = target.filename().string();
    const size_t limit = NameLimit(folder);
    // Known now rather than at the rename, after the whole input has been encoded.
    if (fileName.size() > limit)
        throw EncodeError("cannot create '" + path + "': " + std::strerror(ENAMETOOLONG));
    // The mode any new file of the user gets, given by the system as the file
    // is made, so that the final file needs no change of mode.
    std::string name = folder + "/" + TemporaryName(fileName, limit);
    fd_ = CreateNewFile(name, 0666);
    if (fd_ < 0) {
        throw EncodeError("cannot write to folder '" + folder + "': " + std::strerror(errno));
    }
    temporaryPath_ = name;
}

void RefuseOutputThatIsTheInput(const std::string& outputPath, const std::string& inputPath) {
    // By device and inode, so that another spelling of the path, a link or a
    // hard link is found as well: the rename at the end would otherwise put
    // the multiplex in place of the audio it was made from.
    struct stat input {}, output {};
    if (::stat(inputPath.c_str(), &input) != 0 || ::stat(outputPath.c_str(), &output) != 0)
        return;
    if (input.st_dev == output.st_dev && input.st_ino == output.st_ino) {
        throw EncodeError("'" + outputPath + "' is the input file '" + inputPath +
                          "'; give the output another name");
    }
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
