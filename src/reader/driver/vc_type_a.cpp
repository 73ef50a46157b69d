// The ISO 14443-A steps of the VC driver.
#include <algorithm>
#include <array>

#include "crypto/buffer.hpp"
#include "reader/driver/vc_driver.hpp"
#include "reader/frame/ivc_tsm_reader.hpp"
#include "reader/frame/vc_opcodes.hpp"

namespace Orvane {

namespace {

constexpr std::size_t kMinUid = 4;
constexpr std::size_t kMaxUid = 10;
// The card commands a request carries.
constexpr std::uint8_t kReqa = 0x26;
constexpr std::uint8_t kWupa = 0x52;

}  // namespace

std::optional<std::uint16_t> VcDriver::request(bool wake) {
    const std::uint8_t code = wake ? kWupa : kReqa;
    if (frames_.exchange(vc::kRequest, std::span(&code, 1)) != 0) return std::nullopt;
    const auto atqa = frames_.replyData();
    if (atqa.size() != 2) return std::nullopt;
    return static_cast<std::uint16_t>(atqa[0] | atqa[1] << 8);
}

std::span<const std::uint8_t> VcDriver::reportedUid() {
    const std::uint8_t code = vc::kAnticollisionData;
    if (frames_.exchange(vc::kAnticollision, std::span(&code, 1)) != 0) return {};
    const auto uid = frames_.replyData();
    // A card's UID has 4 to 10 bytes: any other report is a failed anticollision, not a card.
    if (uid.size() < kMinUid || uid.size() > kMaxUid) return {};
    return uid;
}

bool VcDriver::anticollision(TypeACardInfo& info) {
    const auto uid = reportedUid();
    if (uid.empty()) return false;
    info.uid.fill(0);
    std::copy(uid.begin(), uid.end(), info.uid.begin());
    info.uidLen = static_cast<int>(uid.size());
    if (frames_.exchange(vc::kSelect, std::span(info.uid.data(), uid.size())) == 0) {
        const auto reply = frames_.replyData();
        if (reply.size() == 1) info.sak = reply[0];
    }
    return true;
}

bool VcDriver::halt() {
    return frames_.exchange(vc::kHalt) == 0;
}

std::optional<std::array<std::uint8_t, 4>> VcDriver::activateAny(IBuffer* ats, bool& exchanged) {
    exchanged = frames_.exchange(vc::kActivate, std::span(&kWupa, 1)) == 0;
    if (!exchanged) return std::nullopt;
    // Reply: the four level-1 UID bytes, then the ATS, whose first byte (TL) counts the ATS.
    const auto reply = frames_.replyData();
    if (reply.size() < 8) return std::nullopt;
    std::array<std::uint8_t, 4> uid;
    std::copy_n(reply.begin(), 4, uid.begin());
    const auto rest = reply.subspan(4);
    const std::size_t atsLength = std::min<std::size_t>(rest[0], rest.size());
    if (ats != nullptr) ats->assign(rest.data(), static_cast<std::uint32_t>(atsLength));
    return uid;
}

bool VcDriver::activate(TypeACardInfo& info, IBuffer* ats, typea::TypeAState& state) {
    bool exchanged = false;
    const auto uid = activateAny(ats, exchanged);
    state.iso4Active = exchanged;
    if (!exchanged) return false;
    if (uid) std::copy(uid->begin(), uid->end(), info.uid.begin());
    std::fill(info.uid.begin() + 4, info.uid.end(), 0);  // the record now holds the four level-1 bytes
    info.uidLen = 4;
    return true;
}

bool VcDriver::selectKnown(const typea::CascadeImage& image, bool activate, IBuffer* ats,
                           typea::TypeAState& state) {
    if (activate) {
        bool exchanged = false;
        const auto uid = activateAny(ats, exchanged);
        if (!uid) return false;
        state.cl1Uid = *uid;
        state.iso4Active = std::ranges::equal(state.cl1Uid, image.level(0));
        if (!state.iso4Active) frames_.exchange(vc::kDeselect);  // another card answered: release it
        return state.iso4Active;
    }
    if (frames_.exchange(vc::kRequest, std::span(&kWupa, 1)) != 0) return false;
    const auto uid = reportedUid();
    // The reported UID must be the start of the one asked for (the whole of it, normally).
    if (uid.size() < 4 || uid.size() > image.uid.size() ||
        !std::equal(uid.begin(), uid.end(), image.uid.begin()))
        return selectAmongOthers(image.uid);
    std::array<std::uint8_t, kMaxUid> select;
    std::copy(uid.begin(), uid.end(), select.begin());
    return frames_.exchange(vc::kSelect, std::span(select.data(), uid.size())) == 0;
}

bool VcDriver::selectAmongOthers(std::span<const std::uint8_t> uid) {
    // Another card won the anticollision. Every card that answered is still ready, and a ready
    // card takes a SELECT of its whole UID without anticollision (ISO/IEC 14443-3 6.4.3). A wake-up
    // sent now makes the ready cards fall back silently (to IDLE or HALT), so a second one wakes
    // them all again.
    if (!request(true) && !request(true)) return false;
    if (uid.size() < kMinUid || uid.size() > kMaxUid) return false;
    return frames_.exchange(vc::kSelect, uid) == 0;
}

bool VcDriver::rawExchange(std::span<const std::uint8_t> request, IBuffer& response) {
    if (frames_.exchange(vc::kIso4Exchange, request) != 0) return false;
    const auto reply = frames_.replyData();
    return response.assign(reply.data(), static_cast<std::uint32_t>(reply.size()));
}

bool VcDriver::deselect() {
    return frames_.exchange(vc::kDeselect) == 0;
}

}  // namespace Orvane
