#pragma once
// The exceptions that API calls raise, and the one place that turns any failure into display text.

#include <QString>
#include <exception>
#include <stdexcept>

namespace wavorly {

class WavorlyException : public std::runtime_error
{
public:
    explicit WavorlyException(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
    // How the error reads when a screen prints it.
    virtual QString text() const { return message(); }
};

// A status outside 200..299 and other API failures: the message is "HTTP 404", shown as "Exception: HTTP 404".
class ApiException : public WavorlyException
{
public:
    using WavorlyException::WavorlyException;
    QString text() const override { return QStringLiteral("Exception: ") + message(); }
};

// The wait for an answer ran out. The request itself may still complete; its result is dropped.
class TimeoutException : public WavorlyException
{
public:
    using WavorlyException::WavorlyException;
    QString text() const override { return QStringLiteral("TimeoutException: ") + message(); }
};

// Connection, lookup and TLS failures from the HTTP client.
class NetworkException : public WavorlyException
{
public:
    using WavorlyException::WavorlyException;
    QString text() const override { return QStringLiteral("ClientException: ") + message(); }
};

// Bytes that are not what they claim to be (bad UTF-8, bad JSON shape).
class FormatException : public WavorlyException
{
public:
    using WavorlyException::WavorlyException;
    QString text() const override { return QStringLiteral("FormatException: ") + message(); }
};

QString errorText(const std::exception &error);
QString errorText(const std::exception_ptr &error);

// Whether the stored error is an E (or derives from one).
template <typename E> bool holdsError(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const E &) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace wavorly
