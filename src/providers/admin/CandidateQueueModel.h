#pragma once
// The candidate queue screen's rules: the status filter and search, the cursor, the selection and the
// bulk actions, the set of candidates listened to, the key commands, and the one action flow that
// every per-candidate action ends in; with one card model per candidate card (what the card shows,
// its busy and resolving flags, listening, and the history).
//
// Links out of a candidate (websites, the FCC public file, Wikidata, hints) open only when they are
// http or https. An answer replaces its row only in the list it was asked from, while that list lives.

#include "models/RadioStation.h"
#include "models/StationCandidate.h"
#include "providers/FutureValue.h"
#include "providers/PagedListController.h"
#include "providers/ProviderFamily.h"
#include "providers/admin/DupQueueModel.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <functional>
#include <optional>

namespace wavorly {

class AdminApi;
class AdminProviders;
class CandidateQueueModel;

// The station a candidate plays when the catalogue has none for it.
RadioStation candidateStation(const StationCandidate &candidate);
// "<n> attempt(s) · next <stamp>", "resolved <stamp>", "seeded <stamp>" or "".
QString candidateWhen(const StationCandidate &candidate);
// Only http and https URLs with a host; none for anything else.
std::optional<QUrl> openableUrl(const QString &text);

class CandidateCardModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 fid READ fid NOTIFY changed)
    Q_PROPERTY(QVariantMap view READ view NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool resolving READ resolving NOTIFY changed)
    Q_PROPERTY(bool historyShown READ historyShown NOTIFY changed)
    // "loading", "error", "none" or "rows".
    Q_PROPERTY(QString historyState READ historyState NOTIFY changed)
    Q_PROPERTY(QString historyError READ historyError NOTIFY changed)
    // Each: stamp, event, who, detail.
    Q_PROPERTY(QVariantList historyRows READ historyRows NOTIFY changed)

public:
    CandidateCardModel(CandidateQueueModel *queue, QObject *parent = nullptr);

    const StationCandidate &candidate() const { return candidate_; }
    Q_INVOKABLE void setCandidate(const QVariant &candidate);
    void setCandidateValue(const StationCandidate &candidate);

    qint64 fid() const { return candidate_.fccFacilityId; }
    QVariantMap view() const;
    bool busy() const { return busy_; }
    bool resolving() const { return resolving_; }
    bool historyShown() const { return historyShown_; }
    QString historyState() const;
    QString historyError() const { return historyError_; }
    QVariantList historyRows() const;

    // The card's own actions: "Add to catalog" (p) and "Resolve now" (n) run through its busy flag.
    Q_INVOKABLE void promote();
    Q_INVOKABLE void resolveNow();
    Q_INVOKABLE void editStation();
    Q_INVOKABLE void listen();
    Q_INVOKABLE void details();
    Q_INVOKABLE void toggleHistory();
    Q_INVOKABLE void copyHistory();
    Q_INVOKABLE void open(const QString &url);
    Q_INVOKABLE void copy(const QString &text);

    // Runs `action` unless one runs already.
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> action);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> loadLog();
    QCoro::Task<void> resolveTask();

    QPointer<CandidateQueueModel> queue_;
    StationCandidate candidate_;
    bool hasCandidate_ = false;
    bool busy_ = false;
    bool resolving_ = false;
    bool historyShown_ = false;
    std::optional<QList<CandidateLogEntry>> history_;
    QString historyError_;
    int logGeneration_ = 0;
};

struct CandidateQueueDependencies
{
    AdminStationDependencies stations;
    // The player's station uuid and status (loading or playing), for the listen buttons.
    std::function<bool(const QUrl &)> openUrl;
    std::function<void(const QString &)> copyText;
    // Opens the admin station editor for a station uuid.
    std::function<void(const QString &uuid)> editStation;
};

class CandidateQueueModel : public AdminQueueModel
{
    Q_OBJECT
    // Each: value, label, selected.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY chipsChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(bool bulkBusy READ bulkBusy NOTIFY selectionChanged)
    Q_PROPERTY(QString keyHelp READ keyHelp CONSTANT)

public:
    CandidateQueueModel(AdminProviders *providers, CandidateQueueDependencies deps, QObject *parent = nullptr);
    ~CandidateQueueModel() override;

    QVariantList chips() const;
    int selectedCount() const { return int(selection_.size()); }
    bool bulkBusy() const { return bulkBusy_; }
    QString keyHelp() const;
    QList<StationCandidate> items() const;
    const QSet<qint64> &selection() const { return selection_; }
    bool listenedTo(qint64 fid) const { return listened_.contains(fid); }

    Q_INVOKABLE void select(qint64 fid);
    Q_INVOKABLE bool isSelected(qint64 fid) const { return selection_.contains(fid); }
    Q_INVOKABLE void setSelected(qint64 fid, bool selected);
    Q_INVOKABLE void selectAllLoaded();
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE bool key(const QString &text, bool autoRepeat, bool searchHasFocus);
    Q_INVOKABLE wavorly::CandidateCardModel *beginCard(QObject *owner);

    // The per-candidate actions with their dialogs: each asks through a signal and goes on in answer().
    Q_INVOKABLE void promote(qint64 fid);
    Q_INVOKABLE void reject(qint64 fid);
    Q_INVOKABLE void setStream(qint64 fid);
    Q_INVOKABLE void setWebsite(qint64 fid);
    // A dialog's answer: `kind` as it was asked; `text` is null for Cancel.
    Q_INVOKABLE void answer(const QString &kind, qint64 fid, const QVariant &text);
    Q_INVOKABLE void bulk(const QString &action);
    Q_INVOKABLE void showStatesHelp() { Q_EMIT statesHelpRequested(); }

    void registerCard(CandidateCardModel *card);
    CandidateCardModel *card(qint64 fid) const;
    void markListened(qint64 fid);
    const CandidateQueueDependencies &deps() const { return deps_; }
    void openStationEditor(const QString &uuid) { Q_EMIT stationEditorOpened(uuid); }
    using Call = std::function<QCoro::Task<StationCandidate>(const AdminApi &)>;
    using Detail = std::function<std::optional<QString>(const StationCandidate &)>;
    QCoro::Task<void> act(StationCandidate candidate, Call call, QString verb, Detail detail = {});

Q_SIGNALS:
    void selectionChanged();
    // The screen pushes the station editor on top of the queue.
    void stationEditorOpened(const QString &uuid);
    void statesHelpRequested();
    // A text prompt: kind names the action, the rest is the dialog's.
    void promptRequested(const QString &kind, qint64 fid, const QString &title, const QString &fieldLabel,
                         const QString &actionText, const QString &initial);
    // A yes/no question: title, text and the action button.
    void confirmRequested(const QString &kind, qint64 fid, const QString &title, const QString &text,
                          const QString &actionText);

protected:
    FamilyWatch *watchCurrent() override;
    void rebuildCurrent() override;
    // The cursor to the top and the selection emptied.
    void restart() override;

private:
    std::optional<StationCandidate> find(qint64 fid) const;
    QCoro::Task<void> bulkTask(QString action, std::optional<QString> reason);

    CandidateQueueDependencies deps_;
    QSet<qint64> selection_;
    QSet<qint64> listened_;
    bool bulkBusy_ = false;
    QHash<qint64, QPointer<CandidateCardModel>> cards_;
};

} // namespace wavorly
