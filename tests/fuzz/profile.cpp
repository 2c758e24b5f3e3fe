// The device profile, profile.ini.
#include "fuzz_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The profile is written straight into the host folder, with no device path, and is rewritten
    // whole for each input.
    std::filesystem::path file = fuzzing::DeviceFolder() / "fuzz-profile.ini";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    device::Profile profile;
    device::ReadProfile(file, &profile);
    return 0;
}
