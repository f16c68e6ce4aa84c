/*
 * Pins down the behaviour of SIPProfile from the outside: defaults, JSON form, equality,
 * credential key, validation, dialled destinations and the two texts handed to the SIP engine.
 * Most tests are tables in which a row starts from one known good profile, changes a field or two
 * and states the exact text or message expected. Rows that break two rules at once fix the order
 * of the checks, because validate() reports the first failure. The voice processing preference is
 * the one piece of state shared between tests; it lives in QSettings, is redirected before the
 * first test and is removed after each one.
 */
#include "common/phoneerror.h"
#include "models/sipprofile.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <functional>

using tarnel::PhoneError;
using tarnel::SIPProfile;

// QTest keeps table cells as QVariant, so addColumn and QFETCH need SIPProfile to be a known
// metatype. The macro has to stand at global scope and ahead of the first use of the type in a
// column.
Q_DECLARE_METATYPE(SIPProfile)

namespace {

// A made-up credential for these tests only; never printed (no data tag or comparison shows it).
const QString kPassword = QStringLiteral("test-only-secret");

// These texts are compared in full, so rewording a message in the implementation fails the rows
// that expect it. This one is shared by the host, user name, port, RTP range, transport and NAT
// name checks; a row expecting it does not tell which of them refused.
const QString kLine = QStringLiteral("Revisa dominio/IP, usuario, transporte y puertos.");
const QString kTlsPort = QStringLiteral("Usa un puerto TLS local mayor que 1, o 0 para asignación automática.");
const QString kPasswordInvalid = QStringLiteral("Indica la contraseña SIP válida.");
const QString kAuthUserInvalid = QStringLiteral(
    "El usuario de autenticación no puede llevar comillas, barras invertidas ni caracteres de control.");
// Expected for a URI that is malformed or whose scheme fits neither field, such as "http:". The
// next message is for a well-formed URI in the wrong field, such as "stun:" as proxy.
const QString kUri = QStringLiteral("Usa una URI SIP para proxy y STUN/TURN para NAT, sin credenciales en la URL.");
const QString kScheme = QStringLiteral("Revisa el esquema del proxy o servidor NAT.");
const QString kNatServer = QStringLiteral("Configura el servidor STUN/TURN para esta opción NAT.");
const QString kSrtp = QStringLiteral("SRTP con SDES requiere TLS para proteger el intercambio de claves.");
const QString kTurn
    = QStringLiteral("TURN está incluido en el motor; falta conectar sus credenciales. Usa STUN o ICE en este corte.");

// The four messages of destination(): length, form of a sip or sips address, transport of a sips
// address, and anything that is neither an address nor a number.
const QString kTooLong = QStringLiteral("El destino es demasiado largo.");
const QString kBadSip = QStringLiteral("La dirección SIP no es válida.");
const QString kNeedsTls = QStringLiteral("La dirección segura requiere una línea TLS.");
const QString kNotNumber = QStringLiteral("Marca un número, extensión o dirección SIP.");

// Starts with the ">" that closes the "<sip:" opened in each expected account text. The optional
// mediaenc and medianat parameters come after this tail.
const QString kAccountTail = QStringLiteral(">;regint=0;answermode=manual;audio_codecs=PCMU/8000/1,PCMA/8000/1");

// The id is fixed because a new profile draws a random one, which would make the JSON and
// credential texts unpredictable. Fields not set here keep their defaults, and many expected texts
// rely on them: port 5060, udp, no NAT, RTP 40000-40100.
SIPProfile validProfile()
{
    SIPProfile p;
    p.id = QStringLiteral("6F1C2A9E-4B7D-4E3A-9C11-0D2B5A7E8F90");
    p.host = QStringLiteral("pbx.example.com");
    p.username = QStringLiteral("1001");
    return p;
}

// Applies the change to a fresh profile, so rows cannot affect one another. Nothing is validated
// here: the result is whatever the change leaves, often a profile that validate() must refuse.
SIPProfile valid(const std::function<void(SIPProfile &)> &change)
{
    SIPProfile p = validProfile();
    change(p);
    return p;
}

// The message of the first failing check, or the empty text for a valid profile.
QString validationFailure(const SIPProfile &p, const QString &password)
{
    // Only PhoneError becomes text. Another exception type leaves the helper, so it cannot be
    // taken for a validation message.
    try {
        p.validate(password);
    } catch (const PhoneError &e) {
        return e.message();
    }
    return {};
}

// The company is set because an absent one is left out of the JSON. With it the object holds all
// 18 keys, and a row can remove or replace one of them.
QJsonObject fullObject()
{
    SIPProfile p = validProfile();
    p.pbxCompany = QStringLiteral("acme");
    return p.toJson().toQJsonObject();
}

// The text must end in a line feed: "a\nb\n" splits into "a", "b" and an empty piece, and that
// last piece is dropped. Without the final line feed a real line would be lost, so
// configurationLines() checks the ending first.
QStringList configLines(const QString &config)
{
    QStringList lines = config.split(u'\n');
    lines.removeLast(); // after the final line feed
    return lines;
}

} // namespace

// QTest pairs slots by name: it runs x_data() first and then x() once for each row. A renamed test
// therefore has to take its data slot along. The temporary directory is a member so that it
// outlasts all the tests and is deleted with the object.
class TestSIPProfile : public QObject {
    Q_OBJECT

    QTemporaryDir m_settingsDir;

private Q_SLOTS:
    void initTestCase()
    {
        // Keep the preference tests away from the user's own settings.
        QStandardPaths::setTestModeEnabled(true);
        // A default-constructed QSettings takes its location from these two names, so they must be
        // set before the first one is created.
        QCoreApplication::setOrganizationName(QStringLiteral("tarnel-tests"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_sipprofile"));
        // A failure here makes QTest skip the test functions, so none of them writes settings
        // without the temporary directory.
        QVERIFY(m_settingsDir.isValid());
        // setPath() does not affect QSettings objects that already exist, hence its place before
        // the first use. Both formats are redirected, so the default format may be either one.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
        // Starts from an absent key, which configurationText() depends on when it calls
        // engineConfig() without an argument.
        QSettings().remove(QStringLiteral("pbxVoiceProcessing"));
    }

    // Runs after each row too, not just after each function. A value stored by one row of
    // voiceProcessingPreference() would otherwise still be there for the next.
    void cleanup() { QSettings().remove(QStringLiteral("pbxVoiceProcessing")); }

    void newProfileHasDefaults()
    {
        const SIPProfile p;
        // 36 characters are 32 hex digits and 4 hyphens, so the braces that QUuid::toString() adds
        // by default (38 characters) must be gone.
        QCOMPARE(p.id.size(), 36);
        QCOMPARE(p.id, p.id.toUpper());
        QVERIFY(!QUuid::fromString(p.id).isNull());
        QCOMPARE(p.label, QStringLiteral("Mi línea"));
        QVERIFY(p.host.isEmpty());
        QCOMPARE(p.port, 5060);
        QCOMPARE(p.transport, QStringLiteral("udp"));
        QVERIFY(p.username.isEmpty() && p.authUser.isEmpty() && p.proxy.isEmpty() && p.stun.isEmpty());
        QCOMPARE(p.nat, QStringLiteral("none"));
        QVERIFY(!p.srtp && !p.pbxManaged);
        QVERIFY(p.pbxOrigin.isEmpty() && p.pbxUserID.isEmpty());
        // The company is optional: absent and empty are different states, and both JSON and
        // equality keep them apart.
        QVERIFY(!p.pbxCompany);
        QCOMPARE(p.localPort, 0);
        QCOMPARE(p.rtpMin, 40000);
        QCOMPARE(p.rtpMax, 40100);
        // The id is drawn for each new object, so two fresh profiles are never interchangeable
        // even when all their other fields agree.
        QVERIFY(SIPProfile().id != SIPProfile().id);
    }

    // The whole byte text is expected, which fixes key order, number format and the lack of
    // blanks. Reordering the fields in toJson() fails here even though the JSON would mean the
    // same.
    void encodesInFieldOrder_data()
    {
        QTest::addColumn<SIPProfile>("profile");
        QTest::addColumn<QByteArray>("expected");

        const QByteArray head = "{\"id\":\"6F1C2A9E-4B7D-4E3A-9C11-0D2B5A7E8F90\",\"label\":\"Mi l\xc3\xad"
                                "nea\",\"host\":\"pbx.example.com\",\"port\":5060,\"transport\":\"udp\","
                                "\"username\":\"1001\",\"authUser\":\"\",\"proxy\":\"\",\"stun\":\"\",\"nat\":\"none\","
                                "\"srtp\":false,\"pbxManaged\":false,\"pbxOrigin\":\"\",\"pbxUserID\":\"\",";
        const QByteArray tail = "\"localPort\":0,\"rtpMin\":40000,\"rtpMax\":40100}";
        QTest::newRow("company absent") << validProfile() << head + tail;
        QTest::newRow("company present") << valid([](SIPProfile &p) { p.pbxCompany = QStringLiteral("acme"); })
                                         << head + "\"pbxCompany\":\"acme\"," + tail;
        // Assigning a null QString still gives the optional a value. The key must therefore be
        // written with an empty text and not dropped.
        QTest::newRow("empty company is kept")
            << valid([](SIPProfile &p) { p.pbxCompany = QString(); }) << head + "\"pbxCompany\":\"\"," + tail;
    }

    void encodesInFieldOrder()
    {
        QFETCH(SIPProfile, profile);
        QFETCH(QByteArray, expected);
        // The first comparison fixes the exact bytes. The second goes through QJsonObject, which
        // does not keep the written order, so decoding has to find fields by key. It also shows
        // that an empty company does not come back as an absent one.
        QCOMPARE(profile.toJson().serialize(), expected);
        QCOMPARE(SIPProfile::fromJson(profile.toJson().toQJsonObject()), profile);
    }

    void decodes_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::addColumn<QString>("failingKey"); // empty: decodes

        // The 17 keys that must be present with a value; each yields a "missing" and a "null" row,
        // 34 in all. pbxCompany is left out because it may be missing or null, as the rows further
        // down show.
        const QStringList required = {"id", "label", "host", "port", "transport", "username", "authUser", "proxy",
            "stun", "nat", "srtp", "pbxManaged", "pbxOrigin", "pbxUserID", "localPort", "rtpMin", "rtpMax"};
        for (const QString &key : required) {
            QJsonObject missing = fullObject();
            missing.remove(key);
            QTest::addRow("missing %s", qPrintable(key)) << missing << key;
            QJsonObject null = fullObject();
            null.insert(key, QJsonValue::Null);
            QTest::addRow("null %s", qPrintable(key)) << null << key;
        }
        // Replaces or adds one key in an otherwise complete object, so a failure can only come
        // from that key.
        auto with = [](const char *key, const QJsonValue &value) {
            QJsonObject o = fullObject();
            o.insert(QLatin1String(key), value);
            return o;
        };
        QTest::newRow("port as text") << with("port", "5060") << "port";
        // A fraction must be refused and not rounded or cut to 5060.
        QTest::newRow("port non-integral") << with("port", 5060.5) << "port";
        // 1e20 is a whole number but lies above the largest signed 64-bit value, about 9.22e18.
        // The range has to be checked before the conversion, since converting such a double to an
        // integer is undefined in C++.
        QTest::newRow("rtpMax out of 64-bit range") << with("rtpMax", 1e20) << "rtpMax";
        QTest::newRow("srtp as number") << with("srtp", 1) << "srtp";
        QTest::newRow("pbxManaged as text") << with("pbxManaged", "true") << "pbxManaged";
        QTest::newRow("host as number") << with("host", 5) << "host";
        QTest::newRow("label as object") << with("label", QJsonObject()) << "label";
        // Optional means absent or null, not any type: a number here is still an error.
        QTest::newRow("company of the wrong type") << with("pbxCompany", 7) << "pbxCompany";
        // JSON has a single number type, so 5060.0 and 5060 are the same value and both decode.
        QTest::newRow("port written 5060.0") << with("port", 5060.0) << "";
        QTest::newRow("unknown key ignored") << with("extra", "x") << "";
        QJsonObject noCompany = fullObject();
        noCompany.remove(QStringLiteral("pbxCompany"));
        QTest::newRow("company missing") << noCompany << "";
        QTest::newRow("company null") << with("pbxCompany", QJsonValue::Null) << "";
        QTest::newRow("complete") << fullObject() << "";
    }

    void decodes()
    {
        QFETCH(QJsonObject, object);
        QFETCH(QString, failingKey);
        // A row that names a key must throw. If fromJson() returns, QFAIL ends the test; if it
        // throws, the path in the error must be the bare key, which shows that the right field was
        // blamed.
        if (!failingKey.isEmpty()) {
            try {
                SIPProfile::fromJson(object);
                QFAIL("decoded");
            } catch (const tarnel::json::DecodeError &e) {
                QCOMPARE(e.path(), failingKey);
            }
            return;
        }
        const SIPProfile p = SIPProfile::fromJson(object);
        QCOMPARE(p.port, 5060);
        QCOMPARE(p.id, QStringLiteral("6F1C2A9E-4B7D-4E3A-9C11-0D2B5A7E8F90"));
        // The expected company is taken from the input object: a text must arrive unchanged, while
        // null and a missing key (value() then gives an undefined value) must both leave the
        // optional empty.
        const QJsonValue company = object.value(QStringLiteral("pbxCompany"));
        if (company.isString())
            QCOMPARE(p.pbxCompany, std::optional<QString>(company.toString()));
        else
            QVERIFY(!p.pbxCompany);
    }

    // Each row differs from validProfile() in exactly one field, so a field left out of the
    // comparison operator makes its own row fail. A field added to SIPProfile needs a row here, or
    // its omission goes unnoticed.
    void comparesEveryField_data()
    {
        QTest::addColumn<SIPProfile>("other");
        QTest::newRow("id") << valid([](SIPProfile &p) { p.id = SIPProfile::newID(); });
        QTest::newRow("label") << valid([](SIPProfile &p) { p.label = "x"; });
        QTest::newRow("host") << valid([](SIPProfile &p) { p.host = "x"; });
        QTest::newRow("port") << valid([](SIPProfile &p) { p.port = 5061; });
        QTest::newRow("transport") << valid([](SIPProfile &p) { p.transport = "tcp"; });
        QTest::newRow("username") << valid([](SIPProfile &p) { p.username = "x"; });
        QTest::newRow("authUser") << valid([](SIPProfile &p) { p.authUser = "x"; });
        QTest::newRow("proxy") << valid([](SIPProfile &p) { p.proxy = "x"; });
        QTest::newRow("stun") << valid([](SIPProfile &p) { p.stun = "x"; });
        QTest::newRow("nat") << valid([](SIPProfile &p) { p.nat = "ice"; });
        QTest::newRow("srtp") << valid([](SIPProfile &p) { p.srtp = true; });
        QTest::newRow("pbxManaged") << valid([](SIPProfile &p) { p.pbxManaged = true; });
        QTest::newRow("pbxOrigin") << valid([](SIPProfile &p) { p.pbxOrigin = "x"; });
        QTest::newRow("pbxUserID") << valid([](SIPProfile &p) { p.pbxUserID = "x"; });
        // The optional holds an empty text on one side and nothing on the other. Comparing the two
        // through a default of "" would wrongly call them equal.
        QTest::newRow("empty company vs absent") << valid([](SIPProfile &p) { p.pbxCompany = QString(); });
        QTest::newRow("localPort") << valid([](SIPProfile &p) { p.localPort = 1; });
        QTest::newRow("rtpMin") << valid([](SIPProfile &p) { p.rtpMin = 40001; });
        QTest::newRow("rtpMax") << valid([](SIPProfile &p) { p.rtpMax = 40101; });
    }

    void comparesEveryField()
    {
        QFETCH(SIPProfile, other);
        // Two separately built profiles must be equal, so comparison is by value. Without this
        // line an operator that always answers "different" would pass every row.
        QVERIFY(validProfile() == validProfile());
        QVERIFY(!(other == validProfile()));
        QVERIFY(other != validProfile());
    }

    // Two forms are expected. A hand-typed line gives "sip-external|" and its id; an imported one
    // gives "sip|" and then origin, company, user id and user name, with bars between them.
    // Changing either form would make credentials stored under the old text impossible to find by
    // the new one.
    void credentialAccount_data()
    {
        QTest::addColumn<SIPProfile>("profile");
        QTest::addColumn<QString>("expected");

        QTest::newRow("typed by hand") << validProfile()
                                       << QStringLiteral("sip-external|6F1C2A9E-4B7D-4E3A-9C11-0D2B5A7E8F90");
        // pbxManaged stays false and alone decides the form, so a filled origin or company must
        // not leak into the key.
        QTest::newRow("hand-typed ignores platform fields") << valid([](SIPProfile &p) {
            p.pbxOrigin = "https://x";
            p.pbxCompany = QStringLiteral("acme");
        }) << QStringLiteral("sip-external|6F1C2A9E-4B7D-4E3A-9C11-0D2B5A7E8F90");
        // The parts are escaped more strictly than in ordinary URL encoding, which leaves dot,
        // hyphen and underscore alone: here "." becomes %2E, "-" becomes %2D and "_" becomes %5F.
        // QUrl::toPercentEncoding() with its defaults would not give this text.
        QTest::newRow("imported") << valid([](SIPProfile &p) {
            p.pbxManaged = true;
            p.pbxOrigin = "https://pbx.example.com:8443";
            p.pbxCompany = QStringLiteral("acme-sa");
            p.pbxUserID = "u_42";
            p.username = "1001";
        }) << QStringLiteral("sip|https%3A%2F%2Fpbx%2Eexample%2Ecom%3A8443|acme%2Dsa|u%5F42|1001");
        // An absent company leaves its place empty between two bars, so the later parts keep their
        // positions.
        QTest::newRow("imported without company") << valid([](SIPProfile &p) {
            p.pbxManaged = true;
            p.pbxOrigin = "https://a.b";
            p.pbxUserID = "7";
            p.username = "200";
        }) << QStringLiteral("sip|https%3A%2F%2Fa%2Eb||7|200");
        // A bar inside a value becomes %7C, so it cannot be read as a separator: origin "a|b"
        // stays one part. Accented letters and the one-half sign are kept as they are, while the
        // blank becomes %20.
        QTest::newRow("bars and letters of any script") << valid([](SIPProfile &p) {
            p.pbxManaged = true;
            p.pbxOrigin = "a|b";
            p.pbxCompany = QStringLiteral("Compañía");
            p.pbxUserID = "ü ½";
            p.username = "x";
        }) << QStringLiteral("sip|a%7Cb|Compañía|ü%20½|x");
    }

    void credentialAccount()
    {
        QFETCH(SIPProfile, profile);
        QFETCH(QString, expected);
        QCOMPARE(profile.credentialAccount(), expected);
    }

    // The rows also fix the order of the checks: line fields, TLS local port, password,
    // authentication user, form of the proxy and STUN URIs, their schemes, and SRTP ahead of TURN.
    // Moving a check changes which message the user sees when two things are wrong.
    void validates_data()
    {
        QTest::addColumn<SIPProfile>("profile");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected"); // empty: valid

        using P = SIPProfile &;
        // The message comes before the password here, unlike the column order, so that the
        // password can default to a good one. An empty message, written {}, means that the profile
        // must pass.
        auto row = [](const char *tag, const SIPProfile &p, const QString &message,
                       const QString &password = kPassword) { QTest::newRow(tag) << p << password << message; };

        row("valid", validProfile(), {});
        // A fresh profile has no host and no user name, so it is refused until both are filled in.
        // The next row adds an empty password and still expects the line message, because that
        // check comes first.
        row("new profile", SIPProfile(), kLine);
        row("new profile, empty password", SIPProfile(), kLine, QString());

        // Host.
        row("host of one letter", valid([](P p) { p.host = "a"; }), {});
        row("host IPv4", valid([](P p) { p.host = "10.0.0.1"; }), {});
        // Brackets are required because the port follows the host after a colon. Without them, as
        // in the next row, the end of the address could not be told from the port.
        row("host IPv6 in brackets", valid([](P p) { p.host = "[2001:db8::1]"; }), {});
        row("host IPv6 bare", valid([](P p) { p.host = "2001:db8::1"; }), kLine);
        row("host leading hyphen", valid([](P p) { p.host = "-pbx.example.com"; }), kLine);
        row("host trailing hyphen", valid([](P p) { p.host = "pbx-"; }), kLine);
        row("host leading dot", valid([](P p) { p.host = ".pbx"; }), kLine);
        row("host trailing dot", valid([](P p) { p.host = "pbx."; }), kLine);
        row("host underscore", valid([](P p) { p.host = "pbx_1.example.com"; }), kLine);
        // In a regular expression "$" also matches just before a final line feed. The pattern must
        // cover the whole text, or this host would pass and carry its line break into the account
        // text.
        row("host trailing line feed", valid([](P p) { p.host = "pbx.example.com\n"; }), kLine);
        // The host goes unescaped into the account URI. This one would give
        // "sip:1001@pbx;transport=tcp:5060;transport=udp", with a parameter nobody chose.
        row("host with parameter", valid([](P p) { p.host = "pbx;transport=tcp"; }), kLine);
        row("host empty brackets", valid([](P p) { p.host = "[]"; }), kLine);
        row("host non-hex in brackets", valid([](P p) { p.host = "[g::1]"; }), kLine);
        row("host non-ASCII", valid([](P p) { p.host = QStringLiteral("pbx.ejemplo.cómo"); }), kLine);

        // User name.
        row("user of 128", valid([](P p) { p.username = QString(128, u'a'); }), {});
        row("user of 129", valid([](P p) { p.username = QString(129, u'a'); }), kLine);
        row("user empty", valid([](P p) { p.username = ""; }), kLine);
        row("user allowed marks", valid([](P p) { p.username = "a_b.c+d~e-f"; }), {});
        row("user with @", valid([](P p) { p.username = "a@b"; }), kLine);
        // A ">" would close the address early in the account text: "<sip:a>;x=y@...", and the rest
        // would be read as account parameters.
        row("user with >", valid([](P p) { p.username = "a>;x=y"; }), kLine);
        row("user trailing line feed", valid([](P p) { p.username = "1001\n"; }), kLine);

        // Ports.
        row("port 0", valid([](P p) { p.port = 0; }), kLine);
        row("port 1", valid([](P p) { p.port = 1; }), {});
        row("port 65535", valid([](P p) { p.port = 65535; }), {});
        row("port 65536", valid([](P p) { p.port = 65536; }), kLine);
        row("local port 0", valid([](P p) { p.localPort = 0; }), {});
        row("local port 65535", valid([](P p) { p.localPort = 65535; }), {});
        row("local port -1", valid([](P p) { p.localPort = -1; }), kLine);
        row("local port 65536", valid([](P p) { p.localPort = 65536; }), kLine);
        // Both ends of the range rule are covered: the minimum starts at 1024, the maximum ends at
        // 65535, and the maximum must be strictly larger. So 1024-1025 and 65534-65535 pass, while
        // 65535-65535 fails.
        row("rtp 1024-1025", valid([](P p) { p.rtpMin = 1024, p.rtpMax = 1025; }), {});
        row("rtp 1023-1100", valid([](P p) { p.rtpMin = 1023, p.rtpMax = 1100; }), kLine);
        row("rtp 65534-65535", valid([](P p) { p.rtpMin = 65534, p.rtpMax = 65535; }), {});
        row("rtp 65535-65535", valid([](P p) { p.rtpMin = 65535, p.rtpMax = 65535; }), kLine);
        row("rtp equal bounds", valid([](P p) { p.rtpMin = 40000, p.rtpMax = 40000; }), kLine);
        row("rtp reversed", valid([](P p) { p.rtpMin = 40100, p.rtpMax = 40000; }), kLine);
        row("rtp max 65536", valid([](P p) { p.rtpMin = 1024, p.rtpMax = 65536; }), kLine);

        // Transport and NAT, written exactly.
        row("transport tcp", valid([](P p) { p.transport = "tcp"; }), {});
        row("transport tls", valid([](P p) { p.transport = "tls"; }), {});
        row("transport capitals", valid([](P p) { p.transport = "UDP"; }), kLine);
        row("transport unknown", valid([](P p) { p.transport = "sctp"; }), kLine);
        row("transport with blank", valid([](P p) { p.transport = "udp "; }), kLine);
        // The transport is copied into the line "sip_transports ..." of the engine configuration.
        // This value would add a second line, "module x".
        row("transport with line feed", valid([](P p) { p.transport = "udp\nmodule x"; }), kLine);
        row("nat capitals", valid([](P p) { p.nat = "NONE"; }), kLine);
        row("nat unknown", valid([](P p) { p.nat = "upnp"; }), kLine);

        // TLS local port.
        row("tls local port 1", valid([](P p) { p.transport = "tls", p.localPort = 1; }), kTlsPort);
        row("tls local port 0", valid([](P p) { p.transport = "tls", p.localPort = 0; }), {});
        row("tls local port 2", valid([](P p) { p.transport = "tls", p.localPort = 2; }), {});
        row("udp local port 1", valid([](P p) { p.localPort = 1; }), {});
        // Both the host and the TLS port are wrong; the line message has to win.
        row("line check before tls port", valid([](P p) { p.transport = "tls", p.localPort = 1, p.host = ""; }), kLine);
        row("tls port before password", valid([](P p) { p.transport = "tls", p.localPort = 1; }), kTlsPort, QString());

        // Password.
        row("password empty", validProfile(), kPasswordInvalid, QString());
        // The limit counts UTF-8 bytes, not characters. The letter U+00E9 takes two bytes, so 512
        // of them make 1024 and pass, while 513 make 1026 and fail although that is far fewer than
        // 1024 characters.
        row("password of 1024 bytes", validProfile(), {}, QString(1024, u'p'));
        row("password of 1025 bytes", validProfile(), kPasswordInvalid, QString(1025, u'p'));
        row("password of 1024 UTF-8 bytes", validProfile(), {}, QString(512, QChar(0xE9)));
        row("password of 1026 UTF-8 bytes", validProfile(), kPasswordInvalid, QString(513, QChar(0xE9)));
        // Tab is the control character that both the password and the authentication user may
        // contain; line breaks and NUL are refused in both.
        row("password with tab", validProfile(), {}, QStringLiteral("ab\tcd"));
        row("password with CR", validProfile(), kPasswordInvalid, QStringLiteral("ab\rcd"));
        row("password with LF", validProfile(), kPasswordInvalid, QStringLiteral("ab\ncd"));
        row("password with NUL", validProfile(), kPasswordInvalid,
            QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"));
        // SRTP on udp is wrong as well, but the empty password is reported first.
        row("password before srtp", valid([](P p) { p.srtp = true; }), kPasswordInvalid, QString());

        // Authentication user.
        row("auth user empty", valid([](P p) { p.authUser = ""; }), {});
        row("auth user with tab", valid([](P p) { p.authUser = "a\tb"; }), {});
        // The "@" is allowed here although the user name refuses it, so the two fields cannot
        // share one pattern.
        row("auth user like an address", valid([](P p) { p.authUser = "agent@example.com"; }), {});
        // Line breaks and NUL get the password message; the other characters that cannot stand in the
        // quoted user name of the digest answer get their own.
        struct AuthUserCase {
            const char *tag;
            QString user;
            QString message;
        };
        // NEL (0x85) lies in the same C1 control range, 0x80 to 0x9F, as the 0x9B of the last row,
        // yet it expects the line break message. The line break check therefore has to run before
        // the general control character check.
        const QList<AuthUserCase> refusedAuthUsers = {
            {"auth user LF", "a\nb", kPasswordInvalid},
            {"auth user VT", "a\vb", kPasswordInvalid},
            {"auth user FF", "a\fb", kPasswordInvalid},
            {"auth user CR", "a\rb", kPasswordInvalid},
            {"auth user CRLF", "a\r\nb", kPasswordInvalid},
            {"auth user NEL", QStringLiteral("a") + QChar(0x85) + QStringLiteral("b"), kPasswordInvalid},
            {"auth user LS", QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b"), kPasswordInvalid},
            {"auth user PS", QStringLiteral("a") + QChar(0x2029) + QStringLiteral("b"), kPasswordInvalid},
            {"auth user NUL", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), kPasswordInvalid},
            {"auth user with quote", QStringLiteral("alice\", realm=\"x"), kAuthUserInvalid},
            {"auth user quote only", QStringLiteral("\""), kAuthUserInvalid},
            {"auth user with backslash", QStringLiteral("a\\b"), kAuthUserInvalid},
            {"auth user trailing backslash", QStringLiteral("alice\\"), kAuthUserInvalid},
            {"auth user with escape", QStringLiteral("a") + QChar(0x1B) + QStringLiteral("b"), kAuthUserInvalid},
            {"auth user with DEL", QStringLiteral("a") + QChar(0x7F) + QStringLiteral("b"), kAuthUserInvalid},
            {"auth user with C1 control", QStringLiteral("a") + QChar(0x9B) + QStringLiteral("b"), kAuthUserInvalid},
        };
        for (const AuthUserCase &c : refusedAuthUsers) {
            const QString u = c.user;
            row(c.tag, valid([u](P p) { p.authUser = u; }), c.message);
        }
        row("auth user with accent", valid([](P p) { p.authUser = QStringLiteral("agente.peña"); }), {});
        // The quote comes first in the text, but the line break decides the message. The whole
        // value is searched for line breaks before quotes are looked for; a single pass that stops
        // at the first bad character would fail here.
        row("auth user line break before quote", valid([](P p) { p.authUser = "a\"\r\nb"; }), kPasswordInvalid);
        // The proxy is wrong too, and the authentication user has to be reported first.
        row("auth user quote before proxy", valid([](P p) {
            p.authUser = "a\"b";
            p.proxy = "http://proxy";
        }),
            kAuthUserInvalid);

        // Proxy and STUN URIs.
        row("proxy sip", valid([](P p) { p.proxy = "sip:proxy.example.com"; }), {});
        // Port and parameters are allowed after the proxy host, so the check cannot be the strict
        // one used for the host field.
        row("proxy sips with params", valid([](P p) { p.proxy = "sips:proxy.example.com:5061;transport=tls;lr"; }), {});
        row("proxy IPv6", valid([](P p) { p.proxy = "sip:[2001:db8::1]:5060"; }), {});
        // An "@" is refused altogether, which keeps a user name or password out of the URI.
        row("proxy with @", valid([](P p) { p.proxy = "sip:user@proxy.example.com"; }), kUri);
        row("proxy with blank", valid([](P p) { p.proxy = "sip:proxy example"; }), kUri);
        row("proxy with quote", valid([](P p) { p.proxy = "sip:\"proxy\""; }), kUri);
        row("proxy with angle", valid([](P p) { p.proxy = "<sip:proxy>"; }), kUri);
        row("proxy with backslash", valid([](P p) { p.proxy = "sip:proxy\\x"; }), kUri);
        row("proxy with NUL", valid([](P p) { p.proxy = QStringLiteral("sip:a") + QChar(0); }), kUri);
        row("proxy trailing line feed", valid([](P p) { p.proxy = "sip:proxy\n"; }), kUri);
        row("proxy scheme only", valid([](P p) { p.proxy = "sip:"; }), kUri);
        row("proxy scheme in capitals", valid([](P p) { p.proxy = "SIP:proxy"; }), kUri);
        row("proxy http", valid([](P p) { p.proxy = "http://proxy"; }), kUri);
        // "sip:" takes 4 characters, so 507 more make 511, the longest accepted text; one more
        // makes 512 and is refused.
        row("proxy of 511 bytes", valid([](P p) { p.proxy = "sip:" + QString(507, u'a'); }), {});
        row("proxy of 512 bytes", valid([](P p) { p.proxy = "sip:" + QString(508, u'a'); }), kUri);
        row("proxy with stun scheme", valid([](P p) { p.proxy = "stun:proxy.example.com"; }), kScheme);
        row("stun server", valid([](P p) { p.nat = "stun", p.stun = "stun:stun.example.com:3478"; }), {});
        row("turns server for ice", valid([](P p) { p.nat = "ice", p.stun = "turns:turn.example.com"; }), {});
        // A server may be filled in while NAT is "none", so switching NAT off need not clear the
        // field.
        row("stun server without nat", valid([](P p) { p.stun = "stuns:stun.example.com"; }), {});
        row("stun with credentials", valid([](P p) { p.nat = "stun", p.stun = "stun:u:pw@stun.example.com"; }), kUri);
        row("stun other scheme", valid([](P p) { p.nat = "stun", p.stun = "http:stun.example.com"; }), kUri);
        row("stun with sip scheme", valid([](P p) { p.nat = "stun", p.stun = "sip:stun.example.com"; }), kScheme);
        // The proxy alone would give the scheme message, and "ftp:x" gives the URI message.
        // Expecting the latter shows that the form of both fields is checked before the scheme of
        // either.
        row("stun URI before proxy scheme", valid([](P p) {
            p.proxy = "stun:proxy.example.com";
            p.nat = "stun", p.stun = "ftp:x";
        }),
            kUri);

        // NAT, SRTP and TURN.
        row("ice without server", valid([](P p) { p.nat = "ice"; }), kNatServer);
        row("stun without server", valid([](P p) { p.nat = "stun"; }), kNatServer);
        row("turn without server", valid([](P p) { p.nat = "turn"; }), kNatServer);
        // SDES carries the media keys inside the signalling, so without TLS they could be read on
        // the way. Both udp and tcp are therefore refused.
        row("srtp on udp", valid([](P p) { p.srtp = true; }), kSrtp);
        row("srtp on tcp", valid([](P p) { p.srtp = true, p.transport = "tcp"; }), kSrtp);
        row("srtp on tls", valid([](P p) { p.srtp = true, p.transport = "tls"; }), {});
        // Nothing is wrong with the fields themselves; the mode is refused because its credentials
        // are not connected. The next row adds SRTP on udp and shows that the SRTP message comes
        // first.
        row("turn with server", valid([](P p) { p.nat = "turn", p.stun = "turn:turn.example.com"; }), kTurn);
        row("srtp before turn", valid([](P p) { p.nat = "turn", p.stun = "turn:turn.example.com", p.srtp = true; }),
            kSrtp);
    }

    void validates()
    {
        QFETCH(SIPProfile, profile);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        // One comparison serves both outcomes: an empty expected text requires that nothing was
        // thrown, any other text requires exactly that message.
        QCOMPARE(validationFailure(profile, password), expected);
    }

    void destination_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("error");

        // The two helpers fill opposite columns: ok leaves the error empty and fail leaves the
        // result empty. destination() uses the error column to tell which outcome is due.
        auto ok = [](const char *tag, const char *transport, const QString &text, const QString &expected) {
            QTest::newRow(tag) << QString::fromLatin1(transport) << text << expected << QString();
        };
        auto fail = [](const char *tag, const char *transport, const QString &text, const QString &error) {
            QTest::newRow(tag) << QString::fromLatin1(transport) << text << QString() << error;
        };

        // Brackets, hyphens and blanks are dropped, giving 6015551234; host, port and transport
        // are then added from the profile.
        ok("number with separators", "udp", "(601) 555-12 34", "sip:6015551234@pbx.example.com:5060;transport=udp");
        // One plus sign is kept, and only at the start. The rows with "++57..." and "57+300" must
        // fail and not have the extra sign dropped.
        ok("international number", "tcp", " +57 300 123 4567 ", "sip:+573001234567@pbx.example.com:5060;transport=tcp");
        ok("extension on tls", "tls", "1002", "sip:1002@pbx.example.com:5060;transport=tls");
        ok("feature code", "udp", "*72#", "sip:*72#@pbx.example.com:5060;transport=udp");
        // A line feed counts as a blank and is removed, so it cannot reach the resulting URI.
        ok("line break inside", "udp", "100\n2", "sip:1002@pbx.example.com:5060;transport=udp");
        ok("64 digits", "udp", QString(64, u'9'), "sip:" + QString(64, u'9') + "@pbx.example.com:5060;transport=udp");
        fail("65 digits", "udp", QString(65, u'9'), kNotNumber);
        fail("two plus signs", "udp", "++573001234567", kNotNumber);
        fail("plus inside", "udp", "57+300", kNotNumber);
        // Letters are neither dropped nor mapped to keypad digits; skipping the "a" would quietly
        // dial 102.
        fail("letter among digits", "udp", "10a2", kNotNumber);
        fail("empty", "udp", "", kNotNumber);
        fail("blanks only", "udp", "  \t\n ", kNotNumber);
        fail("separators only", "udp", "()-", kNotNumber);
        // These are Arabic-Indic digits, which QChar::isDigit() accepts. Only 0 to 9 may pass.
        fail("non-ASCII digits", "udp", QStringLiteral("١٢٣"), kNotNumber);
        // The scheme is matched in lower case only, so this text is handled as a number and gets
        // the number message, not the address one.
        fail("scheme in capitals", "udp", "SIP:1002@pbx.example.com", kNotNumber);

        // A full address is returned as typed, apart from blanks at its ends. The port and
        // transport of the profile are not added to it.
        ok("sip address", "udp", "sip:1002@pbx.example.com", "sip:1002@pbx.example.com");
        ok("sip address trimmed", "udp", "  sip:1002@pbx.example.com:5070;transport=tcp\n",
            "sip:1002@pbx.example.com:5070;transport=tcp");
        ok("sip address IPv6", "udp", "sip:a.b+c~d_e-f@[2001:db8::1]:5060", "sip:a.b+c~d_e-f@[2001:db8::1]:5060");
        // A star may be dialled, as in *72#, but not used as part of the user in a typed address.
        fail("sip user with star", "udp", "sip:1*2@pbx.example.com", kBadSip);
        fail("sip without user", "udp", "sip:pbx.example.com", kBadSip);
        // The transport is the one parameter allowed, at most once and as the last thing in the
        // address.
        fail("sip other parameter", "udp", "sip:1002@pbx.example.com;lr", kBadSip);
        fail("sip parameter after transport", "udp", "sip:1002@pbx.example.com;transport=udp;lr", kBadSip);
        fail("sip two transports", "udp", "sip:1002@pbx.example.com;transport=udp;transport=tcp", kBadSip);
        fail("sip transport in capitals", "udp", "sip:1002@pbx.example.com;transport=UDP", kBadSip);
        fail("sip port of six digits", "udp", "sip:1002@pbx.example.com:123456", kBadSip);
        fail("sip with password", "udp", "sip:1002:pw@pbx.example.com", kBadSip);
        fail("sip with header", "udp", "sip:1002@pbx.example.com?Subject=x", kBadSip);
        fail("sip blank inside", "udp", "sip:1002@pbx example.com", kBadSip);

        // A sips address is rewritten as sip with ";transport=tls". When the text already has that
        // parameter, as two rows below, it must not appear twice.
        ok("sips on tls", "tls", "sips:1002@pbx.example.com", "sip:1002@pbx.example.com;transport=tls");
        ok("sips with port on tls", "tls", "sips:1002@pbx.example.com:5061",
            "sip:1002@pbx.example.com:5061;transport=tls");
        ok("sips with tls parameter", "tls", "sips:1002@pbx.example.com;transport=tls",
            "sip:1002@pbx.example.com;transport=tls");
        // The parameter contradicts the scheme, and a TLS line does not make up for it. The
        // reverse holds as well: "transport=tls" does not help on a tcp line.
        fail("sips with tcp parameter", "tls", "sips:1002@pbx.example.com;transport=tcp", kNeedsTls);
        fail("sips with udp parameter", "tls", "sips:1002@pbx.example.com;transport=udp", kNeedsTls);
        fail("sips on udp", "udp", "sips:1002@pbx.example.com", kNeedsTls);
        fail("sips on tcp", "tcp", "sips:1002@pbx.example.com;transport=tls", kNeedsTls);
        // Both the address and the line are wrong; the form of the address is checked first.
        fail("bad sips on udp", "udp", "sips:1*2@pbx.example.com", kBadSip);

        // More than 64 digits would give the number message, so this one shows that the length of
        // the text, at most 256 bytes, is checked before its content.
        fail("257 digits", "udp", QString(257, u'1'), kTooLong);
        // 128 times "1 " plus a last "1" is 257 bytes. The length is measured with the separators
        // still in place.
        fail("valid once separators go", "udp", QStringLiteral("1 ").repeated(128) + u'1', kTooLong);
        // 128 two-byte letters plus one digit are 257 bytes but only 129 characters, so bytes are
        // what counts.
        fail("257 UTF-8 bytes", "udp", QString(128, QChar(0xE9)) + u'1', kTooLong);
        // 1 + 254 + 1 is exactly 256 bytes, the longest text accepted. The blanks are inside, so
        // trimming does not shorten it.
        ok("256 bytes", "udp", u'1' + QString(254, u' ') + u'2', "sip:12@pbx.example.com:5060;transport=udp");
        // The raw text has 604 characters, but only 4 remain after trimming, and the limit applies
        // to those.
        ok("long blanks are trimmed first", "udp", QString(300, u' ') + "1002" + QString(300, u' '),
            "sip:1002@pbx.example.com:5060;transport=udp");
    }

    void destination()
    {
        QFETCH(QString, transport);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(QString, error);
        const SIPProfile p = valid([&](SIPProfile &p) { p.transport = transport; });
        try {
            const QString result = p.destination(text);
            // If a row expects an error and none is thrown, the check fails and prints the URI
            // that came back. In the opposite case the catch block compares the message with an
            // empty text and fails as well.
            QVERIFY2(error.isEmpty(), qPrintable(result));
            QCOMPARE(result, expected);
        } catch (const PhoneError &e) {
            QCOMPARE(e.message(), error);
        }
    }

    void configurationText()
    {
        // The complete text for a default profile, 20 lines in a fixed order. configurationLines()
        // addresses some of them by index, so adding or moving a line means updating both tests.
        const QString expected = QStringLiteral("poll_method epoll\n"
                                                "sip_listen 0.0.0.0:0\n"
                                                "sip_transports udp\n"
                                                "sip_cafile /etc/ssl/certs/ca-certificates.crt\n"
                                                "sip_verify_server yes\n"
                                                "call_accept yes\n"
                                                "audio_player pulse,default\n"
                                                "audio_source pulse,default\n"
                                                "audio_alert pulse,default\n"
                                                "rtp_ports 40000-40100\n"
                                                "audio_buffer 20-160\n"
                                                "pulse_voice_processing yes\n"
                                                "module g711\n"
                                                "module pulse\n"
                                                "module auconv\n"
                                                "module auresamp\n"
                                                "module stun\n"
                                                "module turn\n"
                                                "module ice\n"
                                                "module srtp\n");
        // The profile has no host or user name, so building the configuration neither needs them
        // nor validates the profile. Called without an argument, engineConfig() takes voice
        // processing from the stored preference, and an absent key counts as on.
        QCOMPARE(SIPProfile().engineConfig(true), expected);
        // The preference is absent here.
        QCOMPARE(SIPProfile().engineConfig(), expected);
    }

    void configurationLines_data()
    {
        QTest::addColumn<SIPProfile>("profile");
        QTest::addColumn<bool>("voiceProcessing");
        QTest::addColumn<QString>("listen");
        QTest::addColumn<QString>("transports");
        QTest::addColumn<QString>("rtp");
        QTest::addColumn<QString>("voice");

        // With TLS the listening port is one below the local port: 5061 gives 5060. The next row
        // shows the exception, where 0 stays 0 and does not become -1.
        QTest::newRow("tls 5061") << valid([](SIPProfile &p) { p.transport = "tls", p.localPort = 5061; }) << true
                                  << "sip_listen 0.0.0.0:5060"
                                  << "sip_transports tls"
                                  << "rtp_ports 40000-40100"
                                  << "pulse_voice_processing yes";
        QTest::newRow("tls 0") << valid([](SIPProfile &p) { p.transport = "tls", p.localPort = 0; }) << true
                               << "sip_listen 0.0.0.0:0"
                               << "sip_transports tls"
                               << "rtp_ports 40000-40100"
                               << "pulse_voice_processing yes";
        QTest::newRow("udp 5062, no voice processing")
            << valid([](SIPProfile &p) { p.localPort = 5062, p.rtpMin = 1024, p.rtpMax = 65535; }) << false
            << "sip_listen 0.0.0.0:5062"
            << "sip_transports udp"
            << "rtp_ports 1024-65535"
            << "pulse_voice_processing no";
        // These two settings belong to the account text. The srtp and ice modules are loaded
        // whatever the profile says.
        QTest::newRow("tcp 5062, srtp and ice change nothing")
            << valid([](SIPProfile &p) { p.transport = "tcp", p.localPort = 5062, p.srtp = true, p.nat = "ice"; })
            << true << "sip_listen 0.0.0.0:5062"
            << "sip_transports tcp"
            << "rtp_ports 40000-40100"
            << "pulse_voice_processing yes";
        // The value is written as it stands. The port range is enforced by validate() alone, so a
        // caller has to validate before using this text.
        QTest::newRow("unchecked negative value")
            << valid([](SIPProfile &p) { p.localPort = -5; }) << true << "sip_listen 0.0.0.0:-5"
            << "sip_transports udp"
            << "rtp_ports 40000-40100"
            << "pulse_voice_processing yes";
    }

    void configurationLines()
    {
        QFETCH(SIPProfile, profile);
        QFETCH(bool, voiceProcessing);
        QFETCH(QString, listen);
        QFETCH(QString, transports);
        QFETCH(QString, rtp);
        QFETCH(QString, voice);

        const QString config = profile.engineConfig(voiceProcessing);
        QVERIFY(config.endsWith(QStringLiteral("\nmodule srtp\n")));
        // A carriage return would remain at the end of each line, because configLines() splits at
        // line feeds only.
        QVERIFY(!config.contains(u'\r'));
        const QStringList lines = configLines(config);
        QCOMPARE(lines.size(), 20);
        QCOMPARE(lines.at(1), listen);
        QCOMPARE(lines.at(2), transports);
        QCOMPARE(lines.at(9), rtp);
        QCOMPARE(lines.at(11), voice);
        // The fixed lines do not move.
        QCOMPARE(configLines(SIPProfile().engineConfig(voiceProcessing)).mid(12), lines.mid(12));
    }

    void voiceProcessingPreference_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: key absent
        QTest::addColumn<QString>("expected");
        // Voice processing is on unless the stored value is clearly false, so a missing or odd
        // value does not turn it off.
        QTest::newRow("absent") << QVariant() << "yes";
        QTest::newRow("true") << QVariant(true) << "yes";
        QTest::newRow("false") << QVariant(false) << "no";
        // What a settings file gives back for a stored Boolean after a restart.
        QTest::newRow("false read back from file") << QVariant(QStringLiteral("false")) << "no";
        QTest::newRow("true read back from file") << QVariant(QStringLiteral("true")) << "yes";
        // Neither this row nor the next follows a plain "no" or zero. QVariant(0).toBool() would
        // give false, so the implementation cannot simply convert the number; only the Boolean
        // false and the text "false" count.
        QTest::newRow("other text") << QVariant(QStringLiteral("no")) << "yes";
        QTest::newRow("number 0") << QVariant(0) << "yes";
    }

    void voiceProcessingPreference()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        // An invalid variant stands for an absent key, so nothing is written. The row relies on
        // cleanup() having removed the value of the row before it.
        if (stored.isValid())
            QSettings().setValue(QStringLiteral("pbxVoiceProcessing"), stored);
        QCOMPARE(configLines(SIPProfile().engineConfig()).at(11), "pulse_voice_processing " + expected);
    }

    void preferenceIsReadEachTime()
    {
        // The same profile object is used throughout, so a value read once at construction or kept
        // from the first call would fail the second check. QSettings objects in one process see
        // each other's changes at once.
        const SIPProfile p;
        QSettings().setValue(QStringLiteral("pbxVoiceProcessing"), false);
        // The line feeds on both sides make this match the whole line and not a part of a longer
        // one.
        QVERIFY(p.engineConfig().contains(QStringLiteral("\npulse_voice_processing no\n")));
        QSettings().remove(QStringLiteral("pbxVoiceProcessing"));
        QVERIFY(p.engineConfig().contains(QStringLiteral("\npulse_voice_processing yes\n")));
    }

    void accountString_data()
    {
        QTest::addColumn<SIPProfile>("profile");
        QTest::addColumn<QString>("expected");

        // With SRTP and NAT off nothing follows the common tail; no parameter is written with an
        // empty or "none" value.
        QTest::newRow("udp, no srtp, no nat")
            << validProfile() << "<sip:1001@pbx.example.com:5060;transport=udp" + kAccountTail;
        // Both options are on, which fixes their order: mediaenc first, then medianat. The port in
        // the URI is the server port and is written unchanged, unlike the TLS listening port.
        QTest::newRow("tls, srtp, ice") << valid([](SIPProfile &p) {
            p.transport = "tls", p.port = 5061, p.srtp = true, p.nat = "ice";
        }) << "<sip:1001@pbx.example.com:5061;transport=tls" + kAccountTail + ";mediaenc=srtp-mand;medianat=ice";
        QTest::newRow("tcp, stun") << valid([](SIPProfile &p) { p.transport = "tcp", p.nat = "stun"; })
                                   << "<sip:1001@pbx.example.com:5060;transport=tcp" + kAccountTail + ";medianat=stun";
        QTest::newRow("tls, srtp only") << valid([](SIPProfile &p) {
            p.transport = "tls", p.srtp = true;
        }) << "<sip:1001@pbx.example.com:5060;transport=tls" + kAccountTail + ";mediaenc=srtp-mand";
        // The brackets stay in the URI, so the colons of the address and the one before port 5080
        // remain distinct.
        QTest::newRow("IPv6 host") << valid([](SIPProfile &p) { p.host = "[2001:db8::1]", p.port = 5080; })
                                   << "<sip:1001@[2001:db8::1]:5080;transport=udp" + kAccountTail;
    }

    void accountString()
    {
        QFETCH(SIPProfile, profile);
        QFETCH(QString, expected);
        QCOMPARE(profile.account(), expected);
    }

    void nothingElseEntersTheTexts()
    {
        // Each field that must stay out of the generated texts carries the same mark. NAT is set
        // to stun so that the server address is in use and could show up if account() wrote it
        // next to "medianat=stun".
        const SIPProfile p = valid([](SIPProfile &p) {
            p.label = "MARK-label";
            p.authUser = "MARK-auth";
            p.proxy = "sip:MARK-proxy";
            p.nat = "stun";
            p.stun = "stun:MARK-stun";
            p.pbxManaged = true;
            p.pbxOrigin = "MARK-origin";
            p.pbxUserID = "MARK-user";
            p.pbxCompany = QStringLiteral("MARK-company");
        });
        // The profile has to be valid, or the test would say nothing about profiles that are
        // really used. This is also the one place here where the password is passed in.
        QCOMPARE(validationFailure(p, kPassword), QString());
        // Joining both texts lets a single search cover them. Proxy, STUN server, authentication
        // user and password must therefore reach the engine by some other way than these texts.
        const QString texts = p.engineConfig(true) + p.account();
        QVERIFY(!texts.contains(QStringLiteral("MARK")));
        QVERIFY(!texts.contains(kPassword));
    }
};

// Provides a main() with a QCoreApplication and no GUI, so the tests need no display. The moc
// output is included below because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestSIPProfile)
#include "tst_sipprofile.moc"
