#pragma once
// Runs the built programs (quorvel-encode, quorvel-run) as a user would and
// collects what they printed.

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace quorvel::test {

struct ToolResult {
    int ExitCode = -1;  // -1 when the program did not exit normally
    std::string Out;
    std::string Err;
    long PeakMemoryKiB = 0;  // the largest resident size the program reached
};

// A program running in the background, for tests that signal it while it works.
// It is killed and reaped if the test leaves before waiting for it.
class ToolProcess {
  public:
    ToolProcess(const std::string& binary, const std::vector<std::string>& args);
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    void Signal(int signal);
    // What it has printed on stdout so far.
    std::string OutputSoFar() const;
    // Waits up to `seconds` for `text` to appear on stdout; whether it did.
    bool WaitForOutput(const std::string& text, double seconds) const;
    // Waits for the end; stdout and stderr as printed.
    ToolResult Wait();

  private:
    pid_t pid_ = -1;
    std::FILE* out_ = nullptr;
    std::FILE* err_ = nullptr;
};

ToolResult RunTool(const std::string& binary, const std::vector<std::string>& args);
ToolResult RunEncoder(const std::vector<std::string>& args);
ToolResult RunRunner(const std::vector<std::string>& args);

// The paths of the built programs.
std::string EncoderBinary();
std::string RunnerBinary();

}  // namespace quorvel::test
