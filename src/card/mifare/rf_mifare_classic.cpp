/*
 * Authentication checks its arguments, needs the driver in type A mode, and returns at once when
 * the reader's sector record and the memo match the sector and key. Otherwise it clears the
 * record, authenticates the sector's first block, and records the sector and key only on success.
 * Reads and writes need the same mode, and a write to a sector's first block clears the record.
 */
#include "card/mifare/rf_mifare_classic.hpp"

#include <algorithm>
#include <span>

#include "card/iso14443a/rf_iso14443a.hpp"
#include "card/mifare/mifare_layout.hpp"
#include "reader/driver/family_driver.hpp"

namespace {

constexpr std::uint8_t kNoSector = 255;
constexpr int kBlock = Orvane::mifare::kBlockSize;

// A missing reply or one of any other length leaves out untouched and fails.
bool exactBlock(const Orvane::FamilyDriver::Reply& reply, std::uint8_t* out) {
    if (!reply || reply->size() != static_cast<std::size_t>(kBlock)) return false;
    std::copy(reply->begin(), reply->end(), out);
    return true;
}

}  // namespace

RfMifareClassic::RfMifareClassic(std::shared_ptr<RfIso14443A> iso14443a) : iso14443a_(std::move(iso14443a)) {}

std::shared_ptr<Orvane::IIso14443AReader> RfMifareClassic::iso14443a() {
    return iso14443a_;
}

Orvane::FamilyDriver* RfMifareClassic::inTypeAMode() {
    Orvane::IRfReader& reader = *iso14443a_->reader();
    Orvane::FamilyDriver* driver = reader.driver();
    // The driver is checked first, so a reader without one is never asked to switch mode.
    return driver && reader.setProtocol(Orvane::rf_mode::kIso14443A, false) ? driver : nullptr;
}

bool RfMifareClassic::authenticate(std::uint8_t sector, const std::uint8_t* key, bool keyB) {
    Orvane::IRfReader& reader = *iso14443a_->reader();
    if (key == nullptr || sector > Orvane::mifare::kLastSector) return false;
    Orvane::FamilyDriver* driver = inTypeAMode();
    if (driver == nullptr) return false;
    if (memo_.holds(reader.authSector(), sector, key, keyB)) return true;

    // With a sector already authenticated, the driver must first ready the card, given its level-1
    // UID, for a new authentication; if it cannot, the call fails with the record unchanged.
    if (reader.authSector() != kNoSector && !driver->readyForNewAuthentication(iso14443a_->cl1Uid()))
        return false;
    reader.setAuthSector(kNoSector);
    if (!driver->mifareAuthenticate(Orvane::mifare::firstBlock(sector),
                                    std::span<const std::uint8_t, 6>(key, 6), keyB))
        return false;
    reader.setAuthSector(sector);
    memo_.remember(key, keyB);
    return true;
}

bool RfMifareClassic::readBlock(std::uint8_t block, std::uint8_t* out) {
    if (out == nullptr) return false;
    Orvane::FamilyDriver* driver = inTypeAMode();
    return driver != nullptr && exactBlock(driver->mifareRead(block), out);
}

bool RfMifareClassic::writeBlock(std::uint8_t block, const std::uint8_t* data) {
    if (data == nullptr) return false;
    Orvane::FamilyDriver* driver = inTypeAMode();
    if (driver == nullptr) return false;
    if (Orvane::mifare::isFirstBlockOfSector(block)) iso14443a_->reader()->setAuthSector(kNoSector);
    return driver->mifareWrite(block, std::span<const std::uint8_t, kBlock>(data, kBlock));
}
