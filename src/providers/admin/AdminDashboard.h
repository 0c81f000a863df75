#pragma once
// The admin overview dashboard: the server's one snapshot of the catalogue read into four cards of
// lines and a footer, and the screen model that holds the snapshot (adminOverviewProvider) for it.
// Missing parts read as zero, empty or "never"; a part of the wrong JSON type fails the whole build.

#include "providers/FutureValue.h"
#include "providers/ProviderFamily.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <functional>

namespace wavorly {

class AdminProviders;

namespace dashboard {

struct Line
{
    QString label;
    QString value;
    QString detail;
    QString route{}; // empty: no tap action
    bool highlight = false;
    bool sub = false;
};

struct Card
{
    QString title;
    QString icon;
    QString route;
    QList<Line> lines;
};

struct Body
{
    QList<Card> cards;
    QString footer;
};

// A number's integer part, else its text parsed as a decimal integer, else 0.
qint64 count(const QJsonValue &value);
// 1234567 -> "1,234,567".
QString grouped(qint64 number);
// "<n> min ago" below an hour, "<n> h ago" below 48 hours, else "<n> days ago"; "never" for no time.
QString age(const QJsonValue &value, const QDateTime &now);
// Throws json::JsonError for wrongly typed parts.
Body build(const QJsonObject &overview, const QDateTime &now);

} // namespace dashboard

class AdminHomeModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // Each card: title, icon, route, lines (label, value, detail, route, highlight, sub).
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    Q_PROPERTY(QString footer READ footer NOTIFY changed)

public:
    AdminHomeModel(AdminProviders *providers, std::function<QDateTime()> now, QObject *parent = nullptr);

    bool isLoading() const;
    QString errorText() const { return errorText_; }
    QVariantList cards() const { return cards_; }
    QString footer() const { return footer_; }

    // Fetches the overview again.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void changed();

private:
    void follow();
    void rebuildView();

    QPointer<AdminProviders> providers_;
    std::function<QDateTime()> now_;
    FamilyWatch *watch_ = nullptr;
    QMetaObject::Connection entryConnection_;
    QString errorText_;
    QVariantList cards_;
    QString footer_;
};

} // namespace wavorly
