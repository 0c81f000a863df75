// Checks that must match a whole text: Qt's "$" also matches before a final line break, so a value
// with a trailing newline must still be refused, through the functions that read outside values.
#include "core/DeviceIdentity.h"
#include "core/Json.h"
#include "core/Preferences.h"
#include "models/ThemeOverride.h"
#include "models/VersionGate.h"

#include "TestAwait.h"

#include <QtTest>

using namespace wavorly;
using namespace Qt::StringLiterals;
using wavorly::test::await;

// Feeds each outside value, bare and then with a line break appended, through the production code
// that reads it, and compares the outcome with the expected verdict. The data slot builds rows of
// check name, text and verdict; the test slot runs once per row and hands the first two to
// accepts(), which picks the reader by name. Names in the table must therefore match the branches
// of accepts() exactly.
class TestWholeTextChecks : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    QJsonValue member(const QString &key, const QString &text) const { return QJsonObject{{key, text}}; }

    bool accepts(const QString &check, const QString &text)
    {
        if (check == u"update gate minimum") {
            // A kept minimum above the app's version is what raises the blocking overlay.
            const VersionGate gate = VersionGate::fromJson(member(u"minimum"_s, text));
            // With the app at 1.0, a kept minimum of 9.0 gives Required; any other severity counts
            // as refused.
            return updateSeverity(gate, u"1.0"_s) == UpdateSeverity::Required;
        }
        if (check == u"theme colour") {
            const ThemeOverride theme = ThemeOverride::fromJson(QJsonObject{{u"tokens"_s, member(u"accent"_s, text)}});
            return theme.color(u"accent"_s).has_value();
        }
        if (check == u"font family")
            return FontOverride::fromJson(member(u"family"_s, text)).family.has_value();
        if (check == u"font digest") {
            // Family and url stay fixed, so the digest is the only input that differs between
            // rows.
            const FontOverride font = FontOverride::fromJson(
                QJsonObject{{u"family"_s, u"Brand"_s}, {u"url"_s, u"https://fonts.test/b.otf"_s}, {u"sha256"_s, text}});
            return font.sha256.has_value();
        }
        if (check == u"device id") {
            // All rows share one directory, so an id stored by an earlier row must not carry over.
            QFile::remove(dir.filePath(u"prefs.ini"_s));
            auto prefs = std::make_shared<Preferences>(dir.filePath(u"prefs.ini"_s));
            prefs->setText(u"device_id"_s, text);
            // Comparing with the input means an id that comes back trimmed or replaced counts as
            // refused.
            return await(DeviceIdentityService(prefs).load()).deviceId == text;
        }
        // Aborts on an unknown name, since returning false would let a mistyped row pass as a
        // refusal.
        qFatal("no such check: %s", qPrintable(check));
    }

private Q_SLOTS:
    void trailingLineBreakIsRefused_data()
    {
        // Column order must follow the order of the << values below, and QFETCH looks the columns
        // up by these names.
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        const QList<std::pair<QString, QString>> valid{
            {u"update gate minimum"_s, u"9.0"_s},
            {u"theme colour"_s, u"#ffd54f"_s},
            {u"font family"_s, u"Brand Sans"_s},
            {u"font digest"_s, QString(64, u'a')},
            {u"device id"_s, u"9617a958-0601-41e8-ae97-52543be04c81"_s},
        };
        for (const auto &[check, text] : valid) {
            // The bare value must pass; otherwise the two refusals below could succeed for an
            // unrelated reason.
            QTest::addRow("%s", qPrintable(check)) << check << text << true;
            QTest::addRow("%s + LF", qPrintable(check)) << check << text + u'\n' << false;
            QTest::addRow("%s + CRLF", qPrintable(check)) << check << text + u"\r\n"_s << false;
        }
    }
    void trailingLineBreakIsRefused()
    {
        QFETCH(QString, check);
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(accepts(check, text), accepted);
    }
};

QTEST_GUILESS_MAIN(TestWholeTextChecks)
#include "tst_whole_text_checks.moc"
