#pragma once
// pcscd's reader list, followed: a thread waits on pcsc-lite's plug-and-play notification (the
// "\\?PnP?\Notification" reader of SCardGetStatusChange) and publishes a device change whenever a
// PC/SC reader comes or goes, or pcscd itself goes. While pcscd is not there it asks again now and
// then.

#include <condition_variable>
#include <mutex>
#include <thread>

#include "reader/bus/device_changes.hpp"
#include "reader/pcsc/pcsc_api.hpp"

namespace Orvane {

class PcscReaderWatch {
  public:
    explicit PcscReaderWatch(pcsc::PcscApi& api, DeviceChanges& changes = DeviceChanges::process())
        : api_(api), changes_(changes) {}
    ~PcscReaderWatch() { stop(); }
    PcscReaderWatch(const PcscReaderWatch&) = delete;
    PcscReaderWatch& operator=(const PcscReaderWatch&) = delete;

    void start();
    void stop();

    // How long one wait lasts, and the pause before pcscd is asked again after it failed.
    static constexpr std::uint32_t kWaitSliceMs = 1000;
    static constexpr int kRetryMs = 2000;

  private:
    void run();
    // Follows the notification on one context until pcscd fails or the watch stops.
    void follow(pcsc::Context context);
    // False when stopped meanwhile.
    bool pause(int ms);

    pcsc::PcscApi& api_;
    DeviceChanges& changes_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool haveContext_ = false;
    pcsc::Context context_ = 0;
};

}  // namespace Orvane
