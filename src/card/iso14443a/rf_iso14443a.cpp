/*
 * Drives ISO/IEC 14443 type A cards through the RF reader's family driver. Every operation runs
 * inside withDriver, which puts the reader into 14443-A mode first. Searches and selections first
 * let go of the current card through leaveCard. That, deselect and haltCard raise releases_, which
 * with the reader's field resets makes cardReleases, the value card objects compare to see that
 * their card is gone. state_ carries the level-one UID bytes and the ISO 14443-4 flag from
 * selection to deselect.
 */
#include "card/iso14443a/rf_iso14443a.hpp"

#include <algorithm>
#include <span>

#include "reader/driver/family_driver.hpp"

using Orvane::TypeACardInfo;

namespace {

// Whether the last `count` records of `cards` hold the card of `info` (same UID).
bool alreadyFound(const std::vector<TypeACardInfo>& cards, int count, const TypeACardInfo& info) {
    // count must not exceed cards.size(); findCards passes found, the records it appended in this
    // search, so cards already in the vector before the call are never compared.
    const auto from = cards.end() - count;
    return std::any_of(from, cards.end(), [&](const TypeACardInfo& card) {
        return card.uidLen == info.uidLen && card.uid == info.uid;
    });
}

}  // namespace

RfIso14443A::RfIso14443A(std::shared_ptr<Orvane::IRfReader> reader) : reader_(std::move(reader)) {}

template <typename Result, typename Step>
Result RfIso14443A::withDriver(Result failed, Step&& step) {
    Orvane::FamilyDriver* driver = reader_->driver();
    // A missing driver, one without type A, or a failed switch to ISO 14443-A returns failed
    // without running step.
    if (!driver || !driver->speaksTypeA() || !reader_->setProtocol(Orvane::rf_mode::kIso14443A, false))
        return failed;
    return step(*driver);
}

void RfIso14443A::leaveCard() {
    // Counted before anything else, so a card object holding the old count sees its card released
    // even when no deselect follows; a deselect then counts once more.
    ++releases_;
    reader_->setAuthSector(255);
    if (state_.iso4Active) deselect();
}

// Wake-ups of a family that resets the field for them count as field resets of the reader.
void RfIso14443A::noteWakeUp(const Orvane::FamilyDriver& driver) {
    if (driver.wakeResetsField()) reader_->noteFieldReset();
}

int RfIso14443A::findCards(std::vector<TypeACardInfo>& cards, int limit) {
    return withDriver(-1, [&](Orvane::FamilyDriver& driver) {
        leaveCard();
        auto atqa = driver.request(false);
        if (!atqa) return 0;
        // Example: a limit of 0 or -3 gives kMaxCardsPerSearch; a limit of 2 stops after two cards
        // when that constant is larger.
        const int most = limit < 1 ? kMaxCardsPerSearch : std::min(limit, kMaxCardsPerSearch);
        int found = 0;
        while (found < most) {
            TypeACardInfo info;
            info.atqa = *atqa;
            if (!driver.anticollision(info)) {
                // The select of the card before sent the other cards back to idle (ISO/IEC
                // 14443-3): a new request brings the next one, until no card answers it.
                if (found == 0 || !(atqa = driver.request(false))) break;
                info.atqa = *atqa;
                if (!driver.anticollision(info)) break;
            }
            // A card that ignored its halt would answer every round.
            if (alreadyFound(cards, found, info)) break;
            cards.push_back(info);
            ++found;
            // A card that does not take its halt ends the search; the cards found so far are kept
            // and counted.
            if (!driver.halt()) break;
        }
        return found;
    });
}

bool RfIso14443A::selectAny(TypeACardInfo& info, bool activate, Orvane::IBuffer* ats) {
    return withDriver(false, [&](Orvane::FamilyDriver& driver) {
        leaveCard();
        // Checked before the wake-up request, so a driver that cannot activate sends nothing to
        // the card.
        if (activate && !driver.activates()) return false;
        noteWakeUp(driver);
        const auto atqa = driver.request(true);
        if (!atqa) return false;
        info.atqa = *atqa;
        if (!driver.anticollision(info)) return false;
        state_.cl1Uid = typea::levelOneBytes(info);
        // Without activate the card stays selected at ISO 14443-3 and ats is not passed to the
        // driver.
        return !activate || driver.activate(info, ats, state_);
    });
}

bool RfIso14443A::selectUid(const std::uint8_t* uid, int uidLen, bool activate, Orvane::IBuffer* ats) {
    return withDriver(false, [&](Orvane::FamilyDriver& driver) {
        leaveCard();
        // leaveCard runs before these checks, so even a call with a null UID releases the current
        // card.
        if (uid == nullptr || uidLen < 0) return false;
        const auto image = typea::cascadeImage(std::span(uid, static_cast<std::size_t>(uidLen)));
        if (!image) return false;
        std::copy_n(image->bytes.begin(), 4, state_.cl1Uid.begin());
        if (activate && !driver.activates()) return false;
        noteWakeUp(driver);
        return driver.selectKnown(*image, activate, ats, state_);
    });
}

bool RfIso14443A::rawExchange(const std::uint8_t* request, int len, Orvane::IBuffer& response) {
    return withDriver(false, [&](Orvane::FamilyDriver& driver) {
        // A null request is taken only with length 0, as an empty span.
        if (len < 0 || (request == nullptr && len > 0)) return false;
        return driver.rawExchange(std::span(request, static_cast<std::size_t>(len)), response);
    });
}

bool RfIso14443A::deselect() {
    return withDriver(false, [&](Orvane::FamilyDriver& driver) {
        ++releases_;
        reader_->setAuthSector(255);
        state_.iso4Active = false;
        return driver.deselect();
    });
}

bool RfIso14443A::haltCard() {
    // A card in ISO 14443-4 is let go by deselect instead of a halt, and deselect does the
    // counting.
    if (state_.iso4Active) return deselect();
    return withDriver(false, [&](Orvane::FamilyDriver& driver) {
        ++releases_;
        reader_->setAuthSector(255);
        return driver.halt();
    });
}

std::uint64_t RfIso14443A::cardReleases() const {
    // Field resets of the reader count too, so a reset made elsewhere changes the value without
    // this object seeing it.
    return releases_ + reader_->fieldResets();
}
