#pragma once
// A multipart/form-data body that the transport reads as it sends: text fields, then one file part
// whose bytes come from another device, of a length known up front. Only the fields are held in memory;
// the file's bytes pass through in the pieces the transport asks for, so a large file costs no more
// than a small one. The whole length is known before the first byte, for the Content-Length.

#include <QByteArray>
#include <QIODevice>
#include <functional>
#include <memory>

namespace wavorly {

class MultipartBody : public QIODevice
{
public:
    // A fresh random boundary unless one is given.
    explicit MultipartBody(QByteArray boundary = {});

    const QByteArray &boundary() const { return boundary_; }
    QByteArray contentType() const; // "multipart/form-data; boundary=..."

    // Before open() only.
    void addField(const QByteArray &name, const QByteArray &value);
    // `onProgress` gets the running total of file bytes handed on, after each piece.
    void setFile(const QByteArray &name, const QString &fileName, const QByteArray &contentType,
                 std::shared_ptr<QIODevice> source, qint64 length, std::function<void(qint64)> onProgress = {});

    bool open(OpenMode mode) override;
    bool isSequential() const override { return true; }
    qint64 size() const override;
    qint64 bytesAvailable() const override;
    bool atEnd() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray boundary_;
    QByteArray fields_;
    QByteArray head_; // fields and the file part's headers, made by open()
    QByteArray tail_;
    std::shared_ptr<QIODevice> source_;
    qint64 length_ = 0;
    std::function<void(qint64)> onProgress_;
    qint64 position_ = 0; // within the whole body
    qint64 sent_ = 0;     // file bytes handed on
    bool finished_ = false;
};

// A quoted parameter of a part's header: quotes and line breaks become %22, %0D and %0A, as browsers
// write them, so a file name can never end the header or add one.
QByteArray multipartQuoted(const QString &text);

} // namespace wavorly
