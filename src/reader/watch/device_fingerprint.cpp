/*
 * Builds one newline-separated text from every USB node matching a known reader's ids, then every
 * serial port, so two snapshots of a bus can be compared.
 */
#include "reader/watch/device_fingerprint.hpp"

#include "reader/base/usb_reader_ids.hpp"

namespace Orvane {

std::string readerDevicesFingerprint(DeviceBus& bus) {
    std::string text;
    for (const UsbReaderId& id : usbReaderIds())
        for (const UsbDeviceNode& device : bus.listUsbDevices(id.vendorId, id.productId))
            text += device.node + '\n';
    for (const serial::PortInfo& port : bus.listSerialPorts())
        text += port.port + '\n';
    return text;
}

}  // namespace Orvane
