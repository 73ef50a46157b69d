/*
 * Turns a failed open or a failed interface claim into a ProbeReport with an outcome and a
 * readable detail, and writes such reports to the probe log under the reader's ids.
 */
#include "reader/transport/open_failure.hpp"

#include <algorithm>

#include "reader/base/node_access.hpp"
#include "reader/base/usb_reader_ids.hpp"
#include "reader/bus/device_bus.hpp"

namespace Orvane {

ProbeReport explainFailedOpen(DeviceBus& bus, std::uint16_t vendorId, std::uint16_t productId) {
    const std::vector<UsbDeviceNode> listed = bus.listUsbDevices(vendorId, productId);
    if (listed.empty()) return {ProbeOutcome::notPresent, "no USB device with these ids"};
    const auto ours =
        std::find_if(listed.begin(), listed.end(), [](const UsbDeviceNode& d) { return d.openable; });
    // With two listed nodes and neither openable, the outcome is permission denied with the first
    // node's detail; if the second were openable, it would be busy and name that node instead.
    if (ours == listed.end()) return {ProbeOutcome::permissionDenied, permissionDetail(listed.front().node)};
    return {ProbeOutcome::busy, ours->node +
                                    " may be opened by this process, yet the device did not open: another "
                                    "program holds it, or its kernel driver could not be detached"};
}

ProbeReport explainFailedClaim(int usbError, int interfaceNumber) {
    const std::string which = "interface " + std::to_string(interfaceNumber);
    // Access errors map to permission denied and a vanished device to not present; any other
    // libusb code is reported as busy, with its number.
    if (usbError == usb_error::kAccess)
        return {ProbeOutcome::permissionDenied, which + " may not be claimed: " + kPermissionHint};
    if (usbError == usb_error::kNoDevice) return {ProbeOutcome::notPresent, "unplugged while being opened"};
    return {ProbeOutcome::busy, which + " could not be claimed (libusb error " + std::to_string(usbError) +
                                    "): another program or a kernel driver holds it"};
}

void logProbeReport(std::uint8_t readerType, std::uint16_t vendorId, std::uint16_t productId,
                    const ProbeReport& report) {
    logProbe(readerType, usbIdText(vendorId, productId), report.outcome, report.detail);
}

}  // namespace Orvane
