// The monitor's right to raise priorities (CAP_SYS_NICE): taken up at start
// from the installed monitor only, kept to itself, dropped when its source
// cannot be trusted.
#pragma once

// Before anything else at start. A monitor without the right, run by a
// person who may run the installed monitor (a member of the group), hands
// itself over to it (exec, same process): raises in a device come from the
// installed monitor too. A monitor holding the right keeps CAP_SYS_NICE
// alone, or nothing when it does not run as the installed monitor of a
// member of the group. Does not return when handed over.
void TakeUpTheRight();

// After the debug switch is read: logs once where the right stands, and the
// command that adds the person to the group when it is missing.
void LogTheRight();
