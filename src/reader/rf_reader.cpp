#include "reader/rf_reader.hpp"

#include "reader/current_device_bus.hpp"
#include "reader/driver/family_driver.hpp"
#include "reader/handshake_log.hpp"
#include "reader/pcsc/pcsc_reader.hpp"
#include "reader/reader_transport.hpp"
#include "reader/reader_type_gate.hpp"
#include "reader/rf_reader_ports.hpp"

namespace {

// Reader types in the order detection probes them.
// PC/SC comes last: its readers are whatever pcscd lists, the others answer their own handshakes.
constexpr std::uint8_t kProbeOrder[] = {kReaderVcCh9326, kReaderVdHid,    kReaderVaHid, kReaderVbCh340,
                                        kReaderVcSerial, kReaderVbSerial, kReaderPcsc};

// Whether a reader of the type answered its family's identify command; a HID or USB reader's
// outcome goes to the open log.
bool handshake(const RfReader& reader, Orvane::IUsb* usbHandle) {
    Orvane::FamilyDriver* driver = reader.driver();
    const int identified = driver ? driver->identify() : Orvane::FamilyDriver::kNoReader;
    Orvane::logHandshake(reader.type(), usbHandle, identified);
    return identified == 0;
}

}  // namespace

RfReader::RfReader() : RfReader(Orvane::currentDeviceBus()) {}

RfReader::RfReader(Orvane::DeviceBus& bus) : transport_(std::make_unique<Orvane::ReaderTransport>(bus)) {}

RfReader::~RfReader() {
    close();
    transport_->clear();
}

Orvane::FamilyDriver* RfReader::driver() const {
    return transport_->driver();
}

Orvane::PcscReader* RfReader::pcscReader() const {
    return transport_->pcsc();
}

Orvane::PcscCardLink* RfReader::pcscCard() const {
    return transport_->pcsc();
}

Orvane::SerialReaderPort* RfReader::serialTransport() const {
    return transport_->serialPort();
}

Orvane::DeviceBus& RfReader::bus() const {
    return transport_->bus();
}

bool RfReader::deviceLost() const {
    return transport_->deviceLost();
}

bool RfReader::setType(std::uint8_t kind) {
    rfMode_ = 0;
    authSector_ = 255;
    type_ = kind == kReaderNone ? std::uint8_t{kReaderVcCh9326} : kind;
    autoDetect_ = kind == kReaderNone;
    return transport_->make(type_);
}

bool RfReader::setPortName(std::uint8_t kind, const std::string& name) {
    return transport_->setPortName(kind, name);
}

bool RfReader::connect() {
    const auto connected = transport_->connect(keepOpen_);
    if (!connected.ok) {
        close();
        return false;
    }
    // A family whose readers know one protocol is in it once open, unless a port found still open
    // left the reader where it was.
    const std::uint8_t mode = transport_->driver()->modeWhenOpened();
    if (mode != 0 && !connected.keepsMode) rfMode_ = mode;
    return true;
}

bool RfReader::connectDetect() {
    Orvane::OpenGate gate;
    return connectDetect(gate);
}

bool RfReader::connectAdmitted(Orvane::ReaderTypeGate& gate) {
    if (!gate.admit(type_)) return false;
    if (connect()) return true;
    gate.probeFailed(type_);
    return false;
}

bool RfReader::connectDetect(Orvane::ReaderTypeGate& gate) {
    if (connectAdmitted(gate)) return true;
    if (!autoDetect_) return false;
    const bool skipCh9326 = type_ == kReaderVcCh9326;  // it was just tried
    for (const std::uint8_t kind : kProbeOrder) {
        if (kind == kReaderVcCh9326 && skipCh9326) continue;
        if (!gate.admit(kind)) continue;  // another entry drives it: its device is not touched
        setType(kind);                    // a fresh transport for every probe
        close();
        if (connect()) {
            autoDetect_ = true;
            return true;
        }
        gate.probeFailed(kind);
    }
    setType(kReaderVcCh9326);
    autoDetect_ = true;  // the next open probes again
    return false;
}

bool RfReader::open(bool flag) {
    Orvane::OpenGate gate;
    return open(flag, gate);
}

bool RfReader::open(bool flag, Orvane::ReaderTypeGate& gate) {
    if (!connectDetect(gate) && !flag) return false;
    if (handshake(*this, transport_->usbHandle())) return true;
    // One more round: a reader that was replugged or reset answers the second time.
    close();
    if (!connectDetect(gate)) return false;
    if (handshake(*this, transport_->usbHandle())) return true;
    close();
    return false;
}

bool RfReader::reopen() {
    close();
    if (connect() && handshake(*this, transport_->usbHandle())) return true;
    close();
    return false;
}

void RfReader::close() {
    rfMode_ = 0;
    authSector_ = 255;
    transport_->close();
}

bool RfReader::edgeTriggered() const {
    const Orvane::PcscReader* pcsc = pcscReader();
    return pcsc && pcsc->isOpen();
}

int RfReader::waitCardChange(std::uint32_t timeoutMs) {
    Orvane::PcscReader* pcsc = pcscReader();
    if (!pcsc) return -1;
    switch (pcsc->waitForChange(timeoutMs)) {
        case Orvane::PcscReader::Wait::changed:
            return 1;
        case Orvane::PcscReader::Wait::lost:
            return -1;
        default:
            return 0;
    }
}

void RfReader::cancelCardWait() {
    if (Orvane::PcscReader* pcsc = pcscReader()) pcsc->cancelWait();
}

std::string RfReader::lastGoodPort(std::uint8_t kind) {
    return Orvane::lastGoodSerialPort(kind);
}

void RfReader::forgetLastGoodPorts() {
    Orvane::forgetLastGoodSerialPorts();
}
