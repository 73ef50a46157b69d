#pragma once
// Reader commands 100 to 120 on a reader entry, after the handler's common start (RfWork::onEntry);
// 100 creates the entry itself and is RfWork's.

#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "commands/entry_command.hpp"
#include "protocol/handler.hpp"

class RfReaderOne;

namespace rf_reader_commands {

inline constexpr GCODE kCreateEntry = 100;

// What each command needs of its entry; nullopt for a code that is not a reader command.
std::optional<EntryNeeds> needsOf(GCODE code);

// For a code needsOf knows, other than 100: 1 with `err` written, -1 for a missing or mistyped
// parameter.
int run(GCODE code, RfReaderOne& one, const nlohmann::json& request, nlohmann::json& reply);

}  // namespace rf_reader_commands
