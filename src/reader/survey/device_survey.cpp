/*
 * Builds the survey. For each known USB reader id it lists the matching USB devices with the group
 * owning their node. It then adds each serial port that is not a virtual console, with its likely
 * reader type and whether this process may read and write it. Finally it looks for programs
 * holding ports under root and records the PC/SC state.
 */
#include "reader/survey/device_survey.hpp"
#include "reader/base/usb_reader_ids.hpp"

#include "reader/base/node_access.hpp"
#include "reader/base/reader_family.hpp"
#include "reader/serial/port_policy.hpp"

namespace Orvane {
std::uint8_t serialReaderTypeOf(const std::string& hardwareId) {
    return isCh340HardwareId(hardwareId) ? kReaderVbSerial : kReaderVcSerial;
}

DeviceSurvey surveyDevices(DeviceBus& bus, const std::string& root) {
    DeviceSurvey survey;
    // The outer loop over ids groups the devices by reader type, in the id list's order.
    for (const UsbReaderId& id : usbReaderIds()) {
        for (UsbDeviceNode& device : bus.listUsbDevices(id.vendorId, id.productId)) {
            std::string group = owningGroup(device.node);
            survey.usbDevices.push_back({id.readerType, id.link, std::move(device), std::move(group)});
        }
    }
    for (serial::PortInfo& port : bus.listSerialPorts()) {
        if (serial::isVirtualConsole(port.port)) continue;
        const std::uint8_t type = serialReaderTypeOf(port.hardwareId);
        const bool openable = mayReadWrite(port.port);
        std::string group = owningGroup(port.port);
        survey.ports.push_back({std::move(port), type, openable, std::move(group)});
    }
    survey.grabbers = findPortGrabbers(root);
    survey.pcsc = surveyPcsc(bus.pcscApi());
    return survey;
}

}  // namespace Orvane
