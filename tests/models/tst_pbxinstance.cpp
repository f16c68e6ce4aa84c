/*
 * Checks the fixed choices of the app, which are the server presets and the appearance, and the
 * rule that decides whether a module is allowed. Names, origins and hosts of the presets come from
 * build settings, so the expected results are worked out from the same settings and hold for
 * different builds. An origin is matched by its exact text, while a SIP host is matched without
 * regard to case and may also match by a fragment. The last tables decode capabilities from JSON
 * and check both the answers and the error paths.
 */
#include "models/appearancechoice.h"
#include "models/pbxcapabilities.h"
#include "models/pbxinstance.h"

#include "buildconfig.h"
#include "common/json.h"

#include <QTest>
#include <QUrl>

using namespace tarnel;

// Makes the instance, its optional and the optional appearance usable as types of test-data
// columns.
Q_DECLARE_METATYPE(tarnel::PBXInstance)
Q_DECLARE_METATYPE(std::optional<tarnel::PBXInstance>)
Q_DECLARE_METATYPE(std::optional<tarnel::AppearanceChoice>)

namespace {

// Fixtures use single quotes for readability.
QByteArray js(const char *text)
{
    return QByteArray(text).replace('\'', '"');
}

// The preset values come from the build settings; the tests read them rather than assume them.
QString setting(const char *value)
{
    // The settings are C strings in UTF-8, so names with accents come through intact.
    return QString::fromUtf8(value);
}

// These are filled before main() runs, so the table slots can already use them when they build
// their rows.
const QString kOrigin1 = setting(TARNEL_PRESET_1_ORIGIN);
const QString kOrigin2 = setting(TARNEL_PRESET_2_ORIGIN);
const QString kSipHost1 = setting(TARNEL_PRESET_1_SIP_HOST);
const QString kSipHost2 = setting(TARNEL_PRESET_2_SIP_HOST);
const QString kFragment2 = setting(TARNEL_PRESET_2_SIP_HOST_FRAGMENT);
const QString kIPv4 = setting(TARNEL_PRESET_2_SIP_IPV4);

// What a host that none of the exact identities equals gives: only the fragment can still match.
PBXInstance byFragment(const QString &host)
{
    // The check for an empty fragment is needed because every string contains the empty string;
    // without it each host would be expected to be kelvast. Both sides are lowered, so "EDGE" and
    // "edge" give the same result.
    return !kFragment2.isEmpty() && host.toLower().contains(kFragment2.toLower()) ? PBXInstance::kelvast
                                                                                  : PBXInstance::custom;
}

} // namespace

class TestPBXInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void casesAndFields()
    {
        // The order is part of the check: the two presets come first and the custom server last.
        QCOMPARE(PBXInstance::allCases(),
            (QList<PBXInstance>{PBXInstance::brisolda, PBXInstance::kelvast, PBXInstance::custom}));
        const PBXInstance brisolda = PBXInstance::brisolda;
        const PBXInstance kelvast = PBXInstance::kelvast;
        const PBXInstance custom = PBXInstance::custom;
        QCOMPARE(brisolda.rawValue(), QStringLiteral("brisolda"));
        QCOMPARE(kelvast.id(), QStringLiteral("kelvast"));
        QCOMPARE(custom.rawValue(), QStringLiteral("custom"));
        QCOMPARE(brisolda.title(), setting(TARNEL_PRESET_1_NAME));
        QCOMPARE(kelvast.title(), setting(TARNEL_PRESET_2_NAME));
        QCOMPARE(custom.title(), QStringLiteral("Otro servidor"));
        QCOMPARE(brisolda.origin(), kOrigin1);
        QCOMPARE(kelvast.origin(), kOrigin2);
        // A custom server has no origin or company of its own, and both read as empty text.
        QCOMPARE(custom.origin(), QString());
        QCOMPARE(brisolda.company(), setting(TARNEL_PRESET_1_COMPANY));
        QCOMPARE(kelvast.company(), setting(TARNEL_PRESET_2_COMPANY));
        QCOMPARE(custom.company(), QString());
    }

    void presetOriginsAreOrigins_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::newRow("first") << kOrigin1;
        QTest::newRow("second") << kOrigin2;
    }
    void presetOriginsAreOrigins()
    {
        // Scheme and host (a port at most), nothing after them: the form the platform client uses as its base.
        QFETCH(QString, origin);
        const QUrl url(origin);
        QVERIFY(url.isValid());
        QVERIFY(!url.host().isEmpty());
        // Even a single slash after the host would give the path "/" and fail here. A stray slash
        // in a setting matters because origins are matched as whole text.
        QVERIFY(url.path().isEmpty());
        QVERIFY(!origin.endsWith(QLatin1Char('/')));
    }

    // Only the exact raw text is accepted: case is not folded, blanks are not trimmed and the
    // title shown to the user is no substitute. Anything else gives an empty optional and not the
    // custom instance.
    void fromRawValue_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<std::optional<PBXInstance>>("instance");
        QTest::newRow("brisolda") << "brisolda" << std::optional<PBXInstance>(PBXInstance::brisolda);
        QTest::newRow("kelvast") << "kelvast" << std::optional<PBXInstance>(PBXInstance::kelvast);
        QTest::newRow("custom") << "custom" << std::optional<PBXInstance>(PBXInstance::custom);
        QTest::newRow("capitalised") << "Kelvast" << std::optional<PBXInstance>();
        QTest::newRow("title") << "Otro servidor" << std::optional<PBXInstance>();
        QTest::newRow("padded") << " custom" << std::optional<PBXInstance>();
        QTest::newRow("empty") << "" << std::optional<PBXInstance>();
    }
    void fromRawValue()
    {
        QFETCH(QString, raw);
        QFETCH(std::optional<PBXInstance>, instance);
        QCOMPARE(PBXInstance::fromRawValue(raw), instance);
    }

    // Matching compares the whole text, so a preset origin followed by a slash, a path or a port
    // is a custom server. An unknown or empty origin also gives custom, so there is always a
    // result.
    void matching_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<PBXInstance>("instance");
        QTest::newRow("first origin") << kOrigin1 << PBXInstance(PBXInstance::brisolda);
        QTest::newRow("second origin") << kOrigin2 << PBXInstance(PBXInstance::kelvast);
        QTest::newRow("trailing slash") << kOrigin2 + QLatin1Char('/') << PBXInstance(PBXInstance::custom);
        QTest::newRow("with a path") << kOrigin1 + QStringLiteral("/api") << PBXInstance(PBXInstance::custom);
        QTest::newRow("with a port") << kOrigin2 + QStringLiteral(":8443") << PBXInstance(PBXInstance::custom);
        QTest::newRow("other server") << "https://other.invalid" << PBXInstance(PBXInstance::custom);
        QTest::newRow("empty") << "" << PBXInstance(PBXInstance::custom);
    }
    void matching()
    {
        QFETCH(QString, origin);
        QFETCH(PBXInstance, instance);
        QCOMPARE(PBXInstance::matching(origin), instance);
    }

    void matchingInCapitals()
    {
        // An origin without letters is the same in capitals and would rightly match its preset, so
        // the test is skipped in that case.
        const QString upper = kOrigin2.toUpper();
        if (upper == kOrigin2)
            QSKIP("the preset origin has no letters");
        QCOMPARE(PBXInstance::matching(upper), PBXInstance(PBXInstance::custom));
    }

    // The second preset is known by its SIP host, its web host, its IPv4 address and any host
    // containing its fragment. The first is known by its SIP host only. Where the settings could
    // make a host contain the fragment, the expected value is computed with byFragment instead of
    // being fixed.
    void matchingSIPHost_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<PBXInstance>("instance");
        const PBXInstance kelvast = PBXInstance::kelvast;
        const QString webHost2 = QUrl(kOrigin2).host();
        QTest::newRow("second SIP host") << kSipHost2 << kelvast;
        QTest::newRow("second SIP host in capitals") << kSipHost2.toUpper() << kelvast;
        QTest::newRow("second web host") << webHost2 << kelvast;
        QTest::newRow("second IPv4") << kIPv4 << kelvast;
        QTest::newRow("fragment between labels") << QStringLiteral("edge1.%1.net").arg(kFragment2) << kelvast;
        QTest::newRow("fragment in capitals") << QStringLiteral("EDGE.%1").arg(kFragment2.toUpper()) << kelvast;
        // A port is not cut off before comparing, so the text no longer equals the SIP host. The
        // result is kelvast if the fragment occurs in it and custom if not. The "sip:" prefix
        // below behaves the same way.
        QTest::newRow("second SIP host with a port")
            << kSipHost2 + QStringLiteral(":5060") << byFragment(kSipHost2 + QStringLiteral(":5060"));
        QTest::newRow("IPv4 with a port")
            << kIPv4 + QStringLiteral(":5060") << byFragment(kIPv4 + QStringLiteral(":5060"));
        QTest::newRow("sip prefix") << QStringLiteral("sip:") + kSipHost2
                                    << byFragment(QStringLiteral("sip:") + kSipHost2);
        // If the first SIP host happens to contain the second preset's fragment, kelvast wins over
        // the exact match with brisolda. The second preset therefore has to be tested first.
        QTest::newRow("first SIP host") << kSipHost1
                                        << (byFragment(kSipHost1) == kelvast ? kelvast
                                                                             : PBXInstance(PBXInstance::brisolda));
        QTest::newRow("first SIP host with a port")
            << kSipHost1 + QStringLiteral(":5060") << byFragment(kSipHost1 + QStringLiteral(":5060"));
        // Unlike the second preset's web host, this one is not an identity, so only the fragment
        // could still match it.
        QTest::newRow("first web host is no SIP identity")
            << QUrl(kOrigin1).host() << byFragment(QUrl(kOrigin1).host());
        QTest::newRow("unknown host") << "sip.other.invalid" << PBXInstance(PBXInstance::custom);
        QTest::newRow("empty") << "" << PBXInstance(PBXInstance::custom);
    }
    void matchingSIPHost()
    {
        QFETCH(QString, host);
        QFETCH(PBXInstance, instance);
        QCOMPARE(PBXInstance::matchingSIPHost(host), instance);
    }

    // Pins the order of the choices together with their ids and titles: the lists are gathered in
    // the order of allCases(), so moving a choice breaks all three comparisons.
    void appearance()
    {
        QCOMPARE(AppearanceChoice::allCases(),
            (QList<AppearanceChoice>{AppearanceChoice::light, AppearanceChoice::dark, AppearanceChoice::system}));
        QStringList titles;
        QStringList ids;
        for (const AppearanceChoice c : AppearanceChoice::allCases()) {
            titles << c.title();
            ids << c.id();
            // Each raw value must lead back to the choice it came from, or a choice saved as text
            // could not be restored.
            QCOMPARE(AppearanceChoice::fromRawValue(c.rawValue()), std::optional(c));
        }
        QCOMPARE(titles, (QStringList{QStringLiteral("Día"), QStringLiteral("Noche"), QStringLiteral("Sistema")}));
        QCOMPARE(ids, (QStringList{QStringLiteral("light"), QStringLiteral("dark"), QStringLiteral("system")}));
    }

    // As with the server presets, neither another case nor the title is taken for a raw value.
    void appearanceRejectsOtherTexts_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::newRow("capitalised") << "Dark";
        QTest::newRow("title") << QStringLiteral("Noche");
        QTest::newRow("empty") << "";
    }
    void appearanceRejectsOtherTexts()
    {
        QFETCH(QString, raw);
        QCOMPARE(AppearanceChoice::fromRawValue(raw), std::optional<AppearanceChoice>());
    }

    // A module is allowed only if it is true in both maps. With 'forms' granted and 'enabled'
    // empty the answer is false, since a missing key counts as not enabled. Extra modules and
    // extra top-level keys do no harm, and module names are compared with case.
    void capabilitiesAllow_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("module");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("granted, not enabled") << js("{'grants':{'forms':true},'enabled':{}}") << "forms" << false;
        QTest::newRow("granted and enabled")
            << js("{'grants':{'forms':true},'enabled':{'forms':true}}") << "forms" << true;
        QTest::newRow("not granted, enabled")
            << js("{'grants':{'forms':false},'enabled':{'forms':true}}") << "forms" << false;
        QTest::newRow("enabled false") << js("{'grants':{'forms':true},'enabled':{'forms':false}}") << "forms" << false;
        QTest::newRow("other module") << js("{'grants':{'forms':true},'enabled':{'forms':true}}") << "appointments"
                                      << false;
        QTest::newRow("both modules, extra keys") << js("{'grants':{'forms':true,'appointments':true,'crm':true},"
                                                        "'enabled':{'appointments':true,'crm':false},'other':1}")
                                                  << "appointments" << true;
        QTest::newRow("key case matters")
            << js("{'grants':{'Forms':true},'enabled':{'Forms':true}}") << "forms" << false;
    }
    void capabilitiesAllow()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, module);
        QFETCH(bool, allowed);
        QCOMPARE(json::decode<PBXCapabilities>(json).allows(module), allowed);
    }

    // Both maps must be present and be objects, and each value in them must be a real boolean. A
    // missing module is fine, but one that is present as null is an error at "enabled.forms".
    void capabilitiesReject_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path");
        QTest::newRow("only grants") << js("{'grants':{'forms':true}}") << "enabled";
        QTest::newRow("grants null") << js("{'grants':null,'enabled':{}}") << "grants";
        QTest::newRow("grants list") << js("{'grants':['forms'],'enabled':{}}") << "grants";
        QTest::newRow("grant value number") << js("{'grants':{'forms':1},'enabled':{}}") << "grants.forms";
        QTest::newRow("enabled value null") << js("{'grants':{},'enabled':{'forms':null}}") << "enabled.forms";
        QTest::newRow("enabled value text") << js("{'grants':{},'enabled':{'forms':'true'}}") << "enabled.forms";
    }
    void capabilitiesReject()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        try {
            // The result is dropped because only the error matters; reaching the next line means
            // that bad input was accepted.
            json::decode<PBXCapabilities>(json);
            QFAIL("decoded");
        } catch (const json::DecodeError &e) {
            QCOMPARE(e.path(), path);
        }
    }
};

QTEST_GUILESS_MAIN(TestPBXInstance)
#include "tst_pbxinstance.moc"
