#pragma once
// The podcasts home: the search (its field, the 180 ms pause before the search text follows it, and
// leaving it), the rows around the catalogue list in the default and the search view, the category
// choice of the chart, and the add flows (a directory show, a typed address, an OPML file) with their
// snack bars. The screen owns it; a flow that ends after the screen went does nothing more.

#include "core/Clock.h"
#include "platform/FilePicker.h"
#include "providers/PagedListController.h"
#include "providers/podcasts/PodcastProviders.h"
#include "providers/podcasts/SubscriptionsNotifier.h"
#include "providers/podcasts/PodcastScreenRules.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QPointer>
#include <QVariant>
#include <chrono>
#include <memory>


namespace wavorly {

class PodcastsScreenModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(wavorly::PodcastProviders *podcasts READ podcasts WRITE setPodcasts NOTIFY inputsChanged)
    Q_PROPERTY(wavorly::SubscriptionsNotifier *subscriptions READ subscriptions WRITE setSubscriptions NOTIFY inputsChanged)
    Q_PROPERTY(bool signedIn READ signedIn WRITE setSignedIn NOTIFY inputsChanged)
    Q_PROPERTY(wavorly::FilePicker *filePicker READ filePicker WRITE setFilePicker NOTIFY inputsChanged)

    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
    Q_PROPERTY(QString searchText READ searchText NOTIFY searchTextChanged)
    // The catalogue list shown: the whole catalogue, or the matches of the search text while searching.
    Q_PROPERTY(wavorly::PagedListController *catalog READ catalog NOTIFY catalogChanged)
    // {kind, text, show, subtitle, chips} rows: before the catalogue and after its last page.
    Q_PROPERTY(QVariantList leadingRows READ leadingRows NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList trailingRows READ trailingRows NOTIFY rowsChanged)
    // "In catalog" above the matches while searching.
    Q_PROPERTY(QString catalogHeader READ catalogHeader NOTIFY searchingChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY searchingChanged)
    // The add-by-URL dialog: it stays open with the typed address while the feed is added, and shows
    // why it could not be added under the field.
    Q_PROPERTY(bool urlBusy READ urlBusy NOTIFY urlStateChanged)
    Q_PROPERTY(QString urlError READ urlError NOTIFY urlStateChanged)
    // Feed addresses of directory shows being added: their add buttons wait, a second press does nothing.
    Q_PROPERTY(QStringList addingFeeds READ addingFeeds NOTIFY addingChanged)

public:
    static constexpr std::chrono::milliseconds kSearchPause{180};
    static constexpr int kSnackMs = 4000;

    explicit PodcastsScreenModel(QObject *parent = nullptr);
    ~PodcastsScreenModel() override;

    void setClock(std::shared_ptr<Clock> clock);

    PodcastProviders *podcasts() const { return podcasts_; }
    void setPodcasts(PodcastProviders *podcasts);
    SubscriptionsNotifier *subscriptions() const { return subscriptions_; }
    void setSubscriptions(SubscriptionsNotifier *subscriptions);
    bool signedIn() const { return signedIn_; }
    void setSignedIn(bool signedIn);
    FilePicker *filePicker() const { return picker_; }
    void setFilePicker(FilePicker *picker);

    bool searching() const { return searching_; }
    QString searchText() const { return searchText_; }
    PagedListController *catalog() const;
    QVariantList leadingRows() const { return leading_; }
    QVariantList trailingRows() const { return trailing_; }
    QString catalogHeader() const;
    QString emptyText() const;
    QStringList addingFeeds() const { return adding_; }

    // A show row's second line.
    Q_INVOKABLE static QString showSubtitle(const QVariant &show);

    Q_INVOKABLE void toggleSearch();
    Q_INVOKABLE void searchChanged(const QString &text);
    // A tap on a category chip; empty: "All".
    Q_INVOKABLE void chooseCategory(const QString &category);
    // After the first frame: the subscriptions are read when signed in.
    Q_INVOKABLE void shown();

    // The add button of a directory row.
    Q_INVOKABLE void addDirectoryShow(const QVariant &show);
    // "Add by URL": askForUrl when signed in, else a snack bar.
    Q_INVOKABLE void requestAddByUrl();
    // The dialog's text, as typed.
    Q_INVOKABLE void addByUrl(const QString &text);
    Q_INVOKABLE void importOpml();

    QCoro::Task<void> runAddDirectoryShow(Podcast show);
    QCoro::Task<void> runAddByUrl(QString text);
    // Adds the feed, then opens its show, or says `failureText`.
    QCoro::Task<void> addFeedAndOpen(QString url, QString source, QString failureText);
    QCoro::Task<void> runImportOpml();

Q_SIGNALS:
    void inputsChanged();
    void searchingChanged();
    void searchTextChanged();
    void catalogChanged();
    void rowsChanged();
    void addingChanged();
    void notice(const QString &text, int durationMs);
    void hideNotice();
    void askForUrl();
    void urlStateChanged();
    // The feed was added: the dialog closes (its show opens through openDetail).
    void urlAdded();
    void openDetail(const QVariant &show);

public:
    bool urlBusy() const { return urlBusy_; }
    QString urlError() const { return urlError_; }
    // Clears the dialog's error once the user changes the address.
    Q_INVOKABLE void urlEdited();

private:
    void setUrlState(bool busy, const QString &error);
    void rewatch();
    void watchCatalog();
    void watchDiscover();
    void follow(FamilyWatch *watch, QList<QMetaObject::Connection> &connections);
    void rebuildRows();
    void showNotice(const QString &text) { Q_EMIT notice(text, kSnackMs); }

    QPointer<PodcastProviders> podcasts_;
    QPointer<SubscriptionsNotifier> subscriptions_;
    QPointer<FilePicker> picker_;
    bool signedIn_ = false;
    bool urlBusy_ = false;
    QString urlError_;
    QMetaObject::Connection subscriptionsConnection_;
    QList<QMetaObject::Connection> providerConnections_;

    bool searching_ = false;
    QString searchText_;
    std::shared_ptr<Clock> clock_;
    std::unique_ptr<Timer> debounce_;

    FamilyWatch *trending_ = nullptr;
    FamilyWatch *categories_ = nullptr;
    FamilyWatch *discover_ = nullptr;
    FamilyWatch *catalog_ = nullptr;
    QString catalogKey_;
    QList<QMetaObject::Connection> valueConnections_;
    QList<QMetaObject::Connection> catalogConnections_;
    QList<QMetaObject::Connection> discoverConnections_;

    QVariantList leading_;
    QVariantList trailing_;
    QStringList adding_;
};

} // namespace wavorly
