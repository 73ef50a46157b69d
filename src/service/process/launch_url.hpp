#pragma once
// A browser starts the service through a "rfdock://start/?" URL handed over as the only argument;
// the pieces after the prefix, split at '&', become ordinary command-line arguments.

#include <string>
#include <vector>

#include "service/process/options.hpp"

struct LaunchArguments {
    bool launchedByUrl = false;
    std::vector<std::string> args;  // program name first
};

// Leaves the arguments as they are unless there is exactly one after the program name and it is a
// launch URL (quotes around it allowed). Empty pieces are dropped; pieces are not URL-decoded.
LaunchArguments rewriteLaunchUrl(int argc, char** argv);

// Any page can make the browser open a link, so a link may only start the service: no signal to a
// running one (stop, restart, status), no help or version text. Its port is for that run only.
bool launchUrlMayRun(const CommandLine& line);
