// Entry point of Zestaro.exe.
#include "shell/app.h"

int main() {
    WCHAR commandLine[1] = {0};
    return ZestaroMain(GetModuleHandle(nullptr), nullptr, commandLine, SW_SHOW);
}
