// Inside the device layer: what keeps something of one device (the
// registry's connection) asks this, without a copy of the folder's name,
// whether the process still belongs to that device.
#pragma once

#include <cstdint>

namespace device {

// How many times SetFolder has run in this process.
uint64_t FolderChanges();

} // namespace device
