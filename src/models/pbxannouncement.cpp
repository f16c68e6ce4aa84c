#include "models/pbxannouncement.h"

#include <QStringList>

namespace tarnel {

QString PBXAnnouncement::bannerText(const QList<PBXAnnouncement> &announcements)
{
    QStringList messages;
    for (const PBXAnnouncement &announcement : announcements) {
        // Line breaks inside a message stay; only its ends are trimmed.
        const QString trimmed = announcement.message.trimmed();
        if (!trimmed.isEmpty())
            messages.append(trimmed);
    }
    return messages.join(QStringLiteral("   \u2022   "));
}

PBXAnnouncement PBXAnnouncement::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.required<QString>("id"), r.required<QString>("message")};
}

} // namespace tarnel
