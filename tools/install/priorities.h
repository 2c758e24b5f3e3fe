// Granting the installed monitor of the current device the right to raise
// priorities (CAP_SYS_NICE as a file capability), and taking it back.
#pragma once

namespace priorities {

// --allow-priorities (allow) or --revoke-priorities: needs root. Prints what
// it did or why nothing changed; returns zinstall's exit code.
int Change(bool allow);

// Whether the installed monitor carries the right.
bool Granted();

} // namespace priorities
