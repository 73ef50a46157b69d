// The type A searcher on a simulated reader of each family: the mode it needs, the card state it
// resets, listing with halts and limits, activation and its release.

#include "card/iso14443a/rf_iso14443a.hpp"

#include <gtest/gtest.h>

#include "crypto/std_buf.hpp"
#include "scripted_card.hpp"
#include "support/sim_readers.hpp"

using Orvane::TypeACardInfo;
using Codes = std::vector<std::uint8_t>;

namespace {

// How a family carries the type A steps.
struct Family {
    // Shown in test names and in failure output, through PrintTo and the name generator of
    // INSTANTIATE_TEST_SUITE_P.
    const char* name;
    // The reader type handed to setType; in these tests the VA family is the one that can neither
    // activate ISO 14443-4 nor switch to ISO 15693.
    std::uint8_t type;
    // Command codes the simulated firmware takes for each step; ScriptedCard installs answers
    // under these codes, and commandsSinceMark reports them in the order they were sent.
    std::uint8_t request, anticollision, select, halt;
    const char* sak;  // a select reply carrying SAK 08
    Codes deselect;   // what a release sends
};

// One entry per family, so each TEST_P below runs once for each.
const Family kFamilies[] = {
    {"VD", kReaderVdHid, 0x41, 0x42, 0x43, 0x45, "08", {0x5C}},
    {"VA", kReaderVaHid, 0x12, 0x13, 0x14, 0x11, "0800", {}},
    {"VC", kReaderVcCh9326, 0x46, 0x47, 0x48, 0x29, "08", {0x6B}},
};

// Lets gtest print a parameter by its name instead of dumping its raw bytes.
void PrintTo(const Family& f, std::ostream* os) {
    *os << f.name;
}

class TypeAOnReader : public testing::TestWithParam<Family> {
  protected:
    // Runs after the members are built, so the reader already sits on the simulated bus; each test
    // starts with the reader open and in ISO 14443-A mode.
    void SetUp() override {
        reader->setType(GetParam().type);
        ASSERT_TRUE(reader->open(false));
        ASSERT_TRUE(reader->setProtocol(Orvane::rf_mode::kIso14443A, false));
        // Starts counting after open and setProtocol, so commandsSinceMark in each test holds only
        // the frames that the test itself caused.
        card.mark();
    }

    // Cards answering anticollision in turn; request and select always succeed.
    void cardsInField(std::vector<std::string> uids) {
        const Family& f = GetParam();
        // ATQA 04 00 is read low byte first, which is why the listing below expects atqa 0x0004.
        card.always(f.request, ok("0400"));
        std::vector<Answer> answers;
        for (auto& uid : uids)
            answers.push_back(ok(uid));
        // Each UID is used once; after the last one, anticollision is refused with status 0x01,
        // and that is how the field runs out of cards.
        card.script(f.anticollision, answers);
        card.always(f.select, ok(f.sak));
    }

    // Members are built in declaration order, and that order matters here: the reference needs
    // sim, RfReader needs sim.bus, typeA needs reader and card needs virtualReader.
    SimReaders sim;
    rfsim::VirtualReader& virtualReader = *sim.add(GetParam().type).reader;
    std::shared_ptr<RfReader> reader = std::make_shared<RfReader>(sim.bus);
    RfIso14443A typeA{reader};
    ScriptedCard card{virtualReader};
};

}  // namespace

TEST_P(TypeAOnReader, ListsCardsHaltingEach) {
    const Family& f = GetParam();
    cardsInField({"01020304", "05060708", "090A0B0C"});
    card.always(f.halt, ok());
    // A stale sector; the listing is expected to reset it to 255.
    reader->setAuthSector(7);

    // It already holds one entry: findCards appends and returns only the number of new cards, so 3
    // new cards make the size 4.
    std::vector<TypeACardInfo> cards(1);  // appended to
    EXPECT_EQ(typeA.findCards(cards, 0), 3);
    ASSERT_EQ(cards.size(), 4u);
    EXPECT_EQ(cards[3].uid[0], 0x09);
    EXPECT_EQ(cards[3].uidLen, 4);
    EXPECT_EQ(cards[3].atqa, 0x0004);
    EXPECT_EQ(cards[3].sak, 0x08);
    EXPECT_EQ(reader->authSector(), 255);
    // After each halt: the anticollision, and when nobody answers it (the select sent the other
    // cards back to idle), a new request and another anticollision.
    const auto r = f.request, a = f.anticollision, s = f.select, h = f.halt;
    EXPECT_EQ(card.commandsSinceMark(), (Codes{r, a, s, h, a, s, h, a, s, h, a, r, a}));
}

TEST_P(TypeAOnReader, ACardThatIgnoresItsHaltIsListedOnce) {
    const Family& f = GetParam();
    // The second anticollision repeats 01020304, as if the halted card still answered; the listing
    // ends there, so 05060708 is never reached and only one card counts.
    cardsInField({"01020304", "01020304", "05060708"});
    card.always(f.halt, ok());
    std::vector<TypeACardInfo> cards;
    EXPECT_EQ(typeA.findCards(cards, 0), 1);
}

TEST_P(TypeAOnReader, ListingStopsAtTheLimitAndAtAFailedHalt) {
    const Family& f = GetParam();
    cardsInField({"01020304", "05060708", "090A0B0C"});
    // Only the first halt is answered; the second one gets status 0x01 from the empty queue.
    card.script(f.halt, {ok()});
    std::vector<TypeACardInfo> cards;
    EXPECT_EQ(typeA.findCards(cards, 3), 2);  // the second halt is refused but its card counts
    // The vector still holds the 2 cards found above, and this second listing appends to it.
    card.mark();
    cardsInField({"01020304"});
    card.always(f.halt, ok());
    // A limit of 1 stops right after the first halt, with no further anticollision, as the trace
    // on the next line shows.
    EXPECT_EQ(typeA.findCards(cards, 1), 1);
    EXPECT_EQ(card.commandsSinceMark(), (Codes{f.request, f.anticollision, f.select, f.halt}));

    // No answer to the request: nothing to list.
    card.always(f.request, {0x01, ""});
    // Returns 0 for an empty field, and the 3 earlier entries stay as they were.
    EXPECT_EQ(typeA.findCards(cards, 0), 0);
    EXPECT_EQ(cards.size(), 3u);
}

TEST_P(TypeAOnReader, AReaderThatNeverRunsOutOfCardsIsNotBelieved) {
    const Family& f = GetParam();
    std::vector<std::string> uids;
    // Every UID is distinct (01 02, then the two bytes of i), so the duplicate check never ends
    // the listing; only the cap can end it.
    for (int i = 0; i < 3 * RfIso14443A::kMaxCardsPerSearch; ++i)
        uids.push_back(Orvane::hexEncode(std::array<std::uint8_t, 4>{1, 2, static_cast<std::uint8_t>(i >> 8),
                                                                     static_cast<std::uint8_t>(i)}));
    cardsInField(uids);
    card.always(f.halt, ok());
    std::vector<TypeACardInfo> cards;
    EXPECT_EQ(typeA.findCards(cards, 0), RfIso14443A::kMaxCardsPerSearch);
    // A limit above kMaxCardsPerSearch is still held to the cap, and UIDs left queued from the
    // first call keep the field full.
    EXPECT_EQ(typeA.findCards(cards, 1000), RfIso14443A::kMaxCardsPerSearch);
}

TEST_P(TypeAOnReader, SelectAnyWakesTheCardAndRemembersItsLevelOneBytes) {
    const Family& f = GetParam();
    cardsInField({"0A0B0C0D"});
    // A stale sector; selection resets it to 255, just as listing does.
    reader->setAuthSector(3);
    TypeACardInfo info;
    // false asks for no ISO 14443-4 activation, so iso4Active stays false.
    EXPECT_TRUE(typeA.selectAny(info, false));
    EXPECT_EQ(info.uidLen, 4);
    EXPECT_EQ(info.sak, 0x08);
    EXPECT_EQ(typeA.cl1Uid(), (std::array<std::uint8_t, 4>{0x0A, 0x0B, 0x0C, 0x0D}));
    EXPECT_EQ(reader->authSector(), 255);
    EXPECT_FALSE(typeA.iso4Active());
    // The VA wake-up is a field reset before the request.
    const Codes expected = f.type == kReaderVaHid ? Codes{0x2D, f.request, f.anticollision, f.select}
                                                  : Codes{f.request, f.anticollision, f.select};
    EXPECT_EQ(card.commandsSinceMark(), expected);
    // sent() logs only scripted commands, so the VA 0x2D reset does not appear and the VA line is
    // the bare request. The VD and VC request data match what request(true) sends in the
    // per-family tests.
    EXPECT_EQ(card.sent().front(), f.type == kReaderVdHid      ? "41 1000000000 01"
                                   : f.type == kReaderVcCh9326 ? "46 52"
                                                               : "12");
}

TEST_P(TypeAOnReader, ActivationAndItsRelease) {
    const Family& f = GetParam();
    // The same UID twice: selectAny takes the first anticollision answer, and the later listing
    // takes the second.
    cardsInField({"0A0B0C0D", "0A0B0C0D"});
    card.always(0x5A, ok("0578807002"));          // VD RATS
    card.always(0x53, ok("0A0B0C0D0578807002"));  // VC activation
    card.always(f.halt, ok());
    for (std::uint8_t c : f.deselect)
        card.always(c, ok());

    TypeACardInfo info;
    Orvane::StdBuf ats;
    if (f.type == kReaderVaHid) {
        // The VA readers cannot activate: nothing is sent.
        EXPECT_FALSE(typeA.selectAny(info, true, &ats));
        EXPECT_FALSE(typeA.selectUid(info.uid.data(), 4, true, &ats));
        EXPECT_TRUE(card.commandsSinceMark().empty());
        // On VA, deselect succeeds without sending any frame.
        EXPECT_TRUE(typeA.deselect());
        EXPECT_TRUE(card.commandsSinceMark().empty());
        return;
    }
    EXPECT_TRUE(typeA.selectAny(info, true, &ats));
    EXPECT_TRUE(typeA.iso4Active());
    EXPECT_EQ(Bytes(ats.data(), ats.data() + ats.size()), hexBytes("0578807002"));

    // Listing releases the activated card first, once.
    card.mark();
    std::vector<TypeACardInfo> cards;
    // With a limit of 1, the whole trace is the release followed by one request, anticollision,
    // select and halt, and iso4Active drops once the card is released.
    EXPECT_EQ(typeA.findCards(cards, 1), 1);
    EXPECT_FALSE(typeA.iso4Active());
    Codes expected = f.deselect;
    expected.insert(expected.end(), {f.request, f.anticollision, f.select, f.halt});
    EXPECT_EQ(card.commandsSinceMark(), expected);
}

TEST_P(TypeAOnReader, NothingIsSentInAnotherMode) {
    if (GetParam().type == kReaderVaHid) {
        EXPECT_FALSE(reader->setProtocol(Orvane::rf_mode::kIso15693, true));  // ISO 14443-A only
        return;
    }
    ASSERT_TRUE(reader->setProtocol(Orvane::rf_mode::kIso15693, true));
    card.mark();
    std::vector<TypeACardInfo> cards;
    TypeACardInfo info;
    Orvane::StdBuf response;
    const std::uint8_t uid[] = {1, 2, 3, 4};
    // -1 means the reader is in the wrong mode, unlike 0, which means no cards were found.
    EXPECT_EQ(typeA.findCards(cards, 0), -1);
    EXPECT_FALSE(typeA.selectAny(info, false));
    EXPECT_FALSE(typeA.selectUid(uid, 4, false));
    EXPECT_FALSE(typeA.rawExchange(uid, 4, response));
    EXPECT_FALSE(typeA.deselect());
    EXPECT_TRUE(card.commandsSinceMark().empty());
    // The failed calls leave the reader in ISO 15693 and do not switch it back.
    EXPECT_EQ(reader->rfMode(), Orvane::rf_mode::kIso15693);
}

TEST_P(TypeAOnReader, SelectUidTakesOnlyWholeUidLengths) {
    const std::uint8_t uid[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Whole UID sizes are 4, 7 and 10 bytes, as the cascade tests show; each length here falls
    // between two of them or outside the range.
    for (int length : {-1, 0, 3, 5, 8, 11}) {
        EXPECT_FALSE(typeA.selectUid(uid, length, false)) << length;
    }
    EXPECT_FALSE(typeA.selectUid(nullptr, 4, false));
    // Every rejection happens before any frame reaches the reader.
    EXPECT_TRUE(card.commandsSinceMark().empty());
}

// The lambda makes each test name end in VD, VA or VC.
INSTANTIATE_TEST_SUITE_P(Families, TypeAOnReader, testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });

// There is no SetUp here, so the reader is never opened, and type 7 matches no family; each call
// fails, and findCards gives -1, as it does in the wrong-mode test.
TEST(TypeAWithoutReader, EveryOperationFailsForAnUnknownType) {
    SimReaders sim;
    auto reader = std::make_shared<RfReader>(sim.bus);
    reader->setType(7);
    RfIso14443A typeA(reader);
    std::vector<TypeACardInfo> cards;
    TypeACardInfo info;
    EXPECT_EQ(typeA.findCards(cards, 0), -1);
    EXPECT_FALSE(typeA.selectAny(info, false));
    EXPECT_FALSE(typeA.deselect());
}
