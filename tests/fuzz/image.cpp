// PNG and JPEG files as SHLoadImageFile loads them; the first byte picks the
// file's extension.
#include "fuzz_device.h"
#include "windows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const WCHAR* path = (data[0] & 1) ? u"\\Fuzz\\image.jpg" : u"\\Fuzz\\image.png";
    fuzzing::WriteDeviceFile(path, data + 1, size - 1);
    if (HBITMAP bitmap = SHLoadImageFile(path))
        DeleteObject(bitmap);
    return 0;
}
