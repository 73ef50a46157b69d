#pragma once
// The card on a PC/SC reader as the PC/SC card objects see it: whether one lies there, its
// connection and ATR, and its APDUs. PC/SC has no frames of its own, so this is all of the reader
// those objects use.

#include <cstdint>
#include <span>
#include <vector>

namespace Orvane {

class PcscCardLink {
  public:
    enum class Presence { absent, present, lost };

    // Whether a card is on the reader now (no wait).
    virtual Presence presence() = 0;
    // Connects the card on the reader unless a live connection exists; reads its ATR.
    virtual bool connectCard() = 0;
    virtual const std::vector<std::uint8_t>& atr() const = 0;
    // Ends the card connection; `reset` resets the card, ending its session.
    virtual void disconnectCard(bool reset) = 0;
    // One APDU to the connected card; `response` gets the whole answer, status word included.
    virtual bool transmit(std::span<const std::uint8_t> command, std::vector<std::uint8_t>& response) = 0;

  protected:
    ~PcscCardLink() = default;
};

}  // namespace Orvane
