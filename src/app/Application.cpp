#include "app/Application.h"

#include "core/CrashReporter.h"
#include "core/Errors.h"

#include <QDebug>

namespace wavorly {

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        qCritical().noquote() << "Unexpected error:" << errorText(std::current_exception());
        reportUnexpected(std::current_exception());
        return false;
    }
}

} // namespace wavorly
