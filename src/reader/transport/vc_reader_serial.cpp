/*
 * Builds the VC-family serial reader: its port gets vc_frame's reply-length rule and minimum reply
 * size, then 115200 baud.
 */
#include "reader/transport/vc_reader_serial.hpp"

#include "reader/base/reader_family.hpp"

namespace Orvane {

static_assert(vc_frame::kMinReply >= vc_frame::kReplyHead);

VCReaderSerial::VCReaderSerial()
    : SerialReaderPort(vc_frame::replyLength, static_cast<int>(vc_frame::kMinReply), kReaderVcSerial) {
    // A failed setBaudrate is swallowed, so it does not fail construction.
    try {
        port().setBaudrate(115200);
    } catch (...) {
    }
}

}  // namespace Orvane
