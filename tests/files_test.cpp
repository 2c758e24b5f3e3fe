// The file functions over device paths: enumeration, file handles, folder
// and file operations, and paths that would leave the device.
#include "device.h"
#include "winbase.h"
#include "wstr.h"

#include "test_device.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testing_support::TestDevice;

namespace {

// Collects every name a pattern matches, in enumeration order, and writes the first call's error
// or ERROR_SUCCESS. On failure the list is empty; otherwise it checks that enumeration ended with
// ERROR_NO_MORE_FILES and that the handle closes.
std::vector<std::u16string> FindAll(const WCHAR* pattern, DWORD* error) {
    std::vector<std::u16string> names;
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile(pattern, &data);
    *error = find == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(data.cFileName);
    while (FindNextFile(find, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(find));
    return names;
}

TEST(FindFiles, PatternsMatchWithoutRegardToCase) {
    TestDevice dev;
    // Each file holds five bytes, which is the size checked below.
    for (const char* name : {"a.txt", "B.TXT", "c.exe", "noext", ".hidden"})
        testing_support::WriteHostFile(dev.Host("\\Dir") / name, "12345");
    fs::create_directories(dev.Host("\\Dir\\Sub"));

    using Names = std::vector<std::u16string>;
    // The expected lists contain no "." or ".." entries, sort names without regard to case and mix
    // folders with files. A trailing separator matches nothing, while a missing folder gives
    // ERROR_PATH_NOT_FOUND instead.
    struct Case {
        const WCHAR* pattern;
        Names names;
        DWORD error;
    } cases[] = {
        {u"\\Dir\\*.*", {u".hidden", u"a.txt", u"B.TXT", u"c.exe", u"noext", u"Sub"}, 0},
        {u"\\Dir\\*", {u".hidden", u"a.txt", u"B.TXT", u"c.exe", u"noext", u"Sub"}, 0},
        {u"\\dir\\*.TXT", {u"a.txt", u"B.TXT"}, 0},
        {u"\\Dir\\?.EXE", {u"c.exe"}, 0},
        {u"\\Dir\\noext.*", {u"noext"}, 0},
        {u"\\Dir\\sub", {u"Sub"}, 0},
        {u"\\Dir\\*.zip", {}, ERROR_FILE_NOT_FOUND},
        {u"\\Dir\\", {}, ERROR_FILE_NOT_FOUND},
        {u"\\Missing\\*.*", {}, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        DWORD error = 0;
        EXPECT_EQ(FindAll(c.pattern, &error), c.names) << Utf8FromWide(c.pattern);
        EXPECT_EQ(error, c.error) << Utf8FromWide(c.pattern);
    }

    WIN32_FIND_DATA data;
    // A pattern without wildcards finds the single file and fills in its size, attributes and
    // write time.
    HANDLE find = FindFirstFile(u"\\Dir\\a.txt", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
    FindClose(find);
    // The pattern "\\Dir\\Sub" matches the folder itself and reports the directory attribute.
    find = FindFirstFile(u"\\Dir\\Sub", &data);
    EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    FindClose(find);
    // Closing the same handle a second time fails.
    EXPECT_FALSE(FindClose(find));
}

TEST(FindFiles, LinksOutOfTheDeviceAreNotListed) {
    TestDevice dev;
    fs::create_directories(dev.Host("\\Dir"));
    // One link points outside the device folder and the other at the device's own \Windows; only
    // the second is listed.
    fs::create_symlink("/etc", dev.Host("\\Dir") / "outside");
    fs::create_symlink(dev.Host("\\Windows"), dev.Host("\\Dir") / "inside");
    DWORD error = 0;
    EXPECT_EQ(FindAll(u"\\Dir\\*.*", &error), std::vector<std::u16string>{u"inside"});
}

// Every call with a path that leaves the device fails with
// ERROR_BAD_PATHNAME and changes nothing outside.
TEST(FilePaths, RefusedPathsTouchNothingOutsideTheDevice) {
    TestDevice dev;
    TestDevice outsideDevice; // just a folder outside the first device
    device::SetFolder(dev.folder());
    fs::path outside = outsideDevice.folder() / "victim.txt";
    testing_support::WriteHostFile(outside, "keep");
    // \escape is a link from this device's root into the other device's folder.
    fs::create_symlink(outsideDevice.folder(), dev.root() / "escape");
    testing_support::WriteHostFile(dev.Host("\\inside.txt"), "in");

    // Each path leaves the device, either through the link or through ".." above the root.
    const WCHAR* paths[] = {u"\\escape\\victim.txt", u"\\escape\\new.txt", u"\\..\\outside.txt",
                            u"\\Windows\\..\\..\\registry.db", u"\\escape"};
    for (const WCHAR* path : paths) {
        SCOPED_TRACE(Utf8FromWide(path));
        WIN32_FIND_DATA data;
        // Each path is tried as source and as destination of every call that takes a path.
        std::vector<std::function<bool()>> calls = {
            [&] { return DeleteFile(path) != FALSE; },
            [&] { return CreateDirectory(path, nullptr) != FALSE; },
            [&] { return RemoveDirectory(path) != FALSE; },
            [&] { return MoveFile(u"\\inside.txt", path) != FALSE; },
            [&] { return MoveFile(path, u"\\moved.txt") != FALSE; },
            [&] { return CopyFile(u"\\inside.txt", path, FALSE) != FALSE; },
            [&] { return CopyFile(path, u"\\copied.txt", FALSE) != FALSE; },
            [&] { return GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES; },
            [&] { return SetFileAttributes(path, FILE_ATTRIBUTE_READONLY) != FALSE; },
            [&] {
                return CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr) !=
                       INVALID_HANDLE_VALUE;
            },
            [&] { return _wfopen(path, u"wb") != nullptr; },
            [&] { return FindFirstFile(path, &data) != INVALID_HANDLE_VALUE; },
        };
        for (size_t i = 0; i < calls.size(); ++i) {
            // Cleared first, so the error checked is the one set by this call.
            SetLastError(0);
            EXPECT_FALSE(calls[i]()) << "call " << i;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_PATHNAME)) << "call " << i;
        }
    }
    EXPECT_EQ(testing_support::ReadFile(outside), "keep");
    // Only the names listed here may appear in the other device's folder; any other name would be
    // a file created by a refused call.
    for (const auto& entry : fs::directory_iterator(outsideDevice.folder()))
        EXPECT_TRUE(entry.path().filename() == "victim.txt" || entry.path().filename() == "root" ||
                    entry.path().filename() == "profile.ini")
            << entry.path();
    // The read-only attribute did not reach the outside file.
    EXPECT_EQ(fs::status(outside).permissions() & fs::perms::owner_write, fs::perms::owner_write);
    EXPECT_EQ(testing_support::ReadFile(dev.Host("\\inside.txt")), "in");
    // "\\..\\outside.txt" was not created in the folder that holds the device root.
    EXPECT_FALSE(fs::exists(dev.folder() / "outside.txt"));
}

TEST(FileHandles, ReadWriteSeekAndCreationModes) {
    TestDevice dev;
    const WCHAR* path = u"\\My Documents\\data.bin";
    HANDLE file =
        CreateFile(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    // "hello world" is 11 bytes, and writing it makes the file size 11.
    ASSERT_TRUE(WriteFile(file, "hello world", 11, &done, nullptr));
    EXPECT_EQ(done, 11u);
    EXPECT_EQ(GetFileSize(file, nullptr), 11u);
    // SetFilePointer returns the new position, and reading from 6 gives the last five bytes.
    EXPECT_EQ(SetFilePointer(file, 6, nullptr, FILE_BEGIN), 6u);
    char buffer[16] = {};
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "world");
    // A read at the end succeeds and reads zero bytes.
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr)); // at the end
    EXPECT_EQ(done, 0u);
    // Five bytes back from the end of the 11-byte file gives position 6.
    EXPECT_EQ(SetFilePointer(file, -5, nullptr, FILE_END), 6u);
    // 100 bytes back from position 6 would fall before the start, so the call fails.
    EXPECT_EQ(SetFilePointer(file, -100, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_TRUE(FlushFileBuffers(file));
    ASSERT_TRUE(CloseHandle(file));
    // A closed handle can no longer be read and fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(ReadFile(file, buffer, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(testing_support::ReadFile(dev.Host("\\My Documents\\data.bin")), "hello world");

    // The last error is set to 12345 before each call, so ERROR_SUCCESS shows CreateFile cleared
    // it. Opening an existing file with OPEN_ALWAYS or CREATE_ALWAYS succeeds yet reports
    // ERROR_ALREADY_EXISTS, and a folder cannot be opened as a file.
    struct Case {
        const WCHAR* path;
        DWORD creation;
        bool opens;
        DWORD error;
    } cases[] = {
        {path, CREATE_NEW, false, ERROR_FILE_EXISTS},
        {path, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS},
        {u"\\My Documents\\new.bin", OPEN_ALWAYS, true, ERROR_SUCCESS},
        {u"\\My Documents\\absent.bin", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND},
        {u"\\No Folder\\absent.bin", CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND},
        {u"\\My Documents", OPEN_EXISTING, false, ERROR_ACCESS_DENIED},
        {path, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS}, // and truncates
    };
    for (const auto& c : cases) {
        SetLastError(12345);
        HANDLE h = CreateFile(c.path, GENERIC_WRITE, 0, nullptr, c.creation, 0, nullptr);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << Utf8FromWide(c.path) << " " << c.creation;
        EXPECT_EQ(GetLastError(), c.error) << Utf8FromWide(c.path) << " " << c.creation;
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    // The final CREATE_ALWAYS case truncated the file to empty.
    EXPECT_EQ(testing_support::ReadFile(dev.Host("\\My Documents\\data.bin")), "");

    // A read-only file opens for reading only, also for a privileged process.
    ASSERT_TRUE(SetFileAttributes(path, FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributes(path) & FILE_ATTRIBUTE_READONLY,
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(CreateFile(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    // C streams refuse to append to a read-only file as well.
    EXPECT_EQ(_wfopen(path, u"ab"), nullptr);
    file = CreateFile(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    // A read-only file cannot be deleted until its attribute is cleared.
    EXPECT_FALSE(DeleteFile(path));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(SetFileAttributes(path, FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFile(path));
    // Deleting the same file a second time fails with ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(DeleteFile(path));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(FileOperations, FoldersMovesAndCopies) {
    TestDevice dev;
    // A second create of the same folder fails with ERROR_ALREADY_EXISTS, and a missing parent
    // gives ERROR_PATH_NOT_FOUND.
    EXPECT_TRUE(CreateDirectory(u"\\Storage Card\\Temp", nullptr));
    EXPECT_FALSE(CreateDirectory(u"\\Storage Card\\Temp", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CreateDirectory(u"\\Nowhere\\Temp", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // Folder names match without regard to case, and a plain folder has only the directory
    // attribute.
    EXPECT_EQ(GetFileAttributes(u"\\storage card\\TEMP"),
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));

    testing_support::WriteHostFile(dev.Host("\\Storage Card\\Temp\\a.htm"), "page");
    // A folder that still holds a file cannot be removed.
    EXPECT_FALSE(RemoveDirectory(u"\\Storage Card\\Temp"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    // The root cannot be removed, and DeleteFile refuses a folder.
    EXPECT_FALSE(RemoveDirectory(u"\\"));
    EXPECT_FALSE(DeleteFile(u"\\Storage Card\\Temp"));

    // Copies: refused over an existing file when asked, else replaced.
    testing_support::WriteHostFile(dev.Host("\\b.htm"), "old");
    // With TRUE the copy fails over an existing file and leaves the old contents in place.
    EXPECT_FALSE(CopyFile(u"\\Storage Card\\Temp\\a.htm", u"\\b.htm", TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(testing_support::ReadFile(dev.Host("\\b.htm")), "old");
    EXPECT_TRUE(CopyFile(u"\\Storage Card\\Temp\\a.htm", u"\\b.htm", FALSE));
    EXPECT_EQ(testing_support::ReadFile(dev.Host("\\b.htm")), "page");
    EXPECT_FALSE(CopyFile(u"\\missing.htm", u"\\c.htm", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // Moves never replace; whole folders move.
    EXPECT_FALSE(MoveFile(u"\\Storage Card\\Temp\\a.htm", u"\\b.htm"));
    // The refused move leaves its source where it was.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(fs::exists(dev.Host("\\Storage Card\\Temp\\a.htm")));
    // A folder moves with its contents to a new parent under a new name.
    EXPECT_TRUE(MoveFile(u"\\Storage Card\\Temp", u"\\Windows\\Temp2"));
    EXPECT_EQ(testing_support::ReadFile(dev.Host("\\Windows\\Temp2\\a.htm")), "page");
    EXPECT_TRUE(DeleteFile(u"\\Windows\\Temp2\\a.htm"));
    EXPECT_TRUE(RemoveDirectory(u"\\Windows\\Temp2"));
    // After the folder is removed, its attributes read as invalid with ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(GetFileAttributes(u"\\Windows\\Temp2"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // C streams over device paths.
    FILE* out = _wfopen(u"\\My Documents\\s.txt", u"wt");
    ASSERT_NE(out, nullptr);
    std::fputs("stream\n", out);
    std::fclose(out);
    // The text-mode stream writes "\n" to the host file unchanged.
    EXPECT_EQ(testing_support::ReadFile(dev.Host("\\My Documents\\s.txt")), "stream\n");
    // A mode with a ccs= encoding is refused, and nullptr is returned.
    EXPECT_EQ(_wfopen(u"\\My Documents\\s.txt", u"r, ccs=UTF-8"), nullptr);
}

} // namespace
