#pragma once
// The settings file on disk: read whole, and replaced whole.
//
// Only a plain file of sane size is read: a folder, a device such as /dev/zero
// or a named pipe would hang the reader or make it grow without bound.
//
// A save replaces the file crash-safe where its folder allows it: the new
// content goes to a temporary file in the same folder, is flushed and renamed
// over the old name, so a crash or a full disk never leaves half a file. A
// folder that cannot take a temporary file (a portable copy on a read-only
// share, whose settings file alone may be written) gets the content written
// into the file itself, flushed and checked. A symbolic link is saved through
// to the file it leads to and stays a link.

#include <cstddef>
#include <string>

namespace quorvel {

// The largest settings file read: far above any real one.
constexpr std::size_t kProfileFileMaxBytes = 1024 * 1024;

enum class TProfileFileState {
    Readable,
    Missing,        // neither the file nor (for a save) anything in its way
    NotAPlainFile,  // a folder, a device, a pipe, ...
    TooLarge,       // over kProfileFileMaxBytes
    Unreadable,     // exists, but cannot be opened or read
};

struct TProfileText {
    TProfileFileState State = TProfileFileState::Missing;
    std::string Content;  // the whole file when Readable, else empty
};

TProfileText ReadProfileText(const std::string& path);

// The file that `path` names once every symbolic link on its last component is
// followed (a link that leads nowhere gives the path of the file it would make);
// `path` itself when it is no link.
std::string FollowLinks(const std::string& path);

// Makes the file at `path` (no symbolic link) hold exactly `content`. False
// when it cannot; the file is then as it was, except after a failed write in
// place, which the caller only reaches when no crash-safe save was possible.
bool StoreProfileText(const std::string& path, const std::string& content);

}  // namespace quorvel
