/*
 * Turns the serial layer's outcomes into probe reports. An open failure's errno picks permission,
 * busy or not present, and for a permission error the report names the group that owns the device.
 * openForProbe catches every exception an open may throw, and unanswered reports a handshake that
 * got no identify reply.
 */
#include "reader/serial_probe.hpp"

#include <cerrno>
#include <cstring>
#include <exception>

#include "reader/base/node_access.hpp"
#include "reader/serial/serial.hpp"
#include "reader/serial/serial_errors.hpp"

namespace Orvane {
namespace {

std::string errnoText(int errorNumber) {
    char text[256] = {};
    // GNU strerror_r may return a static text instead of filling the buffer.
    return ::strerror_r(errorNumber, text, sizeof text);
}

}  // namespace

ProbeReport openFailure(const std::string& path, int errorNumber) {
    switch (errorNumber) {
        case EACCES:
        case EPERM: {
            // An empty group, when no owner could be found, gives the generic wording.
            const std::string group = owningGroup(path);
            return {ProbeOutcome::permissionDenied,
                    path + (group.empty() ? " is not open to this user" : " belongs to group " + group) +
                        ": add the user to that group or install the udev rules"};
        }
        case EBUSY:
            return {ProbeOutcome::busy, "held exclusively by another program"};
        default:
            // ENOENT, and a device gone or never fitted behind its node (ENXIO, ENODEV, EIO).
            return {ProbeOutcome::notPresent, errnoText(errorNumber)};
    }
}

ProbeReport openForProbe(serial::Serial& port) {
    try {
        port.open();
        return {};
    } catch (const serial::IOException& e) {
        // An IOException built from text carries errno 0 and is reported by its message instead.
        if (e.errorNumber() != 0) return openFailure(port.getPort(), e.errorNumber());
        return {ProbeOutcome::notPresent, e.what()};
    } catch (const std::exception& e) {
        return {ProbeOutcome::notPresent, e.what()};
    } catch (...) {
        return {ProbeOutcome::notPresent, "the port did not open"};
    }
}

ProbeReport unanswered(std::size_t bytesBack, const std::string& rates) {
    // With 12 bytes back, the text reads "12 bytes came back at " followed by the rates and ",
    // none a reader's identify reply".
    if (bytesBack == 0) return {ProbeOutcome::noAnswer, "nothing came back at " + rates};
    return {ProbeOutcome::wrongAnswer,
            std::to_string(bytesBack) + " bytes came back at " + rates + ", none a reader's identify reply"};
}

}  // namespace Orvane
