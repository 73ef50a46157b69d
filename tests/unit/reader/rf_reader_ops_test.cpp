// Reader-level commands on opened simulated readers: beep, LEDs, protocol selection, RF reset,
// version texts, and a reader without a valid type.

#include <gtest/gtest.h>

#include "support/sim_readers.hpp"

namespace {

using Commands = std::vector<std::uint8_t>;

// Builds a reply from a status byte and its data, already wrapped in optional so firmware handlers
// can return it directly. Status 0 is what the version cases answer with, and 0x05 is the status
// used for refusals.
std::optional<rfsim::Reply> replyWith(std::uint8_t status, Commands data = {}) {
    return rfsim::Reply{status, std::move(data)};
}

// One opened reader of a type on the simulated bus.
class OpenedReader {
  public:
    // Clears the remembered ports first so an earlier test's port cannot steer the search. Opening
    // uses open(false), and success is kept in `opened` instead of asserted, so each test decides
    // how to treat it.
    explicit OpenedReader(std::uint8_t type, std::unique_ptr<rfsim::Firmware> firmware = nullptr) {
        RfReader::forgetLastGoodPorts();
        sim.add(type, std::move(firmware));
        reader->setType(type);
        opened = reader->open(false);
    }
    ~OpenedReader() { RfReader::forgetLastGoodPorts(); }

    // Looks up the simulated reader matching the reader's current type, not the type given to the
    // constructor.
    rfsim::ReaderState state() { return sim.reader(reader->type()).state(); }
    // Replaces the firmware's handler for one command code on the simulated reader of the current
    // type.
    void setCommand(std::uint8_t command, rfsim::CommandHandler handler) {
        sim.reader(reader->type()).withFirmware([&](rfsim::Firmware& firmware) {
            firmware.setCommand(command, std::move(handler));
        });
    }

    // Declared before `reader` because members are built in declaration order and `reader` is
    // built from sim.bus.
    SimReaders sim;
    std::unique_ptr<RfReader> reader = std::make_unique<RfReader>(sim.bus);
    bool opened = false;
};

}  // namespace

// VA HID: 255 × 171 / 512 = 43605 / 512, which gives 85. 3 ms gives 513 / 512 = 1, and 2 ms gives
// 342 / 512 = 0. VC readers halve the duration, 255 to 127. VD and both VB types send the
// milliseconds unchanged.
TEST(RfReaderBeep, SendsEachFamilysDurationCode) {
    struct Case {
        std::uint8_t type, ms, sent;
    };
    // VA HID readers count in units of about 3 ms (ms x 171 / 512), VC readers in 2 ms.
    for (const Case c :
         {Case{kReaderVaHid, 255, 85}, Case{kReaderVaHid, 3, 1}, Case{kReaderVaHid, 2, 0},
          Case{kReaderVcCh9326, 255, 127}, Case{kReaderVcSerial, 255, 127}, Case{kReaderVdHid, 255, 255},
          Case{kReaderVbSerial, 200, 200}, Case{kReaderVbCh340, 255, 255}}) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " ms " << int(c.ms));
        OpenedReader r(c.type);
        ASSERT_TRUE(r.opened);
        EXPECT_TRUE(r.reader->beep(c.ms));
        EXPECT_EQ(r.state().beeps, Commands{c.sent});
    }
}

// A status-0x05 reply to the beep command makes beep return false.
TEST(RfReaderBeep, RefusalIsFailure) {
    OpenedReader r(kReaderVaHid);
    r.setCommand(0x1B, [](const rfsim::Request&) { return replyWith(0x05); });
    EXPECT_FALSE(r.reader->beep(100));
}

// Each call sends two LED commands. setLed(true) sends 3,2 and setLed(false) sends 3,1.
// setLeds(1,0) also sends 3,1, and setLeds(0,9) sends 0,2.
TEST(RfReaderLeds, VcReadersGetTwoLedCommands) {
    for (const std::uint8_t type : {kReaderVcCh9326, kReaderVcSerial}) {
        SCOPED_TRACE(int(type));
        OpenedReader r(type);
        ASSERT_TRUE(r.opened);
        EXPECT_TRUE(r.reader->setLed(true));
        EXPECT_TRUE(r.reader->setLed(false));
        EXPECT_TRUE(r.reader->setLeds(1, 0));
        EXPECT_TRUE(r.reader->setLeds(0, 9));
        EXPECT_EQ(r.state().leds, (Commands{3, 2, 3, 1, 3, 1, 0, 2}));
    }
}

// With the corrupt-check fault set, the first LED command fails but the second is still sent; the
// call as a whole reports false.
TEST(RfReaderLeds, SecondCommandGoesOutWhenTheFirstFails) {
    OpenedReader r(kReaderVcCh9326);
    r.sim.reader(kReaderVcCh9326).setFault(rfsim::Fault::corruptCheck, 1);
    EXPECT_FALSE(r.reader->setLed(true));
    EXPECT_EQ(r.state().leds, (Commands{3, 2}));
}

// Both LED calls fail before anything is sent: the simulated command count is unchanged.
TEST(RfReaderLeds, OtherFamiliesHaveNoLedCommand) {
    for (const std::uint8_t type : {kReaderVdHid, kReaderVaHid, kReaderVbCh340}) {
        SCOPED_TRACE(int(type));
        OpenedReader r(type);
        const std::size_t before = r.state().commands.size();
        EXPECT_FALSE(r.reader->setLed(true));
        EXPECT_FALSE(r.reader->setLeds(1, 1));
        EXPECT_EQ(r.state().commands.size(), before);
    }
}

// Only kIso14443A is accepted here; B and 15693 are refused even when forced, and the mode stays
// A.
TEST(RfReaderProtocol, VaReadersStayInIso14443A) {
    OpenedReader r(kReaderVaHid);
    EXPECT_TRUE(r.reader->setProtocol(Orvane::rf_mode::kIso14443A, false));
    EXPECT_FALSE(r.reader->setProtocol(Orvane::rf_mode::kIso14443B, true));
    EXPECT_FALSE(r.reader->setProtocol(Orvane::rf_mode::kIso15693, false));
    EXPECT_EQ(r.reader->rfMode(), Orvane::rf_mode::kIso14443A);
}

// Exactly two frames go out, one for A chosen while no mode was set and one for the forced B.
// Unforced B is refused, 3 shares the B bit and is accepted without a frame, and 8 is refused with
// B kept.
TEST(RfReaderProtocol, VcReaderSwitchesOnlyWhenFreeOrForced) {
    OpenedReader r(kReaderVcCh9326);
    RfReader& reader = *r.reader;
    ASSERT_EQ(reader.rfMode(), 0);  // opening selects nothing on this family
    const std::size_t opened = r.state().commands.size();

    EXPECT_TRUE(reader.setProtocol(Orvane::rf_mode::kIso14443A, false));
    EXPECT_FALSE(reader.setProtocol(Orvane::rf_mode::kIso14443B, false));  // no frame
    EXPECT_TRUE(reader.setProtocol(Orvane::rf_mode::kIso14443B, true));
    EXPECT_TRUE(reader.setProtocol(3, false));  // shares the B bit: no frame
    EXPECT_FALSE(reader.setProtocol(8, true));  // no such mode: no frame, mode kept
    EXPECT_EQ(reader.rfMode(), Orvane::rf_mode::kIso14443B);
    EXPECT_EQ(r.state().protocol, rfsim::Protocol::iso14443B);
    EXPECT_EQ(r.state().commands.size(), opened + 2);

    // A refused switch leaves no mode selected, so card operations fail until one succeeds.
    r.setCommand(0x3A, [](const rfsim::Request&) { return replyWith(0x05); });
    // A refused forced switch clears the mode to 0 rather than keeping B.
    EXPECT_FALSE(reader.setProtocol(Orvane::rf_mode::kIso15693, true));
    EXPECT_EQ(reader.rfMode(), 0);
}

// The VD reader changes mode on request without needing force, but a refused 0xBD leaves its
// previous mode in place.
TEST(RfReaderProtocol, VdReaderSelectsByValueAndKeepsItsModeOnRefusal) {
    OpenedReader r(kReaderVdHid);
    RfReader& reader = *r.reader;
    EXPECT_TRUE(reader.setProtocol(Orvane::rf_mode::kIso15693, false));
    EXPECT_EQ(r.state().protocol, rfsim::Protocol::iso15693);
    EXPECT_EQ(reader.rfMode(), Orvane::rf_mode::kIso15693);

    r.setCommand(0xBD, [](const rfsim::Request&) { return replyWith(0x05); });
    EXPECT_FALSE(reader.setProtocol(Orvane::rf_mode::kIso14443A, true));
    EXPECT_EQ(reader.rfMode(), Orvane::rf_mode::kIso15693);
}

// Every type from 1 to 6 must clear the sector to 255 and perform exactly one field reset on the
// simulated reader.
TEST(RfReaderResetField, EachFamilyResetsAndForgetsTheAuthenticatedSector) {
    for (std::uint8_t type = 1; type <= 6; ++type) {
        SCOPED_TRACE(int(type));
        OpenedReader r(type);
        ASSERT_TRUE(r.opened);
        r.reader->setAuthSector(4);
        EXPECT_TRUE(r.reader->resetField());
        EXPECT_EQ(r.reader->authSector(), 255);
        EXPECT_EQ(r.state().fieldResets, 1);
    }
}

// For VA a refused reset still returns true; for VC the refusal makes resetField fail.
TEST(RfReaderResetField, VaAnswerDoesNotCountButVcRefusalDoes) {
    OpenedReader va(kReaderVaHid);
    va.setCommand(0x2D, [](const rfsim::Request&) { return replyWith(0x05); });
    EXPECT_TRUE(va.reader->resetField());

    OpenedReader vc(kReaderVcCh9326);
    vc.setCommand(0x05, [](const rfsim::Request&) { return replyWith(0x05); });
    EXPECT_FALSE(vc.reader->resetField());
}

// Per the cases: VC replies of three bytes or none both read "ver:0000". An empty VA reply returns
// true but leaves the text, and VA swaps only the first QX and the Zorla. Each invalid UTF-8
// sequence becomes '?' while the valid é stays. A VD reply needs 18 bytes; with 17 the text is
// left alone.
TEST(RfReaderVersion, TextFormsOfOddReplies) {
    struct Case {
        const char* name;
        std::uint8_t type;
        std::uint8_t command;
        Commands reply;
        bool result;
        std::string text;  // "old" when left as it was
    };
    const auto bytes = [](std::string_view s) { return Commands(s.begin(), s.end()); };
    const Case cases[] = {
        {"VC with three bytes", kReaderVcCh9326, 0x16, {0x01, 0x02, 0x03}, true, "ver:0000"},
        {"VC with none", kReaderVcSerial, 0x16, {}, true, "ver:0000"},
        {"VA empty", kReaderVaHid, 0x10, {}, true, "old"},
        {"VA rebranded once each", kReaderVaHid, 0x10, bytes("QX QX Zorla"), true, "VA_ QX Tesmar"},
        {"VA bytes that are no UTF-8", kReaderVaHid, 0x10, bytes("QX\xFF\xC3\xA9\xC3"), true,
         "VA_?\xC3\xA9?"},
        {"VD with 17 bytes", kReaderVdHid, 0xB0, bytes("VD-R13 13.56MHz H"), true, "old"},
        {"VD with 18 bytes", kReaderVdHid, 0xB0, bytes("VD-R13 13.56MHz HI"), true, "VD-R13 13.56MHz HI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedReader r(c.type);
        ASSERT_TRUE(r.opened);
        r.setCommand(c.command, [reply = c.reply](const rfsim::Request&) { return replyWith(0, reply); });
        std::string text = "old";
        EXPECT_EQ(r.reader->readVersion(text), c.result);
        EXPECT_EQ(text, c.text);
    }
}

// Under the corrupt-check fault, readVersion fails and the caller's text is not touched.
TEST(RfReaderVersion, RefusalLeavesTheTextAlone) {
    for (const std::uint8_t type : {kReaderVdHid, kReaderVcCh9326, kReaderVaHid}) {
        SCOPED_TRACE(int(type));
        OpenedReader r(type);
        ASSERT_TRUE(r.opened);
        r.sim.reader(type).setFault(rfsim::Fault::corruptCheck);
        std::string text = "old";
        EXPECT_FALSE(r.reader->readVersion(text));
        EXPECT_EQ(text, "old");
    }
}

// setType(8) fails yet type() reports 8. With no driver or pcsc reader, every call fails, and
// setting a valid type again allows a fresh open.
TEST(RfReaderType, TypeEightLeavesTheReaderWithoutTransport) {
    SimReaders sim;
    sim.add(kReaderVaHid);
    RfReader reader(sim.bus);
    ASSERT_TRUE(reader.setType(kReaderVaHid));
    ASSERT_TRUE(reader.open(false));

    EXPECT_FALSE(reader.setType(8));  // the first number no reader has
    EXPECT_EQ(reader.type(), 8);
    EXPECT_FALSE(reader.autoDetect());
    EXPECT_EQ(reader.driver(), nullptr);
    EXPECT_EQ(reader.pcscReader(), nullptr);
    EXPECT_FALSE(reader.connect());
    EXPECT_FALSE(reader.open(true));
    EXPECT_FALSE(reader.beep(10));
    EXPECT_FALSE(reader.setLed(true));
    EXPECT_FALSE(reader.resetField());
    EXPECT_FALSE(reader.setProtocol(Orvane::rf_mode::kIso14443A, true));
    std::string text;
    EXPECT_FALSE(reader.readVersion(text));

    EXPECT_TRUE(reader.setType(kReaderVaHid));
    EXPECT_TRUE(reader.open(false));
}

// Among types 0 to 8, a port name is taken only by the two serial types and type 7.
TEST(RfReaderType, PortNamesBelongToTheSerialTypesAndPcscReaderNamesToType7) {
    SimReaders sim;
    RfReader reader(sim.bus);
    for (std::uint8_t kind = 0; kind <= 8; ++kind)
        EXPECT_EQ(reader.setPortName(kind, "/dev/ttyS9"),
                  kind == kReaderVbSerial || kind == kReaderVcSerial || kind == kReaderPcsc)
            << int(kind);
}

// close resets the mode to 0 and the sector to 255 and releases the device, so beep fails until
// the reader is opened again.
TEST(RfReaderClose, ClosesTheDeviceAndForgetsModeAndSector) {
    OpenedReader r(kReaderVaHid);
    r.reader->setAuthSector(3);
    r.reader->close();
    EXPECT_EQ(r.reader->rfMode(), 0);
    EXPECT_EQ(r.reader->authSector(), 255);
    EXPECT_FALSE(r.reader->beep(10));  // the HID handle is gone
    EXPECT_TRUE(r.reader->open(false));
    EXPECT_TRUE(r.reader->beep(10));
}
