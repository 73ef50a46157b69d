/*
 * Page reads go through readPagesByFour with readFour, one Mifare READ per four pages, and writes
 * go through writePagesOneByOne with writeOne, one 16-byte write per page. The other commands go
 * through pageCommand, which checks that the family offers page commands before requesting type A
 * mode, sends the command, and hands the reply to a lambda that decodes it. getVersion,
 * readCounter and pwdAuth leave their output untouched on a reply of unexpected length but still
 * return true; fastRead and readSignature also need the reply stored.
 */
#include "card/page_tag/rf_page_tag_type_a.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "card/iso14443a/rf_iso14443a.hpp"
#include "card/page_tag/page_steps.hpp"
#include "crypto/buffer.hpp"
#include "reader/driver/family_driver.hpp"

namespace {

constexpr int kReadBytes = 4 * Orvane::kPageSize;  // READ answers 4 pages
constexpr int kWriteBytes = 16;                    // COMPATIBILITY_WRITE takes 16 bytes

}  // namespace

RfPageTagTypeA::RfPageTagTypeA(std::shared_ptr<RfIso14443A> iso14443a) : iso14443a_(std::move(iso14443a)) {}

std::shared_ptr<Orvane::IIso14443AReader> RfPageTagTypeA::iso14443a() {
    return iso14443a_;
}

Orvane::FamilyDriver* RfPageTagTypeA::inTypeAMode() {
    Orvane::IRfReader& reader = *iso14443a_->reader();
    Orvane::FamilyDriver* driver = reader.driver();
    return driver && reader.setProtocol(Orvane::rf_mode::kIso14443A, false) ? driver : nullptr;
}

bool RfPageTagTypeA::readFour(std::uint8_t page, std::uint8_t* out) {
    Orvane::FamilyDriver* driver = inTypeAMode();
    if (driver == nullptr) return false;
    const auto reply = driver->mifareRead(page);
    // Any other length, a short reply included, fails without writing to out.
    if (!reply || reply->size() != static_cast<std::size_t>(kReadBytes)) return false;
    std::copy(reply->begin(), reply->end(), out);
    return true;
}

bool RfPageTagTypeA::writeOne(std::uint8_t page, const std::uint8_t* data) {
    Orvane::FamilyDriver* driver = inTypeAMode();
    if (driver == nullptr) return false;
    // Value-initialised so the bytes after the page are zero; data must hold at least kPageSize
    // bytes.
    std::array<std::uint8_t, kWriteBytes> block{};
    std::copy_n(data, Orvane::kPageSize, block.begin());
    return driver->mifareWrite(page, block);
}

bool RfPageTagTypeA::readPages(std::uint8_t first, int count, Orvane::IBuffer& out) {
    return Orvane::readPagesByFour(
        first, count, out, [this](std::uint8_t page, std::uint8_t* four) { return readFour(page, four); });
}

int RfPageTagTypeA::writePages(std::uint8_t first, int count, const std::uint8_t* data) {
    return Orvane::writePagesOneByOne(
        first, count, data,
        [this](std::uint8_t page, const std::uint8_t* bytes) { return writeOne(page, bytes); });
}

namespace {

// Fails when the buffer refuses the bytes; the size is narrowed to 32 bits.
bool storeAll(Orvane::IBuffer& out, std::span<const std::uint8_t> reply) {
    return out.assign(reply.data(), static_cast<std::uint32_t>(reply.size()));
}

}  // namespace

template <typename Command, typename Take>
bool RfPageTagTypeA::pageCommand(Command command, Take take) {
    Orvane::FamilyDriver* driver = iso14443a_->reader()->driver();
    // Without the family's commands nothing is sent, not even the mode.
    if (driver == nullptr || !driver->offersPageCommands() || inTypeAMode() == nullptr) return false;
    // command receives the driver; an empty reply returns false before take runs, so take only
    // ever sees a reply that holds a value.
    const Orvane::FamilyDriver::Reply reply = command(*driver);
    if (!reply) return false;
    take(*reply);
    return true;
}

bool RfPageTagTypeA::fastRead(std::uint8_t first, int count, Orvane::IBuffer& out) {
    // A count below 1 would put last before first, so the call fails before anything is sent.
    if (count < 1) return false;
    // The sum wraps at 256: first 250 with count 10 gives 259, so last is 3.
    const auto last = static_cast<std::uint8_t>(first + count - 1);
    // Starts true so that a failed command, which never runs take, is reported by ok alone.
    bool stored = true;
    const bool ok = pageCommand([&](Orvane::FamilyDriver& d) { return d.pageFastRead(first, last); },
                                [&](std::span<const std::uint8_t> reply) {
                                    // More bytes than the pages asked for are no answer to this request.
                                    stored =
                                        reply.size() <= static_cast<std::size_t>(Orvane::kPageSize * count) &&
                                        storeAll(out, reply);
                                });
    // Both must hold: the exchange succeeded, and the reply fit the requested pages and was
    // stored.
    return ok && stored;
}

bool RfPageTagTypeA::pwdAuth(const std::uint8_t* password, std::uint16_t& pack) {
    if (password == nullptr) return false;
    // Any other answer length still counts: the reader said the tag accepted the password.
    return pageCommand(
        [&](Orvane::FamilyDriver& d) { return d.pagePwdAuth(std::span<const std::uint8_t, 4>(password, 4)); },
        [&](std::span<const std::uint8_t> reply) {
            // Least significant byte first: the bytes 0x12 0x34 give pack 0x3412; other lengths
            // leave pack unchanged.
            if (reply.size() == 2) pack = static_cast<std::uint16_t>(reply[0] | reply[1] << 8);
        });
}

bool RfPageTagTypeA::getVersion(Orvane::PageTagVersion& out) {
    return pageCommand([](Orvane::FamilyDriver& d) { return d.pageGetVersion(); },
                       [&](std::span<const std::uint8_t> reply) {
                           // A reply of another length leaves out unchanged, though the call still
                           // returns true.
                           if (reply.size() == out.size()) std::copy(reply.begin(), reply.end(), out.begin());
                       });
}

bool RfPageTagTypeA::readCounter(std::uint32_t& counter) {
    return pageCommand([](Orvane::FamilyDriver& d) { return d.pageReadCounter(); },
                       [&](std::span<const std::uint8_t> reply) {
                           // Least significant byte first: the bytes 0x01 0x02 0x03 give 0x030201.
                           if (reply.size() == 3)
                               counter =
                                   reply[0] | reply[1] << 8 | static_cast<std::uint32_t>(reply[2]) << 16;
                       });
}

bool RfPageTagTypeA::readSignature(Orvane::IBuffer& out) {
    // A reply of any length is stored; the call fails only when the exchange or the store fails.
    bool stored = true;
    const bool ok = pageCommand([](Orvane::FamilyDriver& d) { return d.pageReadSignature(); },
                                [&](std::span<const std::uint8_t> reply) { stored = storeAll(out, reply); });
    return ok && stored;
}
