/*
 * Drives one POSIX serial port through termios. The constructor stores the line settings and opens
 * the port when a name is given. open() saves the terminal's old settings and applies raw mode
 * through reconfigurePort(), and close() gives those settings back. Each setter goes through
 * applySetting(), which reconfigures an open port, rolls back a refused value and then recomputes
 * how long one byte takes on the wire. Reads and writes use a non-blocking descriptor and keep
 * their own deadlines with ppoll; each deadline is built from the Timeout fields as a constant
 * plus a per-byte multiplier.
 */
#include "reader/serial/serial_impl.hpp"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace serial {
namespace {

using Clock = std::chrono::steady_clock;

// The rates the terminal driver knows by speed code; any other rate needs a custom divisor.
constexpr std::array<std::pair<std::uint32_t, speed_t>, 31> kSpeedCodes{{
    {0, B0},
    {50, B50},
    {75, B75},
    {110, B110},
    {134, B134},
    {150, B150},
    {200, B200},
    {300, B300},
    {600, B600},
    {1200, B1200},
    {1800, B1800},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {500000, B500000},
    {576000, B576000},
    {921600, B921600},
    {1000000, B1000000},
    {1152000, B1152000},
    {1500000, B1500000},
    {2000000, B2000000},
    {2500000, B2500000},
    {3000000, B3000000},
    {3500000, B3500000},
    {4000000, B4000000},
}};

// Linear search over the table, returning a pointer into the static array. A rate that is not
// listed, such as 250000, gives null, which makes reconfigurePort() fall back to a custom divisor.
const speed_t* standardSpeed(std::uint32_t baudrate) {
    for (const auto& [rate, code] : kSpeedCodes) {
        if (rate == baudrate) return &code;
    }
    return nullptr;
}

timespec toTimespec(std::chrono::nanoseconds wait) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    // Splits the wait into whole seconds and the remaining nanoseconds, so 1.5 s becomes {1,
    // 500000000}.
    return timespec{static_cast<time_t>(seconds.count()), static_cast<long>((wait - seconds).count())};
}

// Waits until fd is readable (or writable) or the wait is over: >0 ready, 0 timed out, <0 errno set.
// poll, not select: a descriptor above FD_SETSIZE (a process allowed many open files) must not be
// written into a fixed-size fd_set. A hang-up counts as ready: the read or write then tells why.
int waitFor(int fd, bool forWrite, std::chrono::nanoseconds wait) {
    pollfd entry{fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    // A negative wait, as when a deadline has already passed, is clamped to zero, so ppoll only
    // checks readiness and returns at once.
    const timespec limit = toTimespec(std::max(wait, std::chrono::nanoseconds(0)));
    return ::ppoll(&entry, 1, &limit, nullptr);
}

// EINTR is grouped with the would-block codes, so an interrupted read or write is left to the
// caller's loop and is not raised.
bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

}  // namespace

Serial::SerialImpl::SerialImpl(const std::string& port, std::uint32_t baudrate, ByteSize bytesize,
                               Parity parity, StopBits stopbits, FlowControl flowcontrol)
    : port_(port),
      baudrate_(baudrate),
      bytesize_(bytesize),
      parity_(parity),
      stopbits_(stopbits),
      flowcontrol_(flowcontrol) {
    // Computed before any open, so byteTimeNs() is valid even for a port that has no name yet.
    updateByteTime();
    // An empty name leaves the object closed; open() can be called after setPort().
    if (!port_.empty()) open();
}

Serial::SerialImpl::~SerialImpl() {
    // Closes the descriptor directly, so no exception leaves the destructor.
    if (fd_ != -1) ::close(fd_);
}

void Serial::SerialImpl::open() {
    if (port_.empty()) throw std::invalid_argument("Empty port is invalid.");
    if (isOpen_) throw SerialException("Serial port already open.");

    do {
        // O_NOCTTY keeps the port from becoming the process's controlling terminal. The open is
        // retried for as long as a signal interrupts it.
        fd_ = ::open(port_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    } while (fd_ == -1 && errno == EINTR);
    if (fd_ == -1) {
        const int error = errno;
        // ENFILE and EMFILE get their own message. Every other errno travels in the exception, so
        // callers such as the probe can tell permission, busy and missing apart.
        if (error == ENFILE || error == EMFILE) throw IOException("Too many file handles open.");
        throw IOException(error);
    }
    // What the terminal was set to before: given back at close, so that a port probed for a reader
    // that was not there (a modem, a console on a pty) is not left raw.
    hadSettings_ = ::tcgetattr(fd_, &settingsBefore_) == 0;
    try {
        // reconfigurePort() checks fd_, not isOpen_, so it works here before the port is marked
        // open.
        reconfigurePort();
    } catch (...) {
        // A port that cannot be configured is not left half open.
        ::close(fd_);
        fd_ = -1;
        throw;
    }
    // Set only after configuration succeeded; flush, read and write test this flag, not fd_.
    isOpen_ = true;
}

void Serial::SerialImpl::close() {
    // Closing a port that is already closed does nothing.
    if (!isOpen_) return;
    if (fd_ != -1) {
        // The saved settings are restored while the descriptor is still valid, since they cannot
        // be set once it is closed.
        if (hadSettings_) ::tcsetattr(fd_, TCSANOW, &settingsBefore_);
        const int result = ::close(fd_);
        // A close interrupted by a signal is treated as done. Any other failure still marks the
        // port closed before throwing, so the freed descriptor is not used again.
        if (result != 0 && errno != EINTR) {
            const int error = errno;
            fd_ = -1;
            isOpen_ = false;
            throw IOException(error);
        }
    }
    fd_ = -1;
    isOpen_ = false;
}

// A refused setting is not kept: the port goes back to the settings it had.
template <typename T>
void Serial::SerialImpl::applySetting(T& setting, T value) {
    const T previous = setting;
    setting = value;
    // On a closed port the value is only stored; it takes effect at the next open().
    if (isOpen_) {
        try {
            reconfigurePort();
        } catch (...) {
            setting = previous;
            try {
                // Re-applying the old value is best effort: a failure here is swallowed, so the
                // caller sees the first error.
                reconfigurePort();
            } catch (...) {
            }
            throw;
        }
    }
    // Reached only when the value was kept, so the byte time always matches the stored settings.
    updateByteTime();
}

void Serial::SerialImpl::setBaudrate(std::uint32_t baudrate) {
    applySetting(baudrate_, baudrate);
}
void Serial::SerialImpl::setBytesize(ByteSize bytesize) {
    applySetting(bytesize_, bytesize);
}
void Serial::SerialImpl::setParity(Parity parity) {
    applySetting(parity_, parity);
}
void Serial::SerialImpl::setStopbits(StopBits stopbits) {
    applySetting(stopbits_, stopbits);
}
void Serial::SerialImpl::setFlowcontrol(FlowControl flowcontrol) {
    applySetting(flowcontrol_, flowcontrol);
}

void Serial::SerialImpl::reconfigurePort() {
    if (fd_ == -1) throw IOException("Invalid file descriptor, is the serial port open?");
    termios options{};
    // Starting from the current attributes keeps the flags that raw mode does not touch.
    if (::tcgetattr(fd_, &options) == -1) throw IOException("::tcgetattr");

    // Raw mode: bytes pass unchanged in both directions, modem lines are ignored.
    options.c_cflag |= CLOCAL | CREAD;
    options.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
    options.c_oflag &= ~OPOST;
    options.c_iflag &= ~(INLCR | IGNCR | ICRNL | IGNBRK | BRKINT | PARMRK | ISTRIP | INPCK | IUCLC);

    const speed_t* speed = standardSpeed(baudrate_);
    // The custom divisor takes effect on the 38,400 speed code.
    const speed_t code = speed ? *speed : B38400;
    ::cfsetispeed(&options, code);
    ::cfsetospeed(&options, code);

    // CSIZE is cleared first so the new size does not merge with bits left from an earlier
    // setting.
    options.c_cflag &= ~CSIZE;
    switch (bytesize_) {
        case ByteSize::five:
            options.c_cflag |= CS5;
            break;
        case ByteSize::six:
            options.c_cflag |= CS6;
            break;
        case ByteSize::seven:
            options.c_cflag |= CS7;
            break;
        case ByteSize::eight:
            options.c_cflag |= CS8;
            break;
        // An enum value outside the named ones throws before tcsetattr runs, so the port keeps its
        // previous attributes.
        default:
            throw std::invalid_argument("invalid char len");
    }
    switch (stopbits_) {
        case StopBits::one:
            options.c_cflag &= ~CSTOPB;
            break;
        case StopBits::two:
        case StopBits::onePointFive:
            options.c_cflag |= CSTOPB;
            break;  // the UART has no 1.5
        default:
            throw std::invalid_argument("invalid stop bit");
    }
    // All three parity bits are cleared, so switching from mark to even, for example, leaves no
    // CMSPAR behind.
    options.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    switch (parity_) {
        case Parity::none:
            break;
        case Parity::odd:
            options.c_cflag |= PARENB | PARODD;
            break;
        case Parity::even:
            options.c_cflag |= PARENB;
            break;
        case Parity::mark:
            options.c_cflag |= PARENB | PARODD | CMSPAR;
            break;  // stick parity 1
        case Parity::space:
            options.c_cflag |= PARENB | CMSPAR;
            break;  // stick parity 0
        default:
            throw std::invalid_argument("invalid parity");
    }
    // Both kinds of flow control are cleared before one is set, so a change never leaves the other
    // kind on.
    options.c_iflag &= ~(IXON | IXOFF | IXANY);
    options.c_cflag &= ~CRTSCTS;
    if (flowcontrol_ == FlowControl::software) options.c_iflag |= IXON | IXOFF;
    if (flowcontrol_ == FlowControl::hardware) options.c_cflag |= CRTSCTS;

    // Reads never block in the driver: the deadlines are kept here.
    options.c_cc[VMIN] = 0;
    options.c_cc[VTIME] = 0;

    if (::tcsetattr(fd_, TCSANOW, &options) == -1) throw IOException(errno);
    // The divisor is set after tcsetattr because the custom speed rides on the B38400 code just
    // written.
    if (!speed) setCustomBaudrate();
}

void Serial::SerialImpl::setCustomBaudrate() {
    serial_struct settings{};
    // TIOCGSERIAL reports the UART's base clock; a driver that does not support it fails here, and
    // the rate is refused.
    if (::ioctl(fd_, TIOCGSERIAL, &settings) == -1) throw IOException(errno);
    // A zero rate, an unknown base or a rate above the base cannot give a divisor of at least one.
    if (baudrate_ == 0 || settings.baud_base <= 0 ||
        static_cast<std::uint32_t>(settings.baud_base) < baudrate_)
        throw IOException(EINVAL);
    settings.flags &= ~ASYNC_SPD_MASK;
    settings.flags |= ASYNC_SPD_CUST;
    // Integer division rounds down, so the real rate can differ. A base of 1500000 at 250000 gives
    // divisor 6 exactly, but a base of 115200 at 100000 gives 1, which runs at 115200.
    settings.custom_divisor = settings.baud_base / static_cast<int>(baudrate_);
    if (::ioctl(fd_, TIOCSSERIAL, &settings) == -1) throw IOException(errno);
}

void Serial::SerialImpl::updateByteTime() {
    // A zero rate would divide by zero, so the byte time is reported as 0.
    if (baudrate_ == 0) {
        byteTimeNs_ = 0;
        return;
    }
    // Whole nanoseconds per bit: 9600 baud gives 104166 ns.
    const std::uint32_t bitTime = 1'000'000'000u / baudrate_;
    // One start bit plus the numeric values of the size, parity and stop-bit enums, multiplied by
    // one bit time; the one-and-a-half case then takes 1.5 bit times off.
    const std::uint32_t bits = 1u + static_cast<std::uint32_t>(bytesize_) +
                               static_cast<std::uint32_t>(parity_) + static_cast<std::uint32_t>(stopbits_);
    byteTimeNs_ = bitTime * bits;
    if (stopbits_ == StopBits::onePointFive) byteTimeNs_ -= bitTime * 3 / 2;
}

// flush waits until the driver has sent all queued output, while flushInput and flushOutput
// discard their queue instead.
void Serial::SerialImpl::flush() {
    if (!isOpen_) throw PortNotOpenedException("Serial::flush");
    ::tcdrain(fd_);
}

void Serial::SerialImpl::flushInput() {
    if (!isOpen_) throw PortNotOpenedException("Serial::flushInput");
    ::tcflush(fd_, TCIFLUSH);
}

void Serial::SerialImpl::flushOutput() {
    if (!isOpen_) throw PortNotOpenedException("Serial::flushOutput");
    ::tcflush(fd_, TCOFLUSH);
}

std::size_t Serial::SerialImpl::read(std::uint8_t* buffer, std::size_t size) {
    if (!isOpen_) throw PortNotOpenedException("Serial::read");
    if (size == 0) return 0;
    // Total budget in milliseconds: readConstant 100 and readMultiplier 2 for 10 bytes gives 120
    // ms. The multiplier is widened to 64 bits so large sizes do not overflow.
    const auto total = std::chrono::milliseconds(timeout_.readConstant) +
                       std::chrono::milliseconds(std::uint64_t{timeout_.readMultiplier} * size);
    const auto deadline = Clock::now() + total;
    const auto interByte = std::chrono::milliseconds(timeout_.interByte);

    std::size_t held = 0;
    // Reads into the unfilled tail of buffer. A zero-byte read counts as a disconnect only after
    // ppoll said the port was ready; before any wait it just means nothing has arrived.
    const auto readSome = [&](bool afterReady) {
        const ssize_t got = ::read(fd_, buffer + held, size - held);
        if (got > 0) {
            held += static_cast<std::size_t>(got);
        } else if (got == 0) {
            if (afterReady)
                throw SerialException(
                    "device reports readiness to read but returned no data (device disconnected?)");
        } else if (!wouldBlock(errno)) {
            throw IOException(errno);
        }
    };

    // The first read takes whatever is already queued without waiting, so a zero timeout still
    // returns bytes that are buffered.
    readSome(false);
    while (held < size) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) break;
        // An inter-byte timeout of 0 sets no step: wait for the rest of the deadline.
        const auto step = interByte.count() == 0 ? left : std::min<Clock::duration>(interByte, left);
        const int ready = waitFor(fd_, false, step);
        if (ready < 0) {
            // A signal during the wait means a retry with whatever time is then left.
            if (errno == EINTR) continue;
            throw IOException(errno);
        }
        if (ready > 0) readSome(true);
    }
    // A count below size means the deadline passed.
    return held;
}

std::size_t Serial::SerialImpl::write(const std::uint8_t* data, std::size_t length) {
    if (!isOpen_) throw PortNotOpenedException("Serial::write");
    if (length == 0) return 0;
    const auto total = std::chrono::milliseconds(timeout_.writeConstant) +
                       std::chrono::milliseconds(std::uint64_t{timeout_.writeMultiplier} * length);
    const auto deadline = Clock::now() + total;

    std::size_t done = 0;
    while (done < length) {
        const auto left = deadline - Clock::now();
        // Once the deadline has passed, left is negative, and the wait only checks whether the
        // driver has room.
        const int ready = waitFor(fd_, true, left);
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw IOException(errno);
        }
        if (ready == 0) break;  // deadline passed while the driver's buffer stayed full
        // A partial write leaves done short of length, and the loop waits again for room for the
        // rest.
        const ssize_t put = ::write(fd_, data + done, length - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
        } else if (put == 0) {
            throw SerialException(
                "device reports readiness to write but wrote no data (device disconnected?)");
        } else if (!wouldBlock(errno)) {
            throw IOException(errno);
        }
        // Stops once the deadline is reached even if the last wait reported readiness, so a port
        // that keeps taking a few bytes at a time cannot run past the budget.
        if (done < length && Clock::now() >= deadline) break;
    }
    // May be less than length: it is the count written before the deadline.
    return done;
}

}  // namespace serial
