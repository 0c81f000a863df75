// Transcripts nobody here wrote (published podcast transcripts and the WebVTT and SubRip suites' cases,
// data/transcripts/README.md says which), read from their bytes as the app receives them. Each file's
// ".expected" holds its cue times, checked against a second reader (ffmpeg, or the suite's own
// assertions), and its paragraphs with speakers and words, checked by hand.
#include "services/TranscriptParser.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace wavorly;
using namespace Qt::Literals::StringLiterals;

namespace {

QString corpusDir() { return QStringLiteral(WAVORLY_TEST_DATA_DIR "/transcripts"); }

QString time(const std::optional<std::chrono::milliseconds> &t)
{
    return t ? QString::number(t->count()) : QStringLiteral("_");
}

QStringList cueTimes(const QList<TranscriptCue> &cues)
{
    QStringList lines;
    for (const TranscriptCue &cue : cues)
        lines << time(cue.start) + u".."_s + time(cue.end);
    return lines;
}

QStringList paragraphs(const QList<TranscriptCue> &cues)
{
    QStringList lines;
    for (const TranscriptCue &cue : cues)
        lines << time(cue.start) + u".."_s + time(cue.end) + u' '
                     + (cue.speaker ? u'<' + *cue.speaker + u"> "_s : QString()) + cue.text;
    return lines;
}

// The reference's type as a feed names it, by the file's extension.
QString typeOf(const QString &file)
{
    if (file.endsWith(u".vtt"))
        return u"text/vtt"_s;
    if (file.endsWith(u".srt"))
        return u"application/x-subrip"_s;
    if (file.endsWith(u".html"))
        return u"text/html"_s;
    if (file.endsWith(u".json"))
        return u"application/json"_s;
    return u"text/plain"_s;
}

} // namespace

class TestTranscriptCorpus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void corpus_data()
    {
        QTest::addColumn<QString>("file");
        const QStringList files = QDir(corpusDir()).entryList({u"*.vtt"_s, u"*.srt"_s, u"*.html"_s, u"*.json"_s, u"*.txt"_s},
                                                              QDir::Files, QDir::Name);
        QVERIFY(files.size() >= 10);
        for (const QString &file : files)
            QTest::newRow(qPrintable(file)) << file;
    }

    void corpus()
    {
        QFETCH(QString, file);
        QFile source(corpusDir() + u'/' + file);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QFile expectedFile(source.fileName() + u".expected"_s);
        QVERIFY2(expectedFile.open(QIODevice::ReadOnly | QIODevice::Text), "every corpus file has its .expected");
        const QStringList expected = QString::fromUtf8(expectedFile.readAll()).split(u'\n', Qt::SkipEmptyParts);
        const qsizetype split = expected.indexOf(u"# paragraphs"_s);
        QVERIFY(!expected.isEmpty() && expected.first().startsWith(u"# cues"_s) && split > 0);

        // Served as most servers label them, whatever the bytes really are.
        const QString text = decodeTranscript(source.readAll(), "text/plain; charset=utf-8");
        const QString type = typeOf(file);
        QCOMPARE(cueTimes(readTranscriptCues(text, type)), expected.mid(1, split - 1));
        QCOMPARE(paragraphs(parseTranscript(text, type)), expected.mid(split + 1));
    }
};

QTEST_GUILESS_MAIN(TestTranscriptCorpus)
#include "tst_transcript_corpus.moc"
