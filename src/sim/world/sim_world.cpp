/*
 * Builds each reader with newReader, which sets the id, name, a VirtualReader and a VirtualField,
 * then connects it. USB types are attached to the simulated bus under the node "sim:<id>". Serial
 * types go through connect onto a pseudo-terminal that the bus lists as a serial port. Scripted
 * readers get SilentFirmware, and their USB operations or line bytes are routed to the script.
 * Reader plug and unplug switch the host or the reader and publish a matching device change.
 */
#include "sim/world/sim_world.hpp"

#include "reader/bus/device_changes.hpp"
#include "sim/bus/usb_readers.hpp"
#include "sim/field/type_a_commands.hpp"
#include "sim/firmware/silent_firmware.hpp"
#include "sim/firmware/va_firmware.hpp"
#include "sim/firmware/vc_firmware.hpp"
#include "sim/firmware/vd_firmware.hpp"
#include "sim/script/scripted_device.hpp"

namespace rfsim {

namespace {

// A simulated USB reader's device node names the reader as /sim numbers it.
std::string nodeOf(const SimWorld::Reader& reader) {
    // For example, id 3 gives "sim:3". Both the bus attach and publishCable use it, so cable
    // events name the same node.
    return "sim:" + std::to_string(reader.id);
}

}  // namespace

// Types 2 and 6 share VaFirmware at 9600 baud, while type 4 uses it with baud 0. Any other value
// gives null.
std::unique_ptr<Firmware> SimWorld::defaultFirmware(int type) {
    switch (type) {
        case reader_type::kVdHid:
            return std::make_unique<VdFirmware>(VdFirmware::Options{kVdVersionText});
        case reader_type::kVbSerial:
        case reader_type::kVbCh340:
            return std::make_unique<VaFirmware>(VaFirmware::Options{kVaProductText, 9600});
        case reader_type::kVcCh9326:
            return std::make_unique<VcFirmware>();
        case reader_type::kVaHid:
            return std::make_unique<VaFirmware>(VaFirmware::Options{kVaProductText, 0});
        case reader_type::kVcSerial:
            return std::make_unique<VcFirmware>(VcFirmware::Options{{0x02, 0x10}, 115200});
        default:
            return nullptr;
    }
}

std::unique_ptr<SimWorld::Reader> SimWorld::newReader(int type, std::unique_ptr<Firmware> firmware,
                                                      std::string name) {
    auto entry = std::make_unique<Reader>();
    // The id is the list size before the push, so it equals the index that find uses. A failed add
    // discards the entry, and the next reader reuses the id.
    entry->id = static_cast<int>(readers_.size());
    entry->type = type;
    // An empty name falls back to the type's name, for example "VC serial".
    entry->name = name.empty() ? readerTypeName(type) : std::move(name);
    entry->reader = std::make_shared<VirtualReader>(std::move(firmware));
    entry->field = std::make_shared<VirtualField>();
    return entry;
}

SimWorld::Reader* SimWorld::add(int type, std::unique_ptr<Firmware> firmware, std::string hardwareId,
                                std::string name) {
    // kVdHid and kVbCh340 are 1 and 6, so this admits exactly types 1 to 6.
    if (type < reader_type::kVdHid || type > reader_type::kVbCh340) return nullptr;
    auto entry = newReader(type, firmware ? std::move(firmware) : defaultFirmware(type), std::move(name));
    // The field is attached before the device goes on the bus, so the first host operation already
    // sees it.
    attachField(*entry->reader, entry->field);
    if (entry->type == reader_type::kVdHid) {
        entry->device = bus_->attach(std::make_shared<VdHidDevice>(entry->reader), nodeOf(*entry));
    } else if (entry->type == reader_type::kVcCh9326) {
        entry->device = bus_->attach(std::make_shared<Ch9326Device>(entry->reader), nodeOf(*entry));
    } else if (entry->type == reader_type::kVaHid) {
        entry->device = bus_->attach(std::make_shared<VaHidDevice>(entry->reader), nodeOf(*entry));
    } else if (entry->type == reader_type::kVbCh340) {
        entry->device = bus_->attach(std::make_shared<Ch340Device>(entry->reader), nodeOf(*entry));
    } else if (!connect(*entry, std::move(hardwareId))) {
        return nullptr;
    }
    readers_.push_back(std::move(entry));
    return readers_.back().get();
}

SimWorld::Reader* SimWorld::addScripted(int type, std::shared_ptr<ReaderScript> script, std::string name) {
    if (type < reader_type::kVdHid || type > reader_type::kVbCh340 || !script) return nullptr;
    auto entry = newReader(type, std::make_unique<SilentFirmware>(), std::move(name));
    entry->script = script;
    // Types with USB ids get a ScriptedDevice. The others answer line bytes through a responder
    // holding its own shared_ptr to the script.
    if (const std::optional<UsbIds> ids = usbIdsOfType(type)) {
        entry->device =
            bus_->attach(std::make_shared<ScriptedDevice>(type, *ids, entry->reader, script), nodeOf(*entry));
    } else if (!connect(*entry, {}, [script](std::span<const std::uint8_t> bytes, std::uint32_t baud) {
                   return script->heard(bytes, baud);
               })) {
        return nullptr;
    }
    readers_.push_back(std::move(entry));
    return readers_.back().get();
}

bool SimWorld::connect(Reader& entry, std::string hardwareId, LineResponder respond) {
    entry.host = std::make_unique<PtyReaderHost>(entry.reader, std::move(respond));
    if (!entry.host->ok()) return false;
    // When scripted or unspecified, type 2 is listed as a CH340 and type 5 as the other chip.
    if (hardwareId.empty())
        hardwareId = entry.type == reader_type::kVbSerial ? kCh340HardwareId : kOtherHardwareId;
    bus_->addSerialPort({entry.host->portPath(), entry.name, hardwareId}, entry.reader);
    return true;
}

void SimWorld::Reader::unplug() {
    if (host) {
        // A serial reader hangs up its line; a USB reader is switched off in its VirtualReader.
        host->unplug();
    } else {
        reader->unplug();
    }
    publishCable(Orvane::DeviceChange::Action::removed);
}

bool SimWorld::Reader::plug() {
    // A failed line setup returns false without publishing, so no "added" event appears for it.
    if (host && !host->plug()) return false;
    if (!host) reader->plug();
    publishCable(Orvane::DeviceChange::Action::added);
    return true;
}

void SimWorld::Reader::publishCable(Orvane::DeviceChange::Action action) const {
    // As the kernel tells of a USB device or a tty coming and going.
    Orvane::DeviceChanges::process().publish({action, "sim", host ? host->portPath() : nodeOf(*this)});
}

SimWorld::Reader* SimWorld::find(int id) const {
    // Ids are list indices, so any out-of-range id, negative included, gives null.
    if (id < 0 || id >= static_cast<int>(readers_.size())) return nullptr;
    return readers_[static_cast<std::size_t>(id)].get();
}

SimWorld::Reader* SimWorld::firstOfType(int type) const {
    for (const auto& reader : readers_)
        if (reader->type == type) return reader.get();
    return nullptr;
}

std::string placementError(Placement placement) {
    switch (placement) {
        case Placement::placed:
            return {};
        case Placement::noCard:
            return "no card to place";
        case Placement::uidTaken:
            return "a card with this uid is on the reader already";
        case Placement::full:
            return "the reader holds " + std::to_string(VirtualField::kMaxCards) +
                   " cards already; take one off first";
    }
    // Reached only for a value outside the listed cases.
    return "the card could not be placed";
}

const char* readerTypeName(int type) {
    static constexpr const char* kNames[] = {"?",      "VD HID",    "VB serial", "VC CH9326",
                                             "VA HID", "VC serial", "VB CH340"};
    // Index 0 holds "?", so the table lines up with the type numbers and out-of-range types share
    // it.
    return type >= 1 && type <= 6 ? kNames[type] : kNames[0];
}

}  // namespace rfsim
