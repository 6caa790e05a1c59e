#pragma once
// Counts the process's calls of umask(): a test executable that links this
// counter has every umask() call, its own and the code's under test, pass
// through it. The mask is process-wide, so code that creates files must leave
// it alone (another thread could create a file while it is changed).

namespace quorvel::test {

// How often umask() has been called in this process so far.
int UmaskCalls();

}  // namespace quorvel::test
