/*
 * Tests listPorts against a fake machine root that FakeSysRoot builds out of device files, sysfs
 * links and attribute files. Each test lays out /dev and /sys, calls listPorts on the root and
 * compares the resulting PortInfo records. A record holds the full device path (root plus "/dev/"
 * plus the name), a description, a hardware id, and whether a device backs the port. A port
 * without sysfs data gets its own name as the description and "n/a" as the id.
 */
#include "reader/serial/port_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "support/fake_sys_root.hpp"
#include "support/temp_dir.hpp"

using serial::PortInfo;

// The device link ends inside the interface folder (".../1-2:1.0/ttyUSB0"), but the ids and
// product name sit two folders higher on the USB device. The listing therefore has to climb past
// both the tty folder and the interface folder. The hardware id is built as "USB VID:PID="
// followed by vendor and product joined by a colon.
TEST(PortList, Ch340AdapterListsWithItsUsbIds) {
    FakeSysRoot fake;
    fake.device("ttyUSB0");
    const std::string usb = "devices/pci0000:00/0000:00:14.0/usb1/1-2";
    fake.sysfsLink("ttyUSB0", usb + "/1-2:1.0/ttyUSB0");
    fake.attribute(usb, "idVendor", "1a86");
    fake.attribute(usb, "idProduct", "7523");
    fake.attribute(usb, "product", "USB Serial");

    const auto ports = serial::listPorts(fake.root());
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0],
              (PortInfo{fake.root() + "/dev/ttyUSB0", "USB Serial", "USB VID:PID=1a86:7523", true}));
    EXPECT_NE(ports[0].hardwareId.find("1a86:7523"), std::string::npos);
}

// Here the link ends at the interface folder itself, so the ids sit only one folder up. The
// description joins manufacturer, product and serial with single spaces. The serial also shows up
// as " SNR=" at the end of the hardware id.
TEST(PortList, AcmDeviceTakesTheFolderAboveItsInterface) {
    FakeSysRoot fake;
    fake.device("ttyACM0");
    const std::string usb = "devices/pci0000:00/usb1/1-1";
    fake.sysfsLink("ttyACM0", usb + "/1-1:1.0");
    fake.attribute(usb, "idVendor", "0483");
    fake.attribute(usb, "idProduct", "5740");
    fake.attribute(usb, "manufacturer", "STMicro");
    fake.attribute(usb, "product", "VCP");
    fake.attribute(usb, "serial", "A1B2");

    const auto ports = serial::listPorts(fake.root());
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].description, "STMicro VCP A1B2");
    EXPECT_EQ(ports[0].hardwareId, "USB VID:PID=0483:5740 SNR=A1B2");
}

// Five device files go in, but "tty" is left out, so four ports come back. Only ttyS0 has a sysfs
// link, and its platform "id" attribute becomes the hardware id as it stands. The other three
// ports leave out the last PortInfo member, so they compare against a backed flag that defaults to
// false.
TEST(PortList, PlatformPortReadsItsIdAndBarePortsGetDefaults) {
    FakeSysRoot fake;
    fake.device("ttyS0");
    fake.device("ttyX9");
    fake.device("tty");  // the controlling terminal is not a port
    fake.device("rfcomm0");
    fake.device("cu.usb");
    fake.sysfsLink("ttyS0", "devices/pnp0/00:05");
    fake.attribute("devices/pnp0/00:05", "id", "PNP0501");

    const auto ports = serial::listPorts(fake.root());
    ASSERT_EQ(ports.size(), 4u);
    // The tty glob comes first, then cu.* and rfcomm*, each in glob order.
    EXPECT_EQ(ports[0], (PortInfo{fake.root() + "/dev/ttyS0", "ttyS0", "PNP0501", true}));
    EXPECT_EQ(ports[1], (PortInfo{fake.root() + "/dev/ttyX9", "ttyX9", "n/a"}));
    EXPECT_EQ(ports[2], (PortInfo{fake.root() + "/dev/cu.usb", "cu.usb", "n/a"}));
    EXPECT_EQ(ports[3], (PortInfo{fake.root() + "/dev/rfcomm0", "rfcomm0", "n/a"}));
}

// A root with no /dev folder at all still returns an empty list rather than failing.
TEST(PortList, EmptyMachineListsNothing) {
    TempDir empty;
    EXPECT_TRUE(serial::listPorts(empty.path()).empty());
}

// Which ports a search may write reader frames to: those sysfs ties to a device off the platform
// bus. Both layouts of the 8250 ports are here: the device on its bus directly (before Linux 6.5),
// and behind a serial-base port and controller device (since).
TEST(PortList, PortsADeviceBacksAreMarked) {
    // The verdict skips over "serial-base" folders to the nearest folder above them with another
    // subsystem. For example, ttyS2's chain runs serial-base, serial-base, platform, so it is not
    // backed, while ttyS4's chain runs serial-base, serial-base, pnp, so it is. A port with no
    // device link is never backed.
    FakeSysRoot fake;
    const std::string usb = "devices/pci0000:00/0000:00:14.0/usb1/1-2";
    const std::string platform = "devices/platform/serial8250";
    const std::string pnp = "devices/pnp0/00:05";
    struct Case {
        std::string name;
        std::string device;  // where /sys/class/tty/<name>/device leads; empty: no link
        std::vector<std::pair<std::string, std::string>> buses;  // device folder, its subsystem
        bool backed;
    };
    const std::vector<Case> cases = {
        {"tty1", "", {}, false},  // a virtual console
        {"ttyS1", platform, {{platform, "platform"}}, false},
        {"ttyS2",
         platform + "/serial8250:0/serial8250:0.2",
         {{platform, "platform"},
          {platform + "/serial8250:0", "serial-base"},
          {platform + "/serial8250:0/serial8250:0.2", "serial-base"}},
         false},
        {"ttyS0", pnp, {{pnp, "pnp"}}, true},
        {"ttyS4",
         "devices/pnp0/00:06/00:06:0/00:06:0.0",
         {{"devices/pnp0/00:06", "pnp"},
          {"devices/pnp0/00:06/00:06:0", "serial-base"},
          {"devices/pnp0/00:06/00:06:0/00:06:0.0", "serial-base"}},
         true},
        {"ttyUSB0", usb + "/1-2:1.0/ttyUSB0", {{usb + "/1-2:1.0/ttyUSB0", "usb-serial"}}, true},
        {"rfcomm0", "", {}, false},
    };
    // Every case gets its device file, then its link if it has one, then a subsystem entry for
    // each listed folder.
    for (const Case& c : cases) {
        fake.device(c.name);
        if (!c.device.empty()) fake.sysfsLink(c.name, c.device);
        for (const auto& [folder, bus] : c.buses)
            fake.subsystem(folder, bus);
    }
    fake.attribute(usb, "idVendor", "1a86");
    fake.attribute(usb, "idProduct", "7523");

    const auto ports = serial::listPorts(fake.root());
    ASSERT_EQ(ports.size(), cases.size());  // listed whether backed or not
    for (const Case& c : cases) {
        // The search projects on PortInfo::port, so each case is looked up by its full path and
        // the test does not depend on listing order.
        const auto port = std::ranges::find(ports, fake.root() + "/dev/" + c.name, &PortInfo::port);
        ASSERT_NE(port, ports.end()) << c.name;
        EXPECT_EQ(port->backedByDevice, c.backed) << c.name;
        if (c.name == "ttyUSB0") {
            EXPECT_EQ(port->hardwareId, "USB VID:PID=1a86:7523");
        }
    }
}
