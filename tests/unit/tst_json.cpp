// The strict readers and the ordered writer that every record's fromJson/toJson is built on.
#include "core/Json.h"

#include <QtTest>

using namespace wavorly::json;

// Checks JSON in both directions: text is parsed and read through ObjectReader, and values are
// built or parsed and then written as text. The reading tests separate what falls back to a
// default from what must throw JsonError. The writing tests compare exact bytes, because key order
// and the spelling of numbers matter, and several parse the output again to show that nothing was
// lost. Tests with many cases take them from the _data method of the same name.
class TestJson : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void integerAndNumberReading_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("integerOk");
        QTest::addColumn<qint64>("asNumber"); // -999: number() fails too
        QTest::newRow("integer literal") << QByteArray("128") << true << qint64(128);
        // The value is whole, yet integer() must refuse it, so parsing has to preserve the fact
        // that the literal was written as a real.
        QTest::newRow("real with zero fraction") << QByteArray("128.0") << false << qint64(128);
        QTest::newRow("exponent") << QByteArray("1e2") << false << qint64(100);
        // Rounding down would give -13 instead.
        QTest::newRow("negative real truncates toward zero") << QByteArray("-12.7") << false << qint64(-12);
        // This is 2^53 + 1, which a double cannot hold; a detour through one would end in 992.
        QTest::newRow("big integer") << QByteArray("9007199254740993") << true << qint64(9007199254740993LL);
        // Far beyond the range of qint64, so number() has to throw rather than convert.
        QTest::newRow("huge real") << QByteArray("1e300") << false << qint64(-999);
        QTest::newRow("string") << QByteArray("\"12\"") << false << qint64(-999);
        QTest::newRow("bool") << QByteArray("true") << false << qint64(-999);
    }
    void integerAndNumberReading()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, integerOk);
        QFETCH(qint64, asNumber);
        // The value goes through the parser as text, since a QJsonValue made in code would not
        // carry the literal's spelling.
        const ObjectReader r(parseObject("{\"n\":" + value + "}"), QStringLiteral("T"));
        bool gotInteger = true;
        // Caught by hand rather than with the macro, because the message must also name the
        // offending field in quotes.
        try {
            r.integer(QStringLiteral("n"));
        } catch (const JsonError &e) {
            gotInteger = false;
            QVERIFY2(e.message().contains(QStringLiteral("\"n\"")), qPrintable(e.message()));
        }
        QCOMPARE(gotInteger, integerOk);
        if (asNumber == -999)
            QVERIFY_THROWS_EXCEPTION(JsonError, r.number(QStringLiteral("n")));
        else
            QCOMPARE(r.number(QStringLiteral("n")), asNumber);
    }

    void missingAndNullTakeDefaults()
    {
        // An explicit null behaves like an absent key: the caller's default applies, or an empty
        // string if none is given. Only requiredText() refuses it.
        const ObjectReader r(parseObject(R"({"a":null})"), QStringLiteral("T"));
        QCOMPARE(r.text(QStringLiteral("a"), QStringLiteral("d")), QStringLiteral("d"));
        QCOMPARE(r.text(QStringLiteral("missing")), QString());
        QCOMPARE(r.integer(QStringLiteral("a"), 7), qint64(7));
        QVERIFY(!r.optionalText(QStringLiteral("a")));
        QVERIFY_THROWS_EXCEPTION(JsonError, r.requiredText(QStringLiteral("a")));
    }

    void dateTimes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("written");
        QTest::newRow("utc") << QStringLiteral("2024-03-01T10:00:00Z") << true << QStringLiteral("2024-03-01T10:00:00.000Z");
        // 12:30 at +02:00 is 10:30 in UTC, and the 250 milliseconds survive the conversion.
        QTest::newRow("offset becomes utc") << QStringLiteral("2024-03-01T12:30:00.250+02:00") << true
                                            << QStringLiteral("2024-03-01T10:30:00.250Z");
        // Read as a local time, written back as the same instant in UTC.
        QTest::newRow("no offset reads as local")
            << QStringLiteral("2024-03-01T10:00:00") << true
            << QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::LocalTime).toUTC().toString(Qt::ISODateWithMs);
        QTest::newRow("garbage") << QStringLiteral("yesterday") << false << QString();
        QTest::newRow("empty") << QString() << false << QString();
    }
    void dateTimes()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, written);
        const auto parsed = parseDateTime(text);
        QCOMPARE(parsed.has_value(), valid);
        if (valid)
            QCOMPARE(formatDateTime(*parsed), written);
        QJsonObject o{{QStringLiteral("d"), text}};
        const ObjectReader r(o, QStringLiteral("T"));
        QCOMPARE(r.lenientDateTime(QStringLiteral("d")).has_value(), valid);
        // The same unreadable text yields no value from the lenient reader but an exception from
        // the strict one. Empty text is left out of the strict check.
        if (!valid && !text.isEmpty())
            QVERIFY_THROWS_EXCEPTION(JsonError, r.strictDateTime(QStringLiteral("d")));
    }

    void orderedWriterKeepsInsertionOrder()
    {
        // The keys are deliberately not in alphabetical order: QJsonObject sorts its keys, so
        // output that passed through one would start with "alpha".
        const Value v = Object()
                            .add(QStringLiteral("zeta"), 1)
                            .add(QStringLiteral("alpha"), QStringLiteral("a\"b\u00e9"))
                            .add(QStringLiteral("nested"), Object().add(QStringLiteral("y"), true).add(QStringLiteral("x"), nullptr))
                            .add(QStringLiteral("list"), Value::array(QStringList{QStringLiteral("p"), QStringLiteral("q")}))
                            .add(QStringLiteral("real"), 2.5);
        QCOMPARE(v.toJson(), QByteArray("{\"zeta\":1,\"alpha\":\"a\\\"b\xC3\xA9\",\"nested\":{\"y\":true,\"x\":null},"
                                        "\"list\":[\"p\",\"q\"],\"real\":2.5}"));
        // Compared as objects, where key order plays no part, so this checks content only.
        QCOMPARE(parseObject(v.toJson()), v.toQJsonObject());
    }

    // A document read and written again keeps its numbers: whole reals stay reals without the reader's
    // nudge, other reals keep their shortest form, integers beyond 2^53 every digit.
    void readNumbersAreWrittenBackAsRead_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("whole reals") << QByteArray("[40.0,-12.0,0.0,1.0E3]");
        QTest::newRow("other reals") << QByteArray("[2.5,-73.985428,0.1,1e-07]");
        // The last number is one above the smallest qint64 and, like 2^53 + 1, would lose digits
        // as a double.
        QTest::newRow("integers") << QByteArray("[0,-1,9007199254740993,-9223372036854775807]");
        QTest::newRow("nested") << QByteArray("{\"a\":{\"lat\":40.0,\"n\":[1,2.0]}}");
    }
    void readNumbersAreWrittenBackAsRead()
    {
        QFETCH(QByteArray, text);
        QByteArray expected = text;
        // Only the first row contains this: the value stays a real, but its exponent form is not
        // kept, so 1.0E3 comes back as 1000.0.
        expected.replace("1.0E3", "1000.0");
        const QByteArray once = Value(parseValue(text)).toJson();
        QCOMPARE(once, expected);
        // Reading and writing the output again must change nothing further, so repeated saves are
        // stable.
        QCOMPARE(Value(parseValue(once)).toJson(), once);
        // Whole doubles made in code are written as Qt writes them.
        QCOMPARE(Value(QJsonValue(8.0)).toJson(), QByteArray("8"));
        // realJson() marks a whole double as a real so that it is written with ".0"; realValue()
        // gets the plain number back, here exactly -3.0.
        QCOMPARE(Value(realJson(8.0)).toJson(), QByteArray("8.0"));
        QCOMPARE(realValue(realJson(-3.0)), -3.0);
    }

    void prettyWriterIndentsByTwo()
    {
        // The keys are already in alphabetical order, so the sorting done by a parsed QJsonObject
        // doesn't show in the expected text. Empty containers stay on one line, and no newline
        // follows the last brace.
        const Value v(parseValue("{\"b\":[1,{\"c\":40.0}],\"e\":{},\"l\":[],\"s\":\"x\"}"));
        QCOMPARE(v.toPrettyJson(), QByteArray("{\n  \"b\": [\n    1,\n    {\n      \"c\": 40.0\n    }\n  ],\n"
                                              "  \"e\": {},\n  \"l\": [],\n  \"s\": \"x\"\n}"));
        QCOMPARE(Value(QJsonValue(3)).toPrettyJson(), QByteArray("3"));
    }

    void documentsThatAreNotTheExpectedKind()
    {
        QVERIFY_THROWS_EXCEPTION(JsonError, parseObject("[1]"));
        QVERIFY_THROWS_EXCEPTION(JsonError, parseArray("{}"));
        // Text that breaks off in the middle must throw, not return the elements read so far.
        QVERIFY_THROWS_EXCEPTION(JsonError, parseArray("[1,"));
        QVERIFY_THROWS_EXCEPTION(JsonError, parseValue(""));
        // A complete value followed by more content is an error too, whereas the surrounding
        // spaces in the last check are accepted.
        QVERIFY_THROWS_EXCEPTION(JsonError, parseValue("1 2"));
        QCOMPARE(parseValue("  42 ").toInteger(), 42);
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
