#pragma once
// The client configuration editor ("/admin/config"): the working copy of the document that the Form and
// the Raw JSON tabs both edit, the form's sections and fields, loading, and saving with a fresh fetch of
// this app's own remote configuration, so the change shows at once.
//
// Fields keep what the administrator typed until the next refill (after a load, a save or an applied Raw
// JSON text); an edit changes only its own path. The Raw JSON text is made from the document only when
// that tab shows and the document changed since, and leaving the tab parses the text only when it was
// typed in: switching tabs does not rebuild a large document. A large document's text is made off the UI
// thread; the tab waits for it (rawBuilding) and takes no typing meanwhile. A load answer without a
// "doc" object fails like any failed load, so a broken answer can never become an empty document that
// the next save hands every client. Raw JSON that does not parse, or whose top level is not an object,
// never reaches the document, and the text stays as typed.

#include "models/ThemeOverride.h"

#include <QColor>
#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

class AdminApi;
class ClientConfigModel;

struct ClientConfigDependencies
{
    // The admin client of the moment (adminApiProvider).
    std::function<std::shared_ptr<AdminApi>()> api;
    // RemoteConfigNotifier::refresh: never fails.
    std::function<QCoro::Task<void>()> refreshConfig;
};

// One row of a form section: a field ("text", "number", "color", "idList"), a flag switch ("flag") or a
// small text ("note").
class ClientConfigRow : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString kind READ kind CONSTANT)
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(bool multiline READ multiline CONSTANT)
    // The field's text; notifies only on a refill, never for the administrator's own typing.
    Q_PROPERTY(QString text READ text NOTIFY refilled)
    // Flags: on unless the document's "flags" holds false for the id.
    Q_PROPERTY(bool checked READ checked NOTIFY documentChanged)
    // Notes: their text (some count entries of the document).
    Q_PROPERTY(QString note READ note NOTIFY documentChanged)
    // Colour fields: the swatch follows the typing.
    Q_PROPERTY(QColor swatchColor READ swatchColor NOTIFY swatchChanged)
    Q_PROPERTY(bool swatchServed READ swatchServed NOTIFY swatchChanged)
    Q_PROPERTY(QString swatchTip READ swatchTip NOTIFY swatchChanged)

public:
    struct Shape
    {
        QString kind;
        QStringList path; // flags: {"flags", id}
        QString label;
        QString hint;
        bool multiline = false;
        Argb compiled = 0;                            // colour fields
        std::function<QString(const QJsonObject &)> note; // notes
    };

    ClientConfigRow(Shape shape, ClientConfigModel *model);

    QString kind() const { return shape_.kind; }
    QString key() const { return shape_.path.join(u'.'); }
    const QStringList &path() const { return shape_.path; }
    QString label() const { return shape_.label; }
    QString hint() const { return shape_.hint; }
    bool multiline() const { return shape_.multiline; }
    QString text() const { return text_; }
    bool checked() const;
    QString note() const;
    QColor swatchColor() const;
    bool swatchServed() const;
    QString swatchTip() const;

    // The administrator typed: the document changes at this row's path.
    Q_INVOKABLE void edit(const QString &text);
    // The flag switch: off stores false, on removes the flag (unset flags are on).
    Q_INVOKABLE void toggle(bool on);

    // From the document: the field's text.
    void refill(const QJsonObject &doc);

Q_SIGNALS:
    void refilled();
    void documentChanged();
    void swatchChanged();

private:
    std::optional<Argb> typedColor() const;

    Shape shape_;
    QPointer<ClientConfigModel> model_;
    QString text_;
};

class ClientConfigModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool dirty READ dirty NOTIFY changed)
    Q_PROPERTY(bool hasDocument READ hasDocument NOTIFY changed)
    // "Could not load config: " and the failure; empty while the last load has not failed.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(bool canReload READ canReload NOTIFY changed)
    // 0 Form, 1 Raw JSON.
    Q_PROPERTY(int tab READ tab NOTIFY tabChanged)
    // Notifies only on a refill, never for the administrator's own typing.
    Q_PROPERTY(QString rawText READ rawText NOTIFY rawRefilled)
    // The Raw JSON text of a large document is being made.
    Q_PROPERTY(bool rawBuilding READ rawBuilding NOTIFY rawBuildingChanged)
    Q_PROPERTY(QString metaLine READ metaLine NOTIFY changed)
    Q_PROPERTY(QString overridesLine READ overridesLine NOTIFY changed)
    // Each: title, rows (ClientConfigRow objects).
    Q_PROPERTY(QVariantList sections READ sections CONSTANT)
    // The question before a reload discards edits: title, text, buttons ({id, label, danger}).
    Q_PROPERTY(QVariantMap reloadQuestion READ reloadQuestion CONSTANT)

public:
    static constexpr int kSavedMs = 4000;
    static constexpr int kRejectedMs = 8000;
    static constexpr int kStandardMs = 4000;
    // From this many values on, the Raw JSON text is made on a worker thread.
    static constexpr qsizetype kLargeDocumentValues = 5000;

    explicit ClientConfigModel(ClientConfigDependencies deps, QObject *parent = nullptr);
    ~ClientConfigModel() override;

    bool loading() const { return loading_; }
    bool saving() const { return saving_; }
    bool dirty() const { return dirty_; }
    bool hasDocument() const { return doc_.has_value(); }
    QString errorText() const;
    QString saveLabel() const;
    bool canSave() const { return !loading_ && !saving_ && doc_; }
    bool canReload() const { return !loading_ && !saving_; }
    int tab() const { return tab_; }
    QString rawText() const { return raw_; }
    bool rawBuilding() const { return rawBuilding_; }
    QString metaLine() const;
    QString overridesLine() const;
    QVariantList sections() const { return sections_; }
    QVariantMap reloadQuestion() const;
    const std::optional<QJsonObject> &document() const { return doc_; }
    QList<ClientConfigRow *> rows() const { return rows_; }
    ClientConfigRow *row(const QString &key) const;

    Q_INVOKABLE void selectTab(int index);
    Q_INVOKABLE void editRaw(const QString &text);
    // Reload: at once when nothing is unsaved, else after the question (reloadConfirmationRequested).
    Q_INVOKABLE void reload();
    // The answer to the question: "reload" loads, anything else keeps the edits.
    Q_INVOKABLE void answerReload(const QString &choice);
    // Loads without asking (the screen's start and "Retry").
    Q_INVOKABLE void load();
    Q_INVOKABLE void save();

    QCoro::Task<void> loadTask();
    QCoro::Task<void> saveTask();
    // The Raw JSON text into the document; false (with its snack bar) when it does not parse.
    bool applyRaw();
    // One edit of the working copy at `path`; none removes.
    void setPath(const QStringList &path, const std::optional<QJsonValue> &value);

Q_SIGNALS:
    void changed();
    void tabChanged();
    void rawRefilled();
    void rawBuildingChanged();
    void notice(const QString &text, int durationMs);
    void reloadConfirmationRequested();

private:
    void buildForm();
    void apply(const QJsonObject &answer);
    void syncFieldsFromDoc();
    void refillRaw();
    QCoro::Task<void> buildRaw(quint64 build, QJsonObject doc);
    void setRaw(QString text);
    // The document changed: the text made from it, or being made, is out of date.
    void rawOutOfDate();
    void setRawBuilding(bool building);
    void setDirty(bool dirty);

    ClientConfigDependencies deps_;
    std::optional<QJsonObject> doc_;
    std::optional<QJsonObject> meta_;
    bool dirty_ = false;
    bool loading_ = true;
    bool saving_ = false;
    std::optional<QString> error_;
    int tab_ = 0;
    QString raw_;
    // raw_ is the pretty text of the document as it is now.
    bool rawCurrent_ = false;
    // The administrator typed in the Raw JSON tab since its last refill or apply.
    bool rawEdited_ = false;
    bool rawBuilding_ = false;
    // Counts the texts begun, so a text made from an older document is dropped.
    quint64 rawBuild_ = 0;
    int loadGeneration_ = 0;
    // Bumped by every edit of the working copy, so a save can tell whether edits came while it ran.
    quint64 edits_ = 0;
    QList<ClientConfigRow *> rows_;
    QVariantList sections_;
};

} // namespace wavorly
