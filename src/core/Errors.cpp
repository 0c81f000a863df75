#include "core/Errors.h"

#include "core/Json.h"

namespace wavorly {

QString errorText(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const WavorlyException *>(&error))
        return own->text();
    if (const auto *json = dynamic_cast<const json::JsonError *>(&error))
        return QStringLiteral("FormatException: ") + json->message();
    return QString::fromUtf8(error.what());
}

QString errorText(const std::exception_ptr &error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace wavorly
