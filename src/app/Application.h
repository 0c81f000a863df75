#pragma once

#include <QApplication>

namespace wavorly {

// The UI binding; a widgets application so that the system's file dialog can open. An exception that escapes an event handler is unexpected: it is reported, not fatal.
class Application : public QApplication
{
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace wavorly
