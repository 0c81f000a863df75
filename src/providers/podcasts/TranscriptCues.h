#pragma once
// The parsed paragraphs of one transcript reference, fetched when a screen first watches the reference
// and kept while any screen watches it; the last watch gone, they are dropped. Two references are the
// same entry when their url, type and language are equal. A failed fetch stays as the entry's error
// until invalidate() fetches again.

#include "models/PodcastEpisode.h"
#include "models/TranscriptCue.h"
#include "providers/ProviderFamily.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <exception>
#include <functional>
#include <optional>

namespace wavorly {

// The transcript's text at a URL (in the app: PodcastApi::transcriptText). A failure is the entry's error.
using TranscriptFetcher = std::function<QCoro::Task<QString>(QString url)>;

struct TranscriptKey
{
    TranscriptRef ref;
    friend bool operator==(const TranscriptKey &a, const TranscriptKey &b) { return a.ref == b.ref; }
};
inline size_t qHash(const TranscriptKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.ref.url, key.ref.type, key.ref.language);
}

class TranscriptCuesEntry : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:
    // Starts the fetch at once.
    TranscriptCuesEntry(TranscriptRef ref, TranscriptFetcher fetch, QObject *parent = nullptr);
    ~TranscriptCuesEntry() override;

    const TranscriptRef &ref() const { return ref_; }
    // The paragraphs once fetched and parsed; none while loading and after a failure.
    const std::optional<QList<TranscriptCue>> &cues() const { return cues_; }
    bool loading() const { return !cues_ && !error_; }
    bool failed() const { return error_ != nullptr; }
    QString errorText() const;
    // Forgets what it holds and fetches again; an answer of the fetch before is dropped.
    Q_INVOKABLE void invalidate();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> load(quint64 generation);

    TranscriptRef ref_;
    TranscriptFetcher fetch_;
    quint64 generation_ = 0;
    std::optional<QList<TranscriptCue>> cues_;
    std::exception_ptr error_;
};

class TranscriptCuesProvider : public QObject
{
    Q_OBJECT

public:
    using Family = KeyedFamily<TranscriptKey, TranscriptCuesEntry>;

    explicit TranscriptCuesProvider(TranscriptFetcher fetch, QObject *parent = nullptr);
    ~TranscriptCuesProvider() override;

    // A watch of the reference's entry, owned by `owner`, so the entry goes with the last screen.
    FamilyWatch *watch(const TranscriptRef &ref, QObject *owner);
    // The live entry of the reference, else null.
    TranscriptCuesEntry *entry(const TranscriptRef &ref) const { return family_.entry({ref}); }
    qsizetype liveEntries() const { return family_.size(); }

private:
    TranscriptFetcher fetch_;
    Family family_;
};

} // namespace wavorly
