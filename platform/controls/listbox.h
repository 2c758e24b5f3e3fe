// The list box control (class "listbox"), private to the device layer.
#pragma once

namespace platform::controls {

// Registers the class "listbox" once per process; the window system calls it
// when a window of that class is first asked for. True when the class exists.
bool RegisterListBoxClass();

} // namespace platform::controls
