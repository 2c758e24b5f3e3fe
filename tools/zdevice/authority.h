// The device display's authority file as the device tool keeps it: made
// fresh for each start of the display, removed when it stops.
#pragma once

#include <filesystem>
#include <string>

namespace devicectl {

// A fresh random cookie for a start of the display; false with a reason
// otherwise. StartServer writes it into the device's authority file for
// the display number it chooses.
bool NewDeviceCookie(std::string* cookie, std::string* error);

// Removes the device's authority file, if any.
void RemoveDeviceAuthority();

// The text for a POSIX shell to take in with eval: DISPLAY for `display`
// and, when it is the device's display with its cookie, XAUTHORITY for the
// device's authority file; each value single-quoted, then exported.
std::string EnvironmentText(const std::string& display);

// `text` single-quoted for a POSIX shell.
std::string ShellQuoted(const std::string& text);

} // namespace devicectl
