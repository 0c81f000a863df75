#pragma once
// The app lifecycle the app root reacts to, read from Qt's application state and the window's
// visibility: a desktop reports a minimised window as merely inactive, so the window decides "hidden".

#include <QString>
#include <QWindow>

namespace wavorly {

enum class LifecycleState { Resumed, Inactive, Paused, Hidden, Detached };

QString lifecycleName(LifecycleState state); // "resumed", "inactive", ...

// `windowShown`: the window is visible and not minimised.
LifecycleState lifecycleFrom(Qt::ApplicationState state, bool windowShown);
bool windowShown(QWindow::Visibility visibility);

// What a change to `state` asks of the app: in the foreground again, gone to the background, or nothing
// (a mere loss of focus).
enum class LifecycleChange { Foreground, Background, None };
LifecycleChange lifecycleChange(LifecycleState state);

} // namespace wavorly
