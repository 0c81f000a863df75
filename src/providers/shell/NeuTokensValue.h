#pragma once
// The effective theme tokens: the configuration's theme override applied to the compiled defaults, with
// the text family of the runtime font once one is usable. Notifies only when the tokens differ.

#include "providers/DerivedValue.h"
#include "theme/NeuTokens.h"

namespace wavorly {

class RemoteConfigNotifier;
class RuntimeFontNotifier;

DerivedValue<NeuTokens> *makeNeuTokensValue(const RemoteConfigNotifier *config, const RuntimeFontNotifier *font,
                                            QObject *parent);

} // namespace wavorly
