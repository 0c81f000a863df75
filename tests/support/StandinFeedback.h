#pragma once
// The stand-in's feedback inbox: "POST /api/feedback" keeps each well-formed message and answers 201
// Created; a body that is not a JSON object with a non-empty "message" and the text fields the app
// sends is refused with 400.

#include <QJsonObject>
#include <QList>

#include <memory>

namespace wavorly::test {

class StandinServer;

// A handle on the received messages for tests; copies share it. Safe from any thread.
class StandinFeedback
{
public:
    QList<QJsonObject> received() const;

    struct State;

private:
    friend StandinFeedback installFeedbackRoutes(StandinServer &);
    explicit StandinFeedback(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

StandinFeedback installFeedbackRoutes(StandinServer &server);

} // namespace wavorly::test
