/*
 * Keeps the font family in step with the configuration's font override. A changed override starts
 * a load or, when it is empty, clears the family at once. Each change raises a generation number,
 * and a load that comes back under an older number is dropped.
 */
#include "providers/shell/RuntimeFontNotifier.h"

#include "core/Async.h"
#include "providers/shell/RemoteConfigNotifier.h"
#include "services/RuntimeFontLoader.h"

#include <QPointer>

namespace wavorly {

RuntimeFontNotifier::RuntimeFontNotifier(RemoteConfigNotifier *config, RuntimeFontLoader *loader, QObject *parent)
    : QObject(parent), config_(config), loader_(loader)
{
    connect(config_, &RemoteConfigNotifier::stateChanged, this, &RuntimeFontNotifier::follow);
    follow();
}

void RuntimeFontNotifier::follow()
{
    const FontOverride font = config_->state().theme.font;
    // font_ starts out unset, so the first call gets past this even when the override is empty.
    if (font_ && *font_ == font)
        return;
    font_ = font;
    const quint64 generation = ++generation_;
    if (font.isEmpty()) {
        setLoading(false);
        setFamily(std::nullopt);
        return;
    }
    setLoading(true);
    detach(load(font, generation), QStringLiteral("runtime font"));
}

QCoro::Task<void> RuntimeFontNotifier::load(FontOverride font, quint64 generation)
{
    const QPointer<RuntimeFontNotifier> self(this);
    const QPointer<RuntimeFontLoader> loader(loader_);
    if (!loader)
        co_return;
    const std::optional<QString> family = co_await loader->ensure(std::move(font));
    // After two quick changes, the run for generation 1 stops here because generation_ is already
    // 2.
    if (!self || generation != self->generation_)
        co_return;
    // Set before loading ends, so a listener of loadingChanged already reads the new family.
    self->setFamily(family);
    self->setLoading(false);
}

void RuntimeFontNotifier::setFamily(std::optional<QString> family)
{
    if (family_ == family)
        return;
    family_ = std::move(family);
    Q_EMIT familyChanged();
}

void RuntimeFontNotifier::setLoading(bool loading)
{
    if (std::exchange(loading_, loading) != loading)
        Q_EMIT loadingChanged();
}

} // namespace wavorly
