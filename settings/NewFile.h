#pragma once
// A file created under a name nobody else holds, with the mode open() gives a
// new file. mkstemp makes every file private (0600), and giving it the usual
// mode afterwards would need the process's mask, which can only be read by
// changing it for every thread at once: another thread creating a file in that
// moment would get a mask of 0.

#include <sys/types.h>

#include <string>

namespace quorvel {

// Creates a file that did not exist at `pattern`, its trailing "XXXXXX"
// replaced by letters and digits, open for reading and writing and closed on
// exec, with `mode` less what the system takes off any new file (the mask, or
// the folder's default access list). The descriptor, with `pattern` holding the
// name; -1 with errno set when no file could be made.
int CreateNewFile(std::string& pattern, mode_t mode);

}  // namespace quorvel
