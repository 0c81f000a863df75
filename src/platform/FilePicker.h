#pragma once
// Asking the user for files: one file to open, several audio files to upload, or where to save a file.
// The app asks through the system's file dialogs; tests give a picker with fixed answers.

#include <QByteArray>
#include <QCoroTask>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

// One file of a pick of several, as the platform offers it: a read stream, its bytes or its path (the
// desktop dialogs give paths; nothing is read before it is needed).
struct PickedFile
{
    QString name;
    qint64 size = 0;
    std::function<std::unique_ptr<QIODevice>()> stream;
    std::optional<QByteArray> bytes;
    std::optional<QString> path;
};

class FilePicker : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // The chosen file's path; none when the user cancels. `extensions` without dots ("opml").
    virtual QCoro::Task<std::optional<QString>> pickOne(QString title, QStringList extensions) = 0;
    // Audio files, several allowed; none or an empty list when the user cancels.
    virtual QCoro::Task<std::optional<QList<PickedFile>>> pickAudioFiles(QString title) = 0;
    // Where to save a file, proposing `fileName`; any type of file. None when the user cancels.
    virtual QCoro::Task<std::optional<QString>> pickSavePath(QString title, QString fileName) = 0;

    // What the audio pick offers in its filter, without dots.
    static QStringList audioExtensions();
};

// The widgets file dialogs; they answer none (with a warning) when the app runs without QApplication.
class DialogFilePicker : public FilePicker
{
    Q_OBJECT
public:
    using FilePicker::FilePicker;
    QCoro::Task<std::optional<QString>> pickOne(QString title, QStringList extensions) override;
    QCoro::Task<std::optional<QList<PickedFile>>> pickAudioFiles(QString title) override;
    QCoro::Task<std::optional<QString>> pickSavePath(QString title, QString fileName) override;
};

// Always the same answers; counts the questions and keeps the last proposed save name.
class FixedFilePicker : public FilePicker
{
    Q_OBJECT
public:
    explicit FixedFilePicker(std::optional<QString> path, QObject *parent = nullptr)
        : FilePicker(parent), path_(std::move(path))
    {
    }
    void setPath(std::optional<QString> path) { path_ = std::move(path); }
    void setFiles(std::optional<QList<PickedFile>> files) { files_ = std::move(files); }
    void setSavePath(std::optional<QString> path) { savePath_ = std::move(path); }
    int asked() const { return asked_; }
    const QString &proposedName() const { return proposedName_; }
    const QString &lastTitle() const { return lastTitle_; }

    QCoro::Task<std::optional<QString>> pickOne(QString title, QStringList) override
    {
        ++asked_;
        lastTitle_ = title;
        co_return path_;
    }
    QCoro::Task<std::optional<QList<PickedFile>>> pickAudioFiles(QString title) override
    {
        ++asked_;
        lastTitle_ = title;
        co_return files_;
    }
    QCoro::Task<std::optional<QString>> pickSavePath(QString title, QString fileName) override
    {
        ++asked_;
        lastTitle_ = title;
        proposedName_ = fileName;
        co_return savePath_;
    }

private:
    std::optional<QString> path_;
    std::optional<QList<PickedFile>> files_;
    std::optional<QString> savePath_;
    int asked_ = 0;
    QString proposedName_;
    QString lastTitle_;
};

} // namespace wavorly
