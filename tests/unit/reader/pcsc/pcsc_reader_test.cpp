// The type 7 transport over a fake pcscd: which reader an open takes, how failures are told apart
// (card gone, reader gone, pcscd gone), and the watch that wakes only for a card coming or going.

#include "reader/pcsc/pcsc_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/fake_pcsc.hpp"
#include "support/log_capture.hpp"

using Orvane::PcscReader;
namespace pcsc = Orvane::pcsc;

namespace {

// One row of the open test. `failures` maps a fake call name ("establish", "list") to the results
// queued for that call. `reader` is checked only when `opens` is true and `lastResult` only when
// it is false, so the unused one is filler.
struct OpenCase {
    const char* wanted;
    std::vector<std::string> readers;
    std::map<std::string, std::deque<pcsc::Result>> failures;
    bool opens;
    const char* reader;       // the reader taken when it opens
    pcsc::Result lastResult;  // what the open says when it does not
};

class PcscReaderOpen : public testing::TestWithParam<OpenCase> {};

// The fake lists the row's reader names, and the open looks for `wanted` among them. The return of
// connectDevice and isOpen must both match `opens`. Tracing the rows: "" takes the first name,
// "Other" skips to the second, and "Nope" fails with kUnknownReader. An empty list fails with
// kNoReadersAvailable, and a failing establish or list call surfaces its own code as lastResult.
TEST_P(PcscReaderOpen, TakesTheFirstReaderWhoseNameHoldsTheWantedPart) {
    const OpenCase& c = GetParam();
    FakePcsc fake;
    fake.readerNames = c.readers;
    fake.failures = c.failures;
    PcscReader reader(&fake);
    reader.setWantedName(c.wanted);
    EXPECT_EQ(reader.connectDevice(), c.opens);
    EXPECT_EQ(reader.isOpen(), c.opens);
    if (c.opens)
        EXPECT_EQ(reader.readerName(), c.reader);
    else
        EXPECT_EQ(reader.lastResult(), c.lastResult);
}

// List order matters: with an empty wanted part the open takes whichever name comes first.
const std::vector<std::string> kTwo{"ACME CL Reader 00 00", "Other Reader 01 00"};

INSTANTIATE_TEST_SUITE_P(
    Cases, PcscReaderOpen,
    testing::Values(OpenCase{"", kTwo, {}, true, "ACME CL Reader 00 00", 0},
                    OpenCase{"Other", kTwo, {}, true, "Other Reader 01 00", 0},
                    OpenCase{"Nope", kTwo, {}, false, "", pcsc::kUnknownReader},
                    OpenCase{"", {}, {}, false, "", pcsc::kNoReadersAvailable},
                    OpenCase{"", kTwo, {{"establish", {pcsc::kNoService}}}, false, "", pcsc::kNoService},
                    OpenCase{
                        "", kTwo, {{"list", {pcsc::kServiceStopped}}}, false, "", pcsc::kServiceStopped}));

// With a null pcsc pointer every entry point answers without touching pcscd: the open fails, and
// both presence and the wait report lost.
TEST(PcscReader, WithoutPcscOnTheBusNothingOpens) {
    PcscReader reader(nullptr);
    EXPECT_FALSE(reader.connectDevice());
    EXPECT_EQ(reader.presence(), PcscReader::Presence::lost);
    EXPECT_EQ(reader.waitForChange(10), PcscReader::Wait::lost);
    reader.cancelWait();  // nothing to cancel, nothing breaks
}

// kRemovedCard on a transmit drops only the card connection. deviceLost stays false, so
// connectCard works again without reopening the device, and the fake then answers with the bytes
// compared below.
TEST(PcscReader, ACardTakenOffDropsItsConnectionAndTheNextConnectTakesTheNewCard) {
    FakePcsc fake;
    PcscReader reader(&fake);
    ASSERT_TRUE(reader.connectDevice());
    ASSERT_TRUE(reader.connectCard());
    std::vector<std::uint8_t> response;
    fake.failures["transmit"] = {pcsc::kRemovedCard};
    EXPECT_FALSE(reader.transmit(hexBytes("FFCA000000"), response));
    EXPECT_FALSE(reader.cardConnected());
    EXPECT_FALSE(reader.deviceLost()) << "a card gone is no reader gone";
    EXPECT_TRUE(reader.connectCard());
    EXPECT_TRUE(reader.transmit(hexBytes("FFCA000000"), response));
    EXPECT_EQ(response, hexBytes("9000"));
}

// The old card handle fails its status call with kRemovedCard. connectCard must then reconnect
// rather than reuse the stale handle, and it must return the new fake ATR.
TEST(PcscReader, AConnectionLeftFromACardSinceRemovedIsReplacedOnConnect) {
    FakePcsc fake;
    PcscReader reader(&fake);
    ASSERT_TRUE(reader.connectDevice());
    ASSERT_TRUE(reader.connectCard());
    fake.failures["status"] = {pcsc::kRemovedCard};  // the old handle is dead
    fake.atr = hexBytes("3B88800100000000778183007A");
    EXPECT_TRUE(reader.connectCard());
    EXPECT_EQ(reader.atr(), fake.atr);
}

// All three codes count as the reader being gone. After one of them, the next transmit and
// connectCard fail without reaching the fake, and presence reports lost. Only connectDevice clears
// the flag.
TEST(PcscReader, AReaderGoneFailsEveryExchangeAtOnceUntilOpenedAgain) {
    for (const pcsc::Result gone : {pcsc::kReaderUnavailable, pcsc::kUnknownReader, pcsc::kNoService}) {
        FakePcsc fake;
        PcscReader reader(&fake);
        ASSERT_TRUE(reader.connectDevice());
        ASSERT_TRUE(reader.connectCard());
        std::vector<std::uint8_t> response;
        fake.failures["transmit"] = {gone};
        EXPECT_FALSE(reader.transmit(hexBytes("FFB0000110"), response));
        EXPECT_TRUE(reader.deviceLost()) << pcsc::resultText(gone);
        // Snapshot of how many exchanges reached the fake, so the line that checks the count again
        // shows nothing more was sent.
        const std::size_t sent = fake.sent.size();
        EXPECT_FALSE(reader.transmit(hexBytes("FFB0000110"), response));
        EXPECT_FALSE(reader.connectCard());
        EXPECT_EQ(reader.presence(), PcscReader::Presence::lost);
        EXPECT_EQ(fake.sent.size(), sent) << "nothing sent to a lost reader";
        ASSERT_TRUE(reader.connectDevice());
        EXPECT_FALSE(reader.deviceLost());
    }
}

namespace {

// One exchange of an open reader with a connected card, failing with `result`.
void failOneExchange(FakePcsc& fake, PcscReader& reader, pcsc::Result result) {
    std::vector<std::uint8_t> response;
    fake.failures["transmit"] = {result};
    EXPECT_FALSE(reader.transmit(hexBytes("FFCA000000"), response));
}

// Counts captured log lines holding `part` anywhere in them, so a test can require exactly one
// matching warning.
std::ptrdiff_t linesWith(const LogCapture& log, const std::string& part) {
    const auto lines = log.lines();
    return std::ranges::count_if(lines,
                                 [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

}  // namespace

// Each code must produce exactly one warning in this exact form. kCommError only fails the
// exchange, kRemovedCard drops the card connection, and kReaderUnavailable marks the reader lost.
TEST(PcscReader, EachFailureIsOneWarningNamingTheReaderPcscdsCodeAndWhatBecameOfIt) {
    struct Case {
        pcsc::Result result;
        const char* what;
    };
    for (const Case& c :
         {Case{pcsc::kCommError, "exchange failed"}, Case{pcsc::kRemovedCard, "card connection dropped"},
          Case{pcsc::kReaderUnavailable, "reader lost until it is opened again"}}) {
        LogCapture log;
        FakePcsc fake;
        PcscReader reader(&fake);
        ASSERT_TRUE(reader.connectDevice());
        ASSERT_TRUE(reader.connectCard());
        failOneExchange(fake, reader, c.result);
        const std::string line =
            "warning PC/SC reader ACME CL Reader 00 00: " + pcsc::resultText(c.result) + " (" + c.what + ")";
        EXPECT_EQ(linesWith(log, line), 1) << line;
    }
}

// Forty failures in a tight loop must log at least 10 warnings but fewer than 40, which shows the
// reader limits its warning rate.
TEST(PcscReader, AFloodOfFailuresIsHeldToTheLogRate) {
    LogCapture log;
    FakePcsc fake;
    PcscReader reader(&fake);
    ASSERT_TRUE(reader.connectDevice());
    ASSERT_TRUE(reader.connectCard());
    for (int i = 0; i < 40; ++i)
        failOneExchange(fake, reader, pcsc::kCommError);
    // Within one second, unless this machine is slow enough to start a second window.
    EXPECT_GE(linesWith(log, "(exchange failed)"), 10);
    EXPECT_LT(linesWith(log, "(exchange failed)"), 40);
}

// presence follows fake.cardPresent. A kReaderUnavailable queued for the fake's "wait" call makes
// presence report lost and also sets deviceLost, unlike waitForChange further down.
TEST(PcscReader, PresenceFollowsTheCardAndAReaderInUnknownStateIsLost) {
    FakePcsc fake;
    PcscReader reader(&fake);
    ASSERT_TRUE(reader.connectDevice());
    EXPECT_EQ(reader.presence(), PcscReader::Presence::present);
    fake.cardPresent = false;
    EXPECT_EQ(reader.presence(), PcscReader::Presence::absent);
    fake.failures["wait"] = {pcsc::kReaderUnavailable};
    EXPECT_EQ(reader.presence(), PcscReader::Presence::lost);
    EXPECT_TRUE(reader.deviceLost());
}

TEST(PcscReader, TheWatchWaitsThroughConnectionsAndWakesForACardComingOrGoing) {
    FakePcsc fake;
    PcscReader reader(&fake);
    ASSERT_TRUE(reader.connectDevice());
    ASSERT_EQ(reader.presence(), PcscReader::Presence::present);
    // Bit set in a reader state while another program holds a connection.
    constexpr std::uint32_t kInUse = 0x0100;
    const std::uint32_t now = fake.stateNow();
    // A program connects (in use), lets go, then the card is taken off (counter and presence).
    fake.waitEvents = {now | kInUse | pcsc::state::kChanged, now | pcsc::state::kChanged,
                       (2u << 16) | pcsc::state::kEmpty | pcsc::state::kChanged};
    // The first two queued events differ from the current state only in the in-use bit, so the
    // wait keeps going. The third carries counter 2 (2u << 16 = 0x20000) and an empty reader, so
    // it wakes with changed; all three events are consumed.
    EXPECT_EQ(reader.waitForChange(1000), PcscReader::Wait::changed);
    EXPECT_TRUE(fake.waitEvents.empty());
    // A card put on again and taken off between two waits still counts: the counter moved.
    fake.waitEvents = {(4u << 16) | pcsc::state::kEmpty};
    // The state is still empty, but the counter moved from 2 to 4. The counter alone is enough to
    // report changed.
    EXPECT_EQ(reader.waitForChange(1000), PcscReader::Wait::changed);

    // Failure codes from the fake's wait map straight to Wait::cancelled and Wait::timeout.
    fake.failures["wait"] = {pcsc::kCancelled};
    EXPECT_EQ(reader.waitForChange(1000), PcscReader::Wait::cancelled);
    fake.failures["wait"] = {pcsc::kTimeout};
    EXPECT_EQ(reader.waitForChange(1000), PcscReader::Wait::timeout);
    // An unknown reader state ends the wait with lost, yet deviceLost stays false.
    fake.waitEvents = {pcsc::state::kUnknown | pcsc::state::kChanged};
    EXPECT_EQ(reader.waitForChange(1000), PcscReader::Wait::lost);
    EXPECT_FALSE(reader.deviceLost()) << "the watch thread leaves the flag to the command side";
    // cancelWait forwards to pcscd exactly once.
    reader.cancelWait();
    EXPECT_EQ(fake.cancels, 1);
}

}  // namespace
