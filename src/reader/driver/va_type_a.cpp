// The ISO 14443-A steps of the VA driver.
#include <algorithm>
#include <vector>

#include "reader/driver/va_driver.hpp"
#include "reader/frame/iva_reader.hpp"
#include "reader/frame/va_opcodes.hpp"

namespace Orvane {

std::optional<std::uint16_t> VaDriver::request(bool wake) {
    if (wake) frames_.exchange(va::kRfReset);  // a reset reader may answer anything: only the request counts
    if (frames_.exchange(va::kRequest) != 0) return std::nullopt;
    const auto atqa = frames_.replyData();
    if (atqa.size() != 2) return std::nullopt;
    return static_cast<std::uint16_t>(atqa[0] | atqa[1] << 8);
}

std::optional<std::array<std::uint8_t, 4>> VaDriver::levelOne() {
    if (frames_.exchange(va::kAnticollision) != 0) return std::nullopt;
    const auto reply = frames_.replyData();
    if (reply.size() <= 3) return std::nullopt;
    std::array<std::uint8_t, 4> bytes;
    std::copy_n(reply.begin(), 4, bytes.begin());
    return bytes;
}

bool VaDriver::anticollision(TypeACardInfo& info) {
    const auto uid = levelOne();
    if (!uid) return false;
    std::copy(uid->begin(), uid->end(), info.uid.begin());
    if (frames_.exchange(va::kSelect) != 0) return false;
    const auto reply = frames_.replyData();
    if (reply.size() == 2) info.sak = reply[0];
    info.uidLen = 4;
    return true;
}

bool VaDriver::halt() {
    return frames_.exchange(va::kHalt) == 0;
}

bool VaDriver::selectKnown(const typea::CascadeImage& image, bool activate, IBuffer*,
                           typea::TypeAState& state) {
    if (activate) return false;
    frames_.exchange(va::kRfReset);
    std::array<std::uint8_t, 4> wanted;
    std::ranges::copy(image.level(0), wanted.begin());
    return selectAmong(wanted, state.cl1Uid);
}

bool VaDriver::reactivate(const std::array<std::uint8_t, 4>& cl1Uid) {
    std::array<std::uint8_t, 4> found;
    return selectAmong(cl1Uid, found);
}

bool VaDriver::selectAmong(const std::array<std::uint8_t, 4>& wanted, std::array<std::uint8_t, 4>& found) {
    // The reader's anticollision always ends on the same card of several; each other card is
    // selected and halted in turn, so that the next request leaves it out (ISO/IEC 14443-3: HLTA
    // takes an active card to HALT, which a request does not wake).
    std::vector<std::array<std::uint8_t, 4>> passed;
    while (passed.size() < kMaxCardsInField) {
        if (frames_.exchange(va::kRequest) != 0) return false;
        const auto uid = levelOne();
        if (!uid) return false;
        found = *uid;
        if (found == wanted) return frames_.exchange(va::kSelect) == 0;
        // A card that ignored its halt would end every round.
        if (std::ranges::find(passed, found) != passed.end()) return false;
        passed.push_back(found);
        if (frames_.exchange(va::kSelect) != 0 || !halt()) return false;
    }
    return false;
}

}  // namespace Orvane
