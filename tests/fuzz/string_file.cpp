// The string files, loaded and looked up.
#include "fuzz_device.h"
#include "stringtable.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The same input is written as both the English and the default string file, so either one
    // loaded reads it.
    fuzzing::WriteDeviceFile(u"\\Fuzz\\strings\\strings.en.xml", data, size);
    fuzzing::WriteDeviceFile(u"\\Fuzz\\strings\\strings.def.xml", data, size);
    if (LoadStringTable(u"\\Fuzz\\")) {
        GetString(u"String17ZT", 255);
        GetString(u"String1BenchMark", 10);
        GetString(u"", 255);
    }
    // The table is freed whether the load succeeded or not.
    FreeStringTable();
    return 0;
}
