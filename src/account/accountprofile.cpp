/*
 * Turns the platform's profile JSON into records and the edited form back into a request body. It
 * also holds the table of professions, from which needsCard() answers, and builds the Markdown
 * sentence about a pending e-mail change, passing both outside values through escapeMarkdown()
 * first.
 */
#include "account/accountprofile.h"

namespace tarnel {

PendingEmail PendingEmail::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.required<QString>("email"), r.required<QString>("expiresAt")};
}

// The name alone is read as required; the other members are optional and stay apart from an empty
// text.
Profile Profile::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    Profile p;
    p.name = r.required<QString>("name");
    p.email = r.optional<QString>("email");
    p.document = r.optional<QString>("document");
    p.contactPhone = r.optional<QString>("contactPhone");
    p.profession = r.optional<QString>("profession");
    p.professionalCard = r.optional<QString>("professionalCard");
    p.pendingEmail = r.optional<PendingEmail>("pendingEmail");
    p.emailSent = r.optional<bool>("emailSent");
    return p;
}

// Takes the address from `target`, not from the form's own `email`. All six members are added even
// when empty.
QByteArray ProfileForm::saveBody(const QString &target) const
{
    return json::Writer()
        .add("name", name.trimmed())
        .add("email", target.trimmed())
        .add("document", document)
        .add("contactPhone", contactPhone)
        .add("profession", profession)
        .add("professionalCard", professionalCard)
        .value()
        .serialize();
}

// Built on the first call and kept for the life of the program, so references to the table and its
// entries stay valid.
const QList<ProfessionOption> &professions()
{
    static const QList<ProfessionOption> table{
        {QStringLiteral("psicologia"), QStringLiteral("Psicología"), true},
        {QStringLiteral("psicologia_clinica"), QStringLiteral("Psicología clínica"), true},
        {QStringLiteral("psicologia_salud"), QStringLiteral("Psicología de la salud"), true},
        {QStringLiteral("psicologia_educativa"), QStringLiteral("Psicología educativa"), true},
        {QStringLiteral("psicologia_social"), QStringLiteral("Psicología social y comunitaria"), true},
        {QStringLiteral("neuropsicologia"), QStringLiteral("Neuropsicología"), true},
        {QStringLiteral("psiquiatria"), QStringLiteral("Psiquiatría"), true},
        {QStringLiteral("trabajo_social"), QStringLiteral("Trabajo social"), true},
        {QStringLiteral("terapia_ocupacional"), QStringLiteral("Terapia ocupacional"), true},
        {QStringLiteral("orientacion"), QStringLiteral("Consejería u orientación"), false},
        {QStringLiteral("derecho"), QStringLiteral("Derecho"), true},
        {QStringLiteral("otra"), QStringLiteral("Otra profesión"), true},
    };
    return table;
}

bool needsCard(const QString &profession)
{
    for (const ProfessionOption &option : professions()) {
        if (option.value == profession)
            return option.card;
    }
    // A value outside the table, the empty one included, needs no card, just like "orientacion"
    // inside it.
    return false;
}

AvatarAnswer AvatarAnswer::fromJson(const QJsonObject &object)
{
    return {json::Reader(object).optional<QString>("avatar")};
}

QString escapeMarkdown(const QString &text)
{
    QString out;
    // Room for the longest result, in which each character gets a backslash.
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Comes before the escaping. U+0085, U+2028 and U+2029 break lines too, though they lie
        // outside ASCII. A carriage return with a line feed becomes two spaces.
        if (u < 0x20 || u == 0x7F || u == 0x2028 || u == 0x2029 || u == 0x85) {
            out += QLatin1Char(' ');
        } else if (u < 0x80 && c.isPunct()) {
            out += QLatin1Char('\\');
            out += c;
        } else if (u < 0x80 && c.isSymbol()) {
            // `$ + < = > ^ `` | ~` are symbols, not punctuation, to Unicode, and Markdown uses them too.
            out += QLatin1Char('\\');
            out += c;
        } else {
            // Letters, digits, spaces and what lies beyond ASCII pass unchanged: "año_1*" becomes
            // "año\_1\*".
            out += c;
        }
    }
    return out;
}

QString pendingEmailMarkdown(const QString &address, const QString &expiry)
{
    // The asterisks written here are live markup and make the address bold; those inside the
    // address are escaped and can't close it early.
    return QStringLiteral("Pendiente de confirmar: **") + escapeMarkdown(address)
        + QStringLiteral("**. Abre el enlace que te enviamos (vence el ") + escapeMarkdown(expiry)
        + QStringLiteral(").");
}

} // namespace tarnel
