// SOAP requests as bytes, answers read into maps, faults mapped to typed errors, and XML safety.
#include "sonos/Cache.h"
#include "sonos/Service.h"
#include "sonos/SonosException.h"
#include "sonos/SonosSpeaker.h"
#include "sonos/Xml.h"

#include <QTest>

using namespace wavorly::sonos;

namespace {

// A speaker that these tests never send to (TEST-NET-1).
SonosSpeaker &offline() { return SonosSpeaker::forIp(QStringLiteral("192.0.2.10")); }

// The inner text is inserted as raw markup, so callers must escape it themselves. The s prefix is
// declared here and may be used inside.
QString envelope(const QString &inner)
{
    return QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                          "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>%1</s:Body></s:Envelope>")
        .arg(inner);
}

// Mirrors the nesting of a UPnP fault: detail has no prefix, and UPnPError sets its own default
// namespace, which errorCode and errorDescription inherit. Both markers are filled in a single
// arg() call, so text in the code that looked like a marker would not be replaced.
QString fault(const QString &code, const QString &description)
{
    return envelope(QStringLiteral("<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
                                   "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>%1</errorCode>"
                                   "<errorDescription>%2</errorDescription></UPnPError></detail></s:Fault>")
                        .arg(code, description));
}

} // namespace

// Checks both ends of a SOAP exchange without a speaker having to answer. buildCommand() returns
// the request as a value that can be compared, and answers and faults are strings made by
// envelope() and fault() and passed straight to the static functions of Service. The later slots
// cover the cache, the log formatting and the default timeout.
class TestSonosSoap : public QObject
{
    Q_OBJECT

private slots:
    void requestOfPlay()
    {
        const SoapRequest request = offline().avTransport().buildCommand(
            QStringLiteral("Play"), {{QStringLiteral("InstanceID"), 0}, {QStringLiteral("Speed"), 1}});
        // Numbers are written as plain decimal text, and each argument becomes an element without
        // a prefix inside the prefixed action element.
        QCOMPARE(request.body,
                 QStringLiteral("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
                                "<u:Play xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"
                                "<InstanceID>0</InstanceID><Speed>1</Speed></u:Play></s:Body></s:Envelope>"));
        // The double quotes are part of the SOAPACTION value, which joins service type and action
        // name with a #. The list is compared in order, so the position of each header counts too.
        const HeaderList expected{{"Content-Type", "text/xml; charset=\"utf-8\""},
                                  {"SOAPACTION", "\"urn:schemas-upnp-org:service:AVTransport:1#Play\""}};
        QCOMPARE(request.headers, expected);
    }

    void actionWithoutArguments()
    {
        // With no arguments, the action element is still written as an opening and a closing tag,
        // not in the short self-closing form.
        const SoapRequest request = offline().zoneGroupTopology().buildCommand(QStringLiteral("GetZoneGroupState"), {});
        QVERIFY(request.body.contains(
            QStringLiteral("<s:Body><u:GetZoneGroupState xmlns:u=\"urn:schemas-upnp-org:service:ZoneGroupTopology:1\">"
                           "</u:GetZoneGroupState></s:Body>")));
    }

    void contentDirectoryCarriesItsUserAgent()
    {
        const SoapRequest request = offline().contentDirectory().buildCommand(QStringLiteral("Browse"), {});
        // The user agent is added after the two headers that requestOfPlay() expects, so the total
        // is three and it comes last.
        QCOMPARE(request.headers.size(), 3);
        QCOMPARE(request.headers.last(), (std::pair<QByteArray, QByteArray>("USER-AGENT", "Sonos/83.1-61210")));
    }

    void controlPaths_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("path");
        SonosSpeaker &s = offline();
        // Going through pointers to the base type lets one loop visit all ten services. The
        // element type is spelled out because it could not be deduced from pointers of differing
        // types.
        for (Service *service : std::initializer_list<Service *>{
                 &s.avTransport(), &s.renderingControl(), &s.zoneGroupTopology(), &s.groupRenderingControl(),
                 &s.contentDirectory(), &s.deviceProperties(), &s.alarmClock(), &s.systemProperties(),
                 &s.musicServices(), &s.audioIn()})
            QTest::newRow(qPrintable(service->serviceType())) << service->serviceType() << service->baseUrl() + service->controlUrl();
    }
    void controlPaths()
    {
        QFETCH(QString, type);
        QFETCH(QString, path);
        // The paths cannot be derived from the type alone: some lie under /MediaRenderer, one
        // under /MediaServer, and the rest directly at the root.
        static const QMap<QString, QString> expected{
            {QStringLiteral("AVTransport"), QStringLiteral("/MediaRenderer/AVTransport/Control")},
            {QStringLiteral("RenderingControl"), QStringLiteral("/MediaRenderer/RenderingControl/Control")},
            {QStringLiteral("ZoneGroupTopology"), QStringLiteral("/ZoneGroupTopology/Control")},
            {QStringLiteral("GroupRenderingControl"), QStringLiteral("/MediaRenderer/GroupRenderingControl/Control")},
            {QStringLiteral("ContentDirectory"), QStringLiteral("/MediaServer/ContentDirectory/Control")},
            {QStringLiteral("DeviceProperties"), QStringLiteral("/DeviceProperties/Control")},
            {QStringLiteral("AlarmClock"), QStringLiteral("/AlarmClock/Control")},
            {QStringLiteral("SystemProperties"), QStringLiteral("/SystemProperties/Control")},
            {QStringLiteral("MusicServices"), QStringLiteral("/MusicServices/Control")},
            {QStringLiteral("AudioIn"), QStringLiteral("/AudioIn/Control")},
        };
        QCOMPARE(path, QStringLiteral("http://192.0.2.10:1400") + expected.value(type));
    }

    void escaping_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("sent");
        // The order of replacement matters: an escaper that handled & after < would turn a<b into
        // a&amp;lt;b.
        QTest::newRow("markup") << QStringLiteral("a<b&c>") << QStringLiteral("a&lt;b&amp;c&gt;");
        // Input that already looks like an entity is still plain data. Leaving it alone would make
        // the receiver read < where &lt; was meant.
        QTest::newRow("entity escaped again") << QStringLiteral("&lt;") << QStringLiteral("&amp;lt;");
        QTest::newRow("quotes") << QStringLiteral("\"it's\"") << QStringLiteral("&quot;it&apos;s&quot;");
        QTest::newRow("plain") << QStringLiteral("x-rincon-mp3radio://h/x") << QStringLiteral("x-rincon-mp3radio://h/x");
    }
    void escaping()
    {
        QFETCH(QString, value);
        QFETCH(QString, sent);
        QCOMPARE(Service::wrapArguments({{QStringLiteral("V"), value}}), QStringLiteral("<V>") + sent + QStringLiteral("</V>"));
    }

    void answerIntoMap()
    {
        // One answer gathers the cases that differ when read: escaped text, an escaped document, a
        // prefixed name, an empty element, CDATA and a repeated name.
        const QString answer = envelope(QStringLiteral(
            "<u:GetMediaInfoResponse xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"
            "<NrTracks>1</NrTracks><CurrentURI>x-sonosapi-stream:s1?sid=254&amp;flags=8224</CurrentURI>"
            "<CurrentURIMetaData>&lt;DIDL-Lite&gt;&lt;item/&gt;&lt;/DIDL-Lite&gt;</CurrentURIMetaData>"
            "<u:Prefixed>p</u:Prefixed><Empty/><C><![CDATA[<raw>]]></C><NrTracks>2</NrTracks>"
            "</u:GetMediaInfoResponse>"));
        const ResponseMap map = Service::unwrapArguments(answer);
        QCOMPARE(map.value(QStringLiteral("CurrentURI")), QStringLiteral("x-sonosapi-stream:s1?sid=254&flags=8224"));
        // Just one level of escaping is undone, so the value is itself a document that can be
        // parsed in turn.
        QCOMPARE(map.value(QStringLiteral("CurrentURIMetaData")), QStringLiteral("<DIDL-Lite><item/></DIDL-Lite>"));
        // The key is the local name, without the prefix.
        QCOMPARE(map.value(QStringLiteral("Prefixed")), QStringLiteral("p"));
        // An empty element still gets an entry, so a caller can tell it from one that was not
        // sent.
        QVERIFY(map.contains(QStringLiteral("Empty")));
        QCOMPARE(map.value(QStringLiteral("Empty")), QString());
        QCOMPARE(map.value(QStringLiteral("C")), QStringLiteral("<raw>"));
        QCOMPARE(map.value(QStringLiteral("NrTracks")), QStringLiteral("2")); // a later duplicate wins
    }

    void illegalCharacterIsFilteredAndParsedAgain()
    {
        // The literal is split after \x01 because B is a hex digit and would otherwise be read as
        // part of the escape. U+0001 is not allowed in XML 1.0, so the answer cannot be parsed as
        // it stands.
        const QString answer = envelope(QStringLiteral("<u:R xmlns:u=\"u\"><Title>A\x01" "B \U0001F3B5</Title></u:R>"));
        const ResponseMap map = Service::unwrapArguments(answer);
        QCOMPARE(map.value(QStringLiteral("Title")), QStringLiteral("AB \U0001F3B5")); // the emoji survives
    }

    void filter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        // Tab, line feed and carriage return are the control characters below U+0020 that XML 1.0
        // allows, so these three stay.
        QTest::newRow("controls") << QStringLiteral("a\x01\x08\x0b\x0c\x1f" "b\t\n\r") << QStringLiteral("ab\t\n\r");
        // U+0085 is kept while its neighbours U+0084 and U+0086 go, so the filter needs two ranges
        // here, not one.
        QTest::newRow("C1 but NEL") << QStringLiteral("a\u007f\u0084\u0085\u0086\u009fb") << QStringLiteral("a\u0085b");
        // U+FDEF stays although Unicode counts it as a noncharacter too: the filtered range
        // includes U+FDDF but stops short of U+FDEF.
        QTest::newRow("noncharacters") << QStringLiteral("a\ufdd0\ufddf\ufffe\uffffb\ufdef") << QStringLiteral("ab\ufdef");
        QTest::newRow("emoji pair kept") << QStringLiteral("\U0001F600!") << QStringLiteral("\U0001F600!");
        QTest::newRow("lone surrogates") << (QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b") + QChar(0xDE00))
                                         << QStringLiteral("ab");
    }
    void filter()
    {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        QCOMPARE(filterIllegalXmlChars(text), kept);
    }

    void unreadableAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("not XML") << QStringLiteral("<<<");
        QTest::newRow("no Body") << QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"/>");
        // The element names are right but carry no SOAP namespace, so this Body is not recognised.
        QTest::newRow("Body in another namespace") << QStringLiteral("<Envelope><Body><R><A>1</A></R></Body></Envelope>");
        QTest::newRow("empty Body") << envelope(QString());
        // Even a harmless entity is refused: it is the DTD itself that makes the answer
        // unreadable.
        QTest::newRow("DTD") << QStringLiteral("<!DOCTYPE s [<!ENTITY a \"x\">]>") + envelope(QStringLiteral("<R><A>&a;</A></R>"));
        // Expansion would multiply the text: a holds 8 characters, b holds four of them, or 32,
        // and two uses of b make 64. More levels of this kind grow exponentially.
        QTest::newRow("entity expansion") << QStringLiteral("<!DOCTYPE s [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>") +
                                                 envelope(QStringLiteral("<R><A>&b;&b;</A></R>"));
        // Resolving this entity would copy a local file into the answer, so the parser must refuse
        // it.
        QTest::newRow("external entity") << QStringLiteral("<!DOCTYPE s [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>") +
                                                envelope(QStringLiteral("<R><A>&x;</A></R>"));
        // XML predefines just five entities, and nbsp, known from HTML, is not among them.
        QTest::newRow("undeclared entity") << envelope(QStringLiteral("<R><A>&nbsp;</A></R>"));
    }
    void unreadableAnswers()
    {
        QFETCH(QString, answer);
        // The macro also accepts classes derived from XmlException, so a more specific error would
        // still pass.
        QVERIFY_THROWS_EXCEPTION(XmlException, Service::unwrapArguments(answer));
    }

    void faultTable_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        const QMap<int, QString> &table = Service::upnpErrors();
        // Adding or removing a code means changing this count as well. The rows below come from
        // the table itself and would not notice a missing entry.
        QCOMPARE(table.size(), 19);
        for (auto it = table.cbegin(); it != table.cend(); ++it)
            QTest::addRow("%d", it.key()) << QString::number(it.key()) << it.value();
        // For a code that the table does not hold, or that is not a number, the message falls back
        // to the description in the fault.
        QTest::newRow("not in the table") << QStringLiteral("701") << QStringLiteral("the speaker's own words");
        QTest::newRow("not a number") << QStringLiteral("x402") << QStringLiteral("the speaker's own words");
        QTest::newRow("spaces") << QStringLiteral(" 714 ") << QStringLiteral("the speaker's own words");
    }
    void faultTable()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        try {
            // The description is the same in each row, so a code from the table passes only if the
            // table's text replaces it.
            Service::handleUpnpError(fault(code, QStringLiteral("the speaker's own words")));
        } catch (const SonosUPnPException &error) {
            QCOMPARE(error.message(), message);
            return;
        }
        QFAIL("no SonosUPnPException");
    }

    void tableTextWinsOverDescription()
    {
        // This check has to come first: the try block below would pass silently if nothing were
        // thrown.
        QVERIFY_THROWS_EXCEPTION(SonosUPnPException, Service::handleUpnpError(fault(QStringLiteral("402"), QStringLiteral("Bad thing"))));
        try {
            Service::handleUpnpError(fault(QStringLiteral("402"), QStringLiteral("Bad thing")));
        } catch (const SonosUPnPException &error) {
            QCOMPARE(error.message(), QStringLiteral("Invalid Args"));
            // text() puts the class name in front, while message() is the bare wording.
            QCOMPARE(error.text(), QStringLiteral("SonosUPnPException: Invalid Args"));
        }
    }

    void unreadableFaults_data()
    {
        QTest::addColumn<QString>("body");
        QTest::newRow("plain text") << QStringLiteral("Internal error, try later");
        QTest::newRow("no detail") << envelope(QStringLiteral("<s:Fault><faultcode>s:Server</faultcode></s:Fault>"));
        // Here detail carries the SOAP prefix, and it is not accepted in place of the plain one
        // that fault() writes.
        QTest::newRow("prefixed detail") << envelope(QStringLiteral(
            "<s:Fault><s:detail><UPnPError><errorCode>402</errorCode><errorDescription>x</errorDescription></UPnPError></s:detail></s:Fault>"));
        // The code 402 alone would find a text in the table, but without a description the fault
        // counts as unreadable.
        QTest::newRow("no description") << envelope(QStringLiteral(
            "<s:Fault><detail><UPnPError><errorCode>402</errorCode></UPnPError></detail></s:Fault>"));
        // The fault after the DOCTYPE is complete, so the DTD alone causes the refusal.
        QTest::newRow("DTD") << QStringLiteral("<!DOCTYPE x>") + fault(QStringLiteral("402"), QStringLiteral("x"));
    }
    void unreadableFaults()
    {
        QFETCH(QString, body);
        try {
            Service::handleUpnpError(body);
        } catch (const UnknownSonosException &error) {
            // The body is kept word for word in the exception, so the caller can still see what
            // arrived.
            QCOMPARE(error.body(), body);
            QCOMPARE(error.text(), QStringLiteral("UnknownSonosException: ") + body);
            return;
        }
        QFAIL("no UnknownSonosException");
    }

    void cacheKeySortsArguments()
    {
        // The arguments are passed as Unit, InstanceID, Target and come out in alphabetical order,
        // so the same call written in another order finds the same entry.
        const QString key = TimedCache::makeKey({QStringLiteral("Seek")}, {{QStringLiteral("Unit"), QStringLiteral("REL_TIME")},
                                                                           {QStringLiteral("InstanceID"), QStringLiteral("0")},
                                                                           {QStringLiteral("Target"), QStringLiteral("0:\"1\"")}});
        QCOMPARE(key, QStringLiteral("{\"args\":[\"Seek\"],\"kwargs\":{\"InstanceID\":\"0\",\"Target\":\"0:\\\"1\\\"\",\"Unit\":\"REL_TIME\"}}"));
    }

    void cacheOfZeroLifetimeNeverHits()
    {
        // The default lifetime is zero, so an entry has already expired when it is looked up, even
        // directly after put().
        const std::unique_ptr<TimedCache> cache = Cache::create();
        QCOMPARE(cache->defaultTimeToLive().count(), 0);
        cache->put({{QStringLiteral("A"), QStringLiteral("1")}}, {QStringLiteral("Play")}, {});
        QVERIFY(!cache->get({QStringLiteral("Play")}, {}));
        QCOMPARE(cache->size(), 0); // the expired entry went on the lookup
        // The same entry under a lifetime of 60 seconds is found, which shows that the miss above
        // came from the lifetime and not from the key.
        TimedCache lasting(std::chrono::seconds(60));
        lasting.put({{QStringLiteral("A"), QStringLiteral("1")}}, {QStringLiteral("Play")}, {});
        QCOMPARE(lasting.get({QStringLiteral("Play")}, {})->value(QStringLiteral("A")), QStringLiteral("1"));
    }

    void prettifyForLogs()
    {
        QCOMPARE(prettify(QStringLiteral("<a><b>1</b></a>")), QStringLiteral("<a>\n  <b>1</b>\n</a>\n"));
        // Text that cannot be parsed is returned unchanged, so a log still shows what was
        // received.
        QCOMPARE(prettify(QStringLiteral("<a><b>")), QStringLiteral("<a><b>"));
    }

    // The digit separator marks the thousands: 20'000 milliseconds are twenty seconds.
    void defaultLimitIsTwentySeconds() { QCOMPARE(offline().avTransport().timeout(), std::chrono::milliseconds(20'000)); }
};

QTEST_GUILESS_MAIN(TestSonosSoap)
#include "tst_sonos_soap.moc"
