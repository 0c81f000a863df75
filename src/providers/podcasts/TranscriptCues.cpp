/*
 * Fetches a transcript's text, parses it and keeps either the paragraphs or the failure, one entry
 * per reference. An entry starts load() when it is built, and invalidate() starts another under a
 * higher generation_; a load publishes only while its number is the current one. The provider
 * gives screens watches on entries, which its family builds through the factory set in the
 * constructor.
 */
#include "providers/podcasts/TranscriptCues.h"

#include "core/Async.h"
#include "core/Errors.h"
#include "services/TranscriptParser.h"

#include <QPointer>

namespace wavorly {

TranscriptCuesEntry::TranscriptCuesEntry(TranscriptRef ref, TranscriptFetcher fetch, QObject *parent)
    : QObject(parent), ref_(std::move(ref)), fetch_(std::move(fetch))
{
    // The coroutine runs up to its first wait inside this constructor; with an empty fetcher it
    // even ends here, and changed() goes out before anybody can connect. New holders must read the
    // state first.
    detach(load(generation_), QStringLiteral("transcript"));
}

TranscriptCuesEntry::~TranscriptCuesEntry() = default;

QString TranscriptCuesEntry::errorText() const { return error_ ? wavorly::errorText(error_) : QString(); }

void TranscriptCuesEntry::invalidate()
{
    ++generation_;
    cues_.reset();
    error_ = nullptr;
    Q_EMIT changed();
    detach(load(generation_), QStringLiteral("transcript"));
}

QCoro::Task<void> TranscriptCuesEntry::load(quint64 generation)
{
    const QPointer<TranscriptCuesEntry> self(this);
    // Copies: the entry may be gone when the fetch or the parse ends.
    const TranscriptFetcher fetch = fetch_;
    const QString url = ref_.url;
    const QString type = ref_.type;
    std::optional<QList<TranscriptCue>> cues;
    std::exception_ptr error;
    try {
        if (!fetch)
            throw WavorlyException(QStringLiteral("No transcript source"));
        auto fetching = fetch(url);
        const QString text = co_await std::move(fetching);
        if (!self || generation_ != generation)
            co_return;
        auto parsing = parseTranscriptAsync(text, type);
        cues.emplace(co_await std::move(parsing));
    } catch (...) {
        error = std::current_exception();
    }
    // Checked again because the parse waits too: once invalidate() raises the number from 0 to 1,
    // load 0 must not overwrite what load 1 brings.
    if (!self || generation_ != generation)
        co_return;
    cues_ = std::move(cues);
    error_ = error;
    Q_EMIT changed();
}

TranscriptCuesProvider::TranscriptCuesProvider(TranscriptFetcher fetch, QObject *parent)
    : QObject(parent), fetch_(std::move(fetch)),
      family_([this](const TranscriptKey &key) { return new TranscriptCuesEntry(key.ref, fetch_); })
{
}

TranscriptCuesProvider::~TranscriptCuesProvider() = default;

FamilyWatch *TranscriptCuesProvider::watch(const TranscriptRef &ref, QObject *owner)
{
    return family_.watch({ref}, owner);
}

} // namespace wavorly
