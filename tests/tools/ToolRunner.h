#pragma once
// Runs the built quorvel-encode program and collects what it printed.

#include <string>
#include <vector>

namespace quorvel::test {

struct ToolResult {
    int ExitCode = -1;  // -1 when the program did not exit normally
    std::string Out;
    std::string Err;
};

ToolResult RunEncoder(const std::vector<std::string>& args);

}  // namespace quorvel::test
