#pragma once
// Where audio plays: this computer ("local") or a Sonos speaker known by its IP address.

#include <QMetaType>
#include <QString>

namespace wavorly::sonos {
class SonosSpeaker;
}

namespace wavorly {

struct OutputTarget
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(bool isLocal READ isLocal CONSTANT)

public:
    QString id;
    QString name;
    sonos::SonosSpeaker *speaker = nullptr; // absent for this computer

    static const OutputTarget &local(); // id "local", name "This device"
    bool isLocal() const { return speaker == nullptr; }

    // Targets are equal when their ids are; name and speaker are not compared.
    bool operator==(const OutputTarget &other) const { return id == other.id; }
};

} // namespace wavorly

Q_DECLARE_METATYPE(wavorly::OutputTarget)
