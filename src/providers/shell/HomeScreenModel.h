#pragma once
// The rules of the home screen: which tabs it shows and in what order, which one is current (kept by
// its id when the tabs change, with the one automatic move to the user's stations), the station search
// that replaces the tabs while it is open with its 180 ms pause before the query follows the field,
// and when the "add station" button shows.

#include "providers/catalogue/CatalogueProviders.h"

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <memory>

namespace wavorly {

class Clock;
class Timer;

class HomeScreenModel : public QObject
{
    Q_OBJECT
    // Inputs: the configured home tabs, the "recordings" flag and whether the user is signed in.
    Q_PROPERTY(QStringList homeTabs READ homeTabs WRITE setHomeTabs NOTIFY inputsChanged)
    Q_PROPERTY(bool recordingsEnabled READ recordingsEnabled WRITE setRecordingsEnabled NOTIFY inputsChanged)
    Q_PROPERTY(bool signedIn READ signedIn WRITE setSignedIn NOTIFY inputsChanged)
    // Where the search query goes and comes from (searchQueryProvider).
    Q_PROPERTY(wavorly::CatalogueProviders *catalogue READ catalogue WRITE setCatalogue NOTIFY catalogueChanged)

    // The tabs shown, in order: ids and {id, label} rows.
    Q_PROPERTY(QStringList tabIds READ tabIds NOTIFY tabsChanged)
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY tabsChanged)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(QString currentTab READ currentTab NOTIFY currentIndexChanged)

    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
    // The search field's text; emptied when the search closes.
    Q_PROPERTY(QString searchText READ searchText NOTIFY searchTextChanged)
    // The query the results are fetched for.
    Q_PROPERTY(QString query READ query NOTIFY queryChanged)
    Q_PROPERTY(bool showAddButton READ showAddButton NOTIFY showAddButtonChanged)

public:
    static constexpr std::chrono::milliseconds kSearchPause{180};
    // The tab count before any configuration is read.
    static constexpr int kInitialTabCount = 3;

    explicit HomeScreenModel(QObject *parent = nullptr);
    ~HomeScreenModel() override;

    // The debounce runs on this clock; the system clock unless a test sets another.
    void setClock(std::shared_ptr<Clock> clock);

    // The tab list for a configuration: the configured order, without "recordings" while its flag is
    // off. A configuration that would leave no tab shows the browse tab.
    static QStringList tabsFor(const QStringList &homeTabs, bool recordingsEnabled);
    // "Browse", "My Stations", and "Recordings" for any other id.
    static QString labelOf(const QString &tabId);

    QStringList homeTabs() const { return homeTabs_; }
    void setHomeTabs(const QStringList &tabs);
    bool recordingsEnabled() const { return recordingsEnabled_; }
    void setRecordingsEnabled(bool enabled);
    bool signedIn() const { return signedIn_; }
    void setSignedIn(bool signedIn);
    CatalogueProviders *catalogue() const { return catalogue_; }
    void setCatalogue(CatalogueProviders *catalogue);

    QStringList tabIds() const { return tabIds_; }
    QVariantList tabs() const;
    int currentIndex() const { return currentIndex_; }
    // A user's choice of tab; out-of-range indexes, and those the tab bar passes through while it
    // rebuilds its tabs, are ignored.
    void setCurrentIndex(int index);
    QString currentTab() const;
    // Whether the one automatic move to "myStations" has been made (or was scheduled).
    bool jumpedToMyStations() const { return jumped_; }

    bool searching() const { return searching_; }
    QString searchText() const { return searchText_; }
    QString query() const;
    bool showAddButton() const;
    // What "+" does: "edit" opens the new-station form; signed out, "signIn" offers the sign-in first,
    // since only an account keeps the station.
    Q_INVOKABLE QString addTap() const { return signedIn_ ? QStringLiteral("edit") : QStringLiteral("signIn"); }

    Q_INVOKABLE void toggleSearch();
    // Each edit of the search field.
    Q_INVOKABLE void searchChanged(const QString &text);

Q_SIGNALS:
    void inputsChanged();
    void catalogueChanged();
    void tabsChanged();
    void currentIndexChanged();
    void searchingChanged();
    void searchTextChanged();
    void queryChanged();
    void showAddButtonChanged();

private:
    void rebuild();
    void setQuery(const QString &query);
    void maybeJumpToMyStations();

    QStringList homeTabs_ = QStringList{QStringLiteral("browse"), QStringLiteral("myStations"),
                                        QStringLiteral("recordings")};
    bool recordingsEnabled_ = true;
    bool signedIn_ = false;
    CatalogueProviders *catalogue_ = nullptr;
    QMetaObject::Connection queryConnection_;

    QStringList tabIds_;
    int currentIndex_ = 0;
    bool rebuilding_ = false;
    bool chosen_ = false; // a tab was chosen (by the user or the move to "myStations")
    bool jumped_ = false;

    bool searching_ = false;
    QString searchText_;
    QString query_; // when there is no catalogue to hold it
    std::shared_ptr<Clock> clock_;
    std::unique_ptr<Timer> debounce_;
    bool lastShowAdd_ = false;
};

} // namespace wavorly
