#pragma once
// The transport of a reader's current type and the family driver over it: one of seven transports
// (or none), made afresh for every type, and the port names the client gave the serial and PC/SC
// types, which outlive type changes. RfReader holds one; nothing here knows the reader's mode.

#include <cstdint>
#include <memory>
#include <string>

namespace Orvane {

class DeviceBus;
class FamilyDriver;
class IUsb;
class PcscReader;
class SerialReaderPort;

class ReaderTransport {
  public:
    explicit ReaderTransport(DeviceBus& bus);
    DeviceBus& bus() const { return bus_; }
    ~ReaderTransport();
    ReaderTransport(const ReaderTransport&) = delete;
    ReaderTransport& operator=(const ReaderTransport&) = delete;

    // Drops the current transport and makes the one of `type`; false (and no transport) for a
    // number no reader type has.
    bool make(std::uint8_t type);
    void clear();
    // The port name of a serial type or the reader name part of the PC/SC type; false for others.
    bool setPortName(std::uint8_t type, const std::string& name);

    struct Connected {
        bool ok = false;
        // A serial port found still open: the reader is in the mode it was left in.
        bool keepsMode = false;
    };
    // Opens the device of the current transport (searching the serial ports where none is named),
    // with `keepOpen` telling the serial types whether to park their port between exchanges.
    Connected connect(bool keepOpen);
    void close();

    // Null when no transport is made.
    FamilyDriver* driver() const { return driver_.get(); }
    // The HID or USB handle of the current transport, null for the serial and PC/SC types.
    IUsb* usbHandle() const;
    SerialReaderPort* serialPort() const;
    PcscReader* pcsc() const;
    // Whether the current transport's device went away at its last operation.
    bool deviceLost() const;

  private:
    struct Held;

    DeviceBus& bus_;
    std::unique_ptr<Held> held_;
    std::unique_ptr<FamilyDriver> driver_;  // over held_'s transport: made after it, dropped before it
    std::string vbSerialPort_;
    std::string vcSerialPort_;
    std::string pcscName_;
};

}  // namespace Orvane
