/*
 * Reads and writes page tags through the reader's storage commands. readFour fetches four pages
 * with one READ BINARY, and writeOne writes a single page with one UPDATE BINARY. readPages and
 * writePages hand these two to the shared readPagesByFour and writePagesOneByOne steps, which
 * split the requested range into those units.
 */
#include "card/pcsc/pcsc_page_tag.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "card/page_tag/page_steps.hpp"
#include "card/pcsc/pcsc_type_a.hpp"
#include "card/pcsc/storage_apdus.hpp"

namespace {
namespace apdu = Orvane::pcsc_apdu;
// The byte count of four pages, used both as Le of the read and as the exact answer length that
// readFour accepts.
constexpr std::uint8_t kFourPages = 4 * Orvane::kPageSize;
}  // namespace

PcscPageTag::PcscPageTag(std::shared_ptr<PcscTypeA> card) : card_(std::move(card)) {}

std::shared_ptr<Orvane::IIso14443AReader> PcscPageTag::iso14443a() {
    return card_;
}

bool PcscPageTag::readFour(std::uint8_t page, std::uint8_t* out) {
    const std::uint8_t read[] = {apdu::kClass, apdu::kReadBinary, 0x00, page, kFourPages};
    std::vector<std::uint8_t> data;
    // An answer of any other length counts as a failure, and `out` is then left unwritten.
    if (!card_->storageCommand(read, data) || data.size() != kFourPages) return false;
    std::copy(data.begin(), data.end(), out);
    return true;
}

bool PcscPageTag::writeOne(std::uint8_t page, const std::uint8_t* data) {
    std::array<std::uint8_t, 5 + Orvane::kPageSize> update{apdu::kClass, apdu::kUpdateBinary, 0x00, page,
                                                           Orvane::kPageSize};
    std::copy_n(data, Orvane::kPageSize, update.begin() + 5);
    std::vector<std::uint8_t> answer;
    return card_->storageCommand(update, answer);
}

bool PcscPageTag::readPages(std::uint8_t first, int count, Orvane::IBuffer& out) {
    return Orvane::readPagesByFour(
        first, count, out, [this](std::uint8_t page, std::uint8_t* four) { return readFour(page, four); });
}

int PcscPageTag::writePages(std::uint8_t first, int count, const std::uint8_t* data) {
    return Orvane::writePagesOneByOne(
        first, count, data,
        [this](std::uint8_t page, const std::uint8_t* bytes) { return writeOne(page, bytes); });
}
