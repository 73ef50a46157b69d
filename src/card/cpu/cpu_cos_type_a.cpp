#include "card/cpu/cpu_cos_type_a.hpp"

#include <algorithm>
#include <climits>

#include "card/cpu/des_crypt.hpp"
#include "card/cpu/iso7816_ins.hpp"
#include "card/cpu/secure_messaging.hpp"

namespace Orvane {

namespace {

constexpr std::size_t kBlock = 8;

}  // namespace

CpuCosTypeA::CpuCosTypeA(std::shared_ptr<IIso14443AReader> reader) : reader_(std::move(reader)) {
    io_.reserve(kMinIoCapacity);
}

void CpuCosTypeA::forget() {
    active_ = 0;
    // The last answer belonged to the card being forgotten.
    clearIo();
    uid_.fill(0);
    uidLen_ = 0;
    // Zeroed so that ATS positions past a short ATS read as 0, not as an earlier card's bytes.
    atsMemory_.fill(0);
    atsStore_.clear();
}

bool CpuCosTypeA::activate(const std::uint8_t* uid, int uidLen) {
    if (active_ != 0 && reader_) reader_->deselect();
    forget();
    if (!reader_ || uid == nullptr || uidLen <= 0 || uidLen > static_cast<int>(uid_.size())) return false;
    if (!reader_->selectUid(uid, uidLen, true, &atsStore_)) {
        forget();
        return false;
    }
    active_ = 1;
    releasesSeen_ = reader_->cardReleases();
    uidLen_ = static_cast<std::uint32_t>(uidLen);
    std::copy_n(uid, uidLen_, uid_.begin());
    return true;
}

bool CpuCosTypeA::activateAny(TypeACardInfo& info) {
    if (active_ != 0 && reader_) reader_->deselect();
    forget();
    if (!reader_ || !reader_->selectAny(info, true, &atsStore_)) {
        forget();
        return false;
    }
    active_ = 1;
    releasesSeen_ = reader_->cardReleases();
    uidLen_ = static_cast<std::uint32_t>(std::clamp(info.uidLen, 0, static_cast<int>(uid_.size())));
    std::copy_n(info.uid.begin(), uidLen_, uid_.begin());
    return true;
}

void CpuCosTypeA::deactivate() {
    if (reader_) reader_->deselect();
    forget();
}

bool CpuCosTypeA::rawApdu(std::span<const std::uint8_t> apdu, std::vector<std::uint8_t>& response) {
    response.clear();
    if (!isActive() || apdu.size() > static_cast<std::size_t>(INT_MAX)) return false;
    StdBuf received;
    const bool ok = reader_->rawExchange(apdu.data(), static_cast<int>(apdu.size()), received);
    response.assign(received.data(), received.data() + received.size());
    return ok;
}

bool CpuCosTypeA::exchange() {
    if (!isActive() || command_.size() > static_cast<std::size_t>(INT_MAX)) return false;
    return reader_->rawExchange(command_.data(), static_cast<int>(command_.size()), io_);
}

std::uint16_t CpuCosTypeA::getChallenge(std::span<std::uint8_t, 8> out, bool shortForm) {
    std::fill(out.begin(), out.end(), 0);
    if (!isActive()) return sw::kCommFailure;
    const std::uint8_t le = shortForm ? 4 : 8;
    const std::uint8_t command[] = {0x00, Orvane::iso7816::kGetChallenge, 0x00, 0x00, le};
    // Its own response buffer: transceive asks for a challenge while its command is being built.
    StdBuf response;
    if (!reader_->rawExchange(command, sizeof command, response)) return sw::kCommFailure;
    const std::uint32_t n = response.size();
    if (n < 2) return sw::kShortAnswer;
    if (n == le + 2u) std::copy_n(response.data(), le, out.begin());
    return static_cast<std::uint16_t>(response.data()[n - 2] | response.data()[n - 1] << 8);
}

std::uint16_t CpuCosTypeA::crypt(std::uint8_t op, const cos_7816::_KeyData& key, const std::uint8_t* iv,
                                 std::vector<std::uint8_t>& data) {
    return keyCrypt(cipher_, op, key, iv, data);
}

std::uint16_t CpuCosTypeA::keyOp(std::uint8_t op, const cos_7816::_KeyData& key, const std::uint8_t* iv,
                                 std::vector<std::uint8_t>& data) {
    if (key.provider) return key.provider(op, iv, key, data);
    return crypt(op, key, iv, data);
}

std::uint8_t* CpuCosTypeA::ioBuffer() {
    // A caller takes the buffer to build a new command: the last response ends here, so a command
    // that is then never sent cannot be answered with the bytes of an earlier one.
    if (!io_.empty()) clearIo();
    return io_.data();
}

void CpuCosTypeA::clearIo() {
    std::fill_n(io_.data(), io_.capacity(), std::uint8_t{0});
    io_.clear();
}

std::uint16_t CpuCosTypeA::transceive(const cos_7816::_KeyData* key, std::uint8_t apduCase) {
    std::uint8_t le = 0;
    const std::uint16_t taken = takeCommand(key, apduCase, le);
    // The command is out of io_ now. Until the card answers io_ holds nothing: a command that ends
    // before that (refused, no card, a key operation failed) leaves an empty response, never its
    // own bytes over the tail of an earlier answer.
    clearIo();
    if (taken != sw::kOk) return taken;
    const bool caseLe = apduCase == kApduLe;
    std::array<std::uint8_t, kBlock> challenge{};
    const auto operate = [&](std::uint8_t op, const std::uint8_t* iv, std::vector<std::uint8_t>& data) {
        return keyOp(op, *key, iv, data);
    };
    if (key != nullptr) {
        const std::uint16_t secured = secure_messaging::wrapCommand(
            command_, *key, caseLe, operate,
            [this](std::span<std::uint8_t, 8> out) { return getChallenge(out, false); }, challenge);
        if (secured != sw::kOk) return secured;
    }
    if (apduCase == kApduLcDataLe || (caseLe && key != nullptr && key->mac)) command_.push_back(le);

    if (!exchange()) {
        // Whatever a failed exchange may have left is no answer.
        io_.clear();
        return sw::kCommFailure;
    }
    const std::uint32_t received = io_.size();
    if (received < 2) {
        io_.clear();
        return sw::kShortAnswer;
    }
    const auto status = static_cast<std::uint16_t>(io_.data()[received - 2] | io_.data()[received - 1] << 8);
    io_.resize(received - 2);
    // Four bytes or fewer cannot be a MAC with data: such an answer is taken as it is.
    if (key == nullptr || io_.size() <= secure_messaging::kMacBytes || status != sw::kOk) return status;
    std::vector<std::uint8_t> data(io_.data(), io_.data() + io_.size());
    const std::uint16_t opened = secure_messaging::unwrapResponse(data, status, *key, operate, challenge);
    io_.assign(data.data(), static_cast<std::uint32_t>(data.size()));
    return opened;
}

std::uint16_t CpuCosTypeA::takeCommand(const cos_7816::_KeyData* key, std::uint8_t apduCase,
                                       std::uint8_t& le) {
    if (apduCase > kApduLcDataLe) return sw::kBadParam;
    if (io_.capacity() < kMinIoCapacity && !io_.reserve(kMinIoCapacity)) return sw::kCommFailure;
    return secure_messaging::takeCommand(std::span(io_.data(), io_.capacity()), key, apduCase, command_, le);
}

}  // namespace Orvane
