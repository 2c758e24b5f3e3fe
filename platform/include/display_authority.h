// Access to the device display. A display the device tool starts lets in
// only clients that show its cookie (MIT-MAGIC-COOKIE-1), kept in the
// authority file "xauthority" beside the folder's "display" file, readable
// by the device's owner alone. Stock X clients find it through XAUTHORITY;
// the device layer reads it itself, so the person's own ~/.Xauthority is
// never needed. A display the suite did not start (a desktop's) has no such
// file and is reached with its own authority as it is.
#pragma once

#include <filesystem>
#include <string>

struct _XDisplay;
struct xcb_connection_t;

namespace device {

inline constexpr const char* kCookieProtocol = "MIT-MAGIC-COOKIE-1";
inline constexpr size_t kCookieBytes = 16;

// The device's authority file: "xauthority" in the device folder.
std::filesystem::path AuthorityFile();

// A fresh cookie of kCookieBytes random bytes from the kernel.
bool NewDisplayCookie(std::string* cookie);

// This host's name as the X libraries look it up (gethostname): the address
// of an entry for a local display. Empty when it cannot be read.
std::string LocalHostName();

// Writes an authority file holding one entry with the cookie for exactly
// one display: family FamilyLocal, this host's name and `displayNumber`
// ("12" for ":12"). Never a wildcard: a client that dials another display
// number with this file finds no cookie to give away there. The file is
// made at a new temporary name (O_EXCL, never following a link, mode 0600)
// and renamed over `file`, so a link planted at either name gains nothing.
// False with errno set on failure; nothing is left behind then.
bool WriteAuthorityFile(const std::filesystem::path& file, const std::string& cookie,
                        const std::string& displayNumber);

// The MIT-MAGIC-COOKIE-1 cookie an authority file holds for the local
// display `displayNumber` ("12" of ":12"): the first entry of family
// FamilyLocal for this host and that very number. Wildcards and entries
// for other hosts or numbers are passed over. False when the file is
// missing, malformed or has none.
bool ReadAuthorityCookie(const std::filesystem::path& file, const std::string& displayNumber,
                         std::string* cookie);

// The display number of a display name (":12", ":12.0", "host:12"); empty
// when the name has none.
std::string DisplayNumber(const std::string& displayName);

// The cookie of the device's display: when `displayName` is the local
// display recorded in the device folder and the authority file beside it
// holds a cookie for it. False otherwise (then the display is reached with the
// ordinary authority: XAUTHORITY, else ~/.Xauthority).
bool DeviceDisplayCookie(const std::string& displayName, std::string* cookie);

// The authority file a program on `displayName` is given as XAUTHORITY:
// the device's own for the device's display, empty for any other display.
std::filesystem::path DeviceAuthorityFor(const std::string& displayName);

// Connections to a display, with the device's cookie for the device's
// display (DeviceDisplayCookie) and the ordinary authority otherwise or
// when the cookie is refused. The XCB one may return a connection in error,
// as xcb_connect does; the Xlib one returns null on failure.
xcb_connection_t* ConnectDisplay(const std::string& displayName, int* screen);
_XDisplay* OpenXDisplay(const std::string& displayName);

} // namespace device
