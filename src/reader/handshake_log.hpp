#pragma once
// The open log's line for a HID or USB reader's handshake: a device that opens and does not
// answer, or answers something else, is another problem than one that is not there.

#include <cstdint>

namespace Orvane {

class IUsb;

// Logs what the identify command of a reader of `type` came back with (`identified`: 0 a reader
// answered, else the exchange's result), when its HID or USB device `handle` is open. The serial
// types' port searches log their own probes; they and PC/SC pass no handle.
void logHandshake(std::uint8_t type, IUsb* handle, int identified);

}  // namespace Orvane
