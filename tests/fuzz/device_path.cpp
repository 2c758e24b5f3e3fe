// Device paths mapped to host paths and back.
#include "fuzz_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::DeviceFolder();
    std::u16string path = fuzzing::WideText(data, size);
    std::filesystem::path host;
    if (device::HostPath(path.c_str(), &host)) {
        std::u16string back;
        device::DevicePath(host, &back);
    }
    return 0;
}
