#pragma once
#include <functional>

namespace velicor::host {

class HostApp;

struct StartupOptions {
    // The shipped program keeps no log; test builds keep Qt's messages.
    bool keepQtMessages = false;
    // Runs once the host has started, before the event loop.
    std::function<void(HostApp&)> onStarted;
};

// The whole program: fixed configuration, start-up, event loop. Returns the
// process exit code. A failure before the loop runs prints
// "erro ao iniciar a Velicor: <reason>" on standard error.
int runHost(int argc, char** argv, const StartupOptions& options = {});

}  // namespace velicor::host
