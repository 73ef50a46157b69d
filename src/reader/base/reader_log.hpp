#pragma once
// The reader's one way onto the service's log. The reader sits below the service's log helpers and
// calls no logging library itself; each of its lines is held to the log rate of its kind, because a
// client can make a reader open, or fail, in a loop.

#include <cstddef>

#include "protocol/log_limit.hpp"

namespace Orvane {

// One line of a kind at `level`: `pass()` gives the kind's verdict (from a limiter of the kind's
// own, or passLogLine), `heldBack(n)` the line that counts n lines of the kind held back, `line()`
// the line itself. While the level is off nothing is counted, and no text is built that nobody reads.
template <typename Pass, typename HeldBack, typename Line>
void logHeldToRate(LogLevel level, Pass&& pass, HeldBack&& heldBack, Line&& line) {
    if (!logLevelOn(level)) return;
    const LogRateLimit::Verdict verdict = pass();
    if (verdict.suppressed > 0) writeLogLine(level, heldBack(verdict.suppressed));
    if (verdict.write) writeLogLine(level, line());
}

}  // namespace Orvane
