/*
 * Tests the machine identity read from a fake file tree. The text joins machine-id, the /sys
 * interface addresses, some cpuinfo values and the addresses from a lookup function. The reply
 * holds its SHA-256 and an MD5 of the 32 digest bytes. IdentityFixture writes the files under a
 * temporary root and replaces the lookup, so each test controls every source. One test runs on the
 * real system and only checks that two calls agree.
 */
#include "service/identity/machine_identity.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"

namespace {

// Same bytes as the address text written to the eth0 /sys file, so both sources give the same
// text.
const HardwareAddress kEth0 = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};

// A machine with only eth0: its /sys address, an empty address file for ens3, and processor lines
// of both an x86 and an ARM kind.
class IdentityFixture : public testing::Test {
  protected:
    IdentityFixture() {
        put("etc/machine-id", "0123456789abcdef0123456789abcdef\n");
        put("sys/class/net/eth0/address", "52:54:00:12:34:56\n");
        put("sys/class/net/ens3/address", "\n");
        // The lines probe the cpuinfo reader. The expected text in TextFollowsTheSourcesInOrder
        // shows that vendor_id and Hardware lines, the empty lowercase serial and the
        // "processor:2" line add nothing. Lower- and upper-case processor and serial keys with
        // values are kept.
        put("proc/cpuinfo",
            "processor\t: 0\n"
            "vendor_id\t: GenuineIntel\n"
            "model name\t: Intel(R) Xeon(R) Processor\n"
            "serial\t\t: \n"
            "\n"
            "processor\t: 1\n"
            "model name\t: Intel(R) Xeon(R) Processor\n"
            "processor:2\n"
            "Serial\t\t: 00000000abcdef01\n"
            "Processor\t: ARMv7 Processor rev 4 (v7l)\n"
            "Hardware\t: BCM2835\n");
        // The fake files are found under this root in place of the system's /etc, /sys and /proc.
        sources.root = dir.path();
        // Replaces the lookup; only eth0 has an address, so ens3 adds nothing from this source.
        sources.hardwareAddress = [](const std::string& name) -> std::optional<HardwareAddress> {
            if (name == "eth0") return kEth0;
            return std::nullopt;
        };
    }

    // Creates missing parent directories first, so a nested path such as
    // sys/class/net/eth0/address is written in one call.
    void put(const std::string& relative, const std::string& text) {
        const std::filesystem::path path = std::filesystem::path(dir.path()) / relative;
        std::filesystem::create_directories(path.parent_path());
        writeFile(path.string(), text);
    }

    // Fills an empty object from the fixture's sources and compares only the two digest fields.
    void expectReply(const char* sha256, const char* md5) {
        nlohmann::json reply = nlohmann::json::object();
        fillMachineIdentity(reply, sources);
        EXPECT_EQ(reply["sha256"], sha256);
        EXPECT_EQ(reply["md5"], md5);
    }

    TempDir dir;
    IdentitySources sources;
};

// Two lowercase digits per byte, high nibble first: 0x6d gives "6d", matching the hex that openssl
// prints.
std::string lowerHex(std::span<const std::uint8_t> bytes) {
    static const char* const digits = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

}  // namespace

TEST_F(IdentityFixture, TextFollowsTheSourcesInOrder) {
    // Order is machine-id, /sys addresses, cpuinfo values, looked-up addresses, then the final 0.
    // machine-id has no separator; each later value ends in '|'.
    EXPECT_EQ(machineIdentityText(sources),
              "0123456789abcdef0123456789abcdef"
              "52:54:00:12:34:56|"  // /sys, eth0
              "|"                   // /sys, ens3: an empty first line
              "0|Intel(R) Xeon(R) Processor|1|Intel(R) Xeon(R) Processor|00000000abcdef01|"
              "ARMv7 Processor rev 4 (v7l)|"
              "52:54:00:12:34:56|"  // kernel, eth0
              "0");
}

// The expected values come from `openssl dgst -sha256` over the text above and `openssl dgst -md5`
// over the 32 digest bytes.
TEST_F(IdentityFixture, DigestAndReply) {
    std::array<std::uint8_t, 32> digest{};
    machineDigest(digest, sources);
    EXPECT_EQ(lowerHex(digest), "6d0c5627685bbdc15b758b380f29dc68008ff7d06b9654c99f9e60a7f911378a");
    expectReply("6d0c5627685bbdc15b758b380f29dc68008ff7d06b9654c99f9e60a7f911378a",
                "b36c92c68629e8023e22ef2c606d4ca4");
}

// With no readable file and no looked-up address the text is the lone "0". The reply still carries
// digests of it.
TEST_F(IdentityFixture, NothingReadableLeavesTheZero) {
    sources.root = dir.file("absent");
    sources.hardwareAddress = [](const std::string&) { return std::optional<HardwareAddress>(); };
    EXPECT_EQ(machineIdentityText(sources), "0");
    expectReply("5feceb66ffc86f38d952786c6d696c79c2dbc239dd4e91b46729d73a27fb57e9",
                "3295fc2d9754990690dbd670b3d636df");
}

// rfind at position 0 is a prefix test: an empty machine-id leaves the eth0 address first.
TEST_F(IdentityFixture, EmptyMachineIdFileAddsNothing) {
    put("etc/machine-id", "");
    EXPECT_EQ(machineIdentityText(sources).rfind("52:54:00:12:34:56|", 0), 0u);
}

// A name no interface has and a 64-character name both give no value rather than failing.
TEST(KernelHardwareAddress, UnknownOrOverlongNamesGiveNothing) {
    EXPECT_FALSE(kernelHardwareAddress("rfdock-none0").has_value());
    EXPECT_FALSE(kernelHardwareAddress(std::string(64, 'x')).has_value());
}

// On the real host the values are unknown. So the test checks only that two calls agree and the
// hex lengths: 64 digits for SHA-256, 32 for MD5.
TEST(MachineIdentity, StableOnAnUnchangedSystem) {
    nlohmann::json first = nlohmann::json::object();
    nlohmann::json second = nlohmann::json::object();
    fillMachineIdentity(first);
    fillMachineIdentity(second);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first["sha256"].get<std::string>().size(), 64u);
    EXPECT_EQ(first["md5"].get<std::string>().size(), 32u);
}
