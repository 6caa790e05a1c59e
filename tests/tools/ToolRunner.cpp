#include "tests/tools/ToolRunner.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

namespace quorvel::test {

namespace {

// A run that never ends (say, a reader that never reaches its end while the
// output grows) is stopped by the kernel instead of holding up the suite or
// filling the disk; no test comes anywhere near these limits.
void LimitRunaway() {
    const rlimit cpu{60, 60};
    const rlimit fileSize{rlim_t{256} << 20, rlim_t{256} << 20};
    ::setrlimit(RLIMIT_CPU, &cpu);
    ::setrlimit(RLIMIT_FSIZE, &fileSize);
}

std::string ReadAll(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    std::fclose(file);
    return text;
}

// A command line in the form execv takes, built before the fork so that the
// child only starts it.
class CommandLine {
  public:
    explicit CommandLine(std::vector<std::string> words) : words_(std::move(words)) {
        for (auto& word : words_) pointers_.push_back(word.data());
        pointers_.push_back(nullptr);
    }
    const char* Program() const { return pointers_[0]; }
    char* const* Argv() const { return pointers_.data(); }

  private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

// The same command run by qemu-user for this machine. The kernel refuses a
// program built for another machine (ENOEXEC) unless binfmt_misc hands it to an
// emulator, which containers mostly lack; the tests themselves then run under
// qemu-user, whose uname() names the emulated machine, and the programs they
// start need the same emulator. "-L /": the target's libraries are its own
// multiarch packages at their usual paths, where the dynamic loader and the C
// library always come from one package (a prefix with the cross compiler's
// copies pairs their loader with whatever C library the loader's cache names).
std::vector<std::string> ThroughEmulator(const std::vector<std::string>& command) {
    utsname system{};
    ::uname(&system);
    std::vector<std::string> emulated{std::string("qemu-") + system.machine, "-L", "/"};
    emulated.insert(emulated.end(), command.begin(), command.end());
    return emulated;
}

}  // namespace

ToolProcess::ToolProcess(const std::string& binary, const std::vector<std::string>& args) {
    // Anonymous files rather than pipes: nothing to drain while the child runs.
    out_ = std::tmpfile();
    err_ = std::tmpfile();
    if (out_ == nullptr || err_ == nullptr)
        throw std::runtime_error("tmpfile failed");

    std::vector<std::string> words{binary};
    words.insert(words.end(), args.begin(), args.end());
    const CommandLine command(words);
    const CommandLine emulated(ThroughEmulator(words));

    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        LimitRunaway();
        ::dup2(fileno(out_), STDOUT_FILENO);
        ::dup2(fileno(err_), STDERR_FILENO);
        ::execv(command.Program(), command.Argv());
        if (errno == ENOEXEC)
            ::execvp(emulated.Program(), emulated.Argv());
        ::_exit(127);
    }
}

ToolProcess::~ToolProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ != nullptr)
        std::fclose(out_);
    if (err_ != nullptr)
        std::fclose(err_);
}

void ToolProcess::Signal(int signal) {
    if (pid_ > 0)
        ::kill(pid_, signal);
}

std::string ToolProcess::OutputSoFar() const {
    std::string text;
    if (out_ == nullptr)
        return text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::pread(fileno(out_), buffer, sizeof buffer, static_cast<off_t>(text.size()))) >
           0)
        text.append(buffer, static_cast<size_t>(got));
    return text;
}

bool ToolProcess::WaitForOutput(const std::string& text, double seconds) const {
    for (double waited = 0; waited < seconds; waited += 0.05) {
        if (OutputSoFar().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

ToolResult ToolProcess::Wait() {
    ToolResult result;
    int status = 0;
    rusage usage{};
    if (pid_ > 0 && ::wait4(pid_, &status, 0, &usage) == pid_) {
        result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.PeakMemoryKiB = usage.ru_maxrss;
    }
    pid_ = -1;
    result.Out = ReadAll(out_);
    result.Err = ReadAll(err_);
    out_ = err_ = nullptr;
    return result;
}

ToolResult RunTool(const std::string& binary, const std::vector<std::string>& args) {
    return ToolProcess(binary, args).Wait();
}

std::string EncoderBinary() {
    return QUORVEL_ENCODE_BINARY;
}

std::string RunnerBinary() {
#if defined(QUORVEL_RUN_BINARY)
    return QUORVEL_RUN_BINARY;
#else
    throw std::runtime_error("this build has no quorvel-run");
#endif
}

ToolResult RunEncoder(const std::vector<std::string>& args) {
    return RunTool(EncoderBinary(), args);
}

ToolResult RunRunner(const std::vector<std::string>& args) {
    return RunTool(RunnerBinary(), args);
}

}  // namespace quorvel::test
