#pragma once

// What every softphone widget test needs: readable names for theme colours in test tables, colleagues and
// consults as the platform and the engine report them, and a phone model put into a call state the way the
// engine would leave it.

#include "app/pbxtheme.h"
#include "phone/phonefixture.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace softphonetest {

using namespace tarnel;

// The token's name, so that tables read "warn" instead of a colour value; "?" for a colour that is no token.
inline QString tokenName(const ThemeColor &color)
{
    const QList<std::pair<ThemeColor, QString>> tokens{
        {PBXTheme::background, QStringLiteral("background")},
        {PBXTheme::ink, QStringLiteral("ink")},
        {PBXTheme::muted, QStringLiteral("muted")},
        {PBXTheme::dim, QStringLiteral("dim")},
        {PBXTheme::line, QStringLiteral("line")},
        {PBXTheme::soft, QStringLiteral("soft")},
        {PBXTheme::accent, QStringLiteral("accent")},
        {PBXTheme::ok, QStringLiteral("ok")},
        {PBXTheme::warn, QStringLiteral("warn")},
        {PBXTheme::info, QStringLiteral("info")},
        {PBXTheme::accentBG, QStringLiteral("accentBG")},
        {PBXTheme::okBG, QStringLiteral("okBG")},
        {PBXTheme::warnBG, QStringLiteral("warnBG")},
        {PBXTheme::infoBG, QStringLiteral("infoBG")},
        {PBXTheme::dimBG, QStringLiteral("dimBG")},
        {PBXTheme::card, QStringLiteral("card")},
    };
    for (const auto &[token, name] : tokens) {
        if (token == color)
            return name;
    }
    return QStringLiteral("?");
}

inline PBXAgent agent(const QString &id, const QString &name, const QString &extension, const QString &state,
    std::optional<bool> transferAvailable = std::nullopt, std::optional<QString> transferReason = std::nullopt)
{
    PBXAgent a;
    a.id = id;
    a.name = name;
    a.extension = extension;
    a.state = state;
    a.transferAvailable = transferAvailable;
    a.transferReason = transferReason;
    return a;
}

// A consult with 1002 while `heldPeer` has been on hold for `heldSecondsAgo` seconds.
inline Consult consult(const QString &heldPeer, qint64 heldSecondsAgo, bool callerLeft = false)
{
    Consult c;
    c.heldPeer = heldPeer;
    c.heldSince = QDateTime::currentDateTimeUtc().addSecs(-heldSecondsAgo);
    c.to = QStringLiteral("1002");
    c.callerLeft = callerLeft;
    return c;
}

// A model with a hand-typed line, registered or not, in the given call state ("idle" leaves it idle). A call in
// any other state has a peer; an active one was answered `answeredSecondsAgo` seconds ago.
inline void putInState(PhoneModel &model, const QString &state, bool registered = true, qint64 answeredSecondsAgo = 0)
{
    model.profile.set(phonetest::manualLine());
    model.registered.set(registered);
    model.engineRunning.set(registered);
    if (state != u"idle") {
        model.peer.set(QStringLiteral("sip:3001234567@sip.provider.test"));
        model.sipID.set(QStringLiteral("call-1"));
    }
    if (state == u"active")
        model.startedAt.set(QDateTime::currentDateTimeUtc().addSecs(-answeredSecondsAgo));
    model.callState.set(state);
}

} // namespace softphonetest
