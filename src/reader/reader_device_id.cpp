/*
 * Records which physical device an opened reader is on and checks later whether that device is
 * plugged in. openedDeviceId takes the PC/SC reader name, the serial port name, or, for USB types,
 * the first device the bus lists under the type's ids. devicePresent looks in the same three
 * places now: pcscd's survey, the serial port list, or the USB list compared through sameDevice.
 */
#include "reader/reader_device_id.hpp"

#include <algorithm>

#include "reader/base/usb_reader_ids.hpp"
#include "reader/pcsc/pcsc_reader.hpp"
#include "reader/pcsc/pcsc_survey.hpp"
#include "reader/rf_reader.hpp"
#include "reader/transport/serial_reader_port.hpp"

namespace Orvane {
namespace {

ReaderDeviceId usbId(std::uint8_t type, const UsbDeviceNode& device) {
    // The socket is preferred; a device the bus gives no socket for is placed by its node instead.
    return {type, device.place.empty() ? device.node : device.place, device.serial};
}

std::vector<UsbDeviceNode> listedOfType(std::uint8_t type, DeviceBus& bus) {
    const std::optional<UsbReaderId> ids = usbReaderIdOf(type);
    // A type with no USB ids lists nothing, so it opens and matches no USB device.
    if (!ids) return {};
    return bus.listUsbDevices(ids->vendorId, ids->productId);
}

}  // namespace

bool sameDevice(const ReaderDeviceId& a, const ReaderDeviceId& b) {
    // Only `a` is checked for being known, so an unknown `a` equals nothing, not even itself.
    if (!a.known() || a.type != b.type) return false;
    // Example: serial "X1" at "1-1.2" against no serial at "1-1.2" falls through to place, so they
    // match; "X1" against "X2" never matches, whatever the sockets.
    if (!a.serial.empty() && !b.serial.empty()) return a.serial == b.serial;
    return a.place == b.place;
}

ReaderDeviceId openedDeviceId(const RfReader& reader, DeviceBus& bus) {
    const std::uint8_t type = reader.type();
    if (type == kReaderPcsc) {
        const PcscReader* pcsc = reader.pcscReader();
        return pcsc && pcsc->isOpen() ? ReaderDeviceId{type, pcsc->readerName(), {}} : ReaderDeviceId{};
    }
    // Any transport with a serial port is identified by the port name alone, with no serial
    // number.
    if (SerialReaderPort* serial = reader.serialTransport()) return {type, serial->port().getPort(), {}};
    const std::vector<UsbDeviceNode> listed = listedOfType(type, bus);
    if (listed.empty()) return {};
    return usbId(type, listed.front());
}

bool devicePresent(const ReaderDeviceId& id, DeviceBus& bus) {
    if (!id.known()) return false;
    if (id.type == kReaderPcsc) {
        const PcscSurvey survey = surveyPcsc(bus.pcscApi());
        return std::ranges::any_of(survey.readers,
                                   [&](const PcscSurveyedReader& reader) { return reader.name == id.place; });
    }
    // A non-PC/SC type with no USB ids is taken as a serial reader and matched by port name.
    if (!usbReaderIdOf(id.type)) {
        const std::vector<serial::PortInfo> ports = bus.listSerialPorts();
        return std::ranges::any_of(ports,
                                   [&](const serial::PortInfo& port) { return port.port == id.place; });
    }
    const std::vector<UsbDeviceNode> listed = listedOfType(id.type, bus);
    return std::ranges::any_of(
        listed, [&](const UsbDeviceNode& device) { return sameDevice(id, usbId(id.type, device)); });
}

}  // namespace Orvane
