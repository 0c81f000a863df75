#pragma once

namespace wavorly {

// Start-up in order: crash reporter, UI binding, audio engine, the state container, the root component.
int runApp(int argc, char **argv);

} // namespace wavorly
