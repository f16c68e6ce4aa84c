/*
 * Checks how announcements are decoded from JSON and joined into one banner text, and how the
 * version label is built from a version and a build. Table-driven tests come in pairs: Qt Test
 * runs the slot ending in _data first, then calls its partner once per row, and QFETCH reads the
 * row's columns by name. The last test works on the application version, which is state of the
 * whole process, so it sets the value it needs before each check.
 */
#include "models/appversion.h"
#include "models/pbxannouncement.h"

#include "fieldcases.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QTest>

using namespace tarnel;
using fieldcases::Kind;

namespace {

using OptionalText = std::optional<QString>;

// The index serves as id ("0", "1", ...), so ids stay distinct even when messages repeat.
QList<PBXAnnouncement> announcements(const QStringList &messages)
{
    QList<PBXAnnouncement> out;
    for (qsizetype i = 0; i < messages.size(); ++i)
        out.append({QString::number(i), messages.at(i)});
    return out;
}

} // namespace

// Registration lets the optional type serve as a test-data column. The macro has to stand at
// global scope, outside the unnamed namespace that holds the alias.
Q_DECLARE_METATYPE(OptionalText)

class TestPBXAnnouncement : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fields_data()
    {
        fieldcases::addColumns();
        fieldcases::addRequired("id", Kind::Text);
        fieldcases::addRequired("message", Kind::Text);
        // A key the model does not know must not make decoding fail.
        fieldcases::row("startsAt", "unknown key", QJsonValue(QStringLiteral("x")), true);
    }
    void fields()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        // Each row alters one key of this valid object, so a failure can be blamed on that key
        // alone.
        const QJsonObject base{{"id", "a-1"}, {"message", "Mantenimiento a las 18:00"}};
        fieldcases::check<PBXAnnouncement>(fieldcases::changed(base, key, value), ok, key);
    }

    void list()
    {
        const auto decoded = json::decode<QList<PBXAnnouncement>>(
            QByteArray("[{\"id\":\"a\",\"message\":\"uno\"},{\"id\":\"b\",\"message\":\"dos\",\"level\":3}]"));
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the braces. The unknown "level" in the second entry is ignored.
        QCOMPARE(decoded, (QList<PBXAnnouncement>{{"a", "uno"}, {"b", "dos"}}));
        try {
            json::decode<QList<PBXAnnouncement>>(QByteArray("[{\"id\":\"a\",\"message\":\"uno\"},{\"id\":\"b\"}]"));
            QFAIL("a list with a broken announcement decoded");
        } catch (const json::DecodeError &e) {
            // The path counts entries from zero: the second one lacks its message, which gives
            // "[1].message". One broken entry rejects the whole list.
            QCOMPARE(e.path(), QStringLiteral("[1].message"));
        }
        QVERIFY((PBXAnnouncement{"a", "uno"}) != (PBXAnnouncement{"a", "dos"}));
    }

    void bannerText_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("text");
        const QString sep = QStringLiteral("   \u2022   ");
        QTest::newRow("none") << QStringList() << "";
        QTest::newRow("blank only") << QStringList{" \n\t \r\n"} << "";
        QTest::newRow("trimmed ends, inner break kept") << QStringList{"  Cierre hoy\n", "Línea 1\nLínea 2"}
                                                        << QStringLiteral("Cierre hoy") + sep + "Línea 1\nLínea 2";
        // A message that is blank after trimming adds no separator either: three messages give
        // "uno", one separator and "dos", not two separators in a row.
        QTest::newRow("blank between is dropped") << QStringList{"uno", "  \n ", "dos"} << "uno" + sep + "dos";
        // Trimming has to cover Unicode blanks too: here a no-break space, an em space and a line
        // separator.
        QTest::newRow("unicode blanks") << QStringList{QStringLiteral("\u00A0\u2003hola\u2028")} << "hola";
        QTest::newRow("one") << QStringList{"aviso"} << "aviso";
    }
    void bannerText()
    {
        QFETCH(QStringList, messages);
        QFETCH(QString, text);
        QCOMPARE(PBXAnnouncement::bannerText(announcements(messages)), text);
    }

    // The build is shown in parentheses only when it is present, not empty and different from the
    // version. A missing version becomes "?", but the build still follows it, as in "Linux ?
    // (57)".
    void label_data()
    {
        QTest::addColumn<OptionalText>("shortVersion");
        QTest::addColumn<OptionalText>("build");
        QTest::addColumn<QString>("label");
        QTest::newRow("build differs") << OptionalText("1.4.2") << OptionalText("57") << "Linux 1.4.2 (57)";
        QTest::newRow("build equals version") << OptionalText("1.4.2") << OptionalText("1.4.2") << "Linux 1.4.2";
        QTest::newRow("empty build") << OptionalText("1.4.2") << OptionalText("") << "Linux 1.4.2";
        QTest::newRow("no build") << OptionalText("1.4.2") << OptionalText() << "Linux 1.4.2";
        QTest::newRow("no version") << OptionalText() << OptionalText("57") << "Linux ? (57)";
        QTest::newRow("neither") << OptionalText() << OptionalText() << "Linux ?";
    }
    void label()
    {
        QFETCH(OptionalText, shortVersion);
        QFETCH(OptionalText, build);
        QFETCH(QString, label);
        QCOMPARE(AppVersion::label(shortVersion, build), label);
    }

    void applicationVersion()
    {
        // An empty application version must read as "?", the same as a missing one.
        QCoreApplication::setApplicationVersion(QString());
        QCOMPARE(AppVersion::shortVersion(), QStringLiteral("?"));
        QVERIFY(AppVersion::label().startsWith(QStringLiteral("Linux ?")));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.4.2"));
        QCOMPARE(AppVersion::shortVersion(), QStringLiteral("1.4.2"));
        // Without arguments the label has to use the application version and the build entry. The
        // entry is read here instead of assumed, which is also why the neighbouring checks compare
        // only the start of the text.
        QCOMPARE(AppVersion::label(), AppVersion::label(QStringLiteral("1.4.2"), AppVersion::buildEntry()));
        QVERIFY(AppVersion::label().startsWith(QStringLiteral("Linux 1.4.2")));
    }
};

QTEST_GUILESS_MAIN(TestPBXAnnouncement)
#include "tst_pbxannouncement.moc"
