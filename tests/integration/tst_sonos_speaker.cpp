// A speaker object against the speaker fake: the request on the wire, transport and volume, track info of
// Sonos-only URIs, and every kind of failure an answer can bring.
#include "LogCapture.h"
#include "SpeakerFake.h"
#include "TestAwait.h"

#include "sonos/Service.h"
#include "sonos/SonosException.h"
#include "sonos/SonosSpeaker.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTest>

using namespace wavorly::sonos;
using wavorly::test::await;
using wavorly::test::SpeakerFake;
using wavorly::test::SpeakerReply;

// Each test calls the speaker object, whose requests reach the fake at host 0, and then checks the
// requests the fake recorded, the state it holds or the text of the exception. The speaker object
// outlives the single test, so a setting changed on it would carry over to later ones; the timeout
// test therefore uses the object of host 1.
class TestSonosSpeaker : public QObject
{
    Q_OBJECT

    SpeakerFake fake_;
    SonosSpeaker *speaker_ = nullptr;

    // Awaits the task and turns its outcome into text such as "ArgumentError: ...", so one
    // comparison checks both the type and the message. A call that succeeds gives "no error",
    // which matches no expected text. Exceptions that do not derive from Error pass through and
    // fail the test. It is a template because the speaker's calls return different types.
    template <typename T> QString failure(QCoro::Task<T> task)
    {
        try {
            await(std::move(task));
        } catch (const Error &error) {
            return error.text();
        }
        return QStringLiteral("no error");
    }

private slots:
    void initTestCase()
    {
        // Host 0 serves nearly every test; host 1 is there for the one that shortens the request
        // timeout.
        QVERIFY(fake_.start(2));
        speaker_ = &SonosSpeaker::forIp(fake_.address(0));
    }

    // Qt Test runs this before each test function and again before each data row. Without it,
    // checks that take the first recorded request or count them would see those of an earlier row,
    // and a leftover script could answer the wrong call.
    void init()
    {
        fake_.clearRequests();
        fake_.clearScripts();
        fake_.setState(0, {});
    }

    // Pins the Play request byte for byte, including the order of the arguments and the absence of
    // white space between elements. A change to how the envelope is built shows up here first.
    void requestOnTheWire()
    {
        await(speaker_->play());
        const QList<wavorly::test::SpeakerRequest> sent = fake_.requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QByteArray("POST"));
        QCOMPARE(sent[0].path, QByteArray("/MediaRenderer/AVTransport/Control"));
        QCOMPARE(sent[0].header("Content-Type"), QByteArray("text/xml; charset=\"utf-8\""));
        // The quotation marks are part of the header's value, as SOAP 1.1 wants them, and not just
        // C++ quoting.
        QCOMPARE(sent[0].header("SOAPACTION"), QByteArray("\"urn:schemas-upnp-org:service:AVTransport:1#Play\""));
        // Looks at the raw head as well, so that the upper-case spelling of the header name on the
        // wire is checked and not only its value.
        QVERIFY(sent[0].head.contains("\r\nSOAPACTION: \"urn:"));
        QCOMPARE(sent[0].header("Host"), fake_.address(0).toUtf8() + ":1400");
        QCOMPARE(sent[0].body,
                 QByteArray("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
                            "<u:Play xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\"><InstanceID>0</InstanceID>"
                            "<Speed>1</Speed></u:Play></s:Body></s:Envelope>"));
        // The length must count encoded bytes, not characters; the two differ as soon as a title
        // or URI holds a non-ASCII character.
        QCOMPARE(sent[0].header("Content-Length"), QByteArray::number(sent[0].body.size()));
    }

    void sameSpeakerForTheSameAddress()
    {
        // Speaker objects are registered for the whole process, so the count is compared with its
        // value just before and not with a fixed number.
        const qsizetype before = SonosSpeaker::registeredCount();
        // Compares addresses, not contents: forIp has to hand out the very same object, or
        // settings such as a timeout would not be shared between callers.
        QCOMPARE(&SonosSpeaker::forIp(fake_.address(0)), speaker_);
        QCOMPARE(SonosSpeaker::registeredCount(), before);
        QCOMPARE(speaker_->toString(), QStringLiteral("<SonosSpeaker object at ip ") + fake_.address(0) + u'>');
    }

    void notAnIpv4Address_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::newRow("host name") << QStringLiteral("kitchen.local");
        QTest::newRow("IPv6") << QStringLiteral("::1");
        QTest::newRow("short form") << QStringLiteral("127.1");
        QTest::newRow("octet too large") << QStringLiteral("192.168.1.256");
        QTest::newRow("leading zero") << QStringLiteral("192.168.01.2");
        QTest::newRow("trailing dot") << QStringLiteral("192.168.1.2.");
        QTest::newRow("empty") << QString();
    }
    void notAnIpv4Address()
    {
        QFETCH(QString, ip);
        const qsizetype before = SonosSpeaker::registeredCount();
        try {
            SonosSpeaker::forIp(ip);
            // QFAIL records the failure and returns; it does not throw, so the handler below sees
            // only what forIp throws.
            QFAIL("accepted");
        } catch (const ArgumentError &error) {
            QCOMPARE(error.message(), QStringLiteral("Not a valid IPv4 address string: ") + ip);
        }
        // The check has to come before the registration, so a rejected string leaves no entry
        // behind.
        QCOMPARE(SonosSpeaker::registeredCount(), before);
    }

    void playUri_data()
    {
        QTest::addColumn<bool>("forceRadio");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("sent");
        QTest::newRow("radio scheme forced") << true << QStringLiteral("http://192.168.1.9:8000/live")
                                             << QStringLiteral("x-rincon-mp3radio://192.168.1.9:8000/live");
        QTest::newRow("https forced") << true << QStringLiteral("https://h/a?b=c:d") << QStringLiteral("x-rincon-mp3radio://h/a?b=c:d");
        // With no colon there is no scheme to replace, and the text goes out as it came.
        QTest::newRow("no colon") << true << QStringLiteral("nothing") << QStringLiteral("nothing");
        // A colon at the very start leaves an empty scheme, which is treated like none at all.
        QTest::newRow("leading colon") << true << QStringLiteral(":x") << QStringLiteral(":x");
        QTest::newRow("unchanged") << false << QStringLiteral("hls-radio://x") << QStringLiteral("hls-radio://x");
    }
    void playUri()
    {
        QFETCH(bool, forceRadio);
        QFETCH(QString, uri);
        QFETCH(QString, sent);
        QVERIFY(await(speaker_->playUri(forceRadio, uri)));
        const auto requests = fake_.requests();
        // Exactly two requests, and in this order: Play acts on whatever URI is set, so the URI
        // has to arrive first.
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].action, QStringLiteral("SetAVTransportURI"));
        QCOMPARE(requests[0].argument(QStringLiteral("CurrentURI")), sent);
        QCOMPARE(requests[0].argument(QStringLiteral("CurrentURIMetaData")), QString());
        QCOMPARE(requests[1].action, QStringLiteral("Play"));
        QCOMPARE(fake_.state(0).transportState, QStringLiteral("PLAYING"));
    }

    // The title is escaped twice, once as text in the DIDL-Lite document and once more when that
    // document becomes text in the SOAP body. "Tom & Jerry" becomes "Tom &amp; Jerry" and then
    // "Tom &amp;amp; Jerry". Leaving out either step would give the receiver broken XML.
    void playUriWithTitle()
    {
        await(speaker_->playUri(false, QStringLiteral("https://h/ep.mp3"), QStringLiteral("Tom & Jerry")));
        const QByteArray body = fake_.requests(QStringLiteral("SetAVTransportURI")).first().body;
        QVERIFY(body.contains("<CurrentURIMetaData>&lt;DIDL-Lite xmlns=&quot;urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/&quot;"));
        QVERIFY(body.contains("&lt;dc:title&gt;Tom &amp;amp; Jerry&lt;/dc:title&gt;"));
        const ResponseMap media = await(speaker_->getCurrentMediaInfo());
        QCOMPARE(media.value(QStringLiteral("uri")), QStringLiteral("https://h/ep.mp3"));
        // Reading the title back undoes both levels of escaping and must end at the original text.
        QCOMPARE(media.value(QStringLiteral("channel")), QStringLiteral("Tom & Jerry"));
    }

    void failedSetUriSendsNoPlay()
    {
        fake_.script(QStringLiteral("SetAVTransportURI"), SpeakerReply::upnpFault(714, QStringLiteral("Illegal MIME-Type")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error sending command SetAVTransportURI: ")));
        QCOMPARE(failure(speaker_->playUri(false, QStringLiteral("http://h/x"))), QStringLiteral("SonosUPnPException: Illegal MIME-Type"));
        // The failed request is the only one sent. A Play after it would start whatever the
        // speaker had loaded before.
        QCOMPARE(fake_.requests().size(), 1);
    }

    // Walks through playing, paused and stopped, asking the speaker after each action. The keys of
    // the answer are the snake_case names that callers look up, not the element names of the SOAP
    // answer.
    void transportStates()
    {
        await(speaker_->playUri(false, QStringLiteral("x-sonosapi-stream:s1?sid=254")));
        QCOMPARE(await(speaker_->getCurrentTransportInfo()).value(QStringLiteral("current_transport_state")), QStringLiteral("PLAYING"));
        await(speaker_->pause());
        const ResponseMap paused = await(speaker_->getCurrentTransportInfo());
        QCOMPARE(paused.value(QStringLiteral("current_transport_state")), QStringLiteral("PAUSED_PLAYBACK"));
        QCOMPARE(paused.value(QStringLiteral("current_transport_status")), QStringLiteral("OK"));
        QCOMPARE(paused.value(QStringLiteral("current_transport_speed")), QStringLiteral("1"));
        await(speaker_->stop());
        QCOMPARE(await(speaker_->getCurrentTransportInfo()).value(QStringLiteral("current_transport_state")), QStringLiteral("STOPPED"));
        // Pause and Stop carry the same Speed argument as Play.
        for (const QString action : {QStringLiteral("Pause"), QStringLiteral("Stop")})
            QCOMPARE(fake_.requests(action).first().argument(QStringLiteral("Speed")), QStringLiteral("1"));
    }

    // Only the shape is checked: one or two digits for the hours and exactly two each for minutes
    // and seconds. "99:99:99" therefore goes out, and judging its range is left to the speaker.
    void seek_data()
    {
        QTest::addColumn<QString>("timestamp");
        QTest::addColumn<bool>("sent");
        QTest::newRow("H:MM:SS") << QStringLiteral("1:02:03") << true;
        QTest::newRow("HH:MM:SS") << QStringLiteral("01:02:03") << true;
        QTest::newRow("ranges unchecked") << QStringLiteral("99:99:99") << true;
        QTest::newRow("one-digit minutes") << QStringLiteral("1:2:03") << false;
        QTest::newRow("three-digit hours") << QStringLiteral("001:02:03") << false;
        QTest::newRow("fraction") << QStringLiteral("1:02:03.5") << false;
        // In many regular expressions "$" also matches just before a final line break, so this row
        // makes sure that the match runs to the true end of the text.
        QTest::newRow("trailing newline") << QStringLiteral("1:02:03\n") << false;
    }
    void seek()
    {
        QFETCH(QString, timestamp);
        QFETCH(bool, sent);
        if (sent) {
            await(speaker_->seek(timestamp));
            // value(0) gives an empty request when none was sent, so the comparisons fail cleanly
            // where first() on an empty list would be undefined.
            const auto request = fake_.requests(QStringLiteral("Seek")).value(0);
            QCOMPARE(request.argument(QStringLiteral("Unit")), QStringLiteral("REL_TIME"));
            QCOMPARE(request.argument(QStringLiteral("Target")), timestamp);
        } else {
            QCOMPARE(failure(speaker_->seek(timestamp)), QStringLiteral("ArgumentError: invalid timestamp, use HH:MM:SS format"));
            // A bad timestamp is refused before anything goes on the wire.
            QVERIFY(fake_.requests().isEmpty());
        }
    }

    // The limits are applied before sending: 130 leaves as 100 and -5 as 0, so the speaker never
    // sees a number outside 0 to 100.
    void volume_data()
    {
        QTest::addColumn<int>("desired");
        QTest::addColumn<int>("sent");
        QTest::newRow("in range") << 37 << 37;
        QTest::newRow("above") << 130 << 100;
        QTest::newRow("below") << -5 << 0;
    }
    void volume()
    {
        QFETCH(int, desired);
        QFETCH(int, sent);
        await(speaker_->setVolume(desired));
        QCOMPARE(fake_.requests(QStringLiteral("SetVolume")).first().argument(QStringLiteral("DesiredVolume")), QString::number(sent));
        QCOMPARE(fake_.requests(QStringLiteral("SetVolume")).first().argument(QStringLiteral("Channel")), QStringLiteral("Master"));
        // The fake keeps the level it was sent, so reading it back also covers the parsing of
        // GetVolume.
        QCOMPARE(await(speaker_->volume()), sent);
    }

    // Text that is no number is an error that quotes the value, while an answer without
    // CurrentVolume counts as 0 and raises nothing.
    void volumeThatIsNotANumber()
    {
        fake_.script(QStringLiteral("GetVolume"), SpeakerReply::soap(QStringLiteral("RenderingControl"), QStringLiteral("GetVolume"),
                                                                     {{QStringLiteral("CurrentVolume"), QStringLiteral("loud")}}));
        QCOMPARE(failure(speaker_->volume()), QStringLiteral("FormatException: CurrentVolume is not an integer: loud"));
        fake_.script(QStringLiteral("GetVolume"), SpeakerReply::soap(QStringLiteral("RenderingControl"), QStringLiteral("GetVolume"), {}));
        QCOMPARE(await(speaker_->volume()), 0);
    }

    // A radio stream puts its song into r:streamContent as fields parted by "|", each with a key
    // and a space before the value. Here that gives the title and the artist, and an album that is
    // empty.
    void trackInfoOfARadioStream()
    {
        wavorly::test::FakeSpeakerState state;
        state.uri = QStringLiteral("x-sonosapi-stream:s24940?sid=254&flags=8224&sn=0");
        state.transportState = QStringLiteral("PLAYING");
        state.trackUri = QStringLiteral("x-sonosapi-stream:s24940?sid=254&flags=8224&sn=0");
        state.trackMetadata = QStringLiteral(
            "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
            "xmlns:r=\"urn:schemas-rinconnetworks-com:metadata-1-0/\" xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\">"
            "<item id=\"-1\" parentID=\"-1\" restricted=\"true\"><res protocolInfo=\"sonos.com-http:*:application/octet-stream:*\">"
            "x-sonosapi-stream:s24940</res><r:streamContent>TYPE=SNG|TITLE Naïve Song \U0001F3B5|ARTIST Band &amp; Co|ALBUM </r:streamContent>"
            "<upnp:albumArtURI>/getaa?s=1&amp;u=x</upnp:albumArtURI><upnp:class>object.item</upnp:class></item></DIDL-Lite>");
        fake_.setState(0, state);
        const TrackInfo info = await(speaker_->getCurrentTrackInfo());
        // The note symbol lies outside the basic plane, so it takes two QString units and four
        // UTF-8 bytes; the comparison shows that neither is split or lost on the way.
        QCOMPARE(info.title, QStringLiteral("Naïve Song \U0001F3B5"));
        QCOMPARE(info.artist, QStringLiteral("Band & Co"));
        QCOMPARE(info.album, QString());
        // The metadata does name a picture, yet for a stream of this kind albumArt stays empty.
        QCOMPARE(info.albumArt, QString());
        QCOMPARE(info.duration, QStringLiteral("0:00:00"));
        QCOMPARE(info.uri, *state.trackUri);
        // The metadata is handed on exactly as the speaker gave it, next to the fields parsed from
        // it.
        QCOMPARE(info.metadata, state.trackMetadata);
    }

    // Line-in has no track, and the speaker says NOT_IMPLEMENTED where the metadata would be. That
    // word must not be parsed as XML or show up as a title; the position is still read.
    void lineInGivesOnlyPositions()
    {
        wavorly::test::FakeSpeakerState state;
        state.uri = QStringLiteral("x-rincon-stream:RINCON_000E58000001400");
        state.trackMetadata = QStringLiteral("NOT_IMPLEMENTED");
        state.relTime = QStringLiteral("0:00:12");
        fake_.setState(0, state);
        const TrackInfo info = await(speaker_->getCurrentTrackInfo());
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // of macro arguments.
        QCOMPARE((QStringList{info.title, info.artist, info.album, info.albumArt}), (QStringList{{}, {}, {}, {}}));
        QCOMPARE(info.position, QStringLiteral("0:00:12"));
        QCOMPARE(SonosSpeaker::musicSourceFromUri(info.uri), QStringLiteral("LINE_IN"));
    }

    void failures_data()
    {
        QTest::addColumn<SpeakerReply>("reply");
        QTest::addColumn<QString>("text");
        // For a code in the table, here 402, the table's text wins over the description in the
        // fault, so "whatever" does not appear.
        QTest::newRow("UPnP fault in the table")
            << SpeakerReply::upnpFault(402, QStringLiteral("whatever")) << QStringLiteral("SonosUPnPException: Invalid Args");
        // Code 701 is not in the table, so the speaker's own description becomes the message.
        QTest::newRow("UPnP fault of its own")
            << SpeakerReply::upnpFault(701, QStringLiteral("Transition not available"))
            << QStringLiteral("SonosUPnPException: Transition not available");
        // A 500 whose body is no UPnP fault still reports that body, under a different exception
        // type.
        QTest::newRow("plain 500") << SpeakerReply::plain(500, "Internal error") << QStringLiteral("UnknownSonosException: Internal error");
        // Only the start of a long one, cut before a character that would not fit whole.
        const QByteArray longPage = QByteArray(511, 'a') + "\xc3\xa9" + QByteArray(5000, 'z');
        // The limit is 512 bytes. The 511 letters fit, but the two-byte "é" would end at byte 513,
        // so the cut falls before it. The size named is that of the whole body: 511 + 2 + 5000 =
        // 5513.
        QTest::newRow("long plain 500") << SpeakerReply::plain(500, longPage, "text/html; charset=utf-8")
                                        << QStringLiteral("UnknownSonosException: ") + QString(511, u'a') +
                                               QStringLiteral("… (5513 bytes)");
        // For a status other than 200 and 500 the message is made from the status and its reason
        // phrase, and the body is not quoted.
        SpeakerReply notFound = SpeakerReply::plain(404, "<html/>", "text/html");
        QTest::newRow("404") << notFound << QStringLiteral("HttpException: HTTP 404: Not Found");
        SpeakerReply unavailable = SpeakerReply::plain(503, "busy");
        unavailable.reason = "Busy Right Now";
        QTest::newRow("503 with its own reason") << unavailable << QStringLiteral("HttpException: HTTP 503: Busy Right Now");
        // A 200 is no proof of a good answer. This body fails in the XML parser at its first
        // character; the next row is well-formed XML and fails only when the SOAP Body is looked
        // up.
        QTest::newRow("200 that is not XML") << SpeakerReply::plain(200, "OK", "text/xml")
                                             << QStringLiteral("XmlException: Start tag expected. (line 1, column 1)");
        QTest::newRow("200 without Body") << SpeakerReply::plain(200, "<a/>", "text/xml")
                                          << QStringLiteral("XmlException: No SOAP Body in the answer");
    }
    void failures()
    {
        QFETCH(SpeakerReply, reply);
        QFETCH(QString, text);
        fake_.script(QStringLiteral("GetTransportInfo"), reply);
        // The pattern covers only the start of the warning, as the rest differs from row to row.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error sending command GetTransportInfo: ")));
        QCOMPARE(failure(speaker_->getCurrentTransportInfo()), text);
    }

    // An answer far larger than any a speaker gives ends the transfer, whether it says its length or not.
    void answerSize_data()
    {
        QTest::addColumn<SpeakerReply>("reply");
        QTest::addColumn<bool>("fails");
        // One byte past the cap is the smallest body that must fail.
        const QByteArray overCap(Service::maxAnswerBytes + 1, 'a');
        QTest::newRow("declared over the cap") << SpeakerReply::plain(200, overCap, "text/xml") << true;
        SpeakerReply unsized = SpeakerReply::plain(200, overCap, "text/xml");
        // Without a declared length the size can only be noticed by counting the bytes as they
        // arrive.
        unsized.unsized = true;
        QTest::newRow("over the cap without a length") << unsized << true;
        // The state comes last, so an answer cut anywhere would lose it.
        SpeakerReply large = SpeakerReply::soap(QStringLiteral("AVTransport"), QStringLiteral("GetTransportInfo"),
                                                {{QStringLiteral("CurrentTransportStatus"), QString(900 * 1024, u'x')},
                                                 {QStringLiteral("CurrentTransportState"), QStringLiteral("PLAYING")}});
        // 900 * 1024 is 921600 bytes, which with the envelope around it stays below the 1048576 of
        // the cap.
        large.unsized = true;
        QTest::newRow("large answer within the cap") << large << false;
    }
    void answerSize()
    {
        QFETCH(SpeakerReply, reply);
        QFETCH(bool, fails);
        fake_.script(QStringLiteral("GetTransportInfo"), reply);
        if (!fails) {
            QCOMPARE(await(speaker_->getCurrentTransportInfo()).value(QStringLiteral("current_transport_state")),
                     QStringLiteral("PLAYING"));
            return;
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error sending command GetTransportInfo: ")));
        QCOMPARE(failure(speaker_->getCurrentTransportInfo()),
                 QStringLiteral("FormatException: The answer from http://%1:1400/MediaRenderer/AVTransport/Control "
                                "is larger than 1 MiB")
                     .arg(fake_.address(0)));
    }

    // With the fine log on, an answer shows only its start there.
    void debugLogShowsTheStartOfAnAnswer()
    {
        fake_.script(QStringLiteral("GetTransportInfo"), SpeakerReply::plain(500, QByteArray(100'000, 'e')));
        // The capture has to be in place before the call, or the line would be missed.
        wavorly::test::LogCapture log;
        QLoggingCategory::setFilterRules(QStringLiteral("sonos.services.debug=true"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error sending command GetTransportInfo: ")));
        // The returned text is not needed; failure() is used to catch the exception, which would
        // otherwise end the test here.
        failure(speaker_->getCurrentTransportInfo());
        // Filter rules hold for the whole process, and a failing QCOMPARE returns at once.
        // Switching the log off before the checks keeps it from staying on for later tests.
        QLoggingCategory::setFilterRules(QStringLiteral("sonos.services.debug=false"));
        const QStringList received = log.linesStartingWith(QStringLiteral("Received: 500 - "));
        QCOMPARE(received.size(), 1);
        // Single-byte letters fill the limit exactly, so all 512 are shown, unlike the 511 in the
        // long row of failures_data.
        QCOMPARE(received[0], QStringLiteral("Received: 500 - ") + QString(512, u'e') + QStringLiteral("… (100000 bytes)"));
    }

    // XML 1.0 forbids the characters U+0001 and U+0002, and a strict parser would reject the whole
    // answer over them. They are dropped instead and the text around them is kept; "%3a" is not
    // decoded.
    void illegalCharacterInAnAnswer()
    {
        SpeakerReply reply = SpeakerReply::soap(QStringLiteral("AVTransport"), QStringLiteral("GetMediaInfo"),
                                                {{QStringLiteral("CurrentURI"), QStringLiteral("x-sonos-http:sonos%3a1\x01\x02.mp4")}});
        fake_.script(QStringLiteral("GetMediaInfo"), reply);
        QCOMPARE(await(speaker_->getCurrentMediaInfo()).value(QStringLiteral("uri")), QStringLiteral("x-sonos-http:sonos%3a1.mp4"));
    }

    void bodyIsReadByItsCharset()
    {
        SpeakerReply reply = SpeakerReply::soap(QStringLiteral("AVTransport"), QStringLiteral("GetMediaInfo"),
                                                {{QStringLiteral("CurrentURI"), QStringLiteral("Café")}});
        reply.contentType = "text/xml";
        // The body is encoded again so that "é" is the single byte 0xE9, which is not valid UTF-8
        // in this place. Reading the answer as UTF-8 would lose the letter.
        reply.body = QString::fromUtf8(reply.body).toLatin1();
        fake_.script(QStringLiteral("GetMediaInfo"), reply);
        QCOMPARE(await(speaker_->getCurrentMediaInfo()).value(QStringLiteral("uri")), QStringLiteral("Café")); // Latin-1 without charset
    }

    // The volume is not cached: it can be changed at the speaker itself, so each call has to ask
    // again.
    void twoCallsSendTwoRequests()
    {
        await(speaker_->volume());
        await(speaker_->volume());
        QCOMPARE(fake_.requests(QStringLiteral("GetVolume")).size(), 2);
    }

    void connectionRefused()
    {
        // A host of the fake's block where nothing listens.
        SonosSpeaker &nobody = SonosSpeaker::forIp(fake_.hostAddress(6));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error sending command Play: ClientException: Connection refused")));
        // A failure below HTTP comes out as the library's own exception type too, so callers need
        // to catch only Error.
        QVERIFY(failure(nobody.play()).startsWith(QStringLiteral("ClientException: Connection refused")));
    }

    // The same 2 s answer is given to two speakers: the one with a 300 ms limit must give up, and
    // the one with the default limit must wait for it. This also shows that the limit belongs to a
    // single speaker object.
    void slowAnswerPassesTheLimit()
    {
        SpeakerReply slow = SpeakerReply::soap(QStringLiteral("RenderingControl"), QStringLiteral("GetVolume"),
                                               {{QStringLiteral("CurrentVolume"), QStringLiteral("5")}});
        slow.delay = std::chrono::milliseconds(2000);
        fake_.script(QStringLiteral("GetVolume"), slow, 1, 0);
        SonosSpeaker &other = SonosSpeaker::forIp(fake_.address(1));
        other.setRequestTimeout(std::chrono::milliseconds(300));
        QElapsedTimer clock;
        clock.start();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error sending command GetVolume: TimeoutException: ")));
        fake_.script(QStringLiteral("GetVolume"), slow, 1, 1);
        QVERIFY(failure(other.volume()).startsWith(QStringLiteral("TimeoutException: No answer from http://")));
        // The bound lies between the 300 ms limit and the 2000 ms delay, with room on both sides
        // for a slow machine. Staying under it means that the limit ended the call and not the
        // late answer.
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        // The default limit of 20 s lets a 2 s answer through.
        QCOMPARE(await(speaker_->volume()), 5);
        // The lower bound shows that the answer really was delayed; a prompt one would make the
        // check of the default limit meaningless.
        QVERIFY(clock.elapsed() >= 2000);
    }
};

QTEST_GUILESS_MAIN(TestSonosSpeaker)
#include "tst_sonos_speaker.moc"
