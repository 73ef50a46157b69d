/*
 * Maps codes 900 to 904 onto a CosFm2 card. run picks a helper by code. Each helper pulls its
 * fields from the JSON request, narrows them to the byte or 16-bit widths the card calls take, and
 * writes the card call's result to "retval". A missing or mistyped field returns hr::kMalformed
 * before the card is touched, and hex that does not decode answers kBadData. Key writing fills its
 * secure-messaging and key data through key_provider functions and passes their non-zero results
 * on unchanged. Returning kDone leaves the result code for the caller to set.
 */
#include "commands/fm_cos_commands.hpp"

#include <algorithm>
#include <climits>
#include <nlohmann/json.hpp>
#include <optional>

#include "card/cpu/cos_fm2.hpp"
#include "commands/key_provider/key_data_fill.hpp"
#include "crypto/hex.hpp"
#include "protocol/answer.hpp"
#include "protocol/request_fields.hpp"

using nlohmann::json;
namespace hr = handler_result;
using Orvane::CosFm2;
using Orvane::cos_7816::_KeyData;

namespace fm_cos_commands {

namespace {

// Zero is "done" in the work contract: the card call ran and the caller sets the result.
constexpr int kDone = 0;

// Out-of-range values are truncated, not refused; e.g. 0x12345 becomes 0x2345.
std::uint16_t word(std::uint64_t value) {
    return static_cast<std::uint16_t>(value & 0xFFFF);
}

int createDf(const json& request, json& reply, CosFm2& cos) {
    const std::string* aidText = stringField(request, "aid");
    const auto fid = uintField(request, "fid"), size = uintField(request, "size"),
               create = uintField(request, "create"), erase = uintField(request, "erase"),
               sfi = uintField(request, "sfi");
    // All six fields are checked before the hex is decoded, so a malformed request reaches neither
    // the decoder nor the card.
    if (aidText == nullptr || !fid || !size || !create || !erase || !sfi) return hr::kMalformed;
    const auto aid = Orvane::hexDecode(*aidText);
    // A present "aid" string that is not valid hex is bad data rather than malformed.
    if (!aid) return answer(reply, Result::kBadData);
    reply["retval"] =
        cos.createDf(word(*fid), word(*size), lowByte(*create), lowByte(*erase), lowByte(*sfi), *aid);
    return kDone;
}

// "attr" of 902: absent gives no protection; present it needs all five fields.
std::optional<Orvane::FileProtection> protection(const json& request) {
    const json* attr = field(request, "attr");
    if (attr == nullptr) return Orvane::FileProtection{};
    const auto macr = boolField(*attr, "macr"), macw = boolField(*attr, "macw"),
               enc = boolField(*attr, "enc");
    const auto idr = uintField(*attr, "idr"), idw = uintField(*attr, "idw");
    // One missing or mistyped sub-field makes the whole "attr" unusable, and createEf then answers
    // malformed instead of falling back to no protection.
    if (!macr || !macw || !enc || !idr || !idw) return std::nullopt;
    return Orvane::FileProtection{*macr, *macw, *enc, lowByte(*idr), lowByte(*idw)};
}

int createEf(const json& request, json& reply, CosFm2& cos) {
    const auto type = uintField(request, "type"), fid = uintField(request, "fid"),
               size = uintField(request, "size"), read = uintField(request, "read"),
               write = uintField(request, "write");
    const auto attr = protection(request);
    // attr is nullopt only when "attr" is present but incomplete.
    if (!type || !fid || !size || !read || !write || !attr) return hr::kMalformed;
    reply["retval"] =
        cos.createEf(lowByte(*type), word(*fid), word(*size), lowByte(*read), lowByte(*write), *attr);
    return kDone;
}

int createPurse(const json& request, json& reply, CosFm2& cos) {
    const auto type = uintField(request, "type"), use = uintField(request, "use"),
               sfi = uintField(request, "sfi");
    if (!type || !use || !sfi) return hr::kMalformed;
    // The whole value is checked: 0x118 must not pass as SFI 0x18.
    reply["retval"] = cos.createPurseFile(lowByte(*type), lowByte(*use), wholeValue(*sfi));
    return kDone;
}

std::optional<Orvane::KeyHeader> keyHeader(const json& request) {
    const auto oldType = uintField(request, "oldType"), id = uintField(request, "id"),
               type = uintField(request, "type"), use = uintField(request, "use"),
               ren = uintField(request, "ren"), pow = uintField(request, "pow"),
               err = uintField(request, "err");
    const json* attr = field(request, "attr");
    // Unlike 902, an absent "attr" leaves enc and mac empty, so 904 always needs "attr" with both
    // flags.
    const auto enc = attr ? boolField(*attr, "enc") : std::nullopt;
    const auto mac = attr ? boolField(*attr, "mac") : std::nullopt;
    if (!oldType || !id || !type || !use || !ren || !pow || !err || !enc || !mac) return std::nullopt;
    return Orvane::KeyHeader{lowByte(*oldType), lowByte(*id),  lowByte(*type), lowByte(*use), lowByte(*ren),
                             lowByte(*pow),     lowByte(*err), *enc,           *mac};
}

int writeKey(const json& request, json& reply, CosFm2& cos, const ChannelPtr& channel) {
    const auto header = keyHeader(request);
    const json* keyObject = field(request, "key");
    // A "key" of any JSON type other than object is malformed.
    if (!header || keyObject == nullptr || !keyObject->is_object()) return hr::kMalformed;
    _KeyData sm;
    // This runs whether or not "safe" is present; its non-zero result (reply complete, or
    // malformed) is returned unchanged.
    if (const int filled = key_provider::fillSecureMessaging(reply, request, sm, channel); filled != kDone)
        return filled;
    _KeyData value;
    // The key written is the one in the request: a provider flag on it means nothing here.
    if (const int filled = key_provider::KeyDataFill(reply, *keyObject, value, nullptr); filled != kDone)
        return filled;
    value.provider = nullptr;
    // The presence of a "safe" field selects secure messaging, whatever its value, so "safe":
    // false also passes &sm.
    reply["retval"] = cos.writeKey(*header, value, field(request, "safe") != nullptr ? &sm : nullptr);
    return kDone;
}

}  // namespace

// The range is inclusive; run answers kUnknownCode for any other code.
bool serves(GCODE code) {
    return code >= 900 && code <= 904;
}

// Only 904 can need the provider, and only through its secure messaging; the key itself is filled
// with no provider.
bool needsProvider(GCODE code, const json& request) {
    return code == 904 && key_provider::needsProvider(request, {.safe = true});
}

int run(GCODE code, const json& request, json& reply, CosFm2& cos, const ChannelPtr& channel) {
    switch (code) {
        case 900:
            // 900 reads no request fields.
            reply["retval"] = cos.eraseDf();
            return kDone;
        case 901:
            return createDf(request, reply, cos);
        case 902:
            return createEf(request, reply, cos);
        case 903:
            return createPurse(request, reply, cos);
        case 904:
            return writeKey(request, reply, cos, channel);
        default:
            return answer(reply, Result::kUnknownCode);
    }
}

}  // namespace fm_cos_commands
