/*
 * Tests the Serial class against pseudo-terminal pairs from PtyPair: its error messages, its read
 * deadlines, raw byte transfer, rate setting, reopening and restoring terminal settings. Most
 * tests use the SerialOnPty fixture, which sets the timeout before opening the slave side, so
 * every read and write runs under kReaderTimeout. The test side plays the device through the
 * master: send() feeds bytes to the port and receive() collects what the port wrote. Other tests
 * build a Serial of their own when they need a closed port, a special descriptor number or a
 * constructor argument.
 */
#include "reader/serial/serial.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/select.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "support/pty_pair.hpp"

using serial::Serial;
using serial::Timeout;
using testing::MatchesRegex;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

// The record the reader transports use: 1 ms between bytes, 200 ms per read or write.
constexpr Timeout kReaderTimeout{1, 200, 0, 200, 0};

// Whenever the pty pair has no slave path, the ASSERT in SetUp stops the test before open() runs.
// The port member is declared after pty, so it is destroyed first and closes before the pty pair
// goes away.
class SerialOnPty : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(pty.slavePath().empty());
        port.setTimeout(kReaderTimeout);
        port.setPort(pty.slavePath());
        port.open();
    }

    PtyPair pty;
    Serial port;
};

// Returns what() of the exception type named in the template argument, or "(no exception)" when
// the action returns normally. An exception of any other type is not caught here and fails the
// test.
template <typename Exception>
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.what();
    }
    return "(no exception)";
}

}  // namespace

TEST(SerialErrors, OpenNeedsAPortName) {
    Serial port;
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { port.open(); }), "Empty port is invalid.");
    EXPECT_FALSE(port.isOpen());
}

TEST(SerialErrors, ClosedPortOperationsNameTheOperation) {
    Serial port;
    std::uint8_t byte = 0;
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"Serial::read", [&] { port.read(&byte, 1); }},
        {"Serial::write", [&] { port.write(&byte, 1); }},
        {"Serial::flush", [&] { port.flush(); }},
        {"Serial::flushInput", [&] { port.flushInput(); }},
        {"Serial::flushOutput", [&] { port.flushOutput(); }},
    };
    for (const auto& [operation, action] : cases) {
        // Every message has the form "PortNotOpenedException <operation> failed.", so the text
        // names which call was made on the closed port.
        EXPECT_EQ(messageOf<serial::PortNotOpenedException>(action),
                  std::string("PortNotOpenedException ") + operation + " failed.");
    }
}

TEST(SerialErrors, MissingDeviceGivesTheErrnoText) {
    Serial port;
    port.setPort("/nonexistent/ttyUSB9");
    const std::string message = messageOf<serial::IOException>([&] { port.open(); });
    // The regex expects the errno number in parentheses, its strerror text, and the source file
    // and line that raised the error. For a missing file that number is 2, ENOENT.
    EXPECT_THAT(
        message,
        MatchesRegex(
            R"(IO Exception \(2\): No such file or directory, file serial_impl\.cpp, line [0-9]+\.)"));
    EXPECT_FALSE(port.isOpen());
}

TEST(SerialErrors, DescribedIoExceptionNamesTheSourceLine) {
    const serial::IOException error("::tcgetattr");
    // The file named is this test file, so the file and line come from wherever the exception is
    // constructed, not from inside the library.
    EXPECT_THAT(error.what(),
                MatchesRegex(R"(IO Exception: ::tcgetattr, file serial_test\.cpp, line [0-9]+\.)"));
}

TEST_F(SerialOnPty, OpenTwiceIsRefused) {
    // A second open() on an open port throws without closing the first, so isOpen() still holds
    // afterwards.
    EXPECT_EQ(messageOf<serial::SerialException>([&] { port.open(); }),
              "SerialException Serial port already open. failed.");
    EXPECT_TRUE(port.isOpen());
}

TEST_F(SerialOnPty, SilentDeviceEndsAReadAtTheDeadline) {
    std::uint8_t buffer[6] = {};
    const auto start = Clock::now();
    // Nothing is ever sent, so only the 200 ms per-read limit ends the read, which returns 0
    // bytes. The window from 195 to 400 ms allows for clock and scheduling slack around that
    // limit.
    EXPECT_EQ(port.read(buffer, sizeof buffer), 0u);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(195));
    EXPECT_LT(waited, std::chrono::milliseconds(400));
}

TEST_F(SerialOnPty, ReadCollectsFragmentsUntilComplete) {
    // The 50 ms pause between the two sends is far longer than the 1 ms between-bytes figure but
    // inside the 200 ms read limit. Because the read still returns all 6 bytes, the gap does not
    // end it early. The seventh byte stays queued and the next one-byte read returns it.
    std::thread device([&] {
        pty.send({1, 2, 3});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pty.send({4, 5, 6, 7});
    });
    std::uint8_t buffer[6] = {};
    EXPECT_EQ(port.read(buffer, sizeof buffer), 6u);
    device.join();
    EXPECT_EQ(Bytes(buffer, buffer + 6), (Bytes{1, 2, 3, 4, 5, 6}));
    std::uint8_t rest = 0;
    EXPECT_EQ(port.read(&rest, 1), 1u);
    EXPECT_EQ(rest, 7);
}

TEST_F(SerialOnPty, WritesPassUnchanged) {
    // Raw mode: no CR/LF translation, no flow-control characters eaten.
    const Bytes frame{0xFE, 0x02, 0x0A, 0x0D, 0x11, 0x13, 0x00, 0xFF};
    // Flushing first keeps any bytes left over from opening out of what receive() collects. The
    // frame holds LF, CR, XON (0x11), XOFF (0x13), 0x00 and 0xFF, all of which must arrive exactly
    // as written.
    port.flush();
    EXPECT_EQ(port.write(frame.data(), frame.size()), frame.size());
    EXPECT_EQ(pty.receive(), frame);
}

TEST_F(SerialOnPty, StandardRatesReachTheTerminal) {
    // Each rate is checked through the slave's termios speed code, B9600 and so on, so the setting
    // is shown to have reached the terminal.
    for (const auto& [rate, code] : {std::pair{9600u, B9600}, {57600u, B57600}, {115200u, B115200}}) {
        port.setBaudrate(rate);
        EXPECT_EQ(pty.slaveSpeed(), code) << rate;
    }
}

TEST_F(SerialOnPty, CustomRateNeedsTheSerialDriver) {
    // A pseudo-terminal has no UART divisor, so the custom-rate path reports the driver's refusal.
    port.setBaudrate(57600);
    EXPECT_THROW(port.setBaudrate(12345), serial::IOException);
    // The refused rate is not kept: the line runs at the rate it had.
    EXPECT_EQ(port.getBaudrate(), 57600u);
    EXPECT_EQ(pty.slaveSpeed(), B57600);
}

TEST_F(SerialOnPty, SetPortReopensUnderTheNewName) {
    PtyPair other;
    port.setPort(other.slavePath());
    // setPort on an open port closes it and opens the new name. A write afterwards arrives on the
    // second pty, not the first.
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.getPort(), other.slavePath());
    const Bytes bytes{0x55, 0xAA};
    port.write(bytes.data(), bytes.size());
    EXPECT_EQ(other.receive(), bytes);
}

TEST_F(SerialOnPty, VanishedDeviceFailsTheReadInsteadOfWaiting) {
    pty.closeMaster();
    std::uint8_t buffer[6] = {};
    const auto start = Clock::now();
    EXPECT_ANY_THROW(port.read(buffer, sizeof buffer));
    // Closing the master makes the slave read fail or hang up at once. The port has to throw well
    // inside 100 ms instead of waiting out its 200 ms limit.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
}

TEST_F(SerialOnPty, BadSettingsAreRefused) {
    // The casts create enum values outside the defined ones, and each setter throws
    // std::invalid_argument with its own short text.
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { port.setBytesize(static_cast<serial::ByteSize>(9)); }),
              "invalid char len");
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { port.setParity(static_cast<serial::Parity>(7)); }),
              "invalid parity");
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { port.setStopbits(static_cast<serial::StopBits>(0)); }),
              "invalid stop bit");
}

// Descriptors numbered past FD_SETSIZE, as a service with many connections hands out: the port's
// waits must work there as anywhere (a select() on an fd_set would write past the set).
// A port is probed by opening it raw; a port that held no reader (a console, a modem) gets its
// terminal settings back when it is closed.
TEST(SerialTerminal, ClosingGivesTheTerminalItsSettingsBack) {
    PtyPair pty;
    ASSERT_FALSE(pty.slavePath().empty());
    termios before{};
    // Reading the settings through the master descriptor gives the terminal state that the slave
    // side shares. That lets the test look at it before open, after open, and after close.
    ASSERT_EQ(::tcgetattr(pty.master(), &before), 0);
    ASSERT_NE(before.c_lflag & ICANON, 0u) << "a new pty is canonical";
    Serial port;
    port.setTimeout(kReaderTimeout);
    port.setPort(pty.slavePath());
    port.open();
    termios raw{};
    ASSERT_EQ(::tcgetattr(pty.master(), &raw), 0);
    EXPECT_EQ(raw.c_lflag & ICANON, 0u) << "open makes it raw";
    port.close();
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.master(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST(SerialHighDescriptor, ReadsAndTimesOutAboveFdSetSize) {
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    // The soft descriptor limit is raised to at least FD_SETSIZE + 64, and the test is skipped if
    // the hard limit forbids it. The loop then fills descriptors with /dev/null until one reaches
    // FD_SETSIZE + 8, so the pty and the port opened next get numbers at or above FD_SETSIZE.
    constexpr rlim_t kWanted = FD_SETSIZE + 64;
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < kWanted) GTEST_SKIP() << "hard limit too low";
    rlimit raised = saved;
    raised.rlim_cur = std::max(saved.rlim_cur, kWanted);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0 && fd < FD_SETSIZE + 8;)
        fillers.push_back(fd);
    {
        PtyPair pty;
        ASSERT_GE(pty.master(), FD_SETSIZE);
        Serial port;
        port.setTimeout(kReaderTimeout);
        port.setPort(pty.slavePath());
        port.open();
        std::uint8_t buffer[4] = {};
        // The first read gets nothing and returns 0 at its deadline. The second read gets the four
        // bytes sent from another thread. Together they cover both the timeout path and the data
        // path of the wait on a high descriptor.
        EXPECT_EQ(port.read(buffer, sizeof buffer), 0u);  // silent: the deadline ends it
        std::thread device([&] { pty.send({1, 2, 3, 4}); });
        EXPECT_EQ(port.read(buffer, sizeof buffer), 4u);
        device.join();
        EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{1, 2, 3, 4}));
        port.write(Bytes{9, 8}.data(), 2);
        EXPECT_EQ(pty.receive(), (Bytes{9, 8}));
    }
    // The fillers are closed and the limit restored only after the scope above has closed the port
    // and the pty.
    for (const int fd : fillers)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(SerialByteTime, CountsStartDataParityAndStopBits) {
    struct Case {
        std::uint32_t rate;
        serial::Parity parity;
        serial::StopBits stop;
        std::uint32_t ns;
    };
    const Case cases[] = {
        {9600, serial::Parity::none, serial::StopBits::one, 104166u * 10},
        {57600, serial::Parity::even, serial::StopBits::two, 17361u * 13},
        {115200, serial::Parity::none, serial::StopBits::onePointFive, 8680u * 12 - 8680u * 3 / 2},
    };
    // Nanoseconds per bit are rounded down before multiplying. For example, 1e9/9600 gives 104166,
    // and 10 bits (start, eight data, one stop) give 1041660. At 115200 one bit is 8680 ns, and 12
    // bits less 1.5 bits is 10.5 bits: start, eight data and one and a half stop.
    for (const auto& c : cases) {
        Serial port("", c.rate, {}, serial::ByteSize::eight, c.parity, c.stop);
        EXPECT_EQ(port.byteTimeNs(), c.ns) << c.rate;
    }
}
