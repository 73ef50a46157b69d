#pragma once
// The reader events a session may ask for (command 121): a slot's reader was unplugged ("lost") or
// is usable again ("back"), and the reader devices of the machine changed ("devices"). They carry
// evt 121. A session gets them only after asking: a page written before them may take any message
// without an ack for a card event.

#include <cstdint>

#include "protocol/channel.hpp"

namespace reader_events {

inline constexpr int kCode = 121;

// Turns the events on or off for the session on `channel`.
void enable(const ChannelPtr& channel, bool on);

// {"evt":121,"reason":"lost"|"back","rfIdx":slot,"devType":type} to the session, when it asked.
void sendSlotEvent(const ChannelRef& channel, const char* reason, int slot, std::uint8_t type);

// {"evt":121,"reason":"devices"} to every session that asked.
void sendDevicesChanged();

}  // namespace reader_events
