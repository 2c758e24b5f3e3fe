// The file browser dialog; so far it logs its call and answers as if the
// user had cancelled.
#include "filebrowser/filebrowser.h"

#include "support.h"

void BrowseForFile(HINSTANCE, HWND, const WCHAR* title, const WCHAR*, const WCHAR* filter,
                   WCHAR* path, WCHAR* arguments, const WCHAR*) {
    DebugLog(1, TEXT("BrowseForFile [%s][%s]"), title, filter);
    if (path)
        path[0] = 0;
    if (arguments)
        arguments[0] = 0;
}
