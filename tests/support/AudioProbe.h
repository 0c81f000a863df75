#pragma once
// What ffprobe reads of an audio file: the first stream's codec, profile, rate and channels, and the
// length.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace wavorly::test {

struct AudioProbe
{
    QString codec;
    QString profile;
    int sampleRate = 0;
    int channels = 0;
    double duration = 0;
};

// All empty when ffprobe cannot read the file.
inline AudioProbe probeAudio(const QString &path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                              QStringLiteral("stream=codec_name,profile,sample_rate,channels:format=duration"),
                                              QStringLiteral("-of"), QStringLiteral("json"), path});
    if (!ffprobe.waitForFinished(20000) || ffprobe.exitCode() != 0)
        return {};
    const QJsonObject root = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    const QJsonObject stream = root.value(QStringLiteral("streams")).toArray().at(0).toObject();
    AudioProbe p;
    p.codec = stream.value(QStringLiteral("codec_name")).toString();
    p.profile = stream.value(QStringLiteral("profile")).toString();
    p.sampleRate = stream.value(QStringLiteral("sample_rate")).toString().toInt();
    p.channels = stream.value(QStringLiteral("channels")).toInt();
    p.duration = root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    return p;
}

} // namespace wavorly::test
