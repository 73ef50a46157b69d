/*
 * Lays out the ISO/IEC 7816-4 commands of Cos7816 in the card object's I/O buffer and sends them
 * through its transceive. Each public operation first checks its ranges and answers sw::kBadParam,
 * with nothing sent, when one fails. It then goes through sendData (CLA INS P1 P2 Lc data, case
 * kApduLcData) or sendLe (CLA INS P1 P2 Le, case kApduLe). A non-null key is passed on, so
 * transceive wraps the command in secure messaging. Response data is read back from the card
 * object's responseData and responseLength after the exchange.
 */
#include "card/cpu/cos7816.hpp"

#include "card/cpu/apdu_writer.hpp"
#include "card/cpu/iso7816_ins.hpp"
#include "card/cpu/pin_digits.hpp"

#include <algorithm>
#include <array>

namespace Orvane {

namespace {

using iso7816::kAppendRecord;
using iso7816::kReadBinary;
using iso7816::kReadRecord;
using iso7816::kSelect;
using iso7816::kUpdateBinary;
using iso7816::kUpdateRecord;
using iso7816::kVerify;
constexpr std::uint8_t kExternalAuth = iso7816::kExternalAuthenticate;
constexpr std::uint8_t kInternalAuth = iso7816::kInternalAuthenticate;
constexpr std::uint8_t kByFileId = 0x00, kByName = 0x04;
constexpr std::uint8_t kBinarySfiFlag = 0x80;       // P1 b8: P1 b5-b1 is a short EF identifier
constexpr std::uint16_t kMaxBinaryOffset = 0x7FFF;  // P1 b8 clear: a 15-bit offset
constexpr std::uint16_t kSelectLocked = 0x816A;     // 6A 81 as a packed status word
// Length of the challenge that externalAuthenticate asks for and of the one cryptogram block it
// sends back.
constexpr std::size_t kBlock = 8;

// Only the short identifier is checked here. Each record caller checks its own data or size bound,
// and recordP2 relies on this check so that sfid fits the five bits above the mode.
bool recordArgsFit(std::uint32_t sfid) {
    return sfid < Cos7816::kSfiLimit;
}

// The mode is masked to three bits so it cannot spill into the sfid bits; for example, sfid 5 and
// mode 4 give 0x04 | 0x28 = 0x2C.
std::uint8_t recordP2(std::uint32_t sfid, std::uint8_t mode) {
    return static_cast<std::uint8_t>((mode & 0x07) | sfid << 3);
}

// P1 P2 of the binary commands; nullopt when sfid or pos is out of its range.
std::optional<std::array<std::uint8_t, 2>> binaryP1P2(std::uint32_t sfid, std::uint32_t pos) {
    // Values of 32 and above need more than five bits and would reach the flag bit of P1.
    if (sfid >= Cos7816::kSfiLimit) return std::nullopt;
    if (sfid != 0) {
        // With a short identifier, P2 alone carries the offset, so pos must fit one byte; for
        // example, sfid 3 and pos 16 give P1 0x83 and P2 0x10.
        if (pos > 0xFF) return std::nullopt;
        return std::array{static_cast<std::uint8_t>(kBinarySfiFlag | sfid), static_cast<std::uint8_t>(pos)};
    }
    // In the current EF, P1 and P2 form a big-endian offset whose top bit must stay clear; for
    // example, pos 0x1234 gives P1 0x12 and P2 0x34.
    if (pos > kMaxBinaryOffset) return std::nullopt;
    return std::array{static_cast<std::uint8_t>(pos >> 8), static_cast<std::uint8_t>(pos & 0xFF)};
}

}  // namespace

std::uint16_t Cos7816::sendData(ApduHeader header, std::span<const std::uint8_t> data,
                                const cos_7816::_KeyData* key) {
    // writeApdu refuses data needing more than one Lc byte (over 255), and nothing is sent.
    if (!writeApdu(*card_, header, data)) return sw::kBadParam;
    return card_->transceive(key, kApduLcData);
}

std::uint16_t Cos7816::sendLe(ApduHeader header, std::uint8_t le, const cos_7816::_KeyData* key,
                              std::vector<std::uint8_t>& out) {
    // The Le form writes only five bytes and cannot fail.
    writeApdu(*card_, header, le);
    const std::uint16_t status = card_->transceive(key, kApduLe);
    // out takes whatever response data the card object holds after the exchange, whatever the
    // status.
    out.assign(card_->responseData(), card_->responseData() + card_->responseLength());
    return status;
}

// Goes straight to the card object, bypassing sendLe and transceive, so no secure messaging
// applies.
std::uint16_t Cos7816::getChallenge(std::span<std::uint8_t, 8> out, bool shortForm) {
    return card_->getChallenge(out, shortForm);
}

std::uint16_t Cos7816::selectFile(std::uint16_t fid, std::optional<std::span<const std::uint8_t>> name,
                                  FciInfo& fci) {
    // An over-long name is refused before the buffer is touched.
    if (name && name->size() > kMaxName) return sw::kBadParam;
    const std::array<std::uint8_t, 2> fidBytes{static_cast<std::uint8_t>(fid >> 8),
                                               static_cast<std::uint8_t>(fid & 0xFF)};
    std::span<const std::uint8_t> data = name ? *name : std::span<const std::uint8_t>(fidBytes);
    // SELECT by identifier without data selects the MF (ISO/IEC 7816-4 §7.1.1).
    if (!name && fid == 0) data = {};
    // P1 0x04 selects by DF name and 0x00 by file identifier; P2 is always 0x00.
    const std::uint16_t status = sendData({0x00, kSelect, name ? kByName : kByFileId, 0x00}, data, nullptr);
    // Any other status returns at once and leaves fci untouched.
    if (status != sw::kOk && status != kSelectLocked) return status;
    const std::span<const std::uint8_t> response(card_->responseData(), card_->responseLength());
    // A locked answer with no data gets its own code. One that carries data still has its FCI
    // decoded and returns 6A81 packed.
    if (status == kSelectLocked && response.empty()) return kLockedSelect;
    decodeFci(response, fci);
    return status;
}

std::uint16_t Cos7816::externalAuthenticate(std::uint8_t id, const cos_7816::_KeyData& key) {
    // Zero-filled, so a challenge of unexpected length stays all zeros rather than holding stale
    // bytes.
    std::array<std::uint8_t, kBlock> challenge{};
    const std::uint16_t status = card_->getChallenge(challenge, false);
    if (status != sw::kOk) return status;
    std::vector<std::uint8_t> cryptogram(challenge.begin(), challenge.end());
    // The key is applied with no IV, by its provider when it has one, otherwise locally.
    const std::uint16_t cryptStatus = keyOperation(*card_, cos_7816::kEncrypt, key, nullptr, cryptogram);
    if (cryptStatus != sw::kOk) return cryptStatus;
    // A provider may answer any number of bytes: only one block is an answer to the challenge.
    if (cryptogram.size() != kBlock) return sw::kBadParam;
    return sendData({0x00, kExternalAuth, 0x00, id}, cryptogram, nullptr);
}

// Packs the PIN through packPinDigits with at most kMaxPinDigits digits; text it cannot pack is
// refused with kBadParam and nothing sent.
std::uint16_t Cos7816::verifyPin(std::uint8_t id, std::string_view pin) {
    const auto packed = packPinDigits(pin, kMaxPinDigits);
    if (!packed) return sw::kBadParam;
    return sendData({0x00, kVerify, 0x00, id}, *packed, nullptr);
}

std::uint16_t Cos7816::internalAuthenticate(std::uint8_t id, std::uint8_t type,
                                            std::span<const std::uint8_t> data,
                                            std::vector<std::uint8_t>& out) {
    // Cleared first, so a refusal by the bound check leaves out empty.
    out.clear();
    if (data.size() > kMaxAuthData) return sw::kBadParam;
    // P1 carries the algorithm type and P2 the key id.
    const std::uint16_t status = sendData({0x00, kInternalAuth, type, id}, data, nullptr);
    // Copied whatever the status.
    out.assign(card_->responseData(), card_->responseData() + card_->responseLength());
    return status;
}

std::uint16_t Cos7816::updateBinary(std::uint32_t sfid, std::uint32_t pos, std::span<const std::uint8_t> data,
                                    const cos_7816::_KeyData* key) {
    const auto p1p2 = binaryP1P2(sfid, pos);
    // P1 and P2 come from binaryP1P2; an sfid or pos outside its range, or data over kMaxFileData,
    // is refused whole.
    if (!p1p2 || data.size() > kMaxFileData) return sw::kBadParam;
    return sendData({0x00, kUpdateBinary, (*p1p2)[0], (*p1p2)[1]}, data, key);
}

std::uint16_t Cos7816::readBinary(std::uint32_t sfid, std::uint32_t pos, std::uint32_t size,
                                  const cos_7816::_KeyData* key, std::vector<std::uint8_t>& out) {
    out.clear();
    const auto p1p2 = binaryP1P2(sfid, pos);
    // size is bounded by kMaxFileData (252) before the cast, so it fits the single Le byte
    // unchanged.
    if (!p1p2 || size > kMaxFileData) return sw::kBadParam;
    return sendLe({0x00, kReadBinary, (*p1p2)[0], (*p1p2)[1]}, static_cast<std::uint8_t>(size), key, out);
}

std::uint16_t Cos7816::updateRecord(std::uint32_t sfid, std::uint8_t id, std::uint8_t mode,
                                    std::span<const std::uint8_t> data, const cos_7816::_KeyData* key) {
    if (!recordArgsFit(sfid) || data.size() > kMaxFileData) return sw::kBadParam;
    // P1 carries the record number and P2 the sfid and mode.
    return sendData({0x00, kUpdateRecord, id, recordP2(sfid, mode)}, data, key);
}

std::uint16_t Cos7816::appendRecord(std::uint32_t sfid, std::span<const std::uint8_t> data,
                                    const cos_7816::_KeyData* key) {
    if (!recordArgsFit(sfid) || data.size() > kMaxFileData) return sw::kBadParam;
    // Appending names no record: P1 is 0 and the mode bits in P2 are 0.
    return sendData({0x00, kAppendRecord, 0x00, recordP2(sfid, 0)}, data, key);
}

std::uint16_t Cos7816::readRecord(std::uint32_t sfid, std::uint8_t id, std::uint8_t mode, std::uint32_t size,
                                  const cos_7816::_KeyData* key, std::vector<std::uint8_t>& out) {
    out.clear();
    // Same checks as readBinary: sfid below 32 and size within one Le byte.
    if (!recordArgsFit(sfid) || size > kMaxFileData) return sw::kBadParam;
    return sendLe({0x00, kReadRecord, id, recordP2(sfid, mode)}, static_cast<std::uint8_t>(size), key, out);
}

}  // namespace Orvane
