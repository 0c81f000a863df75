#include "providers/shell/FeedbackForm.h"

#include "core/Async.h"
#include "providers/shell/AppMessenger.h"
#include "services/FeedbackApi.h"

#include <QDebug>

namespace wavorly {

FeedbackForm::FeedbackForm(FeedbackDependencies deps, QObject *parent) : QObject(parent), deps_(std::move(deps)) {}

void FeedbackForm::setMessage(const QString &message)
{
    const QString next = message.left(kMessageLimit);
    if (next == message_)
        return;
    message_ = next;
    Q_EMIT fieldsChanged();
}

void FeedbackForm::submit()
{
    if (sending_)
        return;
    const QString message = message_.trimmed();
    if (message.isEmpty()) {
        say(QStringLiteral("Please enter a message."));
        return;
    }
    setSending(true);
    detach(send(message, contact_.trimmed()), QStringLiteral("feedback"));
}

QCoro::Task<void> FeedbackForm::send(QString message, QString contact)
{
    const QPointer<FeedbackForm> self(this);
    const FeedbackDependencies deps = deps_;
    bool delivered = false;
    try {
        auto pendingInfo = deps.packageInfo();
        const PackageInfo info = co_await std::move(pendingInfo);
        const std::shared_ptr<FeedbackApi> api = deps.api();
        FeedbackSubmission submission;
        submission.appVersion = info.version + u'+' + info.buildNumber;
        submission.contact = contact;
        submission.deviceInfo = QStringLiteral("TargetPlatform.") + deps.platform;
        submission.message = message;
        submission.platform = deps.platform;
        auto pending = api->submit(std::move(submission));
        co_await std::move(pending);
        delivered = true;
    } catch (const std::exception &e) {
        qInfo().noquote() << "feedback not sent:" << e.what();
    }
    // A closed screen shows nothing and is not touched.
    if (!self)
        co_return;
    if (delivered) {
        say(QStringLiteral("Thanks for your feedback!"));
        Q_EMIT sent();
        co_return;
    }
    setSending(false);
    say(QStringLiteral("Could not send feedback. Please try again."));
}

void FeedbackForm::say(const QString &text)
{
    if (deps_.messenger && deps_.messenger->showText(text, 4000))
        return;
    Q_EMIT notice(text, 4000);
}

void FeedbackForm::setSending(bool sending)
{
    if (sending_ == sending)
        return;
    sending_ = sending;
    Q_EMIT sendingChanged();
}

} // namespace wavorly
