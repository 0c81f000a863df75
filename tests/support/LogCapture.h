#pragma once
// Collects the lines the code under test logs (qInfo, qWarning, ...) while it is alive; they still reach
// the test's output as well.

#include <QList>
#include <QMutex>
#include <QString>
#include <QtGlobal>

namespace wavorly::test {

class LogCapture
{
public:
    LogCapture()
    {
        current() = this;
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&mutex_);
        return lines_;
    }
    // The lines that start with `prefix`.
    QStringList linesStartingWith(const QString &prefix) const
    {
        QStringList out;
        for (const QString &line : lines())
            if (line.startsWith(prefix))
                out.append(line);
        return out;
    }
    void clear()
    {
        QMutexLocker lock(&mutex_);
        lines_.clear();
    }

private:
    static LogCapture *&current()
    {
        static LogCapture *capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (LogCapture *capture = current()) {
            {
                QMutexLocker lock(&capture->mutex_);
                capture->lines_.append(message);
            }
            if (capture->previous_)
                capture->previous_(type, context, message);
        }
    }

    mutable QMutex mutex_;
    QStringList lines_;
    QtMessageHandler previous_ = nullptr;
};

} // namespace wavorly::test
