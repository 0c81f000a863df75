/*
 * Calls UPnP actions on a speaker as SOAP over HTTP. sendCommand consults the cache and otherwise
 * runs exchange, which builds the envelope, posts it and waits on a single wakeup for the end of
 * the transfer, the time limit or an answer over the size cap. A 200 body becomes a map of output
 * arguments; other outcomes become exceptions that say what kind of failure it was. The concrete
 * services at the end supply just a name, a control path and, where needed, extra headers.
 */
#include "sonos/Service.h"

#include "sonos/SonosException.h"
#include "sonos/SonosLogging.h"
#include "sonos/SonosSpeaker.h"
#include "sonos/Wakeup.h"
#include "sonos/Xml.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

namespace wavorly::sonos {

namespace {

QString escapeValue(QString value)
{
    // The ampersand first, so an entity already in the value is escaped once more.
    value.replace(u'&', QStringLiteral("&amp;"));
    value.replace(u'<', QStringLiteral("&lt;"));
    value.replace(u'>', QStringLiteral("&gt;"));
    value.replace(u'"', QStringLiteral("&quot;"));
    value.replace(u'\'', QStringLiteral("&apos;"));
    return value;
}

// The body by the charset the answer declares, Latin-1 when it declares none (or one Qt cannot decode).
QString decodeBody(const QByteArray &bytes, const QByteArray &contentType)
{
    for (QByteArray part : contentType.split(';')) {
        part = part.trimmed();
        // The parameter name is matched in any case, while the value is cut from the original text
        // after the 8 characters of "charset=".
        if (!part.toLower().startsWith("charset="))
            continue;
        QByteArray name = part.mid(8).trimmed();
        // Strips one matching pair of quotes, so "utf-8" in quotes becomes utf-8. The length check
        // keeps a lone quote character from counting as both ends.
        if (name.size() >= 2 && (name.startsWith('"') || name.startsWith('\'')) && name.endsWith(name.front()))
            name = name.mid(1, name.size() - 2);
        QStringDecoder decoder(name.constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    return QString::fromLatin1(bytes);
}

// Whole multiples read as MiB, so 2097152 gives "2 MiB"; any other size is shown in bytes.
QString sizeText(qint64 bytes)
{
    if (bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString describe(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const Error *>(&error))
        return own->text();
    return QString::fromUtf8(error.what());
}

QString argumentsForLog(const Arguments &args)
{
    QStringList parts;
    for (const Argument &a : args)
        parts.append(a.name + QStringLiteral("=") + a.value);
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

} // namespace

// The default path reads the member serviceType_, because the parameter has been moved from by
// then. That member must therefore be declared ahead of controlUrl_. An empty path for AlarmClock
// gives "/AlarmClock/Control".
Service::Service(SonosSpeaker &speaker, QString serviceType, QString controlUrl, HeaderList extraHeaders)
    : speaker_(speaker), serviceType_(std::move(serviceType)),
      controlUrl_(controlUrl.isEmpty() ? u'/' + serviceType_ + QStringLiteral("/Control") : std::move(controlUrl)),
      extraHeaders_(std::move(extraHeaders)), cache_(Cache::create())
{
}

Service::~Service() = default;

QString Service::baseUrl() const
{
    return QStringLiteral("http://%1:%2").arg(speaker_.ip()).arg(speaker_.port());
}

// Built on the first call and shared afterwards. handleUpnpError prefers these texts to the ones a
// speaker sends.
const QMap<int, QString> &Service::upnpErrors()
{
    static const QMap<int, QString> table{
        {400, QStringLiteral("Bad Request")},
        {401, QStringLiteral("Invalid Action")},
        {402, QStringLiteral("Invalid Args")},
        {404, QStringLiteral("Invalid Var")},
        {412, QStringLiteral("Precondition Failed")},
        {501, QStringLiteral("Action Failed")},
        {600, QStringLiteral("Argument Value Invalid")},
        {601, QStringLiteral("Argument Value Out of Range")},
        {602, QStringLiteral("Optional Action Not Implemented")},
        {603, QStringLiteral("Out Of Memory")},
        {604, QStringLiteral("Human Intervention Required")},
        {605, QStringLiteral("String Argument Too Long")},
        {606, QStringLiteral("Action Not Authorized")},
        {607, QStringLiteral("Signature Failure")},
        {608, QStringLiteral("Signature Missing")},
        {609, QStringLiteral("Not Encrypted")},
        {610, QStringLiteral("Invalid Sequence")},
        {611, QStringLiteral("Invalid Control URL")},
        {612, QStringLiteral("No Such Session")},
    };
    return table;
}

// Writes the arguments in the order given. Only values are escaped, so the names must be valid
// element names.
QString Service::wrapArguments(const Arguments &args)
{
    QString out;
    for (const Argument &a : args)
        out += u'<' + a.name + u'>' + escapeValue(a.value) + QStringLiteral("</") + a.name + u'>';
    return out;
}

SoapRequest Service::buildCommand(const QString &action, const Arguments &args) const
{
    QString body = QStringLiteral("<?xml version=\"1.0\"?>"
                                  "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                  "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                                  "<s:Body><u:{action} xmlns:u=\"urn:schemas-upnp-org:service:{serviceType}:{version}\">"
                                  "{arguments}</u:{action}></s:Body></s:Envelope>");
    body.replace(QStringLiteral("{action}"), action);
    body.replace(QStringLiteral("{serviceType}"), serviceType_);
    body.replace(QStringLiteral("{version}"), QString::number(version()));
    // Filled in last, so a value that happens to contain "{action}" or another placeholder reaches
    // the speaker unchanged.
    body.replace(QStringLiteral("{arguments}"), wrapArguments(args));

    HeaderList headers;
    headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/xml; charset=\"utf-8\"")});
    // Names the same service type, version and action as the body; the header value itself
    // includes the double quotes.
    headers.append({QByteArrayLiteral("SOAPACTION"), "\"urn:schemas-upnp-org:service:" + serviceType_.toUtf8() + ':' +
                                                         QByteArray::number(version()) + '#' + action.toUtf8() + '"'});
    headers.append(extraHeaders_);
    return {headers, body};
}

// Takes the first element inside the SOAP Body as the response and maps its children by local
// name. An action without output gives an empty map; if a name repeats, the last value stays.
ResponseMap Service::unwrapArguments(const QString &xml)
{
    std::unique_ptr<XmlElement> root;
    try {
        root = parseXml(xml);
    } catch (const XmlException &) {
        // Filtering is tried only after a failed parse, so well-formed answers are read exactly as
        // sent. If the second parse fails too, its XmlException goes to the caller.
        root = parseXml(filterIllegalXmlChars(xml));
    }
    const XmlElement *body = root->findFirst(soapEnvelopeNamespace, QStringLiteral("Body"));
    if (!body)
        throw XmlException(QStringLiteral("No SOAP Body in the answer"));
    const QList<const XmlElement *> inBody = body->childElements();
    if (inBody.isEmpty())
        throw XmlException(QStringLiteral("No response element in the SOAP Body"));
    ResponseMap result;
    for (const XmlElement *argument : inBody.first()->childElements())
        result.insert(argument->localName, argument->innerText());
    return result;
}

// Does not return normally: it throws SonosUPnPException for a readable fault and
// UnknownSonosException with the whole text for anything else.
void Service::handleUpnpError(const QString &xml)
{
    int code = 0;
    QString description;
    try {
        const std::unique_ptr<XmlElement> root = parseXml(xml);
        const XmlElement *fault = root->findFirst(soapEnvelopeNamespace, QStringLiteral("Fault"));
        // Each step passes a missing parent on as null, so the one check below covers a gap at any
        // level.
        const XmlElement *detail = fault ? fault->firstChild(QStringLiteral("detail")) : nullptr;
        const XmlElement *error = detail ? detail->firstChild(QStringLiteral("UPnPError")) : nullptr;
        const XmlElement *codeElement = error ? error->firstChild(QStringLiteral("errorCode")) : nullptr;
        const XmlElement *descriptionElement = error ? error->firstChild(QStringLiteral("errorDescription")) : nullptr;
        if (!codeElement || !descriptionElement)
            throw XmlException(QStringLiteral("Not a UPnP fault"));
        bool ok = false;
        code = codeElement->innerText().trimmed().toInt(&ok);
        // Zero is not in the table, so an unreadable code falls back to the speaker's own
        // description.
        if (!ok)
            code = 0;
        description = descriptionElement->innerText();
    } catch (const XmlException &) {
        throw UnknownSonosException(xml);
    }
    // The table text wins where the code is known: 402 gives "Invalid Args" whatever the speaker
    // wrote. A code outside the table, such as 701, keeps the speaker's description.
    throw SonosUPnPException(upnpErrors().value(code, description));
}

// Takes its arguments by value, since the coroutine may still need them after the caller's
// temporaries are gone. Failures are logged and passed on; only a successful result reaches the
// cache.
QCoro::Task<ResponseMap> Service::sendCommand(QString action, Arguments args)
{
    KeywordArguments kwargs;
    for (const Argument &a : args)
        kwargs.append({a.name, a.value});
    if (std::optional<ResponseMap> hit = cache_->get({action}, kwargs))
        co_return ResponseMap(*hit);
    try {
        ResponseMap result = co_await exchange(action, args);
        cache_->put(result, {action}, kwargs);
        co_return result;
    } catch (const std::exception &error) {
        qCWarning(lcServices).noquote() << QStringLiteral("Error sending command %1: %2").arg(action, describe(error));
        // Rethrows the original object, so callers can still tell the exception types apart.
        throw;
    }
}

// The reference parameters stay valid because sendCommand awaits this coroutine while holding both
// values in its own frame.
QCoro::Task<ResponseMap> Service::exchange(const QString &action, const Arguments &args)
{
    const SoapRequest request = buildCommand(action, args);
    // Checked first so that the body is not formatted for a log nobody has enabled.
    if (lcServices().isDebugEnabled()) {
        qCDebug(lcServices).noquote() << QStringLiteral("Sending command: %1 with args: %2").arg(action, argumentsForLog(args));
        qCDebug(lcServices).noquote() << QStringLiteral("Body: ") + prettify(request.body);
    }
    const QString url = baseUrl() + controlUrl_;

    // One client per request, gone with it: every request has its own connection.
    QNetworkAccessManager client;
    client.setProxy(QNetworkProxy::NoProxy);
    // Redirects are not followed; such an answer ends as an HttpException with its own status
    // code.
    client.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest http{QUrl(url)};
    for (const auto &[name, value] : request.headers)
        http.setRawHeader(name, value);
    http.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    Wakeup done;
    QTimer limit;
    limit.setSingleShot(true);
    // Declared after the client, so the reply is destroyed first, while its manager still exists.
    std::unique_ptr<QNetworkReply> reply(client.post(http, request.body.toUtf8()));
    QObject context; // ends the connections below before the reply goes
    // The answer is read as it arrives and the transfer ends once it passes the cap, declared or not.
    reply->setReadBufferSize(64 * 1024);
    QByteArray bytes;
    bool tooLarge = false;
    // The flag is set before abort because abort can emit signals at once, and the handlers must
    // already see the transfer as refused.
    auto refuse = [&] {
        tooLarge = true;
        reply->abort();
        done.fire();
    };
    auto take = [&] {
        if (tooLarge)
            return;
        // Reads at most one byte beyond the cap, which is enough to tell an answer of exactly the
        // permitted size from a larger one.
        bytes += reply->read(maxAnswerBytes + 1 - bytes.size());
        if (bytes.size() > maxAnswerBytes)
            refuse();
    };
    // A declared length over the cap ends the transfer before its body is collected. Without a
    // usable header, ok stays false and the count in take decides.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &context, [&] {
        bool ok = false;
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok) > maxAnswerBytes && ok && !tooLarge)
            refuse();
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &context, take);
    QObject::connect(reply.get(), &QNetworkReply::finished, &context, [&done] { done.fire(); });
    QObject::connect(&limit, &QTimer::timeout, &context, [&done] { done.fire(); });
    // One limit for the whole exchange: data still arriving does not extend it.
    limit.start(timeout_);
    co_await done;
    limit.stop();

    const auto tooLargeError = [&url] {
        return FormatError(QStringLiteral("The answer from %1 is larger than %2").arg(url, sizeText(maxAnswerBytes)));
    };
    // Tested before the timeout case, so a refused answer is reported by its size and not as a
    // missing reply.
    if (tooLarge)
        throw tooLargeError();
    // The wakeup fired but the transfer is still open, so it was the time limit that ended the
    // wait.
    if (!reply->isFinished()) {
        reply->abort();
        throw TimeoutException(QStringLiteral("No answer from %1 within %2 ms").arg(url).arg(timeout_.count()));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status no HTTP answer arrived, which makes it a connection failure. Error statuses
    // such as 404 do have one and go on to the checks below.
    if (!status.isValid())
        throw ConnectionException(reply->errorString() + QStringLiteral(", uri=") + url);
    const int code = status.toInt();
    // Fetches what is still buffered after the end of the transfer. These last bytes can pass the
    // cap too, hence the second check.
    take();
    if (tooLarge)
        throw tooLargeError();
    const QString body = decodeBody(bytes, reply->rawHeader("Content-Type"));
    qCDebug(lcServices).noquote() << QStringLiteral("Received: %1 - %2").arg(code).arg(leadingBytes(body, maxLoggedBytes, true));
    if (code == 200)
        co_return unwrapArguments(body);
    // handleUpnpError throws, so the HttpException below is left for codes other than 200 and 500.
    if (code == 500)
        handleUpnpError(body);
    throw HttpException(QStringLiteral("HTTP %1: %2").arg(code).arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()),
                        code, url);
}

// The class name itself becomes the service type and so ends up in the SOAP namespace, the
// SOAPACTION header and any default path; renaming a class changes what is sent. The variadic part
// is needed because the preprocessor splits a braced HeaderList at its commas.
#define WAVORLY_SONOS_SERVICE(Name, path, ...)                                                                 \
    Name::Name(SonosSpeaker &speaker) : Service(speaker, QStringLiteral(#Name), path __VA_OPT__(,) __VA_ARGS__) {}
// An empty path in this list selects the default built by the Service constructor.
WAVORLY_SONOS_SERVICE(AVTransport, QStringLiteral("/MediaRenderer/AVTransport/Control"))
WAVORLY_SONOS_SERVICE(RenderingControl, QStringLiteral("/MediaRenderer/RenderingControl/Control"))
WAVORLY_SONOS_SERVICE(ZoneGroupTopology, QString())
WAVORLY_SONOS_SERVICE(GroupRenderingControl, QStringLiteral("/MediaRenderer/GroupRenderingControl/Control"))
WAVORLY_SONOS_SERVICE(ContentDirectory, QStringLiteral("/MediaServer/ContentDirectory/Control"),
                      HeaderList{{QByteArrayLiteral("USER-AGENT"), QByteArrayLiteral("Sonos/83.1-61210")}})
WAVORLY_SONOS_SERVICE(DeviceProperties, QString())
WAVORLY_SONOS_SERVICE(AlarmClock, QString())
WAVORLY_SONOS_SERVICE(SystemProperties, QString())
WAVORLY_SONOS_SERVICE(MusicServices, QString())
WAVORLY_SONOS_SERVICE(AudioIn, QString())
#undef WAVORLY_SONOS_SERVICE

} // namespace wavorly::sonos
