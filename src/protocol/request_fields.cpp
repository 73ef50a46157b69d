/*
 * Reads typed request fields and keeps, per thread, why the last read came up empty. Each getter
 * goes through find, which clears the problem on a hit and notes the field as missing otherwise;
 * typed then replaces that with a type complaint when the check fails, so after any getter the
 * problem describes that getter's field.
 */
#include "protocol/request_fields.hpp"

#include <nlohmann/json.hpp>

namespace {

// thread_local: each thread's handlers see only their own last problem.
thread_local FieldProblem problem;

const nlohmann::json* lookup(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it != object.end() ? &*it : nullptr;
}

const nlohmann::json* find(const nlohmann::json& request, const char* name) {
    const nlohmann::json* found = lookup(request, name);
    if (found)
        clearFieldProblem();
    else
        noteFieldProblem(name, "missing");
    return found;
}

// The field when it has the wanted type; else null, noted as not being one.
template <typename Check>
const nlohmann::json* typed(const nlohmann::json& request, const char* name, Check check, const char* what) {
    const nlohmann::json* found = find(request, name);
    if (!found) return nullptr;
    if (check(*found)) return found;
    noteFieldProblem(name, what);
    return nullptr;
}

}  // namespace

const FieldProblem& lastFieldProblem() {
    return problem;
}

void noteFieldProblem(const char* name, const char* what) {
    // The texts are copied into strings, so the problem outlives the names passed in.
    problem.name = name;
    problem.what = what;
}

void clearFieldProblem() {
    problem.name.clear();
    problem.what.clear();
}

const nlohmann::json* field(const nlohmann::json& request, const char* name) {
    return find(request, name);
}

const nlohmann::json* peekField(const nlohmann::json& object, const char* name) {
    // lookup bypasses find, so the thread's problem stays as the request left it.
    return lookup(object, name);
}

std::optional<std::uint64_t> uintField(const nlohmann::json& request, const char* name) {
    // Parsed text gives non-negative integers the unsigned type; values built in code may be signed.
    const nlohmann::json* field = typed(
        request, name,
        [](const nlohmann::json& f) {
            // A signed 5 built in code passes and becomes 5; a signed -3 fails.
            return f.is_number_unsigned() || (f.is_number_integer() && f.get<std::int64_t>() >= 0);
        },
        "not a whole number of 0 or more");
    if (!field) return std::nullopt;
    if (field->is_number_unsigned()) return field->get<std::uint64_t>();
    return static_cast<std::uint64_t>(field->get<std::int64_t>());
}

std::optional<std::int64_t> intField(const nlohmann::json& request, const char* name) {
    const nlohmann::json* field = typed(
        request, name, [](const nlohmann::json& f) { return f.is_number_integer(); }, "not a whole number");
    if (!field) return std::nullopt;
    // The cast wraps: unsigned 2^63 becomes INT64_MIN.
    if (field->is_number_unsigned()) return static_cast<std::int64_t>(field->get<std::uint64_t>());
    return field->get<std::int64_t>();
}

std::optional<bool> boolField(const nlohmann::json& request, const char* name) {
    const nlohmann::json* field = typed(
        request, name, [](const nlohmann::json& f) { return f.is_boolean(); }, "not true or false");
    if (!field) return std::nullopt;
    return field->get<bool>();
}

const std::string* stringField(const nlohmann::json& request, const char* name) {
    const nlohmann::json* field = typed(
        request, name, [](const nlohmann::json& f) { return f.is_string(); }, "not a string");
    if (!field) return nullptr;
    // The pointer is into the request itself, valid while the request is unchanged and alive.
    return &field->get_ref<const std::string&>();
}
