/*
 * Draws random names and lets open() itself decide whether one is free, so no other process can
 * slip in between a test and the creation.
 */
#include "settings/NewFile.h"

#include <fcntl.h>

#include <cerrno>
#include <random>

namespace quorvel {

int CreateNewFile(std::string& pattern, mode_t mode) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string kPlaceholder = "XXXXXX";
    if (pattern.size() < kPlaceholder.size() ||
        pattern.compare(pattern.size() - kPlaceholder.size(), kPlaceholder.size(), kPlaceholder) !=
            0) {
        errno = EINVAL;
        return -1;
    }
    std::random_device seed;
    std::mt19937 random(seed());
    // Both bounds are inclusive and sizeof counts the closing zero: 63 - 2 = 61, the index of the
    // last character.
    std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
    // As mkstemp: a name taken by someone else only means another try.
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = pattern.size() - kPlaceholder.size(); i < pattern.size(); ++i) {
            pattern[i] = kLetters[letter(random)];
        }
        const int fd = ::open(pattern.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        // Another error, such as a missing folder, would not go away with a new name.
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

}  // namespace quorvel
