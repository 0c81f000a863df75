#pragma once
// The rules of the browse screen: its tabs from the configured sections, and the rows of its country and
// tag lists (which items are listed, their label and count, and what a tap opens).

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
    // The section ids joined with "|": a new key starts the tabs afresh on the first.
    Q_PROPERTY(QString tabKey READ tabKey NOTIFY sectionsChanged)
    // More than three tabs scroll; three or fewer share the width.
    Q_PROPERTY(bool scrollable READ scrollable NOTIFY sectionsChanged)

public:
    static constexpr int kFixedTabs = 3;

    using QObject::QObject;

    QVariantList sections() const { return sections_; }
    void setSections(const QVariantList &sections);
    QVariantList tabs() const;
    QString tabKey() const;
    bool scrollable() const { return tabs().size() > kFixedTabs; }

    // Countries with stations: {label, count, code, key} where key is the code, else the name.
    Q_INVOKABLE QVariantList countryRows(const QVariantList &countries) const;
    // Tags with a name and stations: {label, count, key}.
    Q_INVOKABLE QVariantList tagRows(const QVariantList &tags) const;

Q_SIGNALS:
    void sectionsChanged();

private:
    QVariantList sections_;
};

} // namespace wavorly
