/*
 * Starts the reader watches on the installed device bus: a uevent watcher only when that bus is a
 * SystemDeviceBus (its callback holds the bus by reference), a PC/SC watch only when the bus
 * offers a PC/SC API, then ReaderWatch.
 */
#include "service/process/device_watch.hpp"

#include "commands/entry/reader_watch.hpp"
#include "reader/bus/system_device_bus.hpp"
#include "reader/current_device_bus.hpp"
#include "reader/watch/device_fingerprint.hpp"
#include "reader/watch/pcsc_reader_watch.hpp"
#include "reader/watch/uevent_watcher.hpp"

DeviceWatch::DeviceWatch() {
    Orvane::DeviceBus& bus = Orvane::installedDeviceBus();
    if (dynamic_cast<Orvane::SystemDeviceBus*>(&bus) != nullptr) {
        uevents_ = std::make_unique<Orvane::UeventWatcher>();
        uevents_->start([&bus] { return Orvane::readerDevicesFingerprint(bus); });
    }
    if (Orvane::pcsc::PcscApi* api = bus.pcscApi()) {
        pcsc_ = std::make_unique<Orvane::PcscReaderWatch>(*api);
        pcsc_->start();
    }
    ReaderWatch::process().start();
}

// Stops in reverse order of starting, ReaderWatch first.
DeviceWatch::~DeviceWatch() {
    ReaderWatch::process().stop();
    if (pcsc_) pcsc_->stop();
    if (uevents_) uevents_->stop();
}
