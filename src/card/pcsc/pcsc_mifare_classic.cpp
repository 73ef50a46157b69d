/*
 * Gives Mifare Classic block access on a PC/SC reader by building the reader's storage-card
 * pseudo-APDUs and passing each through PcscTypeA::storageCommand, which succeeds only on 90 00.
 * authenticate first asks memo_ whether the sector the reader records, together with this key and
 * key type, is already authenticated. Only when it is not does it clear the reader's record and
 * send LOAD KEYS and then GENERAL AUTHENTICATE for the sector's first block. On success it records
 * the sector in the reader and the key in memo_. readBlock and writeBlock move one block and do
 * not authenticate themselves.
 */
#include "card/pcsc/pcsc_mifare_classic.hpp"

#include <algorithm>
#include <vector>

#include "card/mifare/mifare_layout.hpp"
#include "card/pcsc/pcsc_type_a.hpp"
#include "card/pcsc/storage_apdus.hpp"
#include "reader/irf_reader.hpp"

namespace {

constexpr std::uint8_t kNoSector = 255;
constexpr int kBlock = Orvane::mifare::kBlockSize;
constexpr std::uint8_t kKeySlot = 0x00;  // the reader's key number
namespace apdu = Orvane::pcsc_apdu;

}  // namespace

PcscMifareClassic::PcscMifareClassic(std::shared_ptr<PcscTypeA> card) : card_(std::move(card)) {}

std::shared_ptr<Orvane::IIso14443AReader> PcscMifareClassic::iso14443a() {
    return card_;
}

bool PcscMifareClassic::authenticate(std::uint8_t sector, const std::uint8_t* key, bool keyB) {
    Orvane::IRfReader& reader = card_->reader();
    if (key == nullptr || sector > Orvane::mifare::kLastSector) return false;
    // The memo is checked against the sector the reader holds, so a record cleared by
    // PcscTypeA::take or deselect forces a fresh authentication even when the key is the same.
    if (memo_.holds(reader.authSector(), sector, key, keyB)) return true;
    // The record is cleared before sending, so a refused or failed authentication leaves no sector
    // marked as authenticated.
    reader.setAuthSector(kNoSector);
    if (!sendAuthentication(Orvane::mifare::firstBlock(sector), key, keyB)) return false;
    reader.setAuthSector(sector);
    memo_.remember(key, keyB);
    return true;
}

bool PcscMifareClassic::sendAuthentication(std::uint8_t block, const std::uint8_t* key, bool keyB) {
    std::vector<std::uint8_t> answer;
    std::array<std::uint8_t, 5 + Orvane::mifare::kKeySize> loadKey{
        apdu::kClass, apdu::kLoadKeys, apdu::kVolatileCardKey, kKeySlot, Orvane::mifare::kKeySize};
    // The key goes after the 5-byte header (CLA INS P1 P2 Lc), so `key` must hold kKeySize bytes.
    std::copy_n(key, Orvane::mifare::kKeySize, loadKey.begin() + 5);
    const std::uint8_t authenticate[] = {apdu::kClass,
                                         apdu::kGeneralAuthenticate,
                                         0x00,
                                         0x00,
                                         apdu::kAuthenticateDataLength,
                                         apdu::kAuthenticateVersion,
                                         0x00,
                                         block,
                                         keyB ? apdu::kKeyTypeB : apdu::kKeyTypeA,
                                         kKeySlot};
    // The && short-circuits, so GENERAL AUTHENTICATE is sent only when the key load answered 90
    // 00. Both commands share `answer`, whose contents are not used.
    const bool done = card_->storageCommand(loadKey, answer) && card_->storageCommand(authenticate, answer);
    // The local copy of the key is zeroed whether or not the exchange succeeded, so the key bytes
    // do not stay in this buffer.
    std::fill(loadKey.begin(), loadKey.end(), 0);
    return done;
}

bool PcscMifareClassic::readBlock(std::uint8_t block, std::uint8_t* out) {
    if (out == nullptr) return false;
    const std::uint8_t read[] = {apdu::kClass, apdu::kReadBinary, 0x00, block, kBlock};
    std::vector<std::uint8_t> data;
    // The answer must be exactly one block long. A shorter or longer answer fails and leaves `out`
    // unwritten.
    if (!card_->storageCommand(read, data) || data.size() != static_cast<std::size_t>(kBlock)) return false;
    std::copy(data.begin(), data.end(), out);
    return true;
}

bool PcscMifareClassic::writeBlock(std::uint8_t block, const std::uint8_t* data) {
    if (data == nullptr) return false;
    std::array<std::uint8_t, 5 + kBlock> update{apdu::kClass, apdu::kUpdateBinary, 0x00, block, kBlock};
    // `data` must hold kBlock bytes, which follow the 5-byte header.
    std::copy_n(data, kBlock, update.begin() + 5);
    std::vector<std::uint8_t> answer;
    return card_->storageCommand(update, answer);
}
