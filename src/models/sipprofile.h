#pragma once

// The settings of the one SIP line the phone registers, and the texts derived from them: the keychain
// account of its password, the dial target, and the two texts the engine is started with.

#include "common/json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tarnel {

struct SIPProfile {
    QString id = newID();
    QString label = QStringLiteral("Mi línea");
    QString host;
    qint64 port = 5060;
    QString transport = QStringLiteral("udp");
    QString username;
    QString authUser;
    QString proxy;
    QString stun;
    QString nat = QStringLiteral("none");
    bool srtp = false;
    bool pbxManaged = false;
    QString pbxOrigin;
    QString pbxUserID;
    std::optional<QString> pbxCompany;
    qint64 localPort = 0;
    qint64 rtpMin = 40000;
    qint64 rtpMax = 40100;

    // A fresh random UUID in its 36-character upper-case form.
    static QString newID();

    // Strict: every key but "pbxCompany" is required; throws json::DecodeError.
    static SIPProfile fromJson(const QJsonObject &object);
    json::Value toJson() const;

    friend bool operator==(const SIPProfile &, const SIPProfile &) = default;

    // Account name under which the keychain keeps this line's password.
    QString credentialAccount() const;

    // Throws PhoneError with the sentence for the first check that fails.
    void validate(const QString &password) const;

    // The SIP address to call for the dialled text or extension; throws PhoneError.
    QString destination(const QString &text) const;

    // The engine's configuration text; reads the "pbxVoiceProcessing" preference.
    QString engineConfig() const;
    // The same text with the voice-processing choice given.
    QString engineConfig(bool voiceProcessing) const;

    // The one account the engine registers. Never carries the password.
    QString account() const;

    // The stored "pbxVoiceProcessing" preference: false only when it holds false.
    static bool voiceProcessingPreference();
};

} // namespace tarnel
