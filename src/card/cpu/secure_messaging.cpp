#include "card/cpu/secure_messaging.hpp"

#include <algorithm>

#include "card/cpu/des_crypt.hpp"
#include "card/cpu/icpu_cos_reader.hpp"

namespace Orvane::secure_messaging {

namespace {

constexpr std::size_t kBlock = 8;

// Lc once secure messaging has enciphered and MACed lc plain data bytes: Lc and the data enciphered
// with 80 00.. padding (always at least one byte of it), then 4 MAC bytes.
std::size_t securedLc(std::size_t lc, bool enc, bool mac) {
    const std::size_t body = enc ? ((lc + 1) / kBlock + 1) * kBlock : lc;
    return body + (mac ? kMacBytes : 0);
}

std::uint16_t encipherCommand(std::vector<std::uint8_t>& command, bool mac, const KeyOperation& keyOp) {
    // Lc and the data are enciphered together; the card finds the plain length in the first byte.
    std::vector<std::uint8_t> body(command.begin() + 4, command.end());
    padMethod2(body);
    const std::uint16_t status = keyOp(cos_7816::kEncrypt, nullptr, body);
    if (status != sw::kOk) return status;
    // A key provider may answer any number of bytes.
    if (body.size() + (mac ? kMacBytes : 0) > kMaxLc) return sw::kBadParam;
    command.resize(5);
    command[4] = static_cast<std::uint8_t>(body.size());
    command.insert(command.end(), body.begin(), body.end());
    return sw::kOk;
}

std::uint16_t macCommand(std::vector<std::uint8_t>& command, bool caseLe, const KeyOperation& keyOp,
                         std::span<const std::uint8_t, 8> challenge) {
    // Byte 4 counts the MAC too, and the MAC covers that byte: set it first.
    command[4] = caseLe ? kMacBytes : static_cast<std::uint8_t>(command[4] + kMacBytes);
    std::vector<std::uint8_t> mac = command;
    const std::uint16_t status = keyOp(cos_7816::kMac, challenge.data(), mac);
    if (status != sw::kOk) return status;
    if (mac.size() < kMacBytes) return sw::kBadParam;
    command.insert(command.end(), mac.begin(), mac.begin() + kMacBytes);
    return sw::kOk;
}

}  // namespace

std::uint16_t takeCommand(std::span<const std::uint8_t> io, const cos_7816::_KeyData* key,
                          std::uint8_t apduCase, std::vector<std::uint8_t>& command, std::uint8_t& le) {
    if (apduCase > kApduLcDataLe || io.size() < ICpuCosReader::kMinIoCapacity) return sw::kBadParam;
    const bool caseLe = apduCase == kApduLe;
    const bool mac = key != nullptr && key->mac;
    const bool encCommand = key != nullptr && key->enc && !caseLe;
    // Every index below is at most 5 + 255, inside io whatever Lc says.
    const std::size_t lc = caseLe ? 0 : io[4];
    le = caseLe ? io[4] : apduCase == kApduLcDataLe ? io[5 + lc] : 0;

    // A secured command whose Lc would not fit its one byte is refused before any card traffic.
    if (!caseLe && securedLc(lc, encCommand, mac) > kMaxLc) return sw::kBadParam;

    command.assign(io.begin(), io.begin() + static_cast<std::ptrdiff_t>(5 + lc));
    if (key != nullptr && (key->enc || key->mac)) command[0] |= kClaBit;
    return sw::kOk;
}

std::uint16_t wrapCommand(std::vector<std::uint8_t>& command, const cos_7816::_KeyData& key, bool caseLe,
                          const KeyOperation& keyOp, const Challenge& getChallenge,
                          std::span<std::uint8_t, 8> challenge) {
    if (key.enc && !caseLe) {
        const std::uint16_t status = encipherCommand(command, key.mac, keyOp);
        if (status != sw::kOk) return status;
    }
    if (!key.mac) return sw::kOk;
    const std::uint16_t status = getChallenge(challenge);
    if (status != sw::kOk) return status;
    return macCommand(command, caseLe, keyOp, challenge);
}

std::uint16_t unwrapResponse(std::vector<std::uint8_t>& data, std::uint16_t status,
                             const cos_7816::_KeyData& key, const KeyOperation& keyOp,
                             std::span<const std::uint8_t, 8> challenge) {
    if (key.mac && data.size() >= kMacBytes) {
        const auto cardMac = data.end() - kMacBytes;
        std::vector<std::uint8_t> mac(data.begin(), cardMac);
        const std::uint16_t macStatus = keyOp(cos_7816::kMac, challenge.data(), mac);
        if (macStatus != sw::kOk) return macStatus;
        if (mac.size() < kMacBytes) return sw::kBadParam;
        if (!std::equal(mac.begin(), mac.begin() + kMacBytes, cardMac)) status = sw::kMacMismatch;
        data.erase(cardMac, data.end());
    }
    if (data.size() % kBlock != 0 || !key.enc || status != sw::kOk) return status;

    std::vector<std::uint8_t> plain = data;
    const std::uint16_t decStatus = keyOp(cos_7816::kDecrypt, nullptr, plain);
    if (decStatus != sw::kOk) return decStatus;
    // The first plain byte is the data length; the padding after the data goes with it. A length
    // that does not fit leaves the whole plain block.
    if (!plain.empty() && plain[0] < plain.size())
        data.assign(plain.begin() + 1, plain.begin() + 1 + plain[0]);
    else
        data = std::move(plain);
    return sw::kOk;
}

}  // namespace Orvane::secure_messaging
