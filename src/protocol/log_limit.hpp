#pragma once
// Holds back floods of one kind of log line. Anyone who can make the service log (a client
// repeating a refused request, say) could otherwise fill the disk: a kind writes at most
// kLinesPerSecond lines a second, and what it holds back is counted and reported in one line at
// most every kSummaryEvery, with a later line of its kind.

#include <chrono>
#include <cstddef>
#include <string>

// The lines of all kinds together: kBurst at once, kPerSecond a second after that, so that many
// kinds flooded at once cannot add up to what one kind may not write.
class LogBudget {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr double kPerSecond = 5;
    static constexpr double kBurst = 60;

    bool take(Clock::time_point now);

  private:
    double lines_ = kBurst;
    Clock::time_point last_{};
    bool started_ = false;
};

class LogRateLimit {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kLinesPerSecond = 10;
    static constexpr Clock::duration kSummaryEvery = std::chrono::seconds(5);

    struct Verdict {
        bool write = false;          // write the line
        std::size_t suppressed = 0;  // lines held back to report first; 0: nothing to report
    };

    // With `total`, a line this kind may write also needs one of the total's; one held back for
    // either is counted in this kind's report.
    Verdict pass(Clock::time_point now, LogBudget* total = nullptr);

  private:
    Clock::time_point windowStart_{};
    int inWindow_ = 0;
    std::size_t suppressed_ = 0;
    Clock::time_point summaryDue_{};
};

// The verdict for one line of a kind (its format text) now, from a limiter per kind shared by all
// threads and the budget of all kinds together.
LogRateLimit::Verdict passLogLine(const char* kind);

// Every kind, and the total, start afresh (a test that reads the lines it caused, after others
// filled the window).
void forgetLogLimits();

// The default logger's levels, for code that holds its lines to these limits without the logging
// library's headers: the reader, which sees of the protocol layer only this file.
enum class LogLevel { debug, info, warn, error };

// Whether the default logger writes lines of `level`; a line it would drop need not be built.
bool logLevelOn(LogLevel level);
// Writes `line` as it is on the default logger at `level`.
void writeLogLine(LogLevel level, const std::string& line);
