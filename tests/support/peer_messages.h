// The registered messages of the window peer (tests/programs/window_peer.cpp),
// the other application that the window tests and benches send them to.
#pragma once

#include "wintypes.h"

namespace peer_messages {

// What the peer does with each is told at the top of window_peer.cpp.
inline constexpr WCHAR kEcho[] = u"Peer Echo";
inline constexpr WCHAR kRetitle[] = u"Peer Retitle";
inline constexpr WCHAR kHang[] = u"Peer Hang";

} // namespace peer_messages
