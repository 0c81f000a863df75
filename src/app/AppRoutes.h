#pragma once
// The app root's routes: the named routes and the generated "browse" place routes. Subsystems that
// this build does not have show an honest "not available in this build" page under their route.

#include <QString>
#include <QVariantMap>
#include <functional>

namespace wavorly {

struct AppRoute
{
    // The screen's file under qml/screens, without ".qml"; empty: no route.
    QString screen;
    // Initial properties of the screen besides the container and the navigator.
    QVariantMap properties;

    bool isValid() const { return !screen.isEmpty(); }
};

// Whether the app's QML module has a screen of that name.
bool appHasScreen(const QString &screen);

// The route for a name: a named route, else a place link through PlaceRef::fromRoute (the place screen
// with no title and no parent names), else none. A named route whose screen is missing from the build
// shows the not-available page.
AppRoute resolveRoute(const QString &name, const std::function<bool(const QString &)> &hasScreen = appHasScreen);

} // namespace wavorly
