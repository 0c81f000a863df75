#include "providers/shell/HomeScreenModel.h"

#include "core/Clock.h"
#include "providers/catalogue/CatalogueProviders.h"

#include <QPointer>
#include <QScopedValueRollback>
#include <QTimer>

namespace wavorly {

namespace {
const QString kBrowse = QStringLiteral("browse");
const QString kMyStations = QStringLiteral("myStations");
const QString kRecordings = QStringLiteral("recordings");
} // namespace

HomeScreenModel::HomeScreenModel(QObject *parent) : QObject(parent), clock_(Clock::system())
{
    rebuild();
}

HomeScreenModel::~HomeScreenModel() = default;

void HomeScreenModel::setClock(std::shared_ptr<Clock> clock)
{
    debounce_.reset();
    clock_ = std::move(clock);
}

QStringList HomeScreenModel::tabsFor(const QStringList &homeTabs, bool recordingsEnabled)
{
    QStringList out;
    for (const QString &id : homeTabs)
        if (recordingsEnabled || id != kRecordings)
            out.append(id);
    // Only "recordings" configured while its flag is off: an empty strip would leave nothing to show.
    if (out.isEmpty())
        out.append(kBrowse);
    return out;
}

QString HomeScreenModel::labelOf(const QString &tabId)
{
    if (tabId == kBrowse)
        return QStringLiteral("Browse");
    if (tabId == kMyStations)
        return QStringLiteral("My Stations");
    return QStringLiteral("Recordings");
}

void HomeScreenModel::setHomeTabs(const QStringList &tabs)
{
    if (homeTabs_ == tabs)
        return;
    homeTabs_ = tabs;
    Q_EMIT inputsChanged();
    rebuild();
}

void HomeScreenModel::setRecordingsEnabled(bool enabled)
{
    if (recordingsEnabled_ == enabled)
        return;
    recordingsEnabled_ = enabled;
    Q_EMIT inputsChanged();
    rebuild();
}

void HomeScreenModel::setSignedIn(bool signedIn)
{
    if (signedIn_ == signedIn)
        return;
    signedIn_ = signedIn;
    Q_EMIT inputsChanged();
    rebuild();
}

void HomeScreenModel::setCatalogue(CatalogueProviders *catalogue)
{
    if (catalogue_ == catalogue)
        return;
    disconnect(queryConnection_);
    catalogue_ = catalogue;
    if (catalogue_)
        queryConnection_ = connect(catalogue_, &CatalogueProviders::searchQueryChanged, this,
                                   &HomeScreenModel::queryChanged);
    Q_EMIT catalogueChanged();
    Q_EMIT queryChanged();
}

QVariantList HomeScreenModel::tabs() const
{
    QVariantList out;
    for (const QString &id : tabIds_)
        out.append(QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("label"), labelOf(id)}});
    return out;
}

QString HomeScreenModel::currentTab() const { return tabIds_.value(currentIndex_); }

void HomeScreenModel::setCurrentIndex(int index)
{
    // While the tab bar rebuilds its tabs it passes through indexes that are nobody's choice.
    if (rebuilding_ || index < 0 || index >= tabIds_.size() || index == currentIndex_)
        return;
    currentIndex_ = index;
    chosen_ = true;
    Q_EMIT currentIndexChanged();
    rebuild();
}

void HomeScreenModel::rebuild()
{
    const QStringList next = tabsFor(homeTabs_, recordingsEnabled_);
    const bool tabsDiffer = next != tabIds_;
    const QString before = currentTab();
    const int beforeIndex = currentIndex_;
    tabIds_ = next;
    // A tab the user went to stays current wherever it moves. Otherwise (before any choice, or when
    // the chosen tab went) the same place, or the last tab when there are fewer now: the first
    // configuration's own first tab is where a new window starts.
    const int kept = chosen_ ? int(tabIds_.indexOf(before)) : -1;
    currentIndex_ = kept >= 0 ? kept : std::min<int>(currentIndex_, int(tabIds_.size()) - 1);
    if (tabsDiffer) {
        const QScopedValueRollback guard(rebuilding_, true);
        Q_EMIT tabsChanged();
    }
    // Also when nothing moved: the rebuilt tab bar is told the current tab again.
    if (tabsDiffer || currentIndex_ != beforeIndex || before != currentTab())
        Q_EMIT currentIndexChanged();
    maybeJumpToMyStations();
    const bool showAdd = showAddButton();
    if (showAdd != lastShowAdd_) {
        lastShowAdd_ = showAdd;
        Q_EMIT showAddButtonChanged();
    }
}

void HomeScreenModel::maybeJumpToMyStations()
{
    const int myStations = int(tabIds_.indexOf(kMyStations));
    if (!signedIn_ || jumped_ || currentIndex_ != 0 || myStations <= 0)
        return;
    jumped_ = true;
    // After the frame that shows the tabs, so the move is seen; the tab list may have changed by then,
    // and a user who chose another tab in between stays there.
    QPointer<HomeScreenModel> self(this);
    const QString from = currentTab();
    QTimer::singleShot(0, this, [self, from] {
        if (!self || self->currentTab() != from)
            return;
        const int at = int(self->tabIds_.indexOf(kMyStations));
        if (at >= 0)
            self->setCurrentIndex(at);
    });
}

QString HomeScreenModel::query() const { return catalogue_ ? catalogue_->searchQuery() : query_; }

void HomeScreenModel::setQuery(const QString &query)
{
    if (catalogue_) {
        catalogue_->setSearchQuery(query);
        return;
    }
    if (query_ == query)
        return;
    query_ = query;
    Q_EMIT queryChanged();
}

bool HomeScreenModel::showAddButton() const { return !searching_ && currentTab() == kMyStations; }

void HomeScreenModel::toggleSearch()
{
    searching_ = !searching_;
    if (!searching_) {
        // Leaving search forgets it at once, also a keystroke still waiting for its pause.
        if (debounce_)
            debounce_->stop();
        if (!searchText_.isEmpty()) {
            searchText_.clear();
            Q_EMIT searchTextChanged();
        }
        setQuery(QString());
    }
    Q_EMIT searchingChanged();
    rebuild();
}

void HomeScreenModel::searchChanged(const QString &text)
{
    if (searchText_ != text) {
        searchText_ = text;
        Q_EMIT searchTextChanged();
    }
    if (!debounce_)
        debounce_ = clock_->createTimer([this] { setQuery(searchText_.trimmed()); });
    debounce_->start(kSearchPause, false);
}

} // namespace wavorly
