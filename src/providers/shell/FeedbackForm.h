#pragma once
// The feedback screen's form: the message and the optional e-mail address, the refusal of an empty
// message, and one request at a time to "/api/feedback". Its snack bars go to the app-wide messenger,
// so the thanks outlive the screen that closes; without one they come as notice() for the screen.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

namespace wavorly {

class AppMessenger;
class FeedbackApi;

// The running app's package information.
struct PackageInfo
{
    QString version;     // 1.4.2
    QString buildNumber; // 37
    bool operator==(const PackageInfo &) const = default;
};

struct FeedbackDependencies
{
    std::function<QCoro::Task<PackageInfo>()> packageInfo;
    // The client on the current account state (with its token, or none when nobody is signed in).
    std::function<std::shared_ptr<FeedbackApi>()> api;
    QString platform; // "windows"; the device info is "TargetPlatform." and this
    QPointer<AppMessenger> messenger;
};

class FeedbackForm : public QObject
{
    Q_OBJECT
    // At most messageLimit characters; longer text is cut.
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY fieldsChanged)
    Q_PROPERTY(QString contact MEMBER contact_ NOTIFY fieldsChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY sendingChanged)
    Q_PROPERTY(int messageLimit READ messageLimit CONSTANT)
    // Something was typed: leaving asks first.
    Q_PROPERTY(bool edited READ edited NOTIFY fieldsChanged)

public:
    static constexpr int kMessageLimit = 5000;

    explicit FeedbackForm(FeedbackDependencies deps, QObject *parent = nullptr);

    QString message() const { return message_; }
    void setMessage(const QString &message);
    bool sending() const { return sending_; }
    bool edited() const { return !message_.trimmed().isEmpty() || !contact_.trimmed().isEmpty(); }
    QString buttonLabel() const { return sending_ ? QStringLiteral("Sending\u2026") : QStringLiteral("Send feedback"); }
    int messageLimit() const { return kMessageLimit; }

    // The button: refuses an empty message, else sends once; a second press while sending does nothing.
    Q_INVOKABLE void submit();

Q_SIGNALS:
    void fieldsChanged();
    void sendingChanged();
    // Delivered: the screen closes.
    void sent();
    // A snack bar for the screen itself, when the window has no messenger.
    void notice(const QString &text, int durationMs);

private:
    QCoro::Task<void> send(QString message, QString contact);
    void say(const QString &text);
    void setSending(bool sending);

    FeedbackDependencies deps_;
    QString message_;
    QString contact_;
    bool sending_ = false;
};

} // namespace wavorly
