// Runs inside a private session bus (dbus-run-session) with a fake desktop portal served by this process.

#include "app/desktopappearance.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTest>

using namespace tarnel;

namespace {

class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Keyed by group and key joined with a slash, as in org.freedesktop.appearance/color-scheme.
    QHash<QString, QVariant> values;

    // The table is updated before the signal goes out, so a Read made in answer to the signal
    // already finds the new value.
    void change(const QString &group, const QString &key, const QVariant &value)
    {
        values.insert(group + QLatin1Char('/') + key, value);
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
        // The third argument of SettingChanged has the D-Bus type variant. Without the
        // QDBusVariant the bare number or boolean would be sent and the signature would differ.
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        connection.send(signal);
    }

    // A named connection separate from sessionBus(), which the watcher uses, so the two have
    // different addresses on the bus.
    QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));

public Q_SLOTS:
    QDBusVariant Read(const QString &group, const QString &key)
    {
        const auto found = values.constFind(group + QLatin1Char('/') + key);
        if (found == values.constEnd()) {
            // sendErrorReply() already answers the caller and turns off the automatic reply, so
            // the empty variant returned next is not sent.
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such key"));
            return QDBusVariant();
        }
        // Older portals wrap the value in one more variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(*found)));
    }
};

} // namespace

class TestDesktopAppearance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void portalValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("scheme"); // -1: none
        QTest::newRow("prefer dark") << QVariant(1u) << int(ColorScheme::dark);
        QTest::newRow("prefer light") << QVariant(2u) << int(ColorScheme::light);
        QTest::newRow("no preference") << QVariant(0u) << -1;
        // Only 1 and 2 name a scheme. Other numbers, 7 as well as 0, count as no preference.
        QTest::newRow("unknown number") << QVariant(7u) << -1;
        // The number 1 sits inside two variants and still has to come out as dark, so the parser
        // must unwrap more than one layer.
        QTest::newRow("wrapped") << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1u))))
                                 << int(ColorScheme::dark);
        // QVariant would convert the text 1 to a number; the parser has to look at the type and
        // refuse it.
        QTest::newRow("text") << QVariant(QStringLiteral("1")) << -1;
        QTest::newRow("nothing") << QVariant() << -1;
    }

    void portalValues()
    {
        QFETCH(QVariant, value);
        QFETCH(int, scheme);
        const std::optional<ColorScheme> parsed = DesktopAppearance::schemeFromPortal(value);
        QCOMPARE(parsed ? int(*parsed) : -1, scheme);
    }

    // The portal says whether animations are on and the theme whether motion is reduced, so the
    // value is inverted: false gives true. A number is not taken as a boolean and gives no value.
    void animationValues()
    {
        QCOMPARE(DesktopAppearance::reduceMotionFromPortal(QVariant(false)), std::optional(true));
        QCOMPARE(DesktopAppearance::reduceMotionFromPortal(QVariant(true)), std::optional(false));
        QCOMPARE(DesktopAppearance::reduceMotionFromPortal(QVariant(0u)), std::nullopt);
    }

    void paletteDecidesWithoutAPortal()
    {
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
        QCOMPARE(DesktopAppearance::schemeFromPalette(dark), ColorScheme::dark);
        QPalette light;
        light.setColor(QPalette::Window, QColor(0xEE, 0xEE, 0xEE));
        QCOMPARE(DesktopAppearance::schemeFromPalette(light), ColorScheme::light);

        // Without a connected bus the wait below would prove nothing, since no error answer could
        // come back.
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        PBXTheme::setDesktopScheme(ColorScheme::dark);
        DesktopAppearance desktop(QDBusConnection::sessionBus());
        desktop.start();
        const ColorScheme palette = DesktopAppearance::schemeFromPalette(QGuiApplication::palette());
        // Checked with no event loop turn in between: start() applies the palette at once and does
        // not wait for the portal.
        QCOMPARE(PBXTheme::desktopScheme(), palette);
        // No portal on this bus: its error answer leaves the palette's choice.
        QTest::qWait(200);
        QCOMPARE(PBXTheme::desktopScheme(), palette);
    }

    void followsThePortal()
    {
        FakePortal portal;
        // Both values are in place before the watcher starts, so its first reads find them. The u
        // matters: the portal's number is unsigned.
        portal.values.insert(QStringLiteral("org.freedesktop.appearance/color-scheme"), 1u);
        portal.values.insert(QStringLiteral("org.gnome.desktop.interface/enable-animations"), false);
        // The object is registered before the service name, so a caller that sees the name also
        // finds the object behind it.
        QVERIFY(portal.connection.registerObject(
            QStringLiteral("/org/freedesktop/portal/desktop"), &portal, QDBusConnection::ExportAllSlots));
        QVERIFY(portal.connection.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

        // Clears a scheme chosen in the program, so that scheme() follows the desktop's; the
        // comparison after the first values relies on it.
        PBXTheme::setColorScheme(std::nullopt);
        PBXTheme::setReduceMotion(false);
        DesktopAppearance desktop(QDBusConnection::sessionBus());
        desktop.start();
        // The portal's slot and the watcher's answer both run on this thread, so the check has to
        // keep the event loop turning.
        QTRY_COMPARE(PBXTheme::desktopScheme(), ColorScheme::dark);
        QTRY_VERIFY(PBXTheme::reduceMotion());
        QCOMPARE(PBXTheme::scheme(), ColorScheme::dark);

        portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2u);
        QTRY_COMPARE(PBXTheme::desktopScheme(), ColorScheme::light);
        portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1u);
        QTRY_COMPARE(PBXTheme::desktopScheme(), ColorScheme::dark);
        // No preference: the palette decides again.
        portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 0u);
        QTRY_COMPARE(PBXTheme::desktopScheme(), DesktopAppearance::schemeFromPalette(QGuiApplication::palette()));
        portal.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), true);
        QTRY_VERIFY(!PBXTheme::reduceMotion());
        // Other settings are none of the theme's business.
        portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 1u);
        // A change that must be ignored leaves nothing to wait for, hence the fixed time. The
        // value 1 would mean dark if it were taken for the color-scheme key.
        QTest::qWait(100);
        QCOMPARE(PBXTheme::desktopScheme(), DesktopAppearance::schemeFromPalette(QGuiApplication::palette()));
    }
};

QTEST_MAIN(TestDesktopAppearance)
#include "integration_desktopappearance.moc"
