// REGEDIT4 text as the registry tool imports it.
#include "fuzz_device.h"
#include "regfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::DeviceFolder();
    std::string error;
    zreg::ImportText(std::string(reinterpret_cast<const char*>(data), size), &error);
    return 0;
}
