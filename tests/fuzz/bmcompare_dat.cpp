// bmcompare.dat as Benchmark reads it at start and its comparison page shows
// each entry, and as bmresults shows it and appends to it.
#include "fuzz_device.h"
#include "result_views.h"
#include "support.h"

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

int BmresultsMain(int argc, char** argv);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] { // bmresults prints what it reads
        int null = open("/dev/null", O_WRONLY);
        return dup2(null, STDOUT_FILENO) >= 0;
    }();
    (void)quiet;
    WCHAR path[MAX_PATH];
    StringCchCopy(path, MAX_PATH, MakeModulePath(u"", u"bmcompare.dat"));
    std::filesystem::path host = fuzzing::WriteDeviceFile(path, data, size);

    LoadCompareFile();
    if (Comparisons.count > kMaxCompareEntries)
        std::abort();
    for (uint32_t k = 0; k < Comparisons.count; ++k) {
        const CompareRecord& entry = Comparisons.entries[k];
        fuzzing::CheckName(entry.deviceName, kCompareNameUnits);
        if (entry.deviceName[0] == 0)
            std::abort(); // entries with an empty name are skipped
        fuzzing::DrawScores(entry.deviceName, entry.cpu, entry.ram, entry.sto, entry.vid);
    }

    // A valid result to append, beside the fuzzed reference file.
    static const std::string result = [] {
        BenchmarkRecord record{};
        const char16_t name[] = u"Device";
        std::memcpy(record.deviceName, name, sizeof name);
        record.cpu = 5.0;
        std::string file = (fuzzing::DeviceFolder() / "result.dat").string();
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(&record), sizeof record);
        return file;
    }();
    std::string compare = host.string(), resultPath = result;
    std::string show = "show", add = "add", tool = "bmresults", name = "Fuzzed device";
    char* showArgs[] = {tool.data(), show.data(), compare.data(), nullptr};
    BmresultsMain(3, showArgs);
    char* addArgs[] = {tool.data(), add.data(),        compare.data(),
                       name.data(), resultPath.data(), nullptr};
    BmresultsMain(5, addArgs);
    return 0;
}
