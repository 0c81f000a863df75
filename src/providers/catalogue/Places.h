#pragma once
// One level of the place tree for one place (placesProvider's entry): fetched when the entry is made,
// loading, data or error. A region fetches its own level; a country, "-" as region, or a city fetch the
// country's level.

#include "models/PlaceNode.h"
#include "models/PlaceRef.h"

#include <QCoroTask>
#include <QObject>
#include <QVariant>
#include <exception>
#include <functional>
#include <optional>

namespace wavorly {

class RadioApi;

class PlaceLevel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant place READ placeVariant CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool hasNode READ hasNode NOTIFY stateChanged)
    Q_PROPERTY(QVariant node READ nodeVariant NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)

public:
    // Starts the fetch at once.
    PlaceLevel(PlaceRef place, std::shared_ptr<RadioApi> api, QObject *parent = nullptr);

    const PlaceRef &place() const { return place_; }
    QVariant placeVariant() const { return QVariant::fromValue(place_); }
    bool isLoading() const { return loading_; }
    bool hasNode() const { return node_.has_value(); }
    const std::optional<PlaceNode> &node() const { return node_; }
    QVariant nodeVariant() const { return node_ ? QVariant::fromValue(*node_) : QVariant(); }
    const std::exception_ptr &error() const { return error_; }
    QString errorText() const;

    // The region the fetch asks for: this place's own region only when it is one.
    static std::optional<QString> requestedRegion(const PlaceRef &place);

Q_SIGNALS:
    void stateChanged();

private:
    QCoro::Task<void> fetch(std::shared_ptr<RadioApi> api);

    PlaceRef place_;
    bool loading_ = true;
    std::optional<PlaceNode> node_;
    std::exception_ptr error_;
};

} // namespace wavorly
