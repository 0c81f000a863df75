#pragma once
// SIGTERM (a desktop session ending, `kill`), SIGINT and SIGHUP end the app as closing its window does,
// so the open track and the take are closed and recorded instead of cut off. The handler only writes the
// signal's number into a pipe; the event loop reads it and says so. After the first one the default
// action is back, so a second signal ends a quit that hangs.

#include <QObject>

class QSocketNotifier;

namespace wavorly {

class QuitSignals : public QObject
{
    Q_OBJECT

public:
    // One per process; installs the handlers.
    explicit QuitSignals(QObject *parent = nullptr);
    // Gives the signals their default action back.
    ~QuitSignals() override;

    // "SIGTERM", "SIGINT", "SIGHUP".
    static QString signalName(int signal);

Q_SIGNALS:
    void quitRequested(int signal);

private:
    void readPipe();

    QSocketNotifier *notifier_ = nullptr;
};

} // namespace wavorly
