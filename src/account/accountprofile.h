#pragma once

// The records of the account page: the platform's profile of the signed-in user with a pending e-mail change,
// the save body, the professions offered, the answer of the photo calls, and the one line of the page that is
// read as Markdown.

#include "common/json.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tarnel {

// An e-mail change waiting for the user to open the link the platform sent.
struct PendingEmail {
    QString email;
    QString expiresAt;

    static PendingEmail fromJson(const QJsonObject &object);
};

// The answer of GET and PUT "/auth/profile" and DELETE "/auth/profile/email".
struct Profile {
    QString name;
    std::optional<QString> email;
    std::optional<QString> document;
    std::optional<QString> contactPhone;
    std::optional<QString> profession;
    std::optional<QString> professionalCard;
    std::optional<PendingEmail> pendingEmail;
    // The platform has just sent a confirmation link.
    std::optional<bool> emailSent;

    static Profile fromJson(const QJsonObject &object);
};

// The profile form as the page holds it.
struct ProfileForm {
    QString name;
    QString email;
    QString document;
    QString contactPhone;
    QString profession;
    QString professionalCard;

    // The PUT body: six text members, the name and `target` trimmed, the others as typed.
    QByteArray saveBody(const QString &target) const;

    friend bool operator==(const ProfileForm &, const ProfileForm &) = default;
};

struct ProfessionOption {
    QString value;
    QString label;
    // A professional card number applies.
    bool card;
};

// The professions in menu order.
const QList<ProfessionOption> &professions();
// True only for a value of the table (exact text) whose card flag is set.
bool needsCard(const QString &profession);

// The answer of the photo upload and removal.
struct AvatarAnswer {
    std::optional<QString> avatar;

    static AvatarAnswer fromJson(const QJsonObject &object);
};

// Text from outside made inert for inline Markdown: every ASCII punctuation character is escaped (so nothing
// can open emphasis, a link, an autolink, HTML or an entity) and line breaks and other control characters
// become spaces (so nothing can start a block).
QString escapeMarkdown(const QString &text);

// The pending box's sentence as inline Markdown, the address in bold; `expiry` is the shown date text.
QString pendingEmailMarkdown(const QString &address, const QString &expiry);

} // namespace tarnel
