#pragma once

#include "phone/ringersounds.h"

#include <QByteArray>
#include <QString>

// Names a synthesised sound by its WAV data, so fake outputs can log what was played.
inline QString soundName(const QByteArray &wav)
{
    namespace sounds = tarnel::ringersounds;
    if (wav == sounds::bell())
        return QStringLiteral("bell");
    if (wav == sounds::ringbackTone())
        return QStringLiteral("ringback");
    if (wav == sounds::hangupData())
        return QStringLiteral("hangup");
    if (wav == sounds::holdOn())
        return QStringLiteral("holdOn");
    if (wav == sounds::holdOff())
        return QStringLiteral("holdOff");
    for (const auto &[key, tone] : sounds::keyTones()) {
        if (wav == tone)
            return QStringLiteral("key") + key;
    }
    return QStringLiteral("unknown");
}
