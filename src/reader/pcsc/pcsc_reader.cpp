/*
 * Opens one PC/SC reader through a PcscApi and serves its card to the PcscCardLink users.
 * connectDevice() establishes the command context, picks a reader by name, then opens a second,
 * watch context. presence(), connectCard() and transmit() run on the command context and send
 * every failed result through fail(), which separates reader loss from card loss. waitForChange()
 * blocks on the watch context and measures change against seen_, which presence() and earlier
 * waits keep up to date. close() releases both contexts and clears seen_, so the next open starts
 * without a baseline.
 */
#include "reader/pcsc/pcsc_reader.hpp"

#include <chrono>

#include "protocol/log_limit.hpp"
#include "reader/base/probe_log.hpp"
#include "reader/base/reader_family.hpp"
#include "reader/base/reader_log.hpp"

namespace Orvane {
namespace {

// The service name that every probe line of this reader is logged under.
constexpr const char* kService = "pcscd";
// The kind the failure lines are held to the log rate under.
constexpr const char* kFailureKind = "PC/SC reader failure";

// The parts of a reader state that say where the card is: presence bits and pcsc-lite's count of
// insertions and removals. In-use and exclusive bits come and go with connections and are no news.
std::uint32_t cardPart(std::uint32_t event) {
    constexpr std::uint32_t kCardBits = pcsc::state::kPresent | pcsc::state::kEmpty | pcsc::state::kUnknown |
                                        pcsc::state::kUnavailable | pcsc::state::kMute;
    // The upper 16 bits keep pcsc-lite's insertion and removal count. For example, event
    // 0x00030022 (count 3, present, changed) yields 0x00030020, so only presence or the count can
    // make two states differ.
    return event & (kCardBits | 0xFFFF0000u);
}

// An unknown or unavailable reader state means the reader itself is gone, not just its card.
bool readerMissing(std::uint32_t event) {
    return (event & (pcsc::state::kUnknown | pcsc::state::kUnavailable)) != 0;
}

// {"A", "B"} gives "A, B"; an empty list gives "".
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// One warning line per failure, held to the service's log rate (a client can make a lost reader
// fail in a loop).
void logFailure(const std::string& reader, pcsc::Result result, const char* what) {
    // The message lambda captures reader, result and what by reference, and it is only called
    // within this statement.
    logHeldToRate(
        LogLevel::warn, [] { return passLogLine(kFailureKind); },
        [](std::size_t heldBack) { return "PC/SC reader: " + std::to_string(heldBack) + " lines held back"; },
        [&] { return "PC/SC reader " + reader + ": " + pcsc::resultText(result) + " (" + what + ")"; });
}

}  // namespace

PcscReader::PcscReader(pcsc::PcscApi* api) : api_(api) {}

PcscReader::~PcscReader() {
    close();
}

// Reader loss is tested first, because isReaderGone also covers a pcscd that is gone or not
// answering. Only that case calls noteResult(true). It always returns false, so callers can end
// with `return fail(...)`.
bool PcscReader::fail(pcsc::Result result) {
    lastResult_ = result;
    if (pcsc::isReaderGone(result)) {
        logFailure(readerName_, result, "reader lost until it is opened again");
        dropCard();
        noteResult(true);
    } else if (pcsc::isCardGone(result)) {
        logFailure(readerName_, result, "card connection dropped");
        dropCard();
    } else {
        logFailure(readerName_, result, "exchange failed");
    }
    return false;
}

bool PcscReader::connectDevice() {
    // Any earlier contexts are released and an earlier loss is forgotten before opening afresh.
    close();
    forgetLoss();
    if (api_ == nullptr) {
        logProbe(kReaderPcsc, kService, ProbeOutcome::notPresent, "no PC/SC on this device bus");
        return false;
    }
    pcsc::Context context = 0;
    pcsc::Result result = api_->establishContext(context);
    if (result != pcsc::kSuccess) {
        lastResult_ = result;
        logProbe(kReaderPcsc, kService, ProbeOutcome::notPresent, pcsc::resultText(result));
        return false;
    }
    command_ = context;
    std::vector<std::string> readers;
    result = api_->listReaders(command_, readers);
    if (result != pcsc::kSuccess || !pickReader(readers)) {
        // A list that came back fine but held no matching name, including an empty list, is
        // recorded as kUnknownReader.
        lastResult_ = result != pcsc::kSuccess ? result : pcsc::kUnknownReader;
        logProbe(kReaderPcsc, kService, ProbeOutcome::notPresent,
                 result != pcsc::kSuccess
                     ? pcsc::resultText(result)
                     : "no reader named like \"" + wanted_ + "\" among: " + joined(readers));
        // close() releases the command context established above.
        close();
        return false;
    }
    // A second context lets waitForChange block without holding up commands on the first one.
    pcsc::Context watch = 0;
    result = api_->establishContext(watch);
    if (result != pcsc::kSuccess) {
        lastResult_ = result;
        logProbe(kReaderPcsc, kService, ProbeOutcome::busy, "no second context: " + pcsc::resultText(result));
        close();
        return false;
    }
    watch_ = watch;
    lastResult_ = pcsc::kSuccess;
    logProbe(kReaderPcsc, kService, ProbeOutcome::found, readerName_);
    return true;
}

// This is a substring match in pcscd's order. An empty wanted_ is found at position 0 in any name,
// so the first reader is taken.
bool PcscReader::pickReader(const std::vector<std::string>& readers) {
    for (const std::string& name : readers) {
        if (name.find(wanted_) != std::string::npos) {
            readerName_ = name;
            return true;
        }
    }
    return false;
}

void PcscReader::close() {
    if (api_ == nullptr) return;
    dropCard();
    // exchange(0) clears watch_ before the release, so cancelWait() and a new waitForChange() on
    // the finder thread see no context.
    if (const pcsc::Context watch = watch_.exchange(0)) api_->releaseContext(watch);
    if (command_ != 0) api_->releaseContext(command_);
    command_ = 0;
    // With -1, the next waitForChange() takes a fresh baseline instead of comparing with a state
    // from before the reopen.
    seen_ = -1;
}

void PcscReader::dropCard() {
    // The card is left as it is and not reset.
    if (card_ != 0 && api_ != nullptr) api_->disconnect(card_, false);
    card_ = 0;
    atr_.clear();
}

PcscReader::Presence PcscReader::presence() {
    if (!isOpen() || deviceLost()) return Presence::lost;
    pcsc::ReaderState state{readerName_, pcsc::state::kUnaware, 0};
    // Timeout 0 with kUnaware makes pcscd answer at once with the current state. kTimeout
    // therefore counts as an answer too.
    const pcsc::Result result = api_->getStatusChange(command_, 0, std::span(&state, 1));
    if (result != pcsc::kSuccess && result != pcsc::kTimeout) {
        fail(result);
        // After fail(), a reader-gone result has marked the device lost; any other failure only
        // means no card is known.
        return deviceLost() ? Presence::lost : Presence::absent;
    }
    if (readerMissing(state.event)) {
        fail(pcsc::kUnknownReader);
        return Presence::lost;
    }
    // Noting this state here lets the finder's next wait treat only later moves of the card as a
    // change.
    seen_ = cardPart(state.event);
    const bool present =
        (state.event & pcsc::state::kPresent) != 0 && (state.event & pcsc::state::kMute) == 0;
    if (!present) dropCard();
    return present ? Presence::present : Presence::absent;
}

bool PcscReader::connectCard() {
    if (!isOpen() || deviceLost()) return false;
    if (card_ != 0) {
        // A card taken off and put back leaves a dead connection behind: test it first.
        const pcsc::Result alive = api_->status(card_, atr_);
        if (alive == pcsc::kSuccess) return true;
        fail(alive);
        // If the failure was reader loss, there is nothing left to reconnect to.
        if (deviceLost()) return false;
        dropCard();
    }
    pcsc::Card card = 0;
    const pcsc::Result result = api_->connect(command_, readerName_, card, protocol_);
    // kNoSmartcard is recorded but not logged, because an empty reader is a normal state.
    if (result == pcsc::kNoSmartcard) {  // nothing on the reader: no failure to report
        lastResult_ = result;
        return false;
    }
    if (result != pcsc::kSuccess) return fail(result);
    card_ = card;
    // The ATR is read right after connecting, so atr() holds it once this returns true.
    const pcsc::Result status = api_->status(card_, atr_);
    if (status != pcsc::kSuccess) return fail(status);
    return true;
}

void PcscReader::disconnectCard(bool reset) {
    if (card_ != 0 && api_ != nullptr) api_->disconnect(card_, reset);
    card_ = 0;
    atr_.clear();
}

bool PcscReader::transmit(std::span<const std::uint8_t> command, std::vector<std::uint8_t>& response) {
    // response is cleared up front and again on failure, so a false return always leaves it empty.
    response.clear();
    if (card_ == 0 || deviceLost()) return false;
    const pcsc::Result result = api_->transmit(card_, protocol_, command, response);
    if (result != pcsc::kSuccess) {
        response.clear();
        return fail(result);
    }
    return true;
}

PcscReader::Wait PcscReader::waitForChange(std::uint32_t timeoutMs) {
    // watch_ is read once, so the whole wait uses one context even if close() clears watch_
    // meanwhile.
    const pcsc::Context watch = watch_;
    if (watch == 0 || api_ == nullptr) return Wait::lost;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    pcsc::ReaderState state{readerName_, pcsc::state::kUnaware, 0};
    std::int64_t baseline = seen_;
    if (baseline < 0) {
        // Nothing seen yet: the state now is what a change is measured against.
        const pcsc::Result result = api_->getStatusChange(watch, 0, std::span(&state, 1));
        if (result != pcsc::kSuccess && result != pcsc::kTimeout) return Wait::lost;
        baseline = cardPart(state.event);
        seen_ = baseline;
    }
    // pcscd returns as soon as its state differs from `current`, and that includes the counter
    // bits, so a card taken off and put back between waits still shows as a change.
    state.current = static_cast<std::uint32_t>(baseline);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return Wait::timeout;
        const pcsc::Result result =
            api_->getStatusChange(watch, static_cast<std::uint32_t>(left.count()), std::span(&state, 1));
        if (result == pcsc::kTimeout) return Wait::timeout;
        if (result == pcsc::kCancelled) return Wait::cancelled;
        // The command side notes the loss at its next call; this thread leaves the flag alone.
        if (result != pcsc::kSuccess || readerMissing(state.event)) return Wait::lost;
        // Only the card part is compared, so changes such as another program connecting are waited
        // through.
        if (cardPart(state.event) != static_cast<std::uint32_t>(baseline)) {
            seen_ = cardPart(state.event);
            return Wait::changed;
        }
        // Taking pcscd's state as the new `current` keeps the next call from returning at once for
        // the same state.
        state.current = state.event & ~pcsc::state::kChanged;  // wait on from what pcscd said now
    }
}

void PcscReader::cancelWait() {
    // SCardCancel on the watch context ends a getStatusChange blocked on it. The command context
    // is left alone.
    if (const pcsc::Context watch = watch_; watch != 0 && api_ != nullptr) api_->cancel(watch);
}

}  // namespace Orvane
