#pragma once
// The rules of the browse screen: its tabs from the configured sections and which of them is selected,
// and the rows of its country and tag lists (which items are listed, their label and count, and what a
// tap opens).

#include <QObject>
#include <QVariant>

namespace wavorly {

class BrowseModel : public QObject
{
    Q_OBJECT
    // BrowseSection values as the navigation configuration holds them; empty: the default sections.
    Q_PROPERTY(QVariantList sections READ sections WRITE setSections NOTIFY sectionsChanged)
    // {id, kind, label, source} per tab, in order.
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY sectionsChanged)
    // More than three tabs scroll; three or fewer share the width.
    Q_PROPERTY(bool scrollable READ scrollable NOTIFY sectionsChanged)
    // The selected tab. Sections of other ids (number, order, kinds, sources) select the first again.
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentChanged)

public:
    static constexpr int kFixedTabs = 3;

    using QObject::QObject;

    QVariantList sections() const { return sections_; }
    void setSections(const QVariantList &sections);
    QVariantList tabs() const;
    bool scrollable() const { return tabs().size() > kFixedTabs; }
    int currentIndex() const;
    void setCurrentIndex(int index);

    // Countries with stations: {label, count, code, key} where key is the code, else the name; by label
    // in the app's collation, as the tags.
    Q_INVOKABLE QVariantList countryRows(const QVariantList &countries) const;
    // Tags with a name and stations: {label, count, key}.
    Q_INVOKABLE QVariantList tagRows(const QVariantList &tags) const;
    // What a tap on a row opens: {screen, properties}. A country with a code opens its place; one
    // without opens the stations by its name; a tag opens its stations.
    Q_INVOKABLE static QVariantMap countryTarget(const QVariantMap &row);
    Q_INVOKABLE static QVariantMap tagTarget(const QVariantMap &row);

Q_SIGNALS:
    void sectionsChanged();
    void currentChanged();

private:
    QStringList tabIds() const;

    QVariantList sections_;
    QString currentId_; // empty: the first tab
    bool rebuilding_ = false;
};

} // namespace wavorly
