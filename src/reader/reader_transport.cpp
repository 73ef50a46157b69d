/*
 * Holds the transport of the reader's current type in one variant, with the family driver built
 * over a reference into it. make() clears both and then emplaces the transport before the driver,
 * so the driver never outlives what it points into. connect() dispatches on the held alternative.
 * The two serial types reuse an open or parked port before searching, and the CH340 USB type sets
 * its rate after opening. The accessors return the held transport as a base class through
 * Held::as, or null when the alternative does not derive from it. Port names are kept outside the
 * variant, so they survive make().
 */
#include "reader/reader_transport.hpp"

#include <type_traits>
#include <variant>

#include "reader/base/reader_family.hpp"
#include "reader/bus/device_bus.hpp"
#include "reader/ch340_baud_setup.hpp"
#include "reader/driver/pcsc_driver.hpp"
#include "reader/driver/va_driver.hpp"
#include "reader/driver/vc_driver.hpp"
#include "reader/driver/vd_driver.hpp"
#include "reader/pcsc/pcsc_reader.hpp"
#include "reader/rf_reader_ports.hpp"
#include "reader/transport/va_reader_hid.hpp"
#include "reader/transport/vb_reader_ch340.hpp"
#include "reader/transport/vb_reader_serial.hpp"
#include "reader/transport/vc_reader_ch9326.hpp"
#include "reader/transport/vc_reader_serial.hpp"
#include "reader/transport/vd_reader_hid.hpp"

namespace Orvane {

namespace {

// The rate set on the CH340 reader after every successful connect.
constexpr std::uint32_t kCh340WorkingRate = 57600;

VaFirmware vaFirmwareOf(std::uint8_t type) {
    return isVbType(type) ? VaFirmware::ch340Bridge : VaFirmware::hid;
}

template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// An exception from the port counts as a closed port, so connect falls through to the parked check
// and the search.
bool portOpen(SerialPort& transport) {
    try {
        return transport.port().isOpen();
    } catch (...) {
        return false;
    }
}

void closePort(SerialReaderPort& transport) {
    // Unparked first, so a later connect does not take this closed port as parked and skip the
    // search.
    transport.setParkedPort(false);
    try {
        transport.port().close();
    } catch (...) {
    }
    // Released even when close threw.
    transport.releasePort();
}

// A serial port found open again or parked is this reader's again, as a port found by a search
// is; a port found open keeps the reader in the mode it was left in.
template <typename Search>
ReaderTransport::Connected connectSerial(SerialReaderPort& transport, Search&& search) {
    // Example: port still open gives {true, true} without searching; parked but closed gives
    // {true, false}; otherwise search() decides ok and keepsMode stays false.
    const bool keepsMode = portOpen(transport);
    const bool ok = keepsMode || transport.parkedPort() || search();
    if (ok) transport.holdPort();
    return {ok, keepsMode};
}

}  // namespace

struct ReaderTransport::Held {
    std::variant<std::monostate, VDReaderHid, VBReaderSerial, VCReaderCH9326, VAReaderHid, VCReaderSerial,
                 VBReaderCH340, PcscReader>
        transport;

    // The transport as `Base`, null when the current one is none.
    template <typename Base>
    Base* as() {
        return std::visit(
            [](auto& held) -> Base* {
                // Decided per alternative at compile time; std::monostate and unrelated transports
                // yield null.
                if constexpr (std::is_base_of_v<Base, std::decay_t<decltype(held)>>)
                    return &held;
                else
                    return nullptr;
            },
            transport);
    }
};

ReaderTransport::ReaderTransport(DeviceBus& bus) : bus_(bus), held_(std::make_unique<Held>()) {}

ReaderTransport::~ReaderTransport() {
    // The driver is dropped before the transport it refers to.
    clear();
}

void ReaderTransport::clear() {
    // Order matters: the driver holds a reference into the variant's current alternative.
    driver_.reset();
    held_->transport.emplace<std::monostate>();
}

bool ReaderTransport::make(std::uint8_t type) {
    // Clearing first also ends the old driver before its transport is replaced by emplace.
    clear();
    auto& held = held_->transport;
    switch (type) {
        case kReaderVdHid:
            driver_ = std::make_unique<VdDriver>(held.emplace<VDReaderHid>(bus_));
            return true;
        case kReaderVbSerial:
            driver_ = std::make_unique<VaDriver>(held.emplace<VBReaderSerial>(), vaFirmwareOf(type));
            return true;
        case kReaderVcCh9326:
            driver_ = std::make_unique<VcDriver>(held.emplace<VCReaderCH9326>(bus_));
            return true;
        case kReaderVaHid:
            driver_ = std::make_unique<VaDriver>(held.emplace<VAReaderHid>(bus_), vaFirmwareOf(type));
            return true;
        case kReaderVcSerial:
            driver_ = std::make_unique<VcDriver>(held.emplace<VCReaderSerial>());
            return true;
        case kReaderVbCh340:
            driver_ = std::make_unique<VaDriver>(held.emplace<VBReaderCH340>(bus_), vaFirmwareOf(type));
            return true;
        case kReaderPcsc: {
            auto& pcsc = held.emplace<PcscReader>(bus_.pcscApi());
            // The name given before this transport existed is applied here, since pcscName_
            // outlives every make().
            pcsc.setWantedName(pcscName_);
            driver_ = std::make_unique<PcscDriver>(pcsc);
            return true;
        }
        default:
            // The variant is left as std::monostate.
            return false;  // no transport: every connect fails until a valid type is made
    }
}

bool ReaderTransport::setPortName(std::uint8_t type, const std::string& name) {
    switch (type) {
        case kReaderVbSerial:
            // Stored even when another type is current; it is used once that type is made and
            // connected.
            vbSerialPort_ = name;
            return true;
        case kReaderVcSerial:
            vcSerialPort_ = name;
            return true;
        case kReaderPcsc:
            pcscName_ = name;
            // A PC/SC transport already made takes the new name at once.
            if (PcscReader* reader = pcsc()) reader->setWantedName(name);
            return true;
        default:
            return false;
    }
}

ReaderTransport::Connected ReaderTransport::connect(bool keepOpen) {
    return std::visit(
        Overloaded{
            [](std::monostate&) { return Connected{}; },
            [&](VBReaderSerial& serial) {
                return connectSerial(
                    serial, [&] { return connectVbSerialPort(serial, bus_, vbSerialPort_, keepOpen); });
            },
            [&](VCReaderSerial& serial) {
                return connectSerial(
                    serial, [&] { return connectVcSerialPort(serial, bus_, vcSerialPort_, keepOpen); });
            },
            // The rate set-up runs on every connect: the reader may have been power-cycled.
            [](VBReaderCH340& usb) {
                return Connected{usb.connectDevice() && setUpCh340Rate(usb, kCh340WorkingRate)};
            },
            [](auto& device) { return Connected{device.connectDevice()}; },  // HID readers and PC/SC
        },
        held_->transport);
}

void ReaderTransport::close() {
    // Each step acts only when the held transport has that base, so one close covers every type.
    if (IUsb* handle = usbHandle()) handle->close();
    if (SerialReaderPort* serial = serialPort()) closePort(*serial);
    if (PcscReader* reader = pcsc()) reader->close();
}

IUsb* ReaderTransport::usbHandle() const {
    return held_->as<IUsb>();
}

SerialReaderPort* ReaderTransport::serialPort() const {
    return held_->as<SerialReaderPort>();
}

PcscReader* ReaderTransport::pcsc() const {
    return held_->as<PcscReader>();
}

bool ReaderTransport::deviceLost() const {
    const DeviceLoss* loss = held_->as<DeviceLoss>();
    // A transport that does not report loss is never lost.
    return loss != nullptr && loss->deviceLost();
}

}  // namespace Orvane
