// The whole card stack (Mifare Classic card object, block access, type A searcher, reader, frames,
// transport) against virtual cards in the field of a simulated reader of each type.

#include <gtest/gtest.h>

#include "card/iso14443a/rf_iso14443a.hpp"
#include "card/mifare/mifare_classic.hpp"
#include "card/mifare/mifare_layout.hpp"
#include "card/mifare/rf_mifare_classic.hpp"
#include "crypto/std_buf.hpp"
#include "sim/card/iso4_card.hpp"
#include "sim/card/mifare_classic_card.hpp"
#include "sim/field/type_a_commands.hpp"
#include "support/hex_bytes.hpp"
#include "support/sim_readers.hpp"

using Orvane::TypeACardInfo;

namespace {

// The key of six 0xFF bytes that every read and write helper below uses unless a test passes
// another.
const Bytes kFactoryKey(6, 0xFF);

// These are the three reader types that the cascade and ISO 4 tests expect to stop short; every
// other parameter is held to the full behaviour.
bool isVa(std::uint8_t type) {
    return type == kReaderVbSerial || type == kReaderVaHid || type == kReaderVbCh340;
}

class MifareOnSim : public testing::TestWithParam<std::uint8_t> {
  protected:
    // The field is attached to the virtual reader before the reader type is set and opened.
    // Remembered ports are cleared here and in TearDown so one reader type's run does not carry
    // into the next.
    void SetUp() override {
        RfReader::forgetLastGoodPorts();
        ASSERT_TRUE(rfsim::attachField(virtualReader, field));
        reader->setType(GetParam());
        ASSERT_TRUE(reader->open(false));
    }
    void TearDown() override { RfReader::forgetLastGoodPorts(); }

    // Places a fresh 1K card with the given hex UID and hands it back, so a test can take that
    // same card off the field and place it again.
    std::shared_ptr<rfsim::MifareClassicCard> place1K(const char* uid) {
        auto card = rfsim::makeMifare1K(hexBytes(uid));
        EXPECT_TRUE(field->place(card));
        return card;
    }
    bool selectUid(const Bytes& uid) { return mifare.selectUid(uid.data(), static_cast<int>(uid.size())); }
    // Zeroes the buffer first so bytes from an earlier read cannot satisfy a later check. The
    // result is the byte count read (64 for a four-block sector, 256 for a sixteen-block one) or a
    // negative code. With fill set, the trailer's Key A bytes show the key used; otherwise they
    // read as zeros.
    int read(std::uint8_t sector, bool reSelect = true, const Bytes& key = kFactoryKey, bool fill = false) {
        out.fill(0);
        return mifare.read(reSelect, sector, key.data(), out.data(), 256, 0, 0, false, fill);
    }
    // Writes num blocks from pos in the sector with the factory key; the result counts bytes
    // written, as the 32 in the write test shows.
    int write(std::uint8_t sector, std::uint8_t pos, std::uint8_t num, const Bytes& data,
              bool reSelect = true) {
        return mifare.write(reSelect, sector, kFactoryKey.data(), data.data(), static_cast<int>(data.size()),
                            pos, num, false);
    }
    // Copies len bytes of the last read, starting at offset from; from plus len must stay within
    // the 256-byte buffer.
    Bytes outBytes(int from, int len) const { return Bytes(out.begin() + from, out.begin() + from + len); }

    SimReaders sim;
    // Members are built in declaration order: the simulated bus and its reader, the field, the
    // host reader on the same bus, the type A layer over it, then the Mifare object over that
    // stack.
    rfsim::VirtualReader& virtualReader = *sim.add(GetParam()).reader;
    std::shared_ptr<rfsim::VirtualField> field = std::make_shared<rfsim::VirtualField>();
    std::shared_ptr<RfReader> reader = std::make_shared<RfReader>(sim.bus);
    std::shared_ptr<RfIso14443A> typeA = std::make_shared<RfIso14443A>(reader);
    Orvane::MifareClassic mifare{std::make_shared<RfMifareClassic>(typeA)};
    // The largest sector fits: sixteen blocks of sixteen bytes.
    std::array<std::uint8_t, 256> out{};
};

}  // namespace

TEST_P(MifareOnSim, SelectsAndReadsA1KCard) {
    place1K("01020304");
    TypeACardInfo info;
    ASSERT_TRUE(mifare.selectAny(info));
    EXPECT_EQ(Bytes(mifare.uid().begin(), mifare.uid().end()), hexBytes("01020304"));
    EXPECT_EQ(info.atqa, 0x0004);
    EXPECT_EQ(info.sak, 0x08);
    // The expected number is the four UID bytes read least significant first, 0x04030201 =
    // 67305985, padded to ten digits.
    EXPECT_EQ(Orvane::mifare::cardNumber(mifare.uid()), "0067305985");

    EXPECT_EQ(read(0), 64);
    // The check byte is 01 ^ 02 ^ 03 ^ 04 = 04.
    EXPECT_EQ(outBytes(0, 5), hexBytes("0102030404"));  // UID and BCC open the manufacturer block
    EXPECT_EQ(outBytes(48, 16), hexBytes("000000000000 FF078069 FFFFFFFFFFFF"));  // Key A reads as zeros
    // With fill set, the same trailer shows the factory key in its first six bytes.
    EXPECT_EQ(read(0, true, kFactoryKey, true), 64);
    EXPECT_EQ(outBytes(48, 6), kFactoryKey);
    // Sector after sector, and back.
    EXPECT_EQ(read(1), 64);
    EXPECT_EQ(read(15), 64);
    EXPECT_EQ(read(0), 64);
    // Sector 32 reaches the card and fails authentication there (-5); sector 40 is past the sector
    // range and gives -1.
    EXPECT_EQ(read(32), -5);  // a 1K card has no sector 32 to authenticate
    EXPECT_EQ(read(40), -1);
}

TEST_P(MifareOnSim, ReadsA4KSectorOfSixteenBlocks) {
    field->place(rfsim::makeMifare4K(hexBytes("0A0B0C0D")));
    ASSERT_TRUE(selectUid(hexBytes("0A0B0C0D")));
    // Sectors from 32 on a 4K card have sixteen blocks, so a read returns 256 bytes and the
    // trailer sits at offset 240.
    EXPECT_EQ(read(32), 256);
    EXPECT_EQ(outBytes(240, 16), hexBytes("000000000000 FF078069 FFFFFFFFFFFF"));
    EXPECT_EQ(read(39), 256);
}

TEST_P(MifareOnSim, WritesBlocksTrailersAndToleratesTheManufacturerBlock) {
    place1K("01020304");
    ASSERT_TRUE(selectUid(hexBytes("01020304")));
    // 48 bytes: one block each of 0xAA, 0xBB and 0xCC.
    const Bytes data = hexBytes(std::string(32, 'A') + std::string(32, 'B') + std::string(32, 'C'));
    // Without re-selection nothing is written. With it the count is 32, blocks 1 and 2, while
    // block 0 keeps the UID, as the read below shows.
    EXPECT_EQ(write(0, 0, 3, data, false), 0);
    EXPECT_EQ(write(0, 0, 3, data, true), 32);
    EXPECT_EQ(read(0), 64);
    EXPECT_EQ(outBytes(0, 4), hexBytes("01020304"));
    EXPECT_EQ(outBytes(16, 32), Bytes(data.begin() + 16, data.end()));

    // The trailer: refused until allowed, then written with the old keys, then found to carry the
    // new ones already.
    const Bytes trailer = hexBytes("112233445566 FF078069 778899AABBCC");
    // The result is -6 while isWrite is false; the first allowed write returns 1 and the repeat
    // returns 2.
    EXPECT_EQ(mifare.writeTrailer(1, kFactoryKey.data(), kFactoryKey.data(), trailer.data()), -6);
    mifare.isWrite = true;
    EXPECT_EQ(mifare.writeTrailer(1, kFactoryKey.data(), kFactoryKey.data(), trailer.data()), 1);
    EXPECT_EQ(mifare.writeTrailer(1, kFactoryKey.data(), kFactoryKey.data(), trailer.data()), 2);
    // After the trailer write the factory key no longer opens sector 1. The new Key A with fill
    // reads the whole written trailer back.
    EXPECT_EQ(read(1), -5);
    const Bytes newKeyA = hexBytes("112233445566");
    EXPECT_EQ(read(1, true, newKeyA, true), 64);
    EXPECT_EQ(outBytes(48, 16), trailer);

    // This trailer differs from the one above only in its third access byte, so the -7 comes from
    // the access bytes alone.
    const Bytes badAccess = hexBytes("112233445566 FF078169 778899AABBCC");
    EXPECT_EQ(mifare.writeTrailer(2, kFactoryKey.data(), kFactoryKey.data(), badAccess.data()), -7);
}

TEST_P(MifareOnSim, ACardTakenOffTheFieldIsLostUntilItComesBack) {
    auto card = place1K("01020304");
    ASSERT_TRUE(selectUid(hexBytes("01020304")));
    EXPECT_EQ(read(1), 64);
    ASSERT_TRUE(field->remove(hexBytes("01020304")));
    // With the card gone, every read gives -4 with or without re-selection, and needReselect stays
    // set.
    EXPECT_EQ(read(1), -4);
    EXPECT_TRUE(mifare.needReselect());
    EXPECT_EQ(read(1, false), -4);
    EXPECT_EQ(read(1), -4);
    ASSERT_TRUE(field->place(card));
    EXPECT_EQ(read(1, false), -4);  // still needs the reselection it may not do
    // With re-selection allowed, the returned card is found again and the flag clears.
    EXPECT_EQ(read(1), 64);
    EXPECT_FALSE(mifare.needReselect());
}

TEST_P(MifareOnSim, ListsEveryCardInOneSearchAndHaltsThem) {
    for (const char* uid : {"01020304", "02020304", "0A0B0C0D"})
        place1K(uid);
    // Selecting one card sends the others back to IDLE: a new request after each halt lists the
    // next one (the winner of the bit-frame anticollision among those still idle).
    std::vector<TypeACardInfo> cards;
    // Each call returns how many cards it listed and leaves them all halted, so a second search
    // finds none.
    EXPECT_EQ(typeA->findCards(cards, 0), 3);
    EXPECT_EQ(typeA->findCards(cards, 0), 0);  // all halted
    ASSERT_EQ(cards.size(), 3u);
    std::vector<std::string> uids;
    // Only the first four UID bytes are compared. The list is sorted because its order follows the
    // anticollision, not the order of placing.
    for (const auto& c : cards)
        uids.push_back(Orvane::hexEncode(std::span(c.uid.data(), 4)));
    std::sort(uids.begin(), uids.end());
    EXPECT_EQ(uids, (std::vector<std::string>{"01020304", "02020304", "0A0B0C0D"}));
    // A wake-up reaches halted cards.
    TypeACardInfo info;
    // This succeeds although all three cards are halted.
    EXPECT_TRUE(typeA->selectAny(info, false));
}

TEST_P(MifareOnSim, SelectsAndReadsEachOfSeveralCardsByUid) {
    const char* uids[] = {"01020304", "02020304", "0A0B0C0D"};
    for (const char* uid : uids)
        place1K(uid);
    std::vector<TypeACardInfo> found;
    ASSERT_EQ(typeA->findCards(found, 0), 3);  // halted, as a finder leaves them
    // Two rounds cover switching back to a card selected earlier, as well as the first selection
    // of each.
    for (int round = 0; round < 2; ++round) {
        for (const char* uid : uids) {
            SCOPED_TRACE(uid);
            ASSERT_TRUE(selectUid(hexBytes(uid)));
            // The read does no re-selection, so the explicit selection just before must be enough.
            EXPECT_EQ(read(0, false), 64);
            EXPECT_EQ(outBytes(0, 4), hexBytes(uid));
        }
    }
    // A UID that no card in the field carries selects nothing.
    EXPECT_FALSE(selectUid(hexBytes("0E0E0E0E")));
}

TEST_P(MifareOnSim, ACardSomethingElseLetGoIsSelectedAgainBeforeItIsRead) {
    place1K("01020304");
    ASSERT_TRUE(selectUid(hexBytes("01020304")));
    EXPECT_EQ(read(1), 64);
    EXPECT_FALSE(mifare.needReselect());
    // A search halts the selected card: the next read selects it again, or says it is lost.
    std::vector<TypeACardInfo> found;
    typeA->findCards(found, 0);
    // After the search the object still reports a selected card but flags that it must be selected
    // again.
    EXPECT_TRUE(mifare.needReselect());
    EXPECT_TRUE(mifare.isSelected());
    EXPECT_EQ(read(1, false), -4);
    // With re-selection allowed, the halted card is selected again and read.
    EXPECT_EQ(read(1), 64);
    EXPECT_FALSE(mifare.needReselect());
    // So does a field reset.
    reader->resetField();
    // After the field reset, the default read re-selects and succeeds.
    EXPECT_EQ(read(1), 64);
}

TEST_P(MifareOnSim, LongUidsThroughTheCascade) {
    field->place(rfsim::makeMifare1K(hexBytes("04112233445566")));
    TypeACardInfo info;
    ASSERT_TRUE(mifare.selectAny(info));
    if (isVa(GetParam())) {
        // These readers stop at cascade level 1: the card stays unselected and opens no sector.
        EXPECT_EQ(Bytes(mifare.uid().begin(), mifare.uid().end()), hexBytes("88041122"));
        EXPECT_EQ(read(1), -5);
        return;
    }
    EXPECT_EQ(info.uidLen, 7);
    EXPECT_EQ(Bytes(mifare.uid().begin(), mifare.uid().end()), hexBytes("04112233445566"));
    // 0x0044 is the 1K's 0x0004 with 0x40 set for the seven-byte UID.
    EXPECT_EQ(info.atqa, 0x0044);
    EXPECT_EQ(typeA->cl1Uid(), (std::array<std::uint8_t, 4>{0x88, 0x04, 0x11, 0x22}));
    // Again the last four bytes are read least significant first: 66 55 44 33 gives 0x66554433 =
    // 1716864051.
    EXPECT_EQ(Orvane::mifare::cardNumber(mifare.uid()), "1716864051");
    EXPECT_EQ(read(1), 64);

    field->clear();
    // A ten-byte UID takes all three cascade levels.
    field->place(rfsim::makeMifare1K(hexBytes("0102030405060708090A")));
    ASSERT_TRUE(mifare.selectAny(info));
    EXPECT_EQ(Bytes(mifare.uid().begin(), mifare.uid().end()), hexBytes("0102030405060708090A"));
    EXPECT_EQ(read(1), 64);
    // After a halt, the card is selected again by its full ten-byte UID; changing only the last
    // byte is enough to fail.
    mifare.halt();
    ASSERT_TRUE(selectUid(hexBytes("0102030405060708090A")));
    EXPECT_EQ(read(2), 64);
    EXPECT_FALSE(selectUid(hexBytes("0102030405060708090B")));
}

TEST_P(MifareOnSim, ActivatesIso4CardsWhereTheFamilyCan) {
    field->place(rfsim::makeIso4Card(hexBytes("08A1B2C3"), hexBytes("067577810280"),
                                     [](std::span<const std::uint8_t>) { return hexBytes("9000"); }));
    TypeACardInfo info;
    Orvane::StdBuf ats;
    if (isVa(GetParam())) {
        // The VA family cannot activate an ISO 4 card, so the selection itself fails.
        EXPECT_FALSE(typeA->selectAny(info, true, &ats));
        return;
    }
    ASSERT_TRUE(typeA->selectAny(info, true, &ats));
    EXPECT_TRUE(typeA->iso4Active());
    EXPECT_EQ(Bytes(ats.data(), ats.data() + ats.size()), hexBytes("067577810280"));
    Orvane::StdBuf response;
    const Bytes select = hexBytes("00A4040000");
    EXPECT_TRUE(typeA->rawExchange(select.data(), static_cast<int>(select.size()), response));
    EXPECT_EQ(Bytes(response.data(), response.data() + response.size()), hexBytes("9000"));
    // Deselecting ends the ISO 4 state.
    EXPECT_TRUE(typeA->deselect());
    EXPECT_FALSE(typeA->iso4Active());

    const Bytes uid = hexBytes("08A1B2C3");
    EXPECT_TRUE(typeA->selectUid(uid.data(), 4, true, &ats));
    EXPECT_TRUE(typeA->iso4Active());
    const Bytes other = hexBytes("08A1B2C4");
    // A failed selection by UID also leaves no ISO 4 state.
    EXPECT_FALSE(typeA->selectUid(other.data(), 4, true, &ats));
    EXPECT_FALSE(typeA->iso4Active());
}

// Each of the six reader types runs every test, named "type" plus its number.
INSTANTIATE_TEST_SUITE_P(Readers, MifareOnSim,
                         testing::Values(kReaderVdHid, kReaderVbSerial, kReaderVcCh9326, kReaderVaHid,
                                         kReaderVcSerial, kReaderVbCh340),
                         [](const auto& info) { return "type" + std::to_string(info.param); });
