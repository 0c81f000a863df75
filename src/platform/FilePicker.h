#pragma once
// Asking the user for one file to open. The app asks through the system's file dialog; tests give a
// picker that answers a fixed path.

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <optional>

namespace wavorly {

class FilePicker : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // The chosen file's path; none when the user cancels. `extensions` without dots ("opml").
    virtual QCoro::Task<std::optional<QString>> pickOne(QString title, QStringList extensions) = 0;
};

// The widgets file dialog; answers none (with a warning) when the app runs without QApplication.
class DialogFilePicker : public FilePicker
{
    Q_OBJECT
public:
    using FilePicker::FilePicker;
    QCoro::Task<std::optional<QString>> pickOne(QString title, QStringList extensions) override;
};

// Always the same answer.
class FixedFilePicker : public FilePicker
{
    Q_OBJECT
public:
    explicit FixedFilePicker(std::optional<QString> path, QObject *parent = nullptr)
        : FilePicker(parent), path_(std::move(path))
    {
    }
    void setPath(std::optional<QString> path) { path_ = std::move(path); }
    int asked() const { return asked_; }
    QCoro::Task<std::optional<QString>> pickOne(QString, QStringList) override
    {
        ++asked_;
        co_return path_;
    }

private:
    std::optional<QString> path_;
    int asked_ = 0;
};

} // namespace wavorly
