#pragma once
// The body of a stream with ICY metadata, taken apart: audio bytes come out in blocks of kFlushBytes
// (the rest on flush()), and the StreamTitle of every metadata block that has a usable one.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

namespace wavorly {

class IcyByteLoop
{
public:
    static constexpr qsizetype kFlushBytes = 8192;

    struct Output
    {
        // Each returns false to stop: the rest of the chunk is then dropped.
        std::function<bool(QByteArrayView audio)> audio;
        std::function<bool(const QString &title)> title;
    };

    IcyByteLoop(qint64 metaint, Output output);

    // False when an output asked to stop.
    bool feed(QByteArrayView chunk);
    // Hands on the audio held back so far.
    bool flush();

    qint64 metaint() const { return metaint_; }

private:
    bool takeAudio(QByteArrayView run);

    qint64 metaint_;
    Output output_;
    qint64 audioCount_ = 0;
    bool inBlock_ = false;
    qsizetype blockLength_ = 0;
    QByteArray block_;
    QByteArray buffer_;
};

} // namespace wavorly
