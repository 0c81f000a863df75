#pragma once

namespace wavorly {

// Registers the C++ types that the QML views use under the URI "Wavorly.Core".
void registerQmlTypes();

} // namespace wavorly
