#include "settings/RadioTextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "settings/PrintableText.h"
#include "signal/RdsSettings.h"

namespace quorvel {

namespace {

// More than any first line a RadioText needs: the text on air is 64 characters.
constexpr size_t kReadLimit = 4096;

long long ChangeTimeNs(const struct stat& st) {
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

}  // namespace

std::string RadioTextOfFileText(const std::string& fileText) {
    std::string text = fileText;
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    const size_t end = text.find('\n');
    if (end != std::string::npos)
        text.resize(end);
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    return text;
}

TRadioTextFile::TLook TRadioTextFile::Look() {
    struct stat st {};
    const bool wasReadable = Readable();
    if (::stat(Path.c_str(), &st) == 0 && EverRead && wasReadable && st.st_dev == Device &&
        st.st_ino == Inode && st.st_size == Size && ChangeTimeNs(st) == ChangedNs)
        return TLook::Same;

    std::string text;
    if (!Read(text)) {
        // Told once: a file that stays away is no news.
        if (UnreadableTold)
            return TLook::Same;
        UnreadableTold = true;
        return TLook::Unreadable;
    }
    UnreadableTold = false;
    const bool back = EverRead && !wasReadable;
    EverRead = true;
    Text_ = text;
    return back ? TLook::Back : TLook::Changed;
}

// Opened without blocking and checked to be a plain file, so a pipe or a
// device named by mistake cannot stall the main loop.
bool TRadioTextFile::Read(std::string& text) {
    const std::string name = "the RadioText file \"" + PrintableText(Path) + "\"";
    const int fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Problem_ =
            name + (errno == ENOENT ? " does not exist"
                                    : std::string(" cannot be read: ") + std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        Problem_ = name + " is not a plain file";
        return false;
    }
    std::string bytes(kReadLimit, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            Problem_ = name + " cannot be read: " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    Device = st.st_dev;
    Inode = st.st_ino;
    Size = st.st_size;
    ChangedNs = ChangeTimeNs(st);
    // A line longer than RDS carries is refused as a whole, never cut: the
    // text on air stays the last one that fits.
    const std::string line = RadioTextOfFileText(bytes);
    const int characters = RdsCharacterCount(line);
    if (characters > kRdsRtMaxCharacters) {
        Problem_ = name + ": its first line has " + std::to_string(characters) +
                   " characters; a RadioText has at most " + std::to_string(kRdsRtMaxCharacters);
        return false;
    }
    Problem_.clear();
    text = line;
    return true;
}

bool ReadRadioTextFile(const std::string& path, std::string& text, std::string& problem) {
    TRadioTextFile file(path);
    if (file.Look() == TRadioTextFile::TLook::Unreadable) {
        problem = file.Problem();
        return false;
    }
    text = file.Text();
    return true;
}

}  // namespace quorvel
