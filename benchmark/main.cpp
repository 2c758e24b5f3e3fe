// Entry point of Benchmark.exe. The command line is the text after the
// program name: the arguments joined by single blanks.
#include "benchmark.h"

#include "wstr.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    std::u16string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += u' ';
        commandLine += WideFromUtf8(argv[i]);
    }
    int code = BenchmarkMain(GetModuleHandle(nullptr), nullptr, commandLine.data(), SW_SHOW);
    // A run still going when the window closed ends with the process; the
    // worker is never joined.
    if (!WaitForWorkers(0)) {
        std::fflush(nullptr);
        _exit(code);
    }
    return code;
}
