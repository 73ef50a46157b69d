/*
 * Converts an OrderRecord to and from its JSON form: read fills the record from the top-level
 * order fields and, when asked, from the nested "REQ" object, while write produces the same layout
 * with an optional "Commit". FieldReader lets every field be read in turn while keeping a single
 * verdict, so read returns one of three codes: filled, missing (malformed) or does not fit (bad
 * data).
 */
#include "commands/order_record_json.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "crypto/hex.hpp"
#include "protocol/request_fields.hpp"
#include "protocol/result_codes.hpp"

using nlohmann::json;
using Orvane::OrderRecord;

namespace order_record_json {

namespace {

// The three verdicts a read can end with; read returns them to the caller as they are.
constexpr int kFilled = 0, kMissing = -1, kDoesNotFit = 1;

// Reads fields one after another and remembers the first failure.
class FieldReader {
  public:
    // A failed field does not stop later reads, so fields after a failure are still written into
    // the record.
    explicit FieldReader(const json& object) : object_(object) {}

    template <typename T>
    void unsignedInto(const char* name, T& out) {
        const auto value = uintField(object_, name);
        if (!value) return fail(kMissing);
        // A value above the target type's range is refused: 300 read into a uint8_t field is
        // kDoesNotFit.
        if (*value > std::numeric_limits<T>::max()) return fail(kDoesNotFit);
        out = static_cast<T>(*value);
    }

    void signedInto(const char* name, std::int64_t& out) {
        const auto value = intField(object_, name);
        if (!value) return fail(kMissing);
        out = *value;
    }

    // Hex of exactly `size` bytes (`exact`) or at most `size`; the length read goes to `length`.
    template <std::size_t N>
    void hexInto(const char* name, std::array<std::uint8_t, N>& out, bool exact,
                 std::uint8_t* length = nullptr) {
        const std::string* text = stringField(object_, name);
        if (text == nullptr) return fail(kMissing);
        const auto bytes = Orvane::hexDecode(*text, N);
        // On failure `out` and `length` keep their previous values; read starts from a fresh
        // record, so they stay zero.
        if (!bytes || (exact && bytes->size() != N)) return fail(kDoesNotFit);
        out.fill(0);
        std::copy(bytes->begin(), bytes->end(), out.begin());
        if (length != nullptr) *length = static_cast<std::uint8_t>(bytes->size());
    }

    int result() const { return result_; }

  private:
    // A missing field outranks a value that does not fit: the request is malformed either way.
    void fail(int why) {
        // A later kMissing replaces an earlier kDoesNotFit, but a later kDoesNotFit never replaces
        // an earlier failure.
        if (result_ == kFilled || why == kMissing) result_ = why;
    }

    const json& object_;
    int result_ = kFilled;
};

void readRequest(FieldReader& fields, OrderRecord& record) {
    fields.unsignedInto("type", record.type);
    fields.unsignedInto("oldBalance", record.oldBalance);
    fields.signedInto("newBalance", record.newBalance);
    fields.unsignedInto("seq", record.seq);
    fields.unsignedInto("keyVer", record.keyVer);
    fields.unsignedInto("keyFlag", record.keyFlag);
    fields.hexInto("bcdTime", record.bcdTime, true);
    fields.unsignedInto("tmpAlg", record.tmpAlg);
    fields.hexInto("tmpKey", record.tmpKey, false, &record.tmpKeyLen);
    fields.unsignedInto("limit", record.limit);
    fields.unsignedInto("tac", record.tac);
    fields.unsignedInto("mac", record.mac);
}

}  // namespace

int read(const json& orderData, bool withRequest, OrderRecord& record, json& reply) {
    // Reset so fields that fail or are skipped read as zero.
    record = OrderRecord{};
    FieldReader fields(orderData);
    fields.hexInto("number", record.number, true);
    fields.unsignedInto("money", record.money);
    fields.unsignedInto("times", record.times);
    int result = fields.result();
    // "REQ" is skipped when a top-level field is missing, since the answer is malformed already.
    if (withRequest && result != kMissing) {
        const json* request = field(orderData, "REQ");
        // An absent or non-object "REQ" returns kMissing at once, leaving the reply untouched.
        if (request == nullptr || !request->is_object()) return kMissing;
        FieldReader requestFields(*request);
        readRequest(requestFields, record);
        // The nested verdict replaces the top-level one only on failure: top-level kDoesNotFit
        // with a missing "REQ" field becomes kMissing.
        if (requestFields.result() != kFilled && result != kMissing) result = requestFields.result();
    }
    // Only a value that does not fit sets a result in the reply; kMissing is left for the caller
    // to treat as malformed.
    if (result == kDoesNotFit) setResult(reply, Result::kBadData);
    return result;
}

json write(const OrderRecord& record, bool withCommit) {
    json request = {{"type", record.type},
                    {"oldBalance", record.oldBalance},
                    {"newBalance", record.newBalance},
                    {"seq", record.seq},
                    {"keyVer", record.keyVer},
                    {"keyFlag", record.keyFlag},
                    {"bcdTime", Orvane::hexEncode(record.bcdTime)},
                    {"tmpAlg", record.tmpAlg},
                    {"tmpKey", Orvane::hexEncode(std::span(record.tmpKey).first(record.tmpKeyLen))},
                    {"limit", record.limit},
                    {"tac", record.tac},
                    {"mac", record.mac}};
    json order = {{"number", Orvane::hexEncode(record.number)},
                  {"money", record.money},
                  {"times", record.times},
                  {"REQ", std::move(request)}};
    // "Commit" appears only when asked for; read never looks at it.
    if (withCommit) order["Commit"] = {{"tac", record.commitTac}, {"mac", record.commitMac}};
    return order;
}

}  // namespace order_record_json
