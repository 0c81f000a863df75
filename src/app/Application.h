#pragma once

#include <QGuiApplication>

namespace wavorly {

// The UI binding. An exception that escapes an event handler is unexpected: it is reported, not fatal.
class Application : public QGuiApplication
{
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace wavorly
