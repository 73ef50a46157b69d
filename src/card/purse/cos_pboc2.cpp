/*
 * Builds the class 80 proprietary commands of the purse application and exchanges each through
 * card_->transceive after writing it into the card's I/O buffer with writeApdu. These cover PIN
 * change, reload and unblock, application and card blocking, balance, transaction proof and cache
 * update. put writes the header and data. send adds an optional secure-messaging key and exchanges
 * the APDU as Lc-data. sendForAnswer appends Le and sends without secure messaging. Each method
 * returns the card's status word, or sw::kBadParam when an argument or the APDU cannot be built;
 * answers are read back from card_->responseData().
 */
#include "card/purse/cos_pboc2.hpp"

#include <algorithm>
#include <vector>

#include "card/cpu/apdu_writer.hpp"
#include "card/cpu/pin_digits.hpp"
#include "card/purse/purse_bytes.hpp"

namespace Orvane {

namespace {

constexpr std::uint8_t kProprietaryCla = 0x80;
constexpr std::uint8_t kPinChange = 0x5E, kPinUnblock = 0x24, kAppUnblock = 0x18, kAppBlock = 0x1E,
                       kCardBlock = 0x16, kGetBalance = 0x5C, kGetProve = 0x5A, kUpdateCache = 0xDC;
constexpr std::uint8_t kChangeP1 = 0x01, kReloadP1 = 0x00;
constexpr std::uint8_t kPinSeparator = 0xFF;
constexpr std::size_t kMacBytes = 4;
constexpr std::uint8_t kBalanceBytes = 4, kProveBytes = 8;

}  // namespace

bool CosPboc2::put(std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, std::span<const std::uint8_t> data) {
    return writeApdu(*card_, {kProprietaryCla, ins, p1, p2}, data);
}

std::uint16_t CosPboc2::send(std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                             std::span<const std::uint8_t> data, const cos_7816::_KeyData* sm) {
    // When the APDU cannot be written, kBadParam is returned and nothing is sent.
    if (!put(ins, p1, p2, data)) return sw::kBadParam;
    return card_->transceive(sm, kApduLcData);
}

std::uint16_t CosPboc2::sendForAnswer(std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                                      std::span<const std::uint8_t> data, std::uint8_t le) {
    if (!put(ins, p1, p2, data)) return sw::kBadParam;
    // Le sits after the 5-byte header and the data. For example, 2 data bytes put Le at index 7.
    card_->ioBuffer()[5 + data.size()] = le;
    return card_->transceive(nullptr, kApduLcDataLe);
}

std::uint16_t CosPboc2::sendWithMac(std::uint8_t ins, std::uint8_t p2, cos_7816::_KeyData key) {
    // `key` is a by-value copy, so forcing MAC-only without encryption affects this command alone.
    key.enc = false;
    key.mac = true;
    return send(ins, 0x00, p2, {}, &key);
}

std::uint16_t CosPboc2::changePin(std::uint8_t id, std::string_view oldPin, std::string_view newPin) {
    const auto oldPacked = packPinDigits(oldPin, kMaxPinDigits);
    const auto newPacked = packPinDigits(newPin, kMaxPinDigits);
    if (!oldPacked || !newPacked) return sw::kBadParam;
    // The data is the old packed PIN, the FF separator, then the new packed PIN.
    std::vector<std::uint8_t> data = *oldPacked;
    data.push_back(kPinSeparator);
    data.insert(data.end(), newPacked->begin(), newPacked->end());
    return send(kPinChange, kChangeP1, id, data);
}

std::uint16_t CosPboc2::reloadPin(std::uint8_t id, const cos_7816::_KeyData& key, std::string_view pin) {
    const auto packed = packPinDigits(pin, kMaxPinDigits);
    if (!packed) return sw::kBadParam;
    std::vector<std::uint8_t> mac = *packed;
    // `mac` enters keyOperation holding the packed PIN. Its first kMacBytes after the call are
    // appended to the command.
    const std::uint16_t status = keyOperation(*card_, cos_7816::kTacMac, key, nullptr, mac);
    if (status != sw::kOk) return status;
    // A key provider may answer any number of bytes.
    if (mac.size() < kMacBytes) return sw::kBadParam;
    std::vector<std::uint8_t> data = *packed;
    data.insert(data.end(), mac.begin(), mac.begin() + kMacBytes);
    return send(kPinChange, kReloadP1, id, data);
}

std::uint16_t CosPboc2::unblockPin(std::uint8_t id, cos_7816::_KeyData key, std::string_view pin) {
    const auto packed = packPinDigits(pin, kMaxPinDigits);
    if (!packed) return sw::kBadParam;
    // PIN unblock is sent both encrypted and MACed, on a copy of the caller's key.
    key.enc = true;
    key.mac = true;
    return send(kPinUnblock, id, 0x00, *packed, &key);
}

std::uint16_t CosPboc2::unblockApplication(cos_7816::_KeyData key) {
    return sendWithMac(kAppUnblock, 0x00, std::move(key));
}

std::uint16_t CosPboc2::blockApplication(cos_7816::_KeyData key, bool permanent) {
    // P2 is 01 for a permanent block and 00 otherwise.
    return sendWithMac(kAppBlock, permanent ? 0x01 : 0x00, std::move(key));
}

std::uint16_t CosPboc2::blockCard(cos_7816::_KeyData key) {
    return sendWithMac(kCardBlock, 0x00, std::move(key));
}

std::uint16_t CosPboc2::getBalance(std::uint8_t type, std::uint32_t& money) {
    money = 0;
    // The command is a case-2 APDU with Le set to kBalanceBytes and no data.
    writeApdu(*card_, {kProprietaryCla, kGetBalance, 0x00, type}, kBalanceBytes);
    const std::uint16_t status = card_->transceive(nullptr, kApduLe);
    // `money` is set only on 90 00 with exactly four answer bytes. Otherwise it stays 0 while the
    // status is still returned.
    if (status == sw::kOk && card_->responseLength() == kBalanceBytes)
        money = purse_bytes::bigEndian(card_->responseData(), kBalanceBytes);
    return status;
}

std::uint16_t CosPboc2::getTransactionProve(std::uint8_t type, std::uint32_t seq, std::uint32_t& mac,
                                            std::uint32_t& tac) {
    mac = tac = 0;
    // The counter must fit two bytes and is sent high byte first: seq 0x0102 becomes 01 02.
    if (seq > 0xFFFF) return sw::kBadParam;
    const std::uint8_t counter[] = {static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq)};
    const std::uint16_t status = sendForAnswer(kGetProve, 0x00, type, counter, kProveBytes);
    if (status == sw::kOk && card_->responseLength() == kProveBytes) {
        mac = purse_bytes::macValue(card_->responseData());
        // The 8-byte answer holds the MAC in bytes 0 to 3 and the TAC in bytes 4 to 7. Both stay 0
        // unless the answer is exactly 8 bytes on 90 00.
        tac = purse_bytes::macValue(card_->responseData() + 4);
    }
    return status;
}

std::uint16_t CosPboc2::updateCappDataCache(std::uint32_t sfid, std::uint8_t id, std::uint8_t mode,
                                            std::span<const std::uint8_t> data,
                                            const cos_7816::_KeyData* sm) {
    if (sfid >= kSfiLimit || data.size() > kMaxCacheData) return sw::kBadParam;
    // P2 carries the SFI in bits 7 to 3 and the mode in bits 2 to 0. For example, sfid 0x15 with
    // mode 2 gives 0xA8 | 0x02 = 0xAA.
    const auto p2 = static_cast<std::uint8_t>((mode & 0x07) | sfid << 3);
    return send(kUpdateCache, id, p2, data, sm);
}

}  // namespace Orvane
