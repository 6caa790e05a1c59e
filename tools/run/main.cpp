// quorvel-run: the encoder without its window, for a terminal. See RunUsage().

#include <iostream>

#include "tools/run/RunOptions.h"
#include "tools/run/Runs.h"

int main(int argc, char** argv) {
    using namespace quorvel;
    TRunOptions options;
    std::string error;
    if (!ParseRunOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::cerr << "quorvel-run: " << error << std::endl;
        return 2;
    }
    switch (options.Mode) {
        case TRunMode::Help:
            std::cout << RunUsage();
            return 0;
        case TRunMode::ListDevices:
            return ListDevices();
        case TRunMode::Simulate:
            return SimulateDevices(options);
        case TRunMode::Stream:
            return StreamDevices(options);
    }
    return 2;
}
