#pragma once
// The client configuration document in one store: "/api/config" hands it to every client and the admin
// console reads and replaces it under "/api/admin/config", so what an administrator saves is what the
// clients read next. The document is kept as the bytes that were saved, so its numbers go back out
// exactly as they came in (40.0 stays 40.0).

#include "StandinServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

namespace wavorly::test {

// A handle; copies share the store. Safe from any thread.
class StandinConfig
{
public:
    // An empty `document`: one that names nothing.
    explicit StandinConfig(const QByteArray &document = {});

    QByteArray document() const;
    // {"doc": document, "meta": {"updatedAt", "updatedBy"}}; no "meta" before the first save.
    QByteArray answer() const;
    std::optional<QJsonObject> meta() const;
    // A save by `by`: the stored answer, or 400 {"error"} for a body that is not a JSON object or
    // whose "ttlSeconds" is not a number (as the real server checks it).
    StandinResponse save(const QByteArray &body, const QString &by);
    // The document and its meta as a kept store (StandinServer::keep), the document as its bytes.
    KeptStore kept() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace wavorly::test
