// Whether the person may raise priorities: the package's installed monitor
// carries the right, and the person is in its group.
#pragma once

namespace priorities {

// --priorities: prints where the right stands for this user and, when it
// is missing, what an administrator does about it. 0 when the user's
// monitor may raise priorities, 1 otherwise.
int Tell();

} // namespace priorities
