#pragma once
// ISO/IEC 14443 type A cards: finding, selecting, raw exchanges and deselecting, whatever the reader.

#include <cstdint>
#include <vector>

#include "reader/driver/type_a_card.hpp"

namespace Orvane {

class IBuffer;

class IIso14443AReader {
  public:
    // Appends the idle cards in the field (at most `limit`, below 1 = no limit); returns the count,
    // -1 when the reader cannot be put into ISO 14443-A mode.
    virtual int findCards(std::vector<TypeACardInfo>& cards, int limit) = 0;
    // True when exactly that card is selected (and taken into ISO 14443-4 when `activate`).
    virtual bool selectUid(const std::uint8_t* uid, int uidLen, bool activate, IBuffer* ats = nullptr) = 0;
    virtual bool selectAny(TypeACardInfo& info, bool activate, IBuffer* ats = nullptr) = 0;
    virtual bool rawExchange(const std::uint8_t* request, int len, IBuffer& response) = 0;
    virtual bool deselect() = 0;
    virtual ~IIso14443AReader() = default;

    // Grows whenever a card selected through this reader may have been let go: a deselect, a halt,
    // a new selection or search, a field reset. A card object keeps the value it saw when it
    // selected its card; once it differs, the card has to be selected again.
    virtual std::uint64_t cardReleases() const { return 0; }
};

}  // namespace Orvane
