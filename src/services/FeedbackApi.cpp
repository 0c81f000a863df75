/*
 * Posts one entry of the feedback form as JSON and takes only a 201 as success. submit tests the
 * status itself instead of using the shared check, which would not single out 201.
 */
#include "services/FeedbackApi.h"

namespace wavorly {

FeedbackApi::FeedbackApi(QString baseUrl, std::shared_ptr<HttpClient> client)
    : ApiBase(std::move(baseUrl), std::move(client))
{
}

json::Value FeedbackApi::body(const FeedbackSubmission &submission)
{
    // Trimmed before the test, so a contact of blanks leaves the key out. The message has no such
    // test and is sent even when trimming empties it.
    const QString contact = submission.contact.trimmed();
    return json::Object()
        .add(QStringLiteral("message"), submission.message.trimmed())
        .addIf(!contact.isEmpty(), QStringLiteral("contact"), contact)
        .add(QStringLiteral("appVersion"), submission.appVersion)
        .add(QStringLiteral("platform"), submission.platform)
        .add(QStringLiteral("deviceInfo"), submission.deviceInfo)
        .value();
}

QCoro::Task<void> FeedbackApi::submit(FeedbackSubmission submission) const
{
    const json::Value payload = body(submission);
    auto pending = send("POST", uri(QStringLiteral("/api/feedback")), payload);
    const HttpResponse response = co_await std::move(pending);
    if (response.status != 201)
        throw ApiException(QStringLiteral("Feedback submission failed (HTTP %1)").arg(response.status));
}

} // namespace wavorly
