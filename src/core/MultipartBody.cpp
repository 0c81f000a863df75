/*
 * Streams a multipart/form-data body as three stretches: a head of text fields and file headers,
 * the source device's bytes, and a closing boundary. addField() and setFile() collect the parts,
 * open() fixes head and tail, and readData() then walks position_ through the stretches. The
 * source must already be open for reading, because open() does not open it.
 */
#include "core/MultipartBody.h"

#include <QRandomGenerator>

#include <algorithm>

namespace wavorly {

QByteArray multipartQuoted(const QString &text)
{
    QByteArray out = text.toUtf8();
    out.replace('"', "%22");
    out.replace('\r', "%0D");
    out.replace('\n', "%0A");
    return '"' + out + '"';
}

MultipartBody::MultipartBody(QByteArray boundary) : boundary_(std::move(boundary))
{
    if (boundary_.isEmpty()) {
        quint32 words[4];
        QRandomGenerator::system()->fillRange(words);
        // Four 32-bit words give 32 hex digits, enough to make a clash with the content very
        // unlikely.
        boundary_ = "wavorly-" + QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
    }
}

QByteArray MultipartBody::contentType() const
{
    return "multipart/form-data; boundary=" + boundary_;
}

void MultipartBody::addField(const QByteArray &name, const QByteArray &value)
{
    fields_ += "--" + boundary_ + "\r\nContent-Disposition: form-data; name=" + multipartQuoted(QString::fromUtf8(name)) +
               "\r\n\r\n" + value + "\r\n";
}

void MultipartBody::setFile(const QByteArray &name, const QString &fileName, const QByteArray &contentType,
                            std::shared_ptr<QIODevice> source, qint64 length, std::function<void(qint64)> onProgress)
{
    head_ = "--" + boundary_ + "\r\nContent-Disposition: form-data; name=" + multipartQuoted(QString::fromUtf8(name)) +
            "; filename=" + multipartQuoted(fileName) + "\r\nContent-Type: " + contentType + "\r\n\r\n";
    source_ = std::move(source);
    length_ = std::max<qint64>(0, length);
    onProgress_ = std::move(onProgress);
    // When readData() has run out of source bytes for now, this forwarded signal tells the
    // transport to read again.
    if (source_)
        connect(source_.get(), &QIODevice::readyRead, this, &QIODevice::readyRead);
}

bool MultipartBody::open(OpenMode mode)
{
    if ((mode & WriteOnly) || !(mode & ReadOnly))
        return false;
    head_ = fields_ + head_;
    // Cleared because the fields now live in head_; a second open() would otherwise add them
    // twice.
    fields_.clear();
    // File bytes carry no line break of their own before the closing boundary, whereas each field
    // already ends with one.
    tail_ = (source_ ? QByteArray("\r\n") : QByteArray()) + "--" + boundary_ + "--\r\n";
    position_ = 0;
    sent_ = 0;
    finished_ = false;
    return QIODevice::open(mode);
}

qint64 MultipartBody::size() const
{
    return head_.size() + (source_ ? length_ : 0) + tail_.size();
}

qint64 MultipartBody::bytesAvailable() const
{
    // The base class adds bytes that QIODevice has read ahead into its buffer; position_ has
    // already passed them.
    return size() - position_ + QIODevice::bytesAvailable();
}

bool MultipartBody::atEnd() const
{
    return position_ >= size() && QIODevice::bytesAvailable() == 0;
}

qint64 MultipartBody::readData(char *data, qint64 maxSize)
{
    qint64 done = 0;
    auto copy = [&](const QByteArray &part, qint64 offset) {
        const qint64 n = std::min(maxSize - done, qint64(part.size()) - offset);
        if (n <= 0)
            return;
        std::copy_n(part.constData() + offset, n, data + done);
        done += n;
        position_ += n;
    };
    if (position_ < head_.size())
        copy(head_, position_);
    const qint64 fileEnd = head_.size() + (source_ ? length_ : 0);
    if (done < maxSize && source_ && position_ < fileEnd) {
        // Capped at the announced length, so a source that has grown cannot push the body beyond
        // size().
        const qint64 want = std::min(maxSize - done, fileEnd - position_);
        const qint64 got = source_->read(data + done, want);
        if (got < 0 || (got == 0 && source_->atEnd())) {
            // The file ended before the length announced for it: the request cannot be completed.
            setErrorString(QStringLiteral("The file ended before its announced length"));
            // Bytes already copied in this call are delivered first; the next call copies nothing
            // and returns -1.
            return done > 0 ? done : -1;
        }
        done += got;
        position_ += got;
        sent_ += got;
        if (got > 0 && onProgress_)
            onProgress_(sent_);
        if (position_ < fileEnd)
            return done; // the rest when the source has more
    }
    // With a 100-byte head and a 50-byte file, fileEnd is 150, so position 150 starts the tail at
    // offset 0.
    if (done < maxSize && position_ >= fileEnd)
        copy(tail_, position_ - fileEnd);
    if (position_ >= size() && !finished_) {
        finished_ = true;
        // Queued so that the signal arrives after this read has returned its last bytes; finished_
        // keeps it to once per open().
        QMetaObject::invokeMethod(this, &QIODevice::readChannelFinished, Qt::QueuedConnection);
    }
    return done;
}

} // namespace wavorly
