#include "providers/admin/ClientConfigModel.h"

#include "core/Async.h"
#include "core/Errors.h"
#include "core/Json.h"
#include "models/NavConfig.h"
#include "models/RemoteConfig.h"
#include "models/VersionGate.h"
#include "providers/admin/ClientConfigDocument.h"
#include "services/AdminApi.h"
#include "theme/NeuTokens.h"

#include <QJsonArray>

namespace wavorly {

using namespace clientconfig;

namespace {

Argb argb(const QColor &color) { return color.rgba(); }

std::optional<Argb> compiledColor(const QString &token)
{
    const NeuTokens t;
    const QHash<QString, QColor> colors{{u"accent"_qs, t.accent},     {u"accent2"_qs, t.accent2},
                                        {u"accent3"_qs, t.accent3},   {u"error"_qs, t.error},
                                        {u"onAccent"_qs, t.onAccent}, {u"playerBarBackground"_qs, t.playerBarBackground}};
    if (!colors.contains(token))
        return std::nullopt;
    return argb(colors.value(token));
}

double compiledNumber(const QString &token)
{
    const NeuTokens t;
    if (token == u"borderWidth")
        return t.borderWidth;
    if (token == u"shadowOffset")
        return t.shadowOffset;
    if (token == u"radius")
        return t.radius;
    return t.radiusLarge;
}

Argb compiledPalette(const QString &palette, const QString &key)
{
    const NeuTokens t;
    const NeuPalette &p = palette == u"dark" ? t.dark : t.light;
    return argb(key == u"ink" ? p.ink : key == u"paper" ? p.paper : p.tabStrip);
}

// Whole values without a fraction (3), others in their shortest form (2.5).
QString shortNumber(double d) { return QString::number(d, 'g', QLocale::FloatingPointShortest); }

using Shape = ClientConfigRow::Shape;

// A plain function: a lambda made inside a coroutine body may be destroyed twice (g++ 12).
QCoro::Task<QString> rawTextOnWorker(QJsonObject document)
{
    return onWorkerThread([document = std::move(document)] { return pretty(document); });
}

Shape field(const char16_t *kind, QStringList path, QString label, QString hint)
{
    Shape s;
    s.kind = QString::fromUtf16(kind);
    s.path = std::move(path);
    s.label = std::move(label);
    s.hint = std::move(hint);
    return s;
}

Shape note(QString text)
{
    Shape s;
    s.kind = u"note"_qs;
    s.note = [text](const QJsonObject &) { return text; };
    return s;
}

Shape colour(QStringList path, QString label, Argb compiled)
{
    Shape s = field(u"color", std::move(path), std::move(label), colorToHex(compiled));
    s.compiled = compiled;
    return s;
}

} // namespace

// ---- rows

ClientConfigRow::ClientConfigRow(Shape shape, ClientConfigModel *model) : QObject(model), shape_(std::move(shape)), model_(model) {}

bool ClientConfigRow::checked() const
{
    if (!model_ || !model_->document())
        return true;
    const QJsonValue v = valueAt(*model_->document(), shape_.path);
    return !(v.isBool() && !v.toBool());
}

QString ClientConfigRow::note() const
{
    if (!shape_.note)
        return {};
    return shape_.note(model_ && model_->document() ? *model_->document() : QJsonObject());
}

std::optional<Argb> ClientConfigRow::typedColor() const { return parseColor(QJsonValue(text_.trimmed())); }

QColor ClientConfigRow::swatchColor() const { return QColor::fromRgba(typedColor().value_or(shape_.compiled)); }
bool ClientConfigRow::swatchServed() const { return typedColor().has_value(); }
QString ClientConfigRow::swatchTip() const { return swatchServed() ? u"Served value"_qs : u"Compiled default"_qs; }

void ClientConfigRow::edit(const QString &text)
{
    if (text == text_)
        return; // a refill coming back from a text area, which has no edit signal of its own
    text_ = text;
    if (!model_)
        return;
    if (shape_.kind == u"number")
        model_->setPath(shape_.path, numberValue(text));
    else if (shape_.kind == u"idList")
        model_->setPath(shape_.path, idListValue(text));
    else
        model_->setPath(shape_.path, textValue(text));
    if (shape_.kind == u"color")
        Q_EMIT swatchChanged();
}

void ClientConfigRow::toggle(bool on)
{
    if (!model_ || shape_.kind != u"flag")
        return;
    model_->setPath(shape_.path, on ? std::nullopt : std::optional<QJsonValue>(false));
    Q_EMIT documentChanged();
}

void ClientConfigRow::refill(const QJsonObject &doc)
{
    if (shape_.kind == u"flag" || shape_.kind == u"note") {
        Q_EMIT documentChanged();
        return;
    }
    const QJsonValue v = valueAt(doc, shape_.path);
    text_ = shape_.kind == u"idList" ? idListText(v) : fieldText(v);
    Q_EMIT refilled();
    if (shape_.kind == u"color")
        Q_EMIT swatchChanged();
}

// ---- the screen

ClientConfigModel::ClientConfigModel(ClientConfigDependencies deps, QObject *parent) : QObject(parent), deps_(std::move(deps))
{
    buildForm();
}

ClientConfigModel::~ClientConfigModel() = default;

void ClientConfigModel::buildForm()
{
    QList<std::pair<QString, QList<Shape>>> sections;

    sections.append({u"Delivery"_qs, {field(u"number", {u"ttlSeconds"_qs}, u"TTL (seconds)"_qs, u"900"_qs)}});

    QList<Shape> flags{note(u"Off = feature hidden on every client this build knows. Unset flags are on."_qs)};
    for (const QString &id : Flags::all())
        flags.append(field(u"flag", {u"flags"_qs, id}, id, {}));
    sections.append({u"Flags"_qs, flags});

    QList<Shape> version{
        field(u"text", {u"version"_qs, u"minimum"_qs}, u"Minimum (blocking below)"_qs, u"e.g. 1.3.50"_qs),
        field(u"text", {u"version"_qs, u"recommended"_qs}, u"Recommended (nudge below)"_qs, u"e.g. 1.3.61"_qs),
        field(u"text", {u"version"_qs, u"message"_qs}, u"Message"_qs, u"Shown on the update screen / nudge"_qs),
        note(u"Store URLs (empty = compiled default; iOS/web have none)"_qs)};
    const VersionGate compiledGate;
    for (const char16_t *platform : {u"android", u"ios", u"macos", u"windows", u"linux", u"web"}) {
        const QString id = QString::fromUtf16(platform);
        const std::optional<QString> url = compiledGate.storeUrlFor(id);
        version.append(field(u"text", {u"version"_qs, u"storeUrl"_qs, id}, id, url && !url->isEmpty() ? *url : u"—"_qs));
    }
    sections.append({u"Version gate"_qs, version});

    QList<Shape> copy;
    for (const QString &key : Copy::all()) {
        const QString compiled = Copy::builtInDefault(key).value_or(QString());
        Shape s = field(u"text", {u"copy"_qs, key}, key, compiled.isEmpty() ? u"(empty by default)"_qs : compiled);
        s.multiline = key == u"about.notice";
        copy.append(s);
    }
    sections.append({u"Copy"_qs, copy});

    QList<Shape> tokens;
    for (const QString &token : ThemeKeys::colorTokens())
        tokens.append(colour({u"theme"_qs, u"tokens"_qs, token}, token, *compiledColor(token)));
    for (const SizeTokenRange &range : ThemeKeys::sizeTokens())
        tokens.append(field(u"number", {u"theme"_qs, u"tokens"_qs, range.name},
                            range.name + u" ("_qs + QString::number(range.lowest, 'f', 1) + u"–"_qs +
                                QString::number(range.highest, 'f', 1) + u")"_qs,
                            shortNumber(compiledNumber(range.name))));
    sections.append({u"Theme tokens"_qs, tokens});

    for (const QString &palette : {u"light"_qs, u"dark"_qs}) {
        QList<Shape> rows;
        for (const QString &key : ThemeKeys::paletteKeys())
            rows.append(colour({u"theme"_qs, palette, key}, key, compiledPalette(palette, key)));
        sections.append({u"Theme · "_qs + palette, rows});
    }

    QList<Shape> font{
        note(u"Weights alone restyle the compiled font. A family with no URL must already exist on the device. A "
             "downloadable face needs all three: family, an https .ttf/.otf URL, and its sha256 — clients refuse a "
             "font they cannot verify."_qs),
        field(u"text", {u"theme"_qs, u"font"_qs, u"family"_qs}, u"family"_qs, u"(platform font)"_qs),
        field(u"text", {u"theme"_qs, u"font"_qs, u"url"_qs}, u"url"_qs, u"https://…/Inter.ttf"_qs),
        field(u"text", {u"theme"_qs, u"font"_qs, u"sha256"_qs}, u"sha256"_qs, u"64 hex chars — shasum -a 256 the file"_qs)};
    for (const QString &weight : ThemeKeys::weightKeys())
        font.append(field(u"number", {u"theme"_qs, u"font"_qs, u"weights"_qs, weight}, u"weights."_qs + weight,
                          u"100–900, steps of 100"_qs));
    sections.append({u"Theme · font"_qs, font});

    QList<Shape> links{note(u"http(s) or mailto. Empty = the compiled URL (shown as the hint); Support has none, so it "
                           "stays hidden until set."_qs)};
    for (const QString &key : Links::all()) {
        const QString compiled = Links::builtInDefault(key).value_or(QString());
        links.append(field(u"text", {u"links"_qs, key}, key, compiled.isEmpty() ? u"(hidden by default)"_qs : compiled));
    }
    sections.append({u"Links"_qs, links});

    Shape browse = note({});
    browse.note = [](const QJsonObject &doc) {
        const QJsonValue list = valueAt(doc, {u"nav"_qs, u"browseSections"_qs});
        const QString count = list.isArray() ? QString::number(list.toArray().size()) : u"compiled"_qs;
        return u"Browse sections ("_qs + count +
               u") are edited on the Raw JSON tab: [{\"kind\": \"topVoted|countries|tags|tag|country\", \"title\"?: "
               "\"…\", \"source\"?: \"tag name / country code\"}]."_qs;
    };
    sections.append({u"Navigation"_qs,
                     {note(u"Comma-separated ids, in display order. Empty = compiled list. Unknown ids are ignored by clients."_qs),
                      field(u"idList", {u"nav"_qs, u"drawer"_qs}, u"Drawer"_qs, NavConfig::defaultDrawer().join(u", ")),
                      field(u"idList", {u"nav"_qs, u"homeTabs"_qs}, u"Home tabs"_qs, NavConfig::defaultHomeTabs().join(u", ")),
                      browse}});

    for (const auto &[title, shapes] : sections) {
        QVariantList rows;
        for (const Shape &shape : shapes) {
            auto *row = new ClientConfigRow(shape, this);
            rows_.append(row);
            rows.append(QVariant::fromValue<QObject *>(row));
        }
        sections_.append(QVariantMap{{u"title"_qs, title}, {u"rows"_qs, rows}});
    }
}

ClientConfigRow *ClientConfigModel::row(const QString &key) const
{
    for (ClientConfigRow *r : rows_)
        if (r->kind() != u"note" && r->key() == key)
            return r;
    return nullptr;
}

QString ClientConfigModel::errorText() const
{
    return error_ ? u"Could not load config: "_qs + *error_ : QString();
}

QString ClientConfigModel::saveLabel() const { return dirty_ ? u"Save"_qs : u"Saved"_qs; }

QString ClientConfigModel::metaLine() const { return clientconfig::metaLine(meta_); }

QString ClientConfigModel::overridesLine() const
{
    const QJsonValue list = doc_ ? doc_->value(u"overrides") : QJsonValue();
    return u"Overrides ("_qs + QString::number(list.isArray() ? list.toArray().size() : 0) +
           u") are edited on the Raw JSON tab."_qs;
}

QVariantMap ClientConfigModel::reloadQuestion() const
{
    return {{u"title"_qs, u"Discard unsaved edits?"_qs},
            {u"text"_qs, u"Reloading replaces your unsaved edits with the document on the server."_qs},
            {u"buttons"_qs, QVariantList{QVariantMap{{u"id"_qs, u"cancel"_qs}, {u"label"_qs, u"Cancel"_qs}, {u"danger"_qs, false}},
                                         QVariantMap{{u"id"_qs, u"reload"_qs}, {u"label"_qs, u"Reload"_qs}, {u"danger"_qs, true}}}}};
}

void ClientConfigModel::setDirty(bool dirty)
{
    if (dirty_ == dirty)
        return;
    dirty_ = dirty;
    Q_EMIT changed();
}

void ClientConfigModel::setPath(const QStringList &path, const std::optional<QJsonValue> &value)
{
    if (!doc_)
        return;
    setDocPath(*doc_, path, value);
    rawOutOfDate();
    ++edits_;
    dirty_ = true;
    Q_EMIT changed();
}

void ClientConfigModel::syncFieldsFromDoc()
{
    const QJsonObject doc = doc_.value_or(QJsonObject());
    for (ClientConfigRow *r : std::as_const(rows_))
        r->refill(doc);
    Q_EMIT changed();
}

void ClientConfigModel::refillRaw()
{
    const quint64 build = ++rawBuild_;
    QJsonObject doc = doc_.value_or(QJsonObject());
    if (!hasMoreValuesThan(doc, kLargeDocumentValues)) {
        setRaw(pretty(doc));
        return;
    }
    setRawBuilding(true);
    detach(buildRaw(build, std::move(doc)), u"config raw text"_qs);
}

QCoro::Task<void> ClientConfigModel::buildRaw(quint64 build, QJsonObject doc)
{
    QPointer<ClientConfigModel> self(this);
    auto making = rawTextOnWorker(std::move(doc));
    QString text = co_await std::move(making);
    if (self && build == rawBuild_)
        setRaw(std::move(text));
}

void ClientConfigModel::setRaw(QString text)
{
    raw_ = std::move(text);
    rawCurrent_ = true;
    rawEdited_ = false;
    setRawBuilding(false);
    Q_EMIT rawRefilled();
}

void ClientConfigModel::rawOutOfDate()
{
    rawCurrent_ = false;
    ++rawBuild_;
    setRawBuilding(false);
}

void ClientConfigModel::setRawBuilding(bool building)
{
    if (rawBuilding_ == building)
        return;
    rawBuilding_ = building;
    Q_EMIT rawBuildingChanged();
}

void ClientConfigModel::editRaw(const QString &text)
{
    if (text == raw_ || rawBuilding_)
        return; // a refill arriving in the editor, or the editor before its text is made
    raw_ = text;
    rawCurrent_ = false;
    rawEdited_ = true;
    ++edits_;
    setDirty(true);
}

bool ClientConfigModel::applyRaw()
{
    // Nothing typed since the text was made from the document: it says nothing new, and a large
    // document is not parsed again for it.
    if (!rawEdited_)
        return true;
    QJsonObject parsed;
    try {
        parsed = parseRaw(raw_);
    } catch (const json::JsonError &e) {
        Q_EMIT notice(u"Raw JSON: "_qs + e.message(), kStandardMs);
        return false;
    }
    // Different values make different texts; only values Qt takes for equal (40 and 40.0, which the
    // document keeps apart) need the texts compared.
    const QJsonObject before = doc_.value_or(QJsonObject());
    if (parsed != before || pretty(parsed) != pretty(before)) {
        dirty_ = true;
        ++edits_;
    }
    doc_ = parsed;
    rawEdited_ = false;
    syncFieldsFromDoc();
    return true;
}

void ClientConfigModel::selectTab(int index)
{
    if (!doc_ || index == tab_ || (index != 0 && index != 1))
        return;
    if (index == 1) {
        // The text is made again only when the document changed since: a switch is no rebuild.
        if (!rawCurrent_ && !rawBuilding_)
            refillRaw();
        tab_ = 1;
    } else if (applyRaw()) {
        tab_ = 0;
    }
    // Also when the tab stays: the tab bar moved on its own and goes back.
    Q_EMIT tabChanged();
}

void ClientConfigModel::apply(const QJsonObject &answer)
{
    Answer a = readAnswer(answer);
    doc_ = std::move(a.doc);
    meta_ = std::move(a.meta);
    syncFieldsFromDoc();
    // The Raw JSON text of a large document costs time: it is made when that tab shows.
    rawOutOfDate();
    rawEdited_ = false;
    if (tab_ == 1)
        refillRaw();
}

void ClientConfigModel::reload()
{
    if (!canReload())
        return;
    if (dirty_)
        Q_EMIT reloadConfirmationRequested();
    else
        load();
}

void ClientConfigModel::answerReload(const QString &choice)
{
    if (choice == u"reload" && canReload())
        load();
}

void ClientConfigModel::load() { detach(loadTask(), u"config load"_qs); }

QCoro::Task<void> ClientConfigModel::loadTask()
{
    QPointer<ClientConfigModel> self(this);
    const int generation = ++loadGeneration_;
    loading_ = true;
    error_.reset();
    Q_EMIT changed();
    try {
        std::shared_ptr<AdminApi> api = deps_.api ? deps_.api() : nullptr;
        if (!api)
            throw ApiException(u"no admin client"_qs);
        auto pending = api->configDoc();
        const QJsonObject answer = co_await std::move(pending);
        if (!self || generation != loadGeneration_)
            co_return;
        apply(answer);
        loading_ = false;
        dirty_ = false;
    } catch (const std::exception &e) {
        if (!self || generation != loadGeneration_)
            co_return;
        loading_ = false;
        error_ = wavorly::errorText(e);
    }
    Q_EMIT changed();
}

void ClientConfigModel::save() { detach(saveTask(), u"config save"_qs); }

QCoro::Task<void> ClientConfigModel::saveTask()
{
    if (!canSave())
        co_return;
    if (tab_ == 1 && !applyRaw())
        co_return;
    QPointer<ClientConfigModel> self(this);
    // The stored document should reach this app even when the page goes meanwhile.
    const std::function<QCoro::Task<void>()> refresh = deps_.refreshConfig;
    saving_ = true;
    Q_EMIT changed();
    const quint64 editsBefore = edits_;
    try {
        std::shared_ptr<AdminApi> api = deps_.api ? deps_.api() : nullptr;
        if (!api)
            throw ApiException(u"no admin client"_qs);
        auto pending = api->putConfigDoc(*doc_);
        const QJsonObject answer = co_await std::move(pending);
        bool editedMeanwhile = false;
        if (self) {
            // Edits typed while the save ran stay (and stay unsaved); without them the server's
            // stored document replaces the working copy. A success answer without a readable "doc"
            // still stored what was sent, which is then the working copy as it is.
            editedMeanwhile = edits_ != editsBefore;
            const QJsonValue meta = answer.value(u"meta");
            if (meta.isObject())
                meta_ = meta.toObject();
            if (!editedMeanwhile && answer.value(u"doc").isObject())
                apply(answer);
        }
        if (refresh) {
            auto refreshing = refresh();
            co_await std::move(refreshing);
        }
        if (!self)
            co_return;
        saving_ = false;
        dirty_ = editedMeanwhile || edits_ != editsBefore;
        error_.reset(); // the document shown is the server's now, whatever an earlier load said
        Q_EMIT changed();
        Q_EMIT notice(u"Config saved"_qs, kSavedMs);
    } catch (const AdminApiException &e) {
        if (!self)
            co_return;
        saving_ = false;
        Q_EMIT changed();
        Q_EMIT notice(e.statusCode() == 400 ? QString(u"Rejected: "_qs + e.error()) : e.error(), kRejectedMs);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        saving_ = false;
        Q_EMIT changed();
        Q_EMIT notice(u"Save failed: "_qs + wavorly::errorText(e), kStandardMs);
    }
}

} // namespace wavorly
