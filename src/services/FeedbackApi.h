#pragma once
// The client of "/api/feedback": one message from the feedback form, with an optional e-mail address.
// Only 201 Created counts as delivered; any other answer, a 200 included, is a failure.

#include "core/ApiBase.h"

namespace wavorly {

struct FeedbackSubmission
{
    QString appVersion; // the version, "+" and the build number: 1.4.2+37
    QString contact;    // sent only when not empty after trimming
    QString deviceInfo; // "TargetPlatform.windows"
    QString message;    // trimmed; the form never sends an empty one
    QString platform;   // "windows"
};

class FeedbackApi : public ApiBase
{
public:
    // No default timeout: a slow server is waited for.
    FeedbackApi(QString baseUrl, std::shared_ptr<HttpClient> client);

    // The body's keys in the order the server documents: message, contact, appVersion, platform, deviceInfo.
    static json::Value body(const FeedbackSubmission &submission);
    // Fails with "Feedback submission failed (HTTP <status>)" for any status but 201.
    QCoro::Task<void> submit(FeedbackSubmission submission) const;
};

} // namespace wavorly
