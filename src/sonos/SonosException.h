#pragma once
// What the library throws. SonosException and its two kinds are the speaker's own answers; the others are
// the failures of the HTTP exchange, of XML reading and of arguments, which callers receive unchanged.

#include <QString>
#include <stdexcept>

namespace wavorly::sonos {

class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
    // "<Kind>: <message>", the form a screen prints.
    virtual QString text() const;
    virtual QString kind() const { return QStringLiteral("Error"); }
};

class SonosException : public Error
{
public:
    using Error::Error;
    QString kind() const override { return QStringLiteral("SonosException"); }
};

// A UPnP fault from the speaker; the message is the table text of its code, else its description.
class SonosUPnPException : public SonosException
{
public:
    using SonosException::SonosException;
    QString kind() const override { return QStringLiteral("SonosUPnPException"); }
};

// The first `maxBytes` bytes of a text in UTF-8, never cutting a character in two; with `marked`, a cut
// text ends in "… (<n> bytes)" so a log reader knows there was more.
QString leadingBytes(const QString &text, qsizetype maxBytes, bool marked = false);

// A status-500 answer that is not a readable UPnP fault. Message and body hold the start of the body
// only: a speaker's error page may be large, and this error ends up in logs.
class UnknownSonosException : public SonosException
{
public:
    static constexpr qsizetype maxBodyBytes = 512;

    explicit UnknownSonosException(const QString &body)
        : SonosException(leadingBytes(body, maxBodyBytes, true)), body_(leadingBytes(body, maxBodyBytes))
    {
    }
    QString body() const { return body_; }
    QString kind() const override { return QStringLiteral("UnknownSonosException"); }

private:
    QString body_;
};

// A status other than 200 and 500: "HTTP <status>: <reason phrase>", with the control URL.
class HttpException : public Error
{
public:
    HttpException(const QString &message, int status, QString url)
        : Error(message), status_(status), url_(std::move(url))
    {
    }
    int status() const { return status_; }
    QString url() const { return url_; }
    QString kind() const override { return QStringLiteral("HttpException"); }

private:
    int status_;
    QString url_;
};

// Connection refused, reset, unreachable: the HTTP client's own error text.
class ConnectionException : public Error
{
public:
    using Error::Error;
    QString kind() const override { return QStringLiteral("ClientException"); }
};

class TimeoutException : public Error
{
public:
    using Error::Error;
    QString kind() const override { return QStringLiteral("TimeoutException"); }
};

// Text that is not well-formed XML, carries a DTD, or lacks an element that the reader needs.
class XmlException : public Error
{
public:
    using Error::Error;
    QString kind() const override { return QStringLiteral("XmlException"); }
};

// A caller's argument is wrong (an address that is not IPv4, a seek time of the wrong form).
class ArgumentError : public Error
{
public:
    using Error::Error;
    QString kind() const override { return QStringLiteral("ArgumentError"); }
};

// A value that is not there (a speaker attribute the topology never gave).
class MissingValueError : public Error
{
public:
    using Error::Error;
    QString kind() const override { return QStringLiteral("MissingValueError"); }
};

// A text that should be a number and is not, or an answer larger than any a speaker gives.
class FormatError : public Error
{
public:
    using Error::Error;
    QString kind() const override { return QStringLiteral("FormatException"); }
};

} // namespace wavorly::sonos
