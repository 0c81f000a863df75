#pragma once
// The speaker's music library; the app needs only its album-art URLs.

#include <QString>

namespace wavorly::sonos {

class SonosSpeaker;
class ContentDirectory;

class MusicLibrary
{
public:
    MusicLibrary(SonosSpeaker &speaker, ContentDirectory &contentDirectory)
        : speaker_(speaker), contentDirectory_(contentDirectory)
    {
    }
    SonosSpeaker &speaker() const { return speaker_; }
    ContentDirectory &contentDirectory() const { return contentDirectory_; }

    // An http(s) URI unchanged, any other appended to "http://<ip>:1400".
    QString buildAlbumArtFullUri(const QString &uri) const;

private:
    SonosSpeaker &speaker_;
    ContentDirectory &contentDirectory_;
};

} // namespace wavorly::sonos
