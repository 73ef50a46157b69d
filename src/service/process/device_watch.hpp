#pragma once
// The service's watch on readers coming and going, for as long as it serves: the kernel's device
// events (on the machine's own bus; the simulator's bus tells of its cables itself), pcscd's reader
// list, and the thread that acts on them for the sessions' reader slots.

#include <memory>

namespace Orvane {
class PcscReaderWatch;
class UeventWatcher;
}  // namespace Orvane

class DeviceWatch {
  public:
    // Starts on the installed device bus.
    DeviceWatch();
    ~DeviceWatch();
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

  private:
    std::unique_ptr<Orvane::UeventWatcher> uevents_;
    std::unique_ptr<Orvane::PcscReaderWatch> pcsc_;
};
