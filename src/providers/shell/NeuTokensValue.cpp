#include "providers/shell/NeuTokensValue.h"

#include "providers/shell/RemoteConfigNotifier.h"
#include "providers/shell/RuntimeFontNotifier.h"

namespace wavorly {

DerivedValue<NeuTokens> *makeNeuTokensValue(const RemoteConfigNotifier *config, const RuntimeFontNotifier *font,
                                            QObject *parent)
{
    auto *value = new DerivedValue<NeuTokens>(
        [config, font] {
            NeuTokens tokens = applyTo(config->state().theme);
            if (font->family())
                tokens.fontFamily = font->family();
            return tokens;
        },
        parent);
    value->watch(config, &RemoteConfigNotifier::stateChanged);
    value->watch(font, &RuntimeFontNotifier::familyChanged);
    return value;
}

} // namespace wavorly
