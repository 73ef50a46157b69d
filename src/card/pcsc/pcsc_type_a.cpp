/*
 * Presents the card in a PC/SC slot as a type A card. Every call fetches the reader's PcscCardLink
 * anew, and most calls fail at once when it is null. readCard connects, takes the card kind from
 * the ATR and the UID from GET DATA, and findCards, selectUid and selectAny are built on it. take
 * clears the reader's authenticated-sector record on each select, and deselect clears it before
 * disconnecting. response_ is a scratch buffer shared by storageCommand and rawExchange.
 */
#include "card/pcsc/pcsc_type_a.hpp"

#include <algorithm>
#include <climits>

#include "card/pcsc/storage_apdus.hpp"
#include "crypto/buffer.hpp"
#include "reader/irf_reader.hpp"
#include "reader/pcsc/pcsc_card_link.hpp"

using Orvane::pcsc::CardKind;

namespace {

constexpr std::uint8_t kNoSector = 255;
namespace apdu = Orvane::pcsc_apdu;
constexpr std::uint8_t kGetUid[] = {apdu::kClass, apdu::kGetData, apdu::kGetDataUid, 0x00, 0x00};
constexpr std::size_t kStatusWordSize = 2;

// True only for an answer ending in 90 00. An answer shorter than the two status bytes is a
// failure.
bool endsOk(const std::vector<std::uint8_t>& response) {
    const std::size_t n = response.size();
    return n >= kStatusWordSize && response[n - 2] == 0x90 && response[n - 1] == 0x00;
}

}  // namespace

PcscTypeA::PcscTypeA(std::shared_ptr<Orvane::IRfReader> reader) : reader_(std::move(reader)) {}

bool PcscTypeA::storageCommand(std::span<const std::uint8_t> command, std::vector<std::uint8_t>& data) {
    data.clear();
    Orvane::PcscCardLink* pcsc = reader_->pcscCard();
    if (pcsc == nullptr || !pcsc->transmit(command, response_) || !endsOk(response_)) return false;
    // The status word is stripped: an answer 01 02 03 04 90 00 leaves `data` as 01 02 03 04. On
    // any failure `data` stays empty from the clear above.
    data.assign(response_.begin(), response_.end() - kStatusWordSize);
    return true;
}

bool PcscTypeA::readCard(Orvane::TypeACardInfo& info, CardKind& kind) {
    info = {};
    Orvane::PcscCardLink* pcsc = reader_->pcscCard();
    if (pcsc == nullptr || !pcsc->connectCard()) return false;
    // `kind` is set as soon as the connection succeeds, even when readCard then returns false.
    kind = Orvane::pcsc::cardKindOf(pcsc->atr());
    std::vector<std::uint8_t> uid;
    // A UID longer than a type A card's three cascade levels is no UID. A card in a contact slot
    // has none, and GET DATA would go to the card itself.
    const bool haveUid = Orvane::pcsc::contactlessAtr(pcsc->atr()) && storageCommand(kGetUid, uid) &&
                         !uid.empty() && uid.size() <= info.uid.size();
    // Storage cards are reached by the reader's mapping, which always knows the UID.
    if (!haveUid && kind != CardKind::iso14443_4) return false;
    // An ISO 14443-4 card may pass without a UID. Its uidLen then stays at the value from the
    // reset `info = {}`.
    if (haveUid) {
        std::copy(uid.begin(), uid.end(), info.uid.begin());
        info.uidLen = static_cast<int>(uid.size());
    }
    // ATQA and SAK are derived from the kind and the UID length, not read from the card.
    info.atqa = Orvane::pcsc::standInAtqa(kind, uid.size());
    info.sak = Orvane::pcsc::standInSak(kind);
    return true;
}

// Returns -1 when there is no link or the card was lost, 0 when the slot is empty or the card is
// not readable, and 1 after appending the single card.
int PcscTypeA::findCards(std::vector<Orvane::TypeACardInfo>& cards, int /*limit*/) {
    Orvane::PcscCardLink* pcsc = reader_->pcscCard();
    if (pcsc == nullptr) return -1;
    switch (pcsc->presence()) {
        case Orvane::PcscCardLink::Presence::lost:
            return -1;
        case Orvane::PcscCardLink::Presence::absent:
            return 0;
        case Orvane::PcscCardLink::Presence::present:
            break;
    }
    Orvane::TypeACardInfo info;
    CardKind kind{};
    // A present card that readCard rejects counts as no card, not as an error.
    if (!readCard(info, kind)) return 0;
    cards.push_back(info);
    return 1;
}

bool PcscTypeA::take(CardKind kind, bool activate, Orvane::IBuffer* ats) {
    // A fresh connection may be a fresh card: no sector is authenticated on it.
    reader_->setAuthSector(kNoSector);
    // Without activation any card kind is accepted.
    if (!activate) return true;
    if (kind != CardKind::iso14443_4) return false;  // a storage card takes no RATS
    if (ats != nullptr) {
        // The ATS is built from the ATR rather than received from the card.
        const std::vector<std::uint8_t> built = Orvane::pcsc::standInAts(reader_->pcscCard()->atr());
        ats->assign(built.data(), static_cast<std::uint32_t>(built.size()));
    }
    return true;
}

bool PcscTypeA::selectUid(const std::uint8_t* uid, int uidLen, bool activate, Orvane::IBuffer* ats) {
    Orvane::TypeACardInfo info;
    CardKind kind{};
    if (uid == nullptr || uidLen <= 0 || !readCard(info, kind)) return false;
    // The UID must match exactly in length and bytes. Because uidLen must be positive, a card that
    // gave no UID never matches.
    if (info.uidLen != uidLen || !std::equal(uid, uid + uidLen, info.uid.begin())) return false;
    return take(kind, activate, ats);
}

bool PcscTypeA::selectAny(Orvane::TypeACardInfo& info, bool activate, Orvane::IBuffer* ats) {
    CardKind kind{};
    return readCard(info, kind) && take(kind, activate, ats);
}

bool PcscTypeA::rawExchange(const std::uint8_t* request, int len, Orvane::IBuffer& response) {
    response.clear();
    Orvane::PcscCardLink* pcsc = reader_->pcscCard();
    if (pcsc == nullptr || request == nullptr || len <= 0) return false;
    if (!pcsc->transmit(std::span(request, static_cast<std::size_t>(len)), response_)) return false;
    // IBuffer::assign takes a 32-bit length, so a larger answer fails rather than being truncated.
    if (response_.size() > UINT32_MAX) return false;
    return response.assign(response_.data(), static_cast<std::uint32_t>(response_.size()));
}

bool PcscTypeA::deselect() {
    reader_->setAuthSector(kNoSector);
    // Passes true to disconnectCard, which the header describes as a reset. deselect reports
    // success even without a link.
    if (Orvane::PcscCardLink* pcsc = reader_->pcscCard()) pcsc->disconnectCard(true);
    return true;
}
