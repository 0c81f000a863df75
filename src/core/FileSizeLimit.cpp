#include "core/FileSizeLimit.h"

#include <csignal>

namespace wavorly {

void ignoreFileSizeSignal()
{
#ifdef SIGXFSZ
    static const bool ignored = [] { return std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR; }();
    (void)ignored;
#endif
}

} // namespace wavorly
