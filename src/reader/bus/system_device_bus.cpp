/*
 * Implements DeviceBus on the real machine. hidapi handles become SystemHid and libusb handles
 * become SystemUsb; each forwards calls straight to its library and closes its handle when
 * destroyed. The bus owns one libusb context, made in its constructor, and if that fails every raw
 * USB open, wrap and listing returns nothing. hidapi is started once per process, on the first HID
 * open or wrap. Device files, serial ports and sysfs serial numbers are looked up under the bus's
 * root, and PC/SC is offered only when that root is "/".
 */
#include "reader/bus/system_device_bus.hpp"

#include <hidapi/hidapi.h>
#include <hidapi/hidapi_libusb.h>
#include <libusb.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "reader/base/node_access.hpp"
#include "reader/pcsc/pcsc_api.hpp"
#include "reader/serial/port_list.hpp"

namespace Orvane {

// Buses that do not include libusb use the usb_error copies, and this check makes the build fail
// if those values differ from libusb's.
static_assert(usb_error::kIo == LIBUSB_ERROR_IO && usb_error::kInvalidParam == LIBUSB_ERROR_INVALID_PARAM &&
              usb_error::kAccess == LIBUSB_ERROR_ACCESS && usb_error::kNoDevice == LIBUSB_ERROR_NO_DEVICE &&
              usb_error::kNotFound == LIBUSB_ERROR_NOT_FOUND && usb_error::kBusy == LIBUSB_ERROR_BUSY &&
              usb_error::kTimeout == LIBUSB_ERROR_TIMEOUT && usb_error::kPipe == LIBUSB_ERROR_PIPE);

namespace {

// "1-1.2": the bus number, then the port numbers from the root hub down, as sysfs names the device.
std::string placeOf(libusb_device* device) {
    std::uint8_t ports[8] = {};
    // A count of zero, or a negative error, leaves the place empty.
    const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
    if (depth <= 0) return {};
    // Bus 1 with ports 1 and then 2 gives "1-1.2".
    std::string place = std::to_string(libusb_get_bus_number(device)) + '-';
    for (int i = 0; i < depth; ++i)
        place += (i > 0 ? "." : "") + std::to_string(ports[i]);
    return place;
}

// The serial number sysfs read off the device when it came (no device handle needed).
std::string sysfsSerial(const std::string& root, const std::string& place) {
    if (place.empty()) return {};
    // An empty root is treated as "/", as in listUsbDevices. A missing file leaves getline with
    // nothing, so the serial comes back empty.
    std::ifstream file(std::filesystem::path(root.empty() ? "/" : root) / "sys/bus/usb/devices" / place /
                       "serial");
    std::string serial;
    std::getline(file, serial);
    return serial.size() <= 126 ? serial : std::string();  // a string descriptor holds at most 126 characters
}

class SystemHid : public HidDevice {
  public:
    explicit SystemHid(hid_device* handle) : handle_(handle) {}
    ~SystemHid() override { hid_close(handle_); }
    // The handle is owned from construction, and copying is deleted so that only one object closes
    // it.
    SystemHid(const SystemHid&) = delete;
    SystemHid& operator=(const SystemHid&) = delete;

    int write(std::span<const std::uint8_t> report) override {
        return hid_write(handle_, report.data(), report.size());
    }
    int readTimeout(std::span<std::uint8_t> report, int timeoutMs) override {
        return hid_read_timeout(handle_, report.data(), report.size(), timeoutMs);
    }
    int sendFeatureReport(std::span<const std::uint8_t> report) override {
        return hid_send_feature_report(handle_, report.data(), report.size());
    }
    int getFeatureReport(std::span<std::uint8_t> report) override {
        return hid_get_feature_report(handle_, report.data(), report.size());
    }

  private:
    hid_device* handle_;
};

class SystemUsb : public UsbDevice {
  public:
    explicit SystemUsb(libusb_device_handle* handle) : handle_(handle) {}
    ~SystemUsb() override { libusb_close(handle_); }
    SystemUsb(const SystemUsb&) = delete;
    SystemUsb& operator=(const SystemUsb&) = delete;

    int detachKernelDriver(int interfaceNumber) override {
        return libusb_detach_kernel_driver(handle_, interfaceNumber);
    }
    int attachKernelDriver(int interfaceNumber) override {
        return libusb_attach_kernel_driver(handle_, interfaceNumber);
    }
    int claimInterface(int interfaceNumber) override {
        return libusb_claim_interface(handle_, interfaceNumber);
    }
    int releaseInterface(int interfaceNumber) override {
        return libusb_release_interface(handle_, interfaceNumber);
    }
    int bulkTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data, int& transferred,
                     unsigned timeoutMs) override {
        // Zeroed first so the count is defined even when libusb fails before writing it.
        transferred = 0;
        return libusb_bulk_transfer(handle_, endpoint, data.data(), static_cast<int>(data.size()),
                                    &transferred, timeoutMs);
    }
    int controlTransfer(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                        std::uint16_t index, std::span<std::uint8_t> data, unsigned timeoutMs) override {
        // The length is narrowed to 16 bits, the width of a control transfer's wLength.
        return libusb_control_transfer(handle_, requestType, request, value, index, data.data(),
                                       static_cast<std::uint16_t>(data.size()), timeoutMs);
    }
    int resetDevice() override { return libusb_reset_device(handle_); }

  private:
    libusb_device_handle* handle_;
};

// Shared by every bus in the process, so hid_init runs once however many buses open HID devices.
std::once_flag hidStarted;

void startHid() {
    std::call_once(hidStarted, [] { hid_init(); });
}

}  // namespace

SystemDeviceBus::SystemDeviceBus(std::string root) : root_(std::move(root)) {
    // On failure the context is set back to null, so the destructor skips libusb_exit and the USB
    // calls return early.
    if (libusb_init(&usb_) != 0) usb_ = nullptr;
}

SystemDeviceBus::~SystemDeviceBus() {
    if (usb_) libusb_exit(usb_);
}

std::unique_ptr<HidDevice> SystemDeviceBus::openHid(std::uint16_t vendorId, std::uint16_t productId) {
    startHid();
    // The null serial argument takes the first device with these ids, as DeviceBus::openHid
    // promises.
    hid_device* handle = hid_open(vendorId, productId, nullptr);
    if (!handle) return nullptr;
    return std::make_unique<SystemHid>(handle);
}

std::unique_ptr<UsbDevice> SystemDeviceBus::openUsb(std::uint16_t vendorId, std::uint16_t productId) {
    if (!usb_) return nullptr;
    libusb_device_handle* handle = libusb_open_device_with_vid_pid(usb_, vendorId, productId);
    if (!handle) return nullptr;
    return std::make_unique<SystemUsb>(handle);
}

std::unique_ptr<HidDevice> SystemDeviceBus::wrapHid(std::intptr_t sysDevice, int interfaceNumber) {
    startHid();
    hid_device* handle = hid_libusb_wrap_sys_device(sysDevice, interfaceNumber);
    if (!handle) return nullptr;
    return std::make_unique<SystemHid>(handle);
}

std::unique_ptr<UsbDevice> SystemDeviceBus::wrapUsb(std::intptr_t sysDevice) {
    if (!usb_) return nullptr;
    libusb_device_handle* handle = nullptr;
    // Both the return code and the handle are checked before the handle is owned.
    if (libusb_wrap_sys_device(usb_, sysDevice, &handle) != 0 || !handle) return nullptr;
    return std::make_unique<SystemUsb>(handle);
}

std::vector<serial::PortInfo> SystemDeviceBus::listSerialPorts() {
    return serial::listPorts(root_);
}

pcsc::PcscApi* SystemDeviceBus::pcscApi() {
    // The root is compared exactly: "/" gets the process's shared PC/SC API, and any other root
    // gets null.
    return root_ == "/" ? &pcsc::systemPcscApi() : nullptr;
}

std::vector<UsbDeviceNode> SystemDeviceBus::listUsbDevices(std::uint16_t vendorId, std::uint16_t productId) {
    std::vector<UsbDeviceNode> found;
    if (!usb_) return found;
    libusb_device** list = nullptr;
    // A negative count is a libusb error, so the loop does not run and nothing is freed.
    const ssize_t count = libusb_get_device_list(usb_, &list);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0) continue;
        if (descriptor.idVendor != vendorId || descriptor.idProduct != productId) continue;
        // usbfs names a device by bus number and address; hidapi's libusb back end opens the same.
        char name[32];
        // For bus 1, address 4 this gives "dev/bus/usb/001/004", kept relative so it can be joined
        // under the root.
        std::snprintf(name, sizeof name, "dev/bus/usb/%03u/%03u", unsigned{libusb_get_bus_number(list[i])},
                      unsigned{libusb_get_device_address(list[i])});
        const std::string node = (std::filesystem::path(root_.empty() ? "/" : root_) / name).string();
        // Openable is checked on the file under the root. The serial is read once place is known,
        // because the sysfs folder is found by place.
        UsbDeviceNode device{vendorId, productId, node, mayReadWrite(node), placeOf(list[i]), {}};
        device.serial = sysfsSerial(root_, device.place);
        found.push_back(std::move(device));
    }
    // The second argument, 1, drops the list's reference on each device; only strings and numbers
    // were copied out of the list.
    if (count >= 0) libusb_free_device_list(list, 1);
    return found;
}

}  // namespace Orvane
