#pragma once
// The family of the font that the configuration's theme override names, once it is usable, or none.
// The loader runs again only when the font override changes by value; while a newer font loads, the
// last family stays, and only the run for the current override sets the result.

#include "models/ThemeOverride.h"

#include <QObject>
#include <QCoroTask>
#include <optional>

namespace wavorly {

class RemoteConfigNotifier;
class RuntimeFontLoader;

class RuntimeFontNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString family READ familyText NOTIFY familyChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
public:
    RuntimeFontNotifier(RemoteConfigNotifier *config, RuntimeFontLoader *loader, QObject *parent = nullptr);

    const std::optional<QString> &family() const { return family_; }
    QString familyText() const { return family_.value_or(QString()); }
    bool isLoading() const { return loading_; }

Q_SIGNALS:
    void familyChanged();
    void loadingChanged();

private:
    void follow();
    QCoro::Task<void> load(FontOverride font, quint64 generation);
    void setFamily(std::optional<QString> family);
    void setLoading(bool loading);

    RemoteConfigNotifier *config_;
    RuntimeFontLoader *loader_;
    std::optional<FontOverride> font_;
    quint64 generation_ = 0;
    std::optional<QString> family_;
    bool loading_ = false;
};

} // namespace wavorly
