/*
 * Stands in for USB and serial discovery. Devices are kept in attach order with one node name
 * each, and serial ports each carry an optional reader that decides whether they are listed.
 * Opening collects matching devices under the bus lock, then opens them one by one outside it, and
 * wraps the first that accepts in a handle that remembers its connection number. Every handle call
 * first checks that this connection is still usable, so unplugging or replugging a device makes
 * old handles fail, and destroying a handle tells the device the host closed it.
 */
#include "sim/bus/sim_device_bus.hpp"

namespace rfsim {
namespace {

// Handles check their connection first: a device pulled out fails every call, as hidapi and libusb
// report it (-1, LIBUSB_ERROR_NO_DEVICE), and so does a handle from before a replug.
class SimHidHandle : public Orvane::HidDevice {
  public:
    SimHidHandle(std::shared_ptr<SimDevice> device, std::uint64_t connection)
        : device_(std::move(device)), connection_(connection) {}
    // Ends the host-side open with hostClose(), paired with the hostOpen() that openDevice made
    // before building this handle.
    ~SimHidHandle() override { device_->hostClose(); }
    SimHidHandle(const SimHidHandle&) = delete;
    SimHidHandle& operator=(const SimHidHandle&) = delete;

    int write(std::span<const std::uint8_t> report) override {
        return live() ? device_->hidWrite(report) : -1;
    }
    // The timeout is ignored; the device answers hidRead at once.
    int readTimeout(std::span<std::uint8_t> report, int) override {
        return live() ? device_->hidRead(report) : -1;
    }
    int sendFeatureReport(std::span<const std::uint8_t> report) override {
        return live() ? device_->hidSendFeature(report) : -1;
    }
    int getFeatureReport(std::span<std::uint8_t> report) override {
        return live() ? device_->hidGetFeature(report) : -1;
    }

  private:
    // Checks against the connection number given at open, so a handle from before a replug stays
    // dead after the device returns.
    bool live() const { return device_->usable(connection_); }

    std::shared_ptr<SimDevice> device_;
    const std::uint64_t connection_;
};

class SimUsbHandle : public Orvane::UsbDevice {
  public:
    SimUsbHandle(std::shared_ptr<SimDevice> device, std::uint64_t connection)
        : device_(std::move(device)), connection_(connection) {}
    ~SimUsbHandle() override { device_->hostClose(); }
    SimUsbHandle(const SimUsbHandle&) = delete;
    SimUsbHandle& operator=(const SimUsbHandle&) = delete;

    int detachKernelDriver(int n) override { return interface(Request::detachKernel, n); }
    int attachKernelDriver(int n) override { return interface(Request::attachKernel, n); }
    int claimInterface(int n) override { return interface(Request::claim, n); }
    int releaseInterface(int n) override { return interface(Request::release, n); }
    int bulkTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data, int& transferred,
                     unsigned) override {
        // Zeroed first so that a gone device reports no bytes moved.
        transferred = 0;
        return gone() ? kGone : device_->usbBulk(endpoint, data, transferred);
    }
    int controlTransfer(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                        std::uint16_t index, std::span<std::uint8_t> data, unsigned) override {
        return gone() ? kGone : device_->usbControl(requestType, request, value, index, data);
    }
    int resetDevice() override { return gone() ? kGone : device_->usbReset(); }

  private:
    using Request = SimDevice::InterfaceRequest;
    static constexpr int kGone = Orvane::usb_error::kNoDevice;
    // The four kernel-driver and interface calls share this check and pass on which request it is.
    int interface(Request request, int n) { return gone() ? kGone : device_->usbInterface(request, n); }
    bool gone() const { return !device_->usable(connection_); }

    std::shared_ptr<SimDevice> device_;
    const std::uint64_t connection_;
};

}  // namespace

std::shared_ptr<SimDevice> SimDeviceBus::attach(std::shared_ptr<SimDevice> device, std::string node) {
    std::lock_guard lock(mutex_);
    devices_.push_back(device);
    // The default name counts after the push, so the first device attached is sim:1 and the third
    // is sim:3. nodes_ grows in step with devices_, which keeps their indices paired.
    nodes_.push_back(node.empty() ? "sim:" + std::to_string(devices_.size()) : std::move(node));
    return device;
}

void SimDeviceBus::addSerialPort(serial::PortInfo port, std::shared_ptr<const VirtualReader> reader) {
    std::lock_guard lock(mutex_);
    ports_.push_back({std::move(port), std::move(reader)});
}

SimDeviceBus::Opened SimDeviceBus::openDevice(std::uint16_t vendorId, std::uint16_t productId, bool hid) {
    std::vector<std::shared_ptr<SimDevice>> candidates;
    {
        std::lock_guard lock(mutex_);
        for (const auto& device : devices_)
            if (device->vendorId() == vendorId && device->productId() == productId && device->isHid() == hid)
                candidates.push_back(device);
    }
    // The first one plugged in. Opening takes the device's lock, never under the bus's.
    for (auto& device : candidates) {
        // A device counts only if it gives a connection number and also accepts hostOpen();
        // otherwise the next match in attach order is tried.
        if (const auto connection = device->open(); connection && device->hostOpen())
            return {std::move(device), *connection};
    }
    // With no match, or none that opens, the device is null and openHid and openUsb return
    // nullptr.
    return {};
}

std::unique_ptr<Orvane::HidDevice> SimDeviceBus::openHid(std::uint16_t vendorId, std::uint16_t productId) {
    auto [device, connection] = openDevice(vendorId, productId, true);
    return device ? std::make_unique<SimHidHandle>(std::move(device), connection) : nullptr;
}

std::unique_ptr<Orvane::UsbDevice> SimDeviceBus::openUsb(std::uint16_t vendorId, std::uint16_t productId) {
    auto [device, connection] = openDevice(vendorId, productId, false);
    return device ? std::make_unique<SimUsbHandle>(std::move(device), connection) : nullptr;
}

std::vector<Orvane::UsbDeviceNode> SimDeviceBus::listUsbDevices(std::uint16_t vendorId,
                                                                std::uint16_t productId) {
    std::lock_guard lock(mutex_);
    std::vector<Orvane::UsbDeviceNode> listed;
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        const SimDevice& device = *devices_[i];
        // Unplugged devices are left out, and each listed one is named by its node.
        if (device.vendorId() == vendorId && device.productId() == productId && device.plugged())
            listed.push_back({vendorId, productId, nodes_[i], true, nodes_[i], {}});
    }
    return listed;
}

std::vector<serial::PortInfo> SimDeviceBus::listSerialPorts() {
    std::lock_guard lock(mutex_);
    std::vector<serial::PortInfo> listed;
    for (const auto& [port, reader] : ports_) {
        // Ports with no reader are always listed; a port tied to a reader is listed only while
        // that reader is plugged in.
        if (reader && !reader->plugged()) continue;
        // A copy is listed, so the flag set below leaves the stored PortInfo unchanged.
        listed.push_back(port);
        listed.back().backedByDevice = true;  // a pty here stands for a reader's USB-serial adapter
    }
    return listed;
}

}  // namespace rfsim
