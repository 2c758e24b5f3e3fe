// Running a command-line program of the build and collecting its output.
#pragma once

#include "test_files.h"

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

struct ToolResult {
    int status = -1; // exit code (128 + signal when killed), -1 when it did not end in time
    std::string out;
    std::string err;
};

// Runs `program` with the arguments (no shell) and returns its exit status
// and output. Reading stops when the program has ended, even when programs
// it started still hold its output open; after timeoutMs it is killed.
ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                   int timeoutMs = 30000);

class TestDevice;

// Runs the device tool zdevice of the build for the given device.
ToolResult RunDeviceTool(const TestDevice& device, std::vector<std::string> args,
                         int timeoutMs = 30000);

// The device tool's arguments that send the monitor its refresh message
// (`send`, the options, the monitor's class and title, the message), named
// from the suite's protocol.
std::vector<std::string> MonitorRefreshSend(const std::vector<std::string>& options = {});

// True while the process exists and has not ended (a zombie has ended).
bool ProcessRunning(pid_t pid);

} // namespace testing_support
