#pragma once

#include "app/Container.h"

#include <functional>

namespace wavorly {

// The app's run as its own process starts it: none of these. A test's process of the app's own start-up
// and quit gives its container's overrides and work to start once the window is up.
struct AppRunOptions
{
    ContainerOverrides overrides;
    std::function<void(Container &)> started;
};

// Start-up in order: crash reporter, UI binding, the profile's single instance, audio engine, the state
// container, the root component. Quit signals end the run as closing the window does.
int runApp(int argc, char **argv, AppRunOptions options = {});

} // namespace wavorly
