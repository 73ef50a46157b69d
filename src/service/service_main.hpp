#pragma once
// The service's whole life from the command line: options, process control, logging, the front
// end. rfdock calls it as it is; rfdock-sim adds its simulated readers and its own routes.

#include <functional>

#include "service/frontend/extra_routes.hpp"

struct ServiceHooks {
    // Runs once this process is the serving instance, before the front end starts (never for
    // -s stop/status, -h or -v). False ends start-up with -1.
    std::function<bool()> beforeServe;
    ExtraRoutes extraRoutes;
};

int runService(int argc, char** argv, const ServiceHooks& hooks = {});

// Ends the process with runService's status. A PC/SC call given up while pcscd hung may still be
// inside pcsc-lite on its own thread, and the library's clean-up at exit would free what that
// thread is using: then the process ends without exit-time clean-up, its log flushed first.
[[noreturn]] void endProcess(int status);
