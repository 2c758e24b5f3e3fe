// Says by its exit code where the file it runs from lies: 0 inside the root
// folder of its device ($ZESTARO_DEVICE/root), 3 anywhere else, 2 when it
// cannot tell. Kept tiny: tests start it hundreds of times.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main() {
    const char* device = std::getenv("ZESTARO_DEVICE");
    char exe[PATH_MAX];
    char root[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (device == nullptr || length <= 0)
        return 2;
    exe[length] = 0;
    std::string rootFolder = std::string(device) + "/root";
    if (realpath(rootFolder.c_str(), root) == nullptr)
        return 2;
    size_t n = std::strlen(root);
    return std::strncmp(exe, root, n) == 0 && exe[n] == '/' ? 0 : 3;
}
