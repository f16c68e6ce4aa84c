/*
 * Checks how an IVRChoice is decoded from JSON and what is derived from it: the chips to show and
 * the specialty to preselect. The tables build expected values from a default IVRChoice and set
 * just the fields that matter, so the comparison of whole objects also catches a field that was
 * filled by mistake. Decoding is lenient about single fields but strict about the outer value,
 * which must be an object.
 */
#include "models/ivrchoice.h"

#include "common/json.h"

#include <QTest>

using namespace tarnel;

// QtTest stores table cells by meta-type, so the types used as columns are declared here. The
// macro has to stand outside any namespace and before the first use in addColumn or QFETCH.
Q_DECLARE_METATYPE(tarnel::IVRChoice)
Q_DECLARE_METATYPE(std::optional<tarnel::IVRChoice>)
Q_DECLARE_METATYPE(QList<tarnel::IVRChoice::Chip>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Fixtures use single quotes for readability.
QByteArray js(const char *text)
{
    // Every single quote is replaced, so a fixture text cannot contain an apostrophe.
    return QByteArray(text).replace('\'', '"');
}

// Sets just the fields that the chips depend on; the others keep their defaults.
IVRChoice choice(const QString &reason, const QString &label, bool priority)
{
    IVRChoice c;
    c.reason = reason;
    c.label = label;
    c.priority = priority;
    return c;
}

IVRChoice withSpecialties(const QList<QString> &ids)
{
    IVRChoice c;
    c.specialtyIds = ids;
    return c;
}

} // namespace

// Decoding is tested first, then the functions that work on a choice already built in memory, so
// those rows do not depend on the JSON reader.
class TestIVRChoice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A field that is missing, null or of the wrong type falls back to its default without failing
    // the whole decode. This is why so many rows expect a plain IVRChoice().
    void decodes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<IVRChoice>("expected");
        IVRChoice full;
        full.digits = QStringLiteral("12");
        full.label = QStringLiteral("Agendar");
        full.specialtyIds = {QStringLiteral("7")};
        full.reason = QStringLiteral("Cita");
        full.priority = true;
        full.agents = {QStringLiteral("1002"), QStringLiteral("1003")};
        full.identification = QStringLiteral("1020304050");
        // The unknown key "other" has to be ignored.
        QTest::newRow("all fields") << js("{'digits':'12','label':'Agendar','specialtyIds':['7'],'reason':'Cita',"
                                          "'priority':true,'agents':['1002','1003'],'identification':'1020304050',"
                                          "'other':5}")
                                    << full;
        QTest::newRow("empty object") << QByteArray("{}") << IVRChoice();
        QTest::newRow("digits null") << js("{'digits':null}") << IVRChoice();
        // A number is not turned into text: 12 leaves digits empty and does not become "12".
        QTest::newRow("digits number") << js("{'digits':12}") << IVRChoice();
        QTest::newRow("label list") << js("{'label':['a']}") << IVRChoice();
        QTest::newRow("reason object") << js("{'reason':{}}") << IVRChoice();

        IVRChoice trimmed;
        trimmed.label = QStringLiteral("Citas");
        // The doubled backslash reaches the JSON as the escape \n, so the decoder sees a real line
        // feed at the end of the label.
        QTest::newRow("label trimmed") << js("{'label':'  Citas \\n'}") << trimmed;
        // U+00A0 is a no-break space and U+2028 a line separator; trimming has to cover Unicode
        // white space and not just ASCII blanks.
        QTest::newRow("tabs and unicode spaces trimmed")
            << QByteArray("{\"label\":\"\\t\\u00a0Citas\\u2028\\r\"}") << trimmed;
        IVRChoice inner;
        inner.label = QStringLiteral("Cita  médica");
        // The two blanks inside the text stay, so QString::simplified would be the wrong tool
        // here: it would reduce them to one.
        QTest::newRow("inner blanks kept") << js("{'label':' Cita  médica '}") << inner;
        IVRChoice blankOnly;
        QTest::newRow("blank text is empty") << js("{'identification':'   '}") << blankOnly;

        // List entries are not trimmed, unlike the text fields. The empty string is dropped, but
        // the entry of two blanks stays as it is.
        QTest::newRow("specialties drop empty, keep blank")
            << js("{'specialtyIds':['','7','  ']}") << withSpecialties({QStringLiteral("7"), QStringLiteral("  ")});
        // One entry that is not a string empties the whole list; the valid "7" before it is not
        // kept.
        QTest::newRow("specialties with a number") << js("{'specialtyIds':['7',8]}") << IVRChoice();
        QTest::newRow("specialties with null") << js("{'specialtyIds':['7',null]}") << IVRChoice();
        QTest::newRow("specialties text") << js("{'specialtyIds':'7'}") << IVRChoice();
        // A single string is not wrapped into a list of one.
        QTest::newRow("agents single string") << js("{'agents':'1002'}") << IVRChoice();

        // A JSON true sets the flag; the number 1 and the text "true" do not.
        QTest::newRow("priority number") << js("{'priority':1}") << IVRChoice();
        QTest::newRow("priority text") << js("{'priority':'true'}") << IVRChoice();
        QTest::newRow("priority null") << js("{'priority':null}") << IVRChoice();
        QTest::newRow("priority false") << js("{'priority':false}") << IVRChoice();
        QTest::newRow("priority true") << js("{'priority':true}") << choice({}, {}, true);
    }
    void decodes()
    {
        QFETCH(QByteArray, json);
        QFETCH(IVRChoice, expected);
        QCOMPARE(json::decode<IVRChoice>(json), expected);
    }

    // Unlike a bad field, an outer value that is not an object throws. Otherwise a broken message
    // would look the same as a choice with no data.
    void notAnObjectFails_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("text") << QJsonValue(QStringLiteral("1"));
        QTest::newRow("list") << QJsonValue(QJsonArray());
        QTest::newRow("number") << QJsonValue(3);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null);
    }
    void notAnObjectFails()
    {
        QFETCH(QJsonValue, value);
        QVERIFY_THROWS_EXCEPTION(json::DecodeError, json::decode<IVRChoice>(value));
    }

    // Chips come in a fixed order: priority, then reason, then label. An empty text makes no chip.
    void chips_data()
    {
        using Chips = QList<IVRChoice::Chip>;
        QTest::addColumn<std::optional<IVRChoice>>("choice");
        QTest::addColumn<bool>("callPriority");
        QTest::addColumn<Chips>("expected");
        // The second member is true for the priority chip and false for the reason and label
        // chips, and it takes part in the comparison.
        const IVRChoice::Chip priority{QStringLiteral("Atención prioritaria"), true};
        const IVRChoice::Chip cita{QStringLiteral("Cita"), false};
        const IVRChoice::Chip agendar{QStringLiteral("Agendar"), false};
        QTest::newRow("no choice") << std::optional<IVRChoice>() << false << Chips();
        // The call's own priority is enough for a chip even when there is no choice.
        QTest::newRow("no choice, priority call") << std::optional<IVRChoice>() << true << Chips{priority};
        QTest::newRow("reason and label")
            << std::optional(choice(QStringLiteral("Cita"), QStringLiteral("Agendar"), false)) << false
            << Chips{cita, agendar};
        QTest::newRow("reason and label, priority call")
            << std::optional(choice(QStringLiteral("Cita"), QStringLiteral("Agendar"), false)) << true
            << Chips{priority, cita, agendar};
        QTest::newRow("priority choice alone") << std::optional(choice({}, {}, true)) << false << Chips{priority};
        // The two priority flags are combined with "or", so having both set still gives one chip.
        QTest::newRow("priority choice and call, one chip")
            << std::optional(choice({}, {}, true)) << true << Chips{priority};
        QTest::newRow("label only") << std::optional(choice({}, QStringLiteral("Agendar"), false)) << false
                                    << Chips{agendar};
        // Filled with data that must not show up: digits, identification and specialty ids leave
        // the chip list empty.
        IVRChoice digitsOnly;
        digitsOnly.digits = QStringLiteral("3");
        digitsOnly.identification = QStringLiteral("123");
        digitsOnly.specialtyIds = {QStringLiteral("7")};
        QTest::newRow("digits make no chip") << std::optional(digitsOnly) << false << Chips();
    }
    void chips()
    {
        QFETCH(std::optional<IVRChoice>, choice);
        QFETCH(bool, callPriority);
        QFETCH(QList<IVRChoice::Chip>, expected);
        QCOMPARE(IVRChoice::chips(choice, callPriority), expected);
    }

    // An id is suggested when it is the single one in the choice and is also available. With two
    // ids there is no clear preference, so the result is empty even though both are available.
    void preferredSpecialty_data()
    {
        QTest::addColumn<IVRChoice>("choice");
        QTest::addColumn<QList<QString>>("available");
        QTest::addColumn<std::optional<QString>>("expected");
        const QList<QString> both{QStringLiteral("7"), QStringLiteral("9")};
        QTest::newRow("one, available") << withSpecialties({QStringLiteral("7")}) << both
                                        << std::optional<QString>(QStringLiteral("7"));
        QTest::newRow("one, not available") << withSpecialties({QStringLiteral("7")})
                                            << QList<QString>{QStringLiteral("9")} << std::optional<QString>();
        QTest::newRow("two, both available")
            << withSpecialties({QStringLiteral("7"), QStringLiteral("9")}) << both << std::optional<QString>();
        QTest::newRow("none") << IVRChoice() << both << std::optional<QString>();
        // "7 " does not match "7". Decoding leaves list entries untrimmed, so an id sent with a
        // stray blank finds no match here.
        QTest::newRow("exact comparison")
            << withSpecialties({QStringLiteral("7 ")}) << both << std::optional<QString>();
    }
    void preferredSpecialty()
    {
        QFETCH(IVRChoice, choice);
        QFETCH(QList<QString>, available);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(choice.preferredSpecialty(available), expected);
    }
};

// A QCoreApplication is enough, since nothing here opens a window; the include that follows brings
// in the meta-object code of the class above.
QTEST_GUILESS_MAIN(TestIVRChoice)
#include "tst_ivrchoice.moc"
