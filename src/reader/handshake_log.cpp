/*
 * Turns the result of a HID or USB reader's identify command into a probe report for the open log.
 * The outcome separates a reader that answered from one that stayed silent or sent something else.
 * Only the families' exchange codes are translated here; the probe report is logged under the
 * reader's USB ids.
 */
#include "reader/handshake_log.hpp"

#include <string>

#include "reader/base/usb_reader_ids.hpp"
#include "reader/device/iusb.hpp"
#include "reader/transport/open_failure.hpp"

namespace Orvane {
namespace {

// The exchange results of the frame families: -1 short, -2 malformed, -3 check bytes wrong, above 0
// the reader's status.
ProbeReport handshakeReport(int identified) {
    switch (identified) {
        case 0:
            return {ProbeOutcome::found, {}};
        case -1:
            return {ProbeOutcome::noAnswer, "nothing, or too little for a reply, to the identify command"};
        case -2:
            return {ProbeOutcome::wrongAnswer, "a reply that is no frame of the type's family"};
        case -3:
            return {ProbeOutcome::wrongAnswer, "a reply whose check bytes are wrong"};
        default:
            // Any other value, including one not produced by the frame families, is reported as a
            // status the reader sent.
            return {ProbeOutcome::wrongAnswer, "identify answered with status " + std::to_string(identified)};
    }
}

}  // namespace

void logHandshake(std::uint8_t type, IUsb* handle, int identified) {
    const auto ids = usbReaderIdOf(type);
    // Nothing is logged without an open handle or without USB ids for the type, which covers the
    // serial and PC/SC types.
    if (handle && handle->isOpen() && ids)
        logProbeReport(type, ids->vendorId, ids->productId, handshakeReport(identified));
}

}  // namespace Orvane
