// The device's own child controls. Their classes exist in every program
// without registering: the window system registers them before the first
// window is created.
#pragma once

namespace platform::controls {

// Each registers its class once; true when the class exists afterwards.
bool RegisterTreeView();
bool RegisterEdit();
bool RegisterListBoxClass();

} // namespace platform::controls
