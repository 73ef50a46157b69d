// The ISO 14443-A steps of the VD driver.
#include <algorithm>
#include <array>

#include "crypto/buffer.hpp"
#include "reader/driver/vd_driver.hpp"
#include "reader/frame/ivd_reader.hpp"
#include "reader/frame/vd_opcodes.hpp"

namespace Orvane {

using typea::kCascadeTag;
using typea::kSelectLevel2;
using typea::kSelectLevel3;

namespace {

using vd::kLayer3Params;
using vd::kLayer4Params;

// Size bits of the ATQA (bits 7-6 of its first byte): 00 single, 01 double, 10 triple UID.
constexpr std::uint16_t kUidSizeBits = 0xC0;
// ATQA size bits 01 mean a double-size UID, so the cascade stops after level 2 even if byte 3
// looks like a cascade tag.
constexpr std::uint16_t kDoubleSize = 0x40;

// The level's cascade tag is dropped: the following UID bytes move down by one.
void dropCascadeTag(TypeACardInfo& info, int at) {
    // Bytes at+1 to at+3 move down one place and byte at+3 keeps its old value until the next
    // level writes over it. Example: level 1 gives 88 A B C and becomes A B C C, then
    // higherLevel(…, 3) fills uid[3..6].
    std::copy(info.uid.begin() + at + 1, info.uid.begin() + at + 4, info.uid.begin() + at);
}

}  // namespace

// The ATQA is built with the first reply byte as the low byte, so a reply of 44 00 gives 0x0044.
std::optional<std::uint16_t> VdDriver::request(bool wake) {
    const std::uint8_t code = wake ? vd::kRequestWake : vd::kRequestIdle;
    if (frames_.exchange(vd::kRequest, kLayer3Params, std::span(&code, 1)) != 0) return std::nullopt;
    const auto atqa = frames_.replyData();
    if (atqa.size() != 2) return std::nullopt;
    return static_cast<std::uint16_t>(atqa[0] | atqa[1] << 8);
}

bool VdDriver::anticollision(TypeACardInfo& info) {
    const std::uint8_t level1 = 0x00;
    if (frames_.exchange(vd::kAnticollisionLevel1, kLayer3Params, std::span(&level1, 1)) != 0) return false;
    auto reply = frames_.replyData();
    // At least four bytes are required; any bytes after the first four are ignored.
    if (reply.size() <= 3) return false;
    std::copy_n(reply.begin(), 4, info.uid.begin());
    // The level-1 select sends the four bytes as received, including a cascade tag, because the
    // tag has not been dropped yet.
    if (frames_.exchange(vd::kSelectLevel1, kLayer3Params, std::span(info.uid.data(), 4)) != 0) return false;
    reply = frames_.replyData();
    // The SAK is updated only when the select reply is exactly one byte; otherwise it keeps its
    // previous value.
    if (reply.size() == 1) info.sak = reply[0];

    int length = 4;
    // This reads info.atqa from an earlier request; an ATQA with size bits 00 ends the cascade at
    // four bytes. A further level runs only when both the size bits and a cascade tag in the UID
    // call for it.
    const std::uint16_t sizeBits = info.atqa & kUidSizeBits;
    if (sizeBits != 0 && info.uid[0] == kCascadeTag) {
        dropCascadeTag(info, 0);
        if (!higherLevel(kSelectLevel2, info, 3)) return false;
        length = 7;
        // Example: ATQA 0x0044 gives size bits 0x40 (double), so a 7-byte UID results; size bits
        // 0x80 together with a tag at uid[3] lead on to level 3 and a 10-byte UID.
        if (sizeBits != kDoubleSize && info.uid[3] == kCascadeTag) {
            dropCascadeTag(info, 3);
            if (!higherLevel(kSelectLevel3, info, 6)) return false;
            length = 10;
        }
    }
    info.uidLen = length;
    return true;
}

bool VdDriver::higherLevel(std::uint8_t sel, TypeACardInfo& info, int at) {
    // The higher-level anticollision data is the level's SEL code followed by 0x00.
    const std::array<std::uint8_t, 2> anticollision{sel, 0x00};
    if (frames_.exchange(vd::kAnticollisionHigher, kLayer3Params, anticollision) != 0) return false;
    auto reply = frames_.replyData();
    if (reply.size() <= 3) return false;
    std::copy_n(reply.begin(), 4, info.uid.begin() + at);

    // The select carries the SEL code and then the four bytes just stored at info.uid[at].
    std::array<std::uint8_t, 5> select{sel};
    std::copy_n(info.uid.begin() + at, 4, select.begin() + 1);
    if (frames_.exchange(vd::kSelectHigher, kLayer3Params, select) != 0) return false;
    reply = frames_.replyData();
    if (reply.size() == 1) info.sak = reply[0];
    return true;
}

bool VdDriver::halt() {
    return frames_.exchange(vd::kHalt, kLayer3Params) == 0;
}

// The card record is not used here: the card must already be selected, and RATS runs on it.
bool VdDriver::activate(TypeACardInfo&, IBuffer* ats, typea::TypeAState& state) {
    return rats(ats, state);
}

bool VdDriver::rats(IBuffer* ats, typea::TypeAState& state) {
    const bool ok = frames_.exchange(vd::kRats, kLayer4Params) == 0;
    if (ok) {
        const auto reply = frames_.replyData();
        // The ATS is stored only when the reply is longer than four bytes, yet iso4Active still
        // follows the exchange result alone.
        if (reply.size() > 4 && ats != nullptr)
            ats->assign(reply.data(), static_cast<std::uint32_t>(reply.size()));
    }
    state.iso4Active = ok;
    return ok;
}

bool VdDriver::selectKnown(const typea::CascadeImage& image, bool activate, IBuffer* ats,
                           typea::TypeAState& state) {
    // The known card is woken and selected level by level, with no anticollision. image.levels
    // must not exceed 3, because sels has only two entries.
    if (frames_.exchange(vd::kRequest, kLayer3Params, std::span(&vd::kRequestWake, 1)) != 0) return false;
    if (frames_.exchange(vd::kSelectLevel1, kLayer3Params, image.level(0)) != 0) return false;
    const std::uint8_t sels[] = {kSelectLevel2, kSelectLevel3};
    for (int level = 1; level < image.levels; ++level) {
        std::array<std::uint8_t, 5> select{sels[level - 1]};
        std::copy(image.level(level).begin(), image.level(level).end(), select.begin() + 1);
        if (frames_.exchange(vd::kSelectHigher, kLayer3Params, select) != 0) return false;
    }
    // Without activate, the selects alone decide the result and `state` is left untouched.
    return !activate || rats(ats, state);
}

bool VdDriver::rawExchange(std::span<const std::uint8_t> request, IBuffer& response) {
    // Data: three zero bytes and the length byte, then the bytes; 255 bytes at most.
    if (request.empty() || request.size() > 255) return false;
    // Example: a 5-byte request is sent as 00 00 00 05 followed by the five bytes, 9 bytes in all.
    std::array<std::uint8_t, 4 + 255> data{0x00, 0x00, 0x00, static_cast<std::uint8_t>(request.size())};
    std::copy(request.begin(), request.end(), data.begin() + 4);
    if (frames_.exchange(vd::kIso4Exchange, kLayer4Params, std::span(data.data(), 4 + request.size())) != 0)
        return false;
    // Reply: two bytes, the response length (big-endian), the response.
    const auto reply = frames_.replyData();
    if (reply.size() < 4) return false;
    // The length is big-endian in bytes 2 and 3. For example, a reply 00 00 00 02 90 00 gives
    // length 2 and the response 90 00; any bytes beyond the length are ignored.
    const std::size_t length = static_cast<std::size_t>(reply[2] << 8 | reply[3]);
    // A length larger than the bytes that actually arrived fails the exchange instead of reading
    // past the reply.
    if (length > reply.size() - 4) return false;
    return response.assign(reply.data() + 4, static_cast<std::uint32_t>(length));
}

bool VdDriver::deselect() {
    return frames_.exchange(vd::kDeselect, kLayer4Params) == 0;
}

}  // namespace Orvane
