/*
 * Sends a VC request held in the shared frame buffer and checks the reply, which arrives in that
 * same buffer. The two-argument exchange writes the command, LEN and data, then calls the
 * no-argument exchange to seal, transceive and validate. The result is negative for a short,
 * oversized or malformed reply, and otherwise it is the reader's status byte.
 */
#include "reader/frame/ivc_tsm_reader.hpp"

#include <algorithm>

namespace Orvane {

int IVCTsmReader::exchange() {
    // The command is read before the transceive because the reply overwrites the buffer, and
    // checkReply needs it to match the echoed command.
    const std::uint8_t command = frame_[vc_frame::kCommandOffset];
    const std::size_t length = vc_frame::sealRequest(frame_, lengthField(), deviceAddress_);
    if (length == 0) return -1;
    frameLength_ = static_cast<int>(length);

    const int received = transceive(frame_.data(), frameLength_, kReplyCapacity);
    if (received < static_cast<int>(vc_frame::kMinReply)) return -1;
    if (received > kReplyCapacity) return -2;
    const auto reply = std::span(frame_).first(static_cast<std::size_t>(received));
    const int result = vc_frame::checkReply(reply, command);
    if (result < 0) return result;
    // After a valid reply, the length field counts only the data bytes that follow the status
    // byte.
    setLengthField(static_cast<std::uint16_t>(vc_frame::lengthField(reply) - 1));  // LEN counted the status
    return result;
}

int IVCTsmReader::exchange(std::uint8_t command, std::span<const std::uint8_t> data) {
    if (data.size() > vc_frame::kCapacity - vc_frame::kRequestOverhead) return -1;
    setCommand(command);
    setLengthField(static_cast<std::uint16_t>(data.size()));
    std::copy(data.begin(), data.end(), frame_.begin() + vc_frame::kDataOffset);
    return exchange();
}

}  // namespace Orvane
