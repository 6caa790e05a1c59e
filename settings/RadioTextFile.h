#pragma once
// The RadioText file a playout system rewrites (--rds-rt-file, the RDS
// dialog's file): its first line is the text on air, read alike by both tools
// and the window. A follower looks at it every second; only when its identity
// or its change time or size moved is it read again, so a file that stays as
// it is costs one stat a second.
//
// A file that disappears or cannot be read, or whose first line is longer
// than the 64 characters of a RadioText, keeps the last text on air: the next
// playout write brings the text back up to date.

#include <sys/types.h>

#include <string>

namespace quorvel {

class TRadioTextFile {
  public:
    explicit TRadioTextFile(std::string path) : Path(std::move(path)) {}

    enum class TLook {
        Same,        // nothing new: the text is what it was
        Changed,     // read again (the text may be the same)
        Unreadable,  // gone or unreadable, for the first time since it was read
        Back,        // readable again after Unreadable, and read
    };

    // Looks at the file and reads it when it changed. Unreadable is told once;
    // later looks of a file that stays unreadable say Same.
    TLook Look();

    // The text of the last successful read; whether there was one.
    const std::string& Text() const { return Text_; }
    bool HasText() const { return EverRead; }
    // Why the last look could not read it (empty when it could).
    const std::string& Problem() const { return Problem_; }
    bool Readable() const { return Problem_.empty(); }

  private:
    bool Read(std::string& text);

    const std::string Path;
    std::string Text_;
    std::string Problem_ = "not read yet";
    bool EverRead = false;
    bool UnreadableTold = false;
    // Identity and state at the last read: a rename over the file (as editors
    // and playout systems save) changes the inode, a rewrite the time or size.
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = -1;
    long long ChangedNs = -1;
};

// One read, for a text taken once (quorvel-encode, the dialog's check): the
// first line, or false with the problem as Problem() words it.
bool ReadRadioTextFile(const std::string& path, std::string& text, std::string& problem);

// The RadioText a file holds: its first line, without a leading UTF-8
// byte-order mark and a trailing CR, as quorvel-encode takes it.
std::string RadioTextOfFileText(const std::string& fileText);

}  // namespace quorvel
