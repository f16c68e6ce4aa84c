#pragma once

// The company's active announcements and the one line of text the window's banner shows.

#include "common/json.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace tarnel {

struct PBXAnnouncement {
    QString id;
    QString message;

    // The messages in list order, each trimmed of white space and line breaks at both ends, empty
    // ones left out, joined by "   •   "; empty when nothing is left.
    static QString bannerText(const QList<PBXAnnouncement> &announcements);

    static PBXAnnouncement fromJson(const QJsonObject &object);
    friend bool operator==(const PBXAnnouncement &, const PBXAnnouncement &) = default;
};

} // namespace tarnel
