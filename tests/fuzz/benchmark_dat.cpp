// benchmark.dat as Benchmark's result pages read it, and as bmresults shows
// it and adds its scores to a reference file.
#include "fuzz_device.h"
#include "result_views.h"
#include "support.h"

#include <fcntl.h>
#include <unistd.h>

int BmresultsMain(int argc, char** argv);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A lambda in a static initialiser runs once per fuzzing process. It points standard output at
    // /dev/null, so bmresults' printing of each input does not flood the fuzzer's log.
    static const bool quiet = [] { // bmresults prints what it reads
        int null = open("/dev/null", O_WRONLY);
        return dup2(null, STDOUT_FILENO) >= 0;
    }();
    (void)quiet;
    WCHAR path[MAX_PATH];
    // The input becomes benchmark.dat at the module's device path, the file the result pages read.
    StringCchCopy(path, MAX_PATH, MakeModulePath(u"", u"benchmark.dat"));
    std::filesystem::path host = fuzzing::WriteDeviceFile(path, data, size);

    BenchmarkRecord record;
    // Only a record read as Ok is checked: its name must end within its field, and its scores are
    // drawn as the pages draw them.
    if (ReadBenchmarkFile(path, &record) == ResultFile::Ok) {
        fuzzing::CheckName(record.deviceName, kDeviceNameUnits);
        fuzzing::DrawScores(record.deviceName, record.cpu, record.ram, record.sto, record.vid);
    }

    std::string result = host.string();
    std::string compare = (fuzzing::DeviceFolder() / "added.dat").string();
    // The reference file is removed first, so each "add" starts with no added.dat instead of the
    // growth left by earlier inputs.
    std::filesystem::remove(compare);
    std::string show = "show", add = "add", tool = "bmresults", name = "Fuzzed device";
    char* showArgs[] = {tool.data(), show.data(), result.data(), nullptr};
    BmresultsMain(3, showArgs);
    // For "add", argc is 5: the reference file, the new device name and the fuzzed result file.
    char* addArgs[] = {tool.data(), add.data(),    compare.data(),
                       name.data(), result.data(), nullptr};
    BmresultsMain(5, addArgs);
    return 0;
}
