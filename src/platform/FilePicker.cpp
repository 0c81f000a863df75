#include "platform/FilePicker.h"

#include "core/Async.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace wavorly {

namespace {

// Shows the dialog and waits for it without a nested event loop (exec() would run the app's coroutines
// from inside this one); the chosen files, none when it was cancelled or went away.
QCoro::Task<std::optional<QStringList>> ask(QFileDialog *raw)
{
    QPointer<QFileDialog> dialog = raw;
    // A Wakeup, not QCoro's signal awaiter: that one is copied by co_await and never resumed here.
    Wakeup closed;
    int result = QDialog::Rejected;
    QObject::connect(dialog.data(), &QDialog::finished, dialog.data(), [&closed, &result](int r) {
        result = r;
        closed.fire();
    });
    QObject::connect(dialog.data(), &QObject::destroyed, [&closed] {
        if (!closed.fired())
            closed.fire();
    });
    dialog->open();
    co_await closed;
    if (!dialog)
        co_return std::nullopt;
    QStringList files = dialog->selectedFiles();
    dialog->disconnect();
    dialog->deleteLater();
    files.removeAll(QString());
    if (result != QDialog::Accepted || files.isEmpty())
        co_return std::nullopt;
    co_return files;
}

bool haveWidgets()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        return true;
    qWarning() << "file dialog: the app runs without widgets";
    return false;
}

// Where a dialog starts: the user's own folder of that kind, else home, never the working folder the
// program happened to start in.
QString startFolder(QStandardPaths::StandardLocation kind)
{
    const QString folder = QStandardPaths::writableLocation(kind);
    if (!folder.isEmpty() && QDir(folder).exists())
        return folder;
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
}

QString patterns(const QStringList &extensions)
{
    QStringList out;
    for (const QString &extension : extensions)
        out << QStringLiteral("*.") + extension;
    return out.join(u' ');
}

} // namespace

QStringList FilePicker::audioExtensions()
{
    return {QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("aac"), QStringLiteral("ogg"),
            QStringLiteral("oga"), QStringLiteral("opus"), QStringLiteral("flac"), QStringLiteral("wav"),
            QStringLiteral("webm")};
}

QCoro::Task<std::optional<QString>> DialogFilePicker::pickOne(QString title, QStringList extensions)
{
    if (!haveWidgets())
        co_return std::nullopt;
    auto *dialog = new QFileDialog(nullptr, title, startFolder(QStandardPaths::DocumentsLocation));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(title + QStringLiteral(" (") + patterns(extensions) + u')');
    const auto files = co_await ask(dialog);
    if (!files)
        co_return std::nullopt;
    co_return files->first();
}

QCoro::Task<std::optional<QList<PickedFile>>> DialogFilePicker::pickAudioFiles(QString title)
{
    if (!haveWidgets())
        co_return std::nullopt;
    auto *dialog = new QFileDialog(nullptr, title, startFolder(QStandardPaths::MusicLocation));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters({QStringLiteral("Audio files (") + patterns(audioExtensions()) + u')',
                            QStringLiteral("All files (*)")});
    const auto files = co_await ask(dialog);
    if (!files)
        co_return std::nullopt;
    QList<PickedFile> out;
    for (const QString &path : *files) {
        const QFileInfo info(path);
        if (!info.isFile())
            continue;
        PickedFile file;
        file.name = info.fileName();
        file.size = info.size();
        file.path = path;
        out.append(std::move(file));
    }
    co_return out;
}

QCoro::Task<std::optional<QString>> DialogFilePicker::pickSavePath(QString title, QString fileName)
{
    if (!haveWidgets())
        co_return std::nullopt;
    auto *dialog = new QFileDialog(nullptr, title, startFolder(QStandardPaths::MusicLocation));
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->selectFile(fileName);
    const auto files = co_await ask(dialog);
    if (!files)
        co_return std::nullopt;
    co_return files->first();
}

} // namespace wavorly
