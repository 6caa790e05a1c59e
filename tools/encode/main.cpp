// quorvel-encode: encodes an audio file into an FM-stereo multiplex file with
// the live program's block encoder, offline.

#include <csignal>
#include <cstdio>
#include <ctime>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "tools/encode/AudioSource.h"
#include "tools/encode/EncodeError.h"
#include "tools/encode/EncodeRun.h"
#include "tools/encode/EncoderSetup.h"
#include "tools/encode/MpxWriter.h"
#include "tools/encode/Options.h"
#include "tools/encode/OutputFile.h"
#include "tools/encode/TerminalProgress.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

volatile std::sig_atomic_t gInterrupted = 0;

// An interrupt ends the loop at the next block, so the temporary file is removed.
void OnInterrupt(int) {
    gInterrupted = 1;
}

void CatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

// Always exactly one line, even when a library's message holds a line break.
void ReportError(std::string message) {
    for (char& c : message) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    while (!message.empty() && message.back() == ' ') message.pop_back();
    std::fprintf(stderr, "quorvel-encode: %s\n", message.c_str());
}

// Said once each, after the run: the output is made as if the file were whole
// and every sample a number, which the user should know.
void ReportDoubts(const quorvel::AudioSource& source) {
    if (source.CutShort()) {
        std::fprintf(stderr,
                     "quorvel-encode: warning: '%s' is cut short: it holds less audio than its "
                     "header announces; what it holds was encoded\n",
                     source.Path().c_str());
    }
    if (source.NonFiniteSamples() > 0) {
        std::fprintf(stderr,
                     "quorvel-encode: warning: '%s' holds samples that are NaN or infinite (%lld); "
                     "they were encoded as silence (NaN) or full scale (infinity)\n",
                     source.Path().c_str(), static_cast<long long>(source.NonFiniteSamples()));
    }
}

void PrintSummary(const std::string& outputPath, const quorvel::EncodeSummary& s) {
    std::printf("%s: %s, output peak %.1f %%, input peaks left %.1f %% right %.1f %%\n",
                outputPath.c_str(), quorvel::FormatDuration(s.Frames).c_str(),
                s.CompositePeak * 100.0, s.InputPeakLeft / 327.68, s.InputPeakRight / 327.68);
}

int Encode(const quorvel::EncodeOptions& options, const std::string& radioText) {
    using namespace quorvel;
    // The input is judged before anything is created next to the output.
    AudioSource source(options.InputPath);
    RefuseOutputThatIsTheInput(options.OutputPath, options.InputPath);
    OutputFile output(options.OutputPath);
    MpxWriter writer(output.Descriptor(), options.Format, options.OutputPath,
                     source.AnnouncedFrames());

    PrepareEncoder(options, radioText);
    TerminalProgress progress(source.AnnouncedFrames());
    EncodeHooks hooks;
    hooks.Progress = [&progress](int64_t done) { progress.Update(done); };
    hooks.Cancelled = [] { return gInterrupted != 0; };
    if (options.Rds.On && options.Rds.Ct) {
        const TOnAirStart start =
            options.OnAirAtGiven ? TOnAirStart{static_cast<std::time_t>(options.OnAirSeconds),
                                               options.OnAirNanoseconds}
                                 : OnAirStartNow();
        hooks.BlockStarts = [start](int64_t position) {
            PublishRdsClockAtPosition(start, position);
        };
    }
    const EncodeSummary summary = EncodeStream(source, writer, hooks);
    progress.Finish();
    ReleaseEncoder();

    writer.Finish();
    output.Commit();
    ReportDoubts(source);
    PrintSummary(options.OutputPath, summary);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const quorvel::ParsedOptions parsed = quorvel::ParseOptions(args);
    if (!parsed.Ok()) {
        ReportError(parsed.Error);
        return kExitUsage;
    }
    if (parsed.Options.ShowHelp) {
        std::fputs(quorvel::UsageText().c_str(), stdout);
        return 0;
    }
    // A RadioText file that cannot be read is a wrong command line: said
    // before any input is opened or output created.
    std::string radioText, error;
    if (!quorvel::ResolveRadioText(parsed.Options.Rds, radioText, error)) {
        ReportError(error);
        return kExitUsage;
    }
    CatchInterrupts();
    try {
        return Encode(parsed.Options, radioText);
    } catch (const std::bad_alloc&) {
        ReportError("not enough memory to encode '" + parsed.Options.InputPath + "'");
        quorvel::ReleaseEncoder();
        return kExitFailure;
    } catch (const std::exception& e) {
        ReportError(e.what());
        quorvel::ReleaseEncoder();
        return gInterrupted != 0 ? kExitInterrupted : kExitFailure;
    }
}
