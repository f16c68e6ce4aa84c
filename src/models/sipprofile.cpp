/*
 * Loads and stores the settings of a SIP line, checks them, and turns them into the texts the
 * calling engine works with: account(), engineConfig() and destination(). These builders join the
 * fields without escaping them, so validate() has to have passed on the same values first. Both
 * validate() and destination() report a problem by throwing PhoneError with a message in Spanish.
 * credentialAccount() derives a lookup key from the line's identity and needs no validation.
 */
#include "models/sipprofile.h"

#include "common/percent.h"
#include "common/phoneerror.h"

#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <QUuid>
#include <QVariant>

namespace tarnel {

namespace {

const QString kLineMessage = QStringLiteral("Revisa dominio/IP, usuario, transporte y puertos.");
const QString kTlsPortMessage = QStringLiteral("Usa un puerto TLS local mayor que 1, o 0 para asignación automática.");
const QString kPasswordMessage = QStringLiteral("Indica la contraseña SIP válida.");
const QString kAuthUserMessage = QStringLiteral(
    "El usuario de autenticación no puede llevar comillas, barras invertidas ni caracteres de control.");
const QString kUriMessage
    = QStringLiteral("Usa una URI SIP para proxy y STUN/TURN para NAT, sin credenciales en la URL.");
const QString kSchemeMessage = QStringLiteral("Revisa el esquema del proxy o servidor NAT.");
const QString kNatServerMessage = QStringLiteral("Configura el servidor STUN/TURN para esta opción NAT.");
const QString kSrtpMessage = QStringLiteral("SRTP con SDES requiere TLS para proteger el intercambio de claves.");
const QString kTurnMessage
    = QStringLiteral("TURN está incluido en el motor; falta conectar sus credenciales. Usa STUN o ICE en este corte.");

// Whole-text matches only: "$" alone would also accept a text that ends in a line feed.
bool matchesWhole(const QString &pattern, const QString &text)
{
    // anchoredPattern() groups the pattern before anchoring it, so alternatives separated by "|"
    // are each bound to both ends of the text.
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
    return re.match(text).hasMatch();
}

// Limits are counted in bytes, not characters: "ñ" counts as 2.
qsizetype utf8Length(const QString &text)
{
    return text.toUtf8().size();
}

// The authentication user goes between double quotes in the Authorization header: a quote or a
// backslash would end or escape that text, a control character would break the header. A tab may stand
// in a quoted text.
bool fitsQuotedDigestUser(const QString &text)
{
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\' || (c.category() == QChar::Other_Control && c != u'\t'))
            return false;
    }
    return true;
}

// Looks for NUL and the characters Unicode treats as line ends: line feed, vertical tab, form
// feed, carriage return, next line, and the line and paragraph separators.
bool containsLineBreakOrNul(const QString &text)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 0x0000:
        case 0x000A:
        case 0x000B:
        case 0x000C:
        case 0x000D:
        case 0x0085:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            break;
        }
    }
    return false;
}

bool isValidServerURI(const QString &uri)
{
    for (const QChar c : uri) {
        if (c.isSpace() || c == u'"' || c == u'<' || c == u'>' || c == u'\\' || c == QChar(0))
            return false;
    }
    if (utf8Length(uri) > 511)
        return false;
    // The set has no "@", which is what keeps credentials out: "sip:host:5061;transport=tls"
    // passes, "turn:user@host" does not. All six schemes pass here for either field; validate()
    // narrows them afterwards.
    return matchesWhole(QStringLiteral("(sips?|stuns?|turns?):[A-Za-z0-9.\\[\\]:;=+_-]+"), uri);
}

bool startsWithAny(const QString &text, std::initializer_list<const char *> prefixes)
{
    for (const char *prefix : prefixes) {
        if (text.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

} // namespace

QString SIPProfile::newID()
{
    // Gives 36 characters. Qt writes the hexadecimal digits in lower case, hence the conversion;
    // credentialAccount() uses the id of an external line exactly as it stands, so its case
    // matters.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

SIPProfile SIPProfile::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    SIPProfile p;
    p.id = r.required<QString>("id");
    p.label = r.required<QString>("label");
    p.host = r.required<QString>("host");
    // No range is checked while decoding: a port of 70000 gets past this function and is refused
    // by validate().
    p.port = r.required<qint64>("port");
    p.transport = r.required<QString>("transport");
    p.username = r.required<QString>("username");
    p.authUser = r.required<QString>("authUser");
    p.proxy = r.required<QString>("proxy");
    p.stun = r.required<QString>("stun");
    p.nat = r.required<QString>("nat");
    p.srtp = r.required<bool>("srtp");
    p.pbxManaged = r.required<bool>("pbxManaged");
    p.pbxOrigin = r.required<QString>("pbxOrigin");
    p.pbxUserID = r.required<QString>("pbxUserID");
    p.pbxCompany = r.optional<QString>("pbxCompany");
    p.localPort = r.required<qint64>("localPort");
    p.rtpMin = r.required<qint64>("rtpMin");
    p.rtpMax = r.required<qint64>("rtpMax");
    return p;
}

json::Value SIPProfile::toJson() const
{
    // The keys must stay the same as those fromJson() reads: every one except pbxCompany is
    // required there, so a key renamed on one side alone would make a saved profile fail to load.
    return json::Writer()
        .add("id", id)
        .add("label", label)
        .add("host", host)
        .add("port", port)
        .add("transport", transport)
        .add("username", username)
        .add("authUser", authUser)
        .add("proxy", proxy)
        .add("stun", stun)
        .add("nat", nat)
        .add("srtp", srtp)
        .add("pbxManaged", pbxManaged)
        .add("pbxOrigin", pbxOrigin)
        .add("pbxUserID", pbxUserID)
        .add("pbxCompany", pbxCompany)
        .add("localPort", localPort)
        .add("rtpMin", rtpMin)
        .add("rtpMax", rtpMax);
}

QString SIPProfile::credentialAccount() const
{
    // An external line is keyed by its id alone, so editing its host or user name keeps the same
    // key.
    if (!pbxManaged)
        return QStringLiteral("sip-external|") + id;
    // A managed line is keyed by who it belongs to, not by its id, so a profile created again for
    // the same user finds the same key. An absent company becomes an empty part, which keeps the
    // number of parts at five.
    const QStringList parts = {QStringLiteral("sip"), pbxOrigin, pbxCompany.value_or(QString()), pbxUserID, username};
    QStringList encoded;
    // Each part is encoded before the join because a raw "|" would blur the borders: "a|b" with
    // "c" and "a" with "b|c" would give the same text.
    for (const QString &part : parts)
        encoded.append(percent::encodeKeepingLettersAndNumbers(part));
    return encoded.join(u'|');
}

// Stops at the first rule that fails, so a profile with several problems reports one message, and
// later tests can rely on the earlier ones.
void SIPProfile::validate(const QString &password) const
{
    // Host, user name, transport and NAT end up inside the account string and the configuration
    // text: these patterns are what keeps them from adding a parameter or a line there.
    const bool lineValid
        = matchesWhole(QStringLiteral("(?:[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?|\\[[0-9A-Fa-f:]+\\])"), host)
        && matchesWhole(QStringLiteral("[A-Za-z0-9_.+~-]{1,128}"), username) && port >= 1 && port <= 65535
        && localPort >= 0 && localPort <= 65535 && rtpMin >= 1024 && rtpMin <= 65534 && rtpMin < rtpMax
        && rtpMax <= 65535 && (transport == u"udp" || transport == u"tcp" || transport == u"tls")
        && (nat == u"none" || nat == u"stun" || nat == u"ice" || nat == u"turn");
    // One message covers the whole group. A host name must start and end with a letter or digit,
    // so "pbx." fails, while an IPv6 address needs its brackets. Local port 0 is allowed. The RTP
    // range must hold at least two ports: 10000 to 10001 passes, 10000 to 10000 fails.
    if (!lineValid)
        throw PhoneError(kLineMessage);

    // The engine listens for TLS one port above the configured one, so 1 would become 0 (automatic).
    if (transport == u"tls" && localPort == 1)
        throw PhoneError(kTlsPortMessage);

    // The limit is in bytes: 600 times "ñ" makes 1200 and is refused.
    if (password.isEmpty() || utf8Length(password) > 1024 || password.contains(QChar(0)) || password.contains(u'\n')
        || password.contains(u'\r'))
        throw PhoneError(kPasswordMessage);

    // Comes before the quoting rule and is not covered by it: the Unicode line and paragraph
    // separators are not in the control category, so only this test stops them.
    if (containsLineBreakOrNul(authUser))
        throw PhoneError(kPasswordMessage);
    if (!fitsQuotedDigestUser(authUser))
        throw PhoneError(kAuthUserMessage);

    if (!proxy.isEmpty() && !isValidServerURI(proxy))
        throw PhoneError(kUriMessage);
    if (!stun.isEmpty() && !isValidServerURI(stun))
        throw PhoneError(kUriMessage);

    // Needed after the syntax check, which accepts "stun:host" as a proxy too. "sips:" is listed
    // separately because "sip:" is not a prefix of it.
    if (!proxy.isEmpty() && !startsWithAny(proxy, {"sip:", "sips:"}))
        throw PhoneError(kSchemeMessage);
    if (!stun.isEmpty() && !startsWithAny(stun, {"stun:", "stuns:", "turn:", "turns:"}))
        throw PhoneError(kSchemeMessage);

    // Applies to "ice" as well as "stun" and "turn".
    if (nat != u"none" && stun.isEmpty())
        throw PhoneError(kNatServerMessage);

    // SDES sends the media keys inside the SIP messages, so over UDP or TCP they would travel
    // readable.
    if (srtp && transport != u"tls")
        throw PhoneError(kSrtpMessage);

    // "turn" is accepted in the first group so that it reaches this specific message, and being
    // last, it shows only when nothing else is wrong.
    if (nat == u"turn")
        throw PhoneError(kTurnMessage);
}

QString SIPProfile::destination(const QString &text) const
{
    const QString trimmed = text.trimmed();
    if (utf8Length(trimmed) > 256)
        throw PhoneError(QStringLiteral("El destino es demasiado largo."));

    // The scheme is compared in lower case; "SIP:100@host" goes on to the number path and is
    // refused there for its letters.
    if (trimmed.startsWith(u"sip:") || trimmed.startsWith(u"sips:")) {
        // A user part is required, and after the host only a port and one transport may follow, so
        // typed text cannot bring in other parameters or headers.
        if (!matchesWhole(QStringLiteral("sips?:[A-Za-z0-9_.+~-]+@(?:[A-Za-z0-9.-]+|\\[[0-9a-fA-F:]+\\])"
                                         "(?::[0-9]{1,5})?(?:;transport=(?:udp|tcp|tls))?"),
                trimmed))
            throw PhoneError(QStringLiteral("La dirección SIP no es válida."));
        // A plain address is returned as typed and may name another transport than the line's.
        if (trimmed.startsWith(u"sip:"))
            return trimmed;
        if (transport != u"tls" || trimmed.contains(u";transport=udp") || trimmed.contains(u";transport=tcp"))
            throw PhoneError(QStringLiteral("La dirección segura requiere una línea TLS."));
        // "sips:100@host" becomes "sip:100@host;transport=tls": 5 is the length of "sips:", and a
        // transport already given, which can only be tls here, is not added twice.
        QString address = QStringLiteral("sip:") + trimmed.mid(5);
        if (!address.contains(u";transport="))
            address += QStringLiteral(";transport=tls");
        return address;
    }

    QString number;
    number.reserve(trimmed.size());
    for (const QChar c : trimmed) {
        // Drops only spacing, hyphens and parentheses: "12 (34)-56" becomes "123456", while
        // "12.34" keeps its dot and fails below.
        if (c.isSpace() || c == u'-' || c == u'(' || c == u')')
            continue;
        number.append(c);
    }
    // A plus sign may stand only at the front. Empty input ends here too, since at least one
    // digit, "*" or "#" is needed.
    if (!matchesWhole(QStringLiteral("\\+?[0-9*#]{1,64}"), number))
        throw PhoneError(QStringLiteral("Marca un número, extensión o dirección SIP."));
    // A bare number is dialled through the line's own server: "123456" on port 5061 with TLS gives
    // "sip:123456@host:5061;transport=tls".
    return QStringLiteral("sip:") + number + u'@' + host + u':' + QString::number(port) + QStringLiteral(";transport=")
        + transport;
}

bool SIPProfile::voiceProcessingPreference()
{
    // A setting never stored gives an invalid value, which falls through to true. QSettings()
    // takes the application's names, so they must be set before this call.
    const QVariant value = QSettings().value(QStringLiteral("pbxVoiceProcessing"));
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // A Boolean written to a settings file comes back as its text after a restart.
    if (value.typeId() == QMetaType::QString && value.toString() == u"false")
        return false;
    return true;
}

QString SIPProfile::engineConfig() const
{
    return engineConfig(voiceProcessingPreference());
}

QString SIPProfile::engineConfig(bool voiceProcessing) const
{
    // The engine opens its TLS listener one port above the configured one.
    const qint64 listenPort = (transport == u"tls" && localPort > 0) ? localPort - 1 : localPort;
    // With TLS a local port of 5061 is written as 5060, which makes the engine listen on 5061. 0
    // stays 0 for automatic choice, and validate() refuses 1 because it would turn into 0.
    const QStringList lines = {
        QStringLiteral("poll_method epoll"),
        QStringLiteral("sip_listen 0.0.0.0:") + QString::number(listenPort),
        QStringLiteral("sip_transports ") + transport,
        QStringLiteral("sip_cafile /etc/ssl/certs/ca-certificates.crt"),
        QStringLiteral("sip_verify_server yes"),
        QStringLiteral("call_accept yes"),
        QStringLiteral("audio_player pulse,default"),
        QStringLiteral("audio_source pulse,default"),
        QStringLiteral("audio_alert pulse,default"),
        QStringLiteral("rtp_ports ") + QString::number(rtpMin) + u'-' + QString::number(rtpMax),
        QStringLiteral("audio_buffer 20-160"),
        QStringLiteral("pulse_voice_processing ") + (voiceProcessing ? QStringLiteral("yes") : QStringLiteral("no")),
        QStringLiteral("module g711"),
        QStringLiteral("module pulse"),
        QStringLiteral("module auconv"),
        QStringLiteral("module auresamp"),
        QStringLiteral("module stun"),
        QStringLiteral("module turn"),
        QStringLiteral("module ice"),
        QStringLiteral("module srtp"),
    };
    return lines.join(u'\n') + u'\n';
}

QString SIPProfile::account() const
{
    // An IPv6 host carries its own brackets, so the port after the colon stays unambiguous.
    QString text = QStringLiteral("<sip:") + username + u'@' + host + u':' + QString::number(port)
        + QStringLiteral(";transport=") + transport
        + QStringLiteral(">;regint=0;answermode=manual;audio_codecs=PCMU/8000/1,PCMA/8000/1");
    if (srtp)
        text += QStringLiteral(";mediaenc=srtp-mand");
    // A line with SRTP and "ice" ends in ";mediaenc=srtp-mand;medianat=ice"; "none" adds no
    // parameter.
    if (nat != u"none")
        text += QStringLiteral(";medianat=") + nat;
    return text;
}

} // namespace tarnel
