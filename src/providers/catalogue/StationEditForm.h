#pragma once
// The station edit screen's form: its ten texts, the check of the required fields, the save through an
// edit session, and stream discovery for the website (which fills the form and asks the view to let the
// user choose when several streams are found). Discovery never saves.

#include "models/RadioStation.h"
#include "providers/catalogue/StationEditSession.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

class MyStationsApi;
class MyStationsNotifier;

struct StationEditingDependencies
{
    MyStationsNotifier *stations = nullptr;
    // A client on the current token, and the token itself (none while signed out).
    std::function<std::shared_ptr<MyStationsApi>()> api;
    std::function<std::optional<QString>()> accessToken;
};

class StationEditForm : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString homepage MEMBER homepage_ NOTIFY fieldsChanged)
    Q_PROPERTY(QString name MEMBER name_ NOTIFY fieldsChanged)
    Q_PROPERTY(QString url MEMBER url_ NOTIFY fieldsChanged)
    Q_PROPERTY(QString favicon MEMBER favicon_ NOTIFY fieldsChanged)
    Q_PROPERTY(QString tags MEMBER tags_ NOTIFY fieldsChanged)
    Q_PROPERTY(QString description MEMBER description_ NOTIFY fieldsChanged)
    Q_PROPERTY(QString country MEMBER country_ NOTIFY fieldsChanged)
    Q_PROPERTY(QString countryCode MEMBER countryCode_ NOTIFY fieldsChanged)
    Q_PROPERTY(QString codec MEMBER codec_ NOTIFY fieldsChanged)
    Q_PROPERTY(QString bitrate MEMBER bitrate_ NOTIFY fieldsChanged)

    Q_PROPERTY(bool editing READ editing CONSTANT)
    Q_PROPERTY(QString screenTitle READ screenTitle CONSTANT)
    Q_PROPERTY(QString saveLabel READ saveLabel CONSTANT)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    // A field differs from what the form opened with: leaving asks first.
    Q_PROPERTY(bool edited READ edited NOTIFY fieldsChanged)
    Q_PROPERTY(bool discovering READ discovering NOTIFY discoveringChanged)
    Q_PROPERTY(bool canDiscover READ canDiscover NOTIFY discoveringChanged)
    // "Required" under a field after a press of the save button found it empty.
    Q_PROPERTY(QString nameError READ nameError NOTIFY errorsChanged)
    Q_PROPERTY(QString urlError READ urlError NOTIFY errorsChanged)

public:
    StationEditForm(StationEditingDependencies deps, std::optional<RadioStation> original, QObject *parent = nullptr);

    bool editing() const { return original_.has_value(); }
    QString screenTitle() const { return editing() ? QStringLiteral("Edit Station") : QStringLiteral("Add Station"); }
    QString saveLabel() const { return editing() ? QStringLiteral("Save") : QStringLiteral("Add Station"); }
    bool edited() const;
    bool saving() const;
    bool discovering() const { return discovering_; }
    bool canDiscover() const { return !discovering_ && !homepage_.trimmed().isEmpty(); }
    QString nameError() const { return nameError_; }
    QString urlError() const { return urlError_; }
    StationEditSession *session() const { return session_; }

    // Checks the required fields; true when the form may be sent.
    Q_INVOKABLE bool validate();
    Q_INVOKABLE void save();
    Q_INVOKABLE void discover();
    // The user's choice among several streams, or none (-1) when the picker was dismissed.
    Q_INVOKABLE void pickStream(int index);

    // {title, subtitle, trailing} rows of the stream picker, in the answer's order.
    static QVariantList pickerRows(const QJsonArray &streams);

Q_SIGNALS:
    void fieldsChanged();
    void savingChanged();
    void discoveringChanged();
    void errorsChanged();
    void saved();
    // A snack bar: its text and how long it shows (0: the view's default).
    void notice(const QString &text, int durationMs);
    // Several streams were found: the view shows the picker and answers pickStream().
    void chooseStream(const QVariantList &rows);

private:
    QCoro::Task<void> runDiscovery(QString website);
    void applyMetadata(const QJsonObject &metadata);
    void applyStream(const QJsonObject &stream);
    void setDiscovering(bool value);
    QVariantMap fields() const;

    StationEditingDependencies deps_;
    std::optional<RadioStation> original_;
    QPointer<StationEditSession> session_;
    QString homepage_, name_, url_, favicon_, tags_, description_, country_, countryCode_, codec_, bitrate_;
    QString nameError_, urlError_;
    bool discovering_ = false;
    QJsonArray pendingStreams_;
    QVariantMap opened_;
};

// Makes the edit screen's forms (the container's stationEditing).
class StationEditing : public QObject
{
    Q_OBJECT
public:
    explicit StationEditing(StationEditingDependencies deps, QObject *parent = nullptr)
        : QObject(parent), deps_(std::move(deps))
    {
    }
    // A form for the station (an invalid value: a new station), owned by `owner` (the screen).
    Q_INVOKABLE wavorly::StationEditForm *begin(const QVariant &station, QObject *owner);

private:
    StationEditingDependencies deps_;
};

} // namespace wavorly
