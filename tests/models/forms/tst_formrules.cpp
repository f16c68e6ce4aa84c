// The form rules: conditions over the answers (kinds, operators, nesting), field visibility, open modules and
// the required mark, and the multiple-choice answer text they read.

#include "models/forms/formschema.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tarnel;

namespace {

using Answers = QMap<QString, QString>;

// JSON written with single quotes, so that the tables stay readable.
QJsonObject object(const char *text)
{
    // Replaces each single quote, so a table text cannot hold an apostrophe as data. Backslash
    // escapes are left for the JSON parser.
    const QByteArray json = QByteArray(text).replace('\'', '"');
    QJsonParseError error;
    // A typing slip in a table stops the whole run, since an empty object returned in its place
    // could let a row pass for the wrong reason.
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", text);
    // Gives an empty object when the text is a JSON array, so lists have to be wrapped in an
    // object, as the module tables do with 'm'.
    return document.object();
}

FormCondition condition(const char *text)
{
    return FormCondition::fromJson(object(text));
}

// "k=v;k2=v2" with "\n" and "\t" escapes; an empty text is no answers. A key without "=" is not stored.
Answers answers(const QString &text)
{
    Answers map;
    if (text.isEmpty())
        return map;
    const QStringList pairs = text.split(u';');
    for (const QString &pair : pairs) {
        // Splits at the first "=", so a value may contain more of them but never a ";". "a="
        // stores an empty text under a, which differs from no entry, and "=x" stores x under the
        // empty key. Nothing is trimmed: "a=2 " keeps its blank.
        const qsizetype at = pair.indexOf(u'=');
        if (at < 0)
            continue;
        // When a key appears twice, the later value replaces the earlier one.
        map.insert(pair.left(at), pair.mid(at + 1));
    }
    return map;
}

// A field that is shown and not required unless a test inserts other keys over these. The label is
// the text that requiredMark_data() expects.
QJsonObject fieldJson(const QString &key)
{
    return {{"key", key}, {"label", "Pregunta"}, {"kind", "text"}, {"required", false}, {"section", ""},
        {"whenKey", ""}, {"whenValue", ""}};
}

FormSchema schemaWithModules(const char *modules)
{
    QJsonObject o{{"name", "F"}, {"icon", ""}, {"roles", QJsonArray{"agent"}}, {"fields", QJsonArray{}}};
    // A null pointer leaves the "modules" key out altogether, which is not the same input as an
    // empty list. The list itself is taken from under "m", because object() cannot return an
    // array.
    if (modules)
        o.insert("modules", object(modules).value("m"));
    return FormSchema::fromJson(o);
}

} // namespace

class TestFormRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void conditionMatches_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<Answers>("answers");
        QTest::addColumn<bool>("holds");

        // The condition is read as Latin-1, so the table keeps it to ASCII and writes other
        // characters as JSON escapes. Answers arrive as QString and may hold any character.
        const auto row = [](const char *name, const char *c, const QString &a, bool holds) {
            QTest::newRow(name) << QString::fromLatin1(c) << answers(a) << holds;
        };
        // Nesting and precedence.
        row("empty all holds whatever else it says", "{'all':[],'key':'a','op':'eq','values':['x'],'any':[]}", "a=y",
            true);
        // The empty any would fail on its own, so the row passes only if any is not consulted once
        // all is present.
        row("all decides over any", "{'all':[{'key':'a','values':['y']}],'any':[]}", "a=y", true);
        // The first part holds with a=y, but b is q and not z, and a single failing part fails the
        // whole.
        row("all fails at the first failing part", "{'all':[{'key':'a','values':['y']},{'key':'b','values':['z']}]}",
            "a=y;b=q", false);
        // The key and value alone would match a=y. The list wins because it is present, even
        // though it is empty.
        row("empty any does not hold", "{'any':[],'key':'a','values':['y']}", "a=y", false);
        row("any holds with one part", "{'any':[{'key':'a','values':['n']},{'key':'b','values':['z']}]}", "b=z", true);
        // An empty all holds and an empty any does not, and this row and the next check that the
        // same is true inside another list.
        row("any of an empty all holds", "{'any':[{'all':[]}]}", "", true);
        row("all of an empty any fails", "{'all':[{'any':[]}]}", "", false);
        // With a=0 the first branch of any fails, but b=si is filled and c=y is not x, so the
        // inner all holds and carries the result up.
        row("nested three deep holds",
            "{'all':[{'any':[{'key':'a','values':['1']},{'all':[{'key':'b','op':'filled'},{'key':'c','op':'ne','values'"
            ":['x']}]}]}]}",
            "a=0;b=si;c=y", true);
        // Only c differs from the row above. c=x makes ne fail, so neither branch of any holds.
        row("nested three deep fails",
            "{'all':[{'any':[{'key':'a','values':['1']},{'all':[{'key':'b','op':'filled'},{'key':'c','op':'ne','values'"
            ":['x']}]}]}]}",
            "a=0;b=si;c=x", false);
        // Default operator and exact equality.
        row("no op is eq", "{'key':'a','values':['2']}", "a=2", true);
        // Answers are compared as text, never as numbers, so "02" is not "2".
        row("no op: a leading zero differs", "{'key':'a','values':['2']}", "a=02", false);
        row("no op: a trailing blank differs", "{'key':'a','values':['2']}", "a=2 ", false);
        row("letter case differs", "{'key':'a','op':'eq','values':['Si']}", "a=si", false);
        // An empty op is not a missing one: only the missing op falls back to eq.
        row("empty op never holds", "{'key':'a','op':'','values':['2']}", "a=2", false);
        row("EQ in capitals never holds", "{'key':'a','op':'EQ','values':['2']}", "a=2", false);
        // An operator the rules do not know gives false, even though 5 would satisfy the
        // comparison its name suggests.
        row("unknown op never holds", "{'key':'a','op':'gte','values':['1']}", "a=5", false);
        row("in holds for one of the values", "{'key':'a','op':'in','values':['x','y']}", "a=y", true);
        row("values are not joined", "{'key':'a','op':'in','values':['x','y']}", "a=xy", false);
        row("nin holds for none of the values", "{'key':'a','op':'nin','values':['x','y']}", "a=z", true);
        // With several values ne acts like nin: it fails as soon as the answer equals one of them.
        row("ne fails on a value", "{'key':'a','op':'ne','values':['x','y']}", "a=x", false);
        // The condition has one precomposed letter, while the answer has an i followed by a
        // combining accent. They count as equal, so a plain QString comparison would not be
        // enough.
        row("normalisation forms are equal", "{'key':'a','values':['Mar\\u00eda']}", QString::fromUtf8("a=Mari\u0301a"),
            true);
        // Missing answers and missing values.
        row("missing answer: eq with the empty text", "{'key':'a','values':['','x']}", "", true);
        // A missing answer is read as the empty text. It therefore equals '' in the row above but
        // not 'x' here, and ne gives the opposite results below.
        row("missing answer: eq without it", "{'key':'a','values':['x']}", "", false);
        row("missing answer: ne without the empty text", "{'key':'a','op':'ne','values':['x']}", "", true);
        row("missing answer: ne with the empty text", "{'key':'a','op':'ne','values':['']}", "", false);
        row("missing answer: empty", "{'key':'a','op':'empty'}", "", true);
        row("missing answer: filled", "{'key':'a','op':'filled'}", "", false);
        // The stored answer is empty, but with no values there is nothing to equal, so eq and in
        // fail while ne and nin hold.
        row("no values: eq", "{'key':'a','op':'eq'}", "a=", false);
        row("no values: in", "{'key':'a','op':'in'}", "a=x", false);
        row("no values: ne", "{'key':'a','op':'ne'}", "a=x", true);
        row("no values: nin", "{'key':'a','op':'nin'}", "a=", true);
        row("no values: has", "{'key':'a','op':'has'}", "a=[\"x\"]", false);
        // A condition without a key looks up the empty key, which "=x" fills. In the next row only
        // a is stored, so the lookup finds nothing and counts as empty.
        row("no key tests the empty key", "{'values':['x']}", "=x", true);
        row("no key without an empty-key answer", "{'op':'empty'}", "a=x", true);
        // Blanks.
        row("three blanks are empty", "{'key':'a','op':'empty'}", "a=   ", true);
        row("a tab is empty", "{'key':'a','op':'empty'}", "a=\t", true);
        row("a no-break space is empty", "{'key':'a','op':'empty'}", QString::fromUtf8("a=\u00a0"), true);
        // Blank covers spaces, tabs and the no-break space but not line breaks. QString::trimmed()
        // would remove the line break as well and turn this row and the next around.
        row("a line break is not empty", "{'key':'a','op':'empty'}", "a=\n", false);
        row("a line break is filled", "{'key':'a','op':'filled'}", "a=\n", true);
        // Multiple choice.
        row("has one of two chosen", "{'key':'a','op':'has','values':['b']}", "a=[\"a\",\"b\"]", true);
        row("has: empty array", "{'key':'a','op':'has','values':['b']}", "a=[]", false);
        row("has: other element", "{'key':'a','op':'has','values':['b']}", "a=[\"a\"]", false);
        // The answer must be a JSON array of texts. The plain text b is no list of choices, even
        // though it equals the wanted value.
        row("has: plain text", "{'key':'a','op':'has','values':['b']}", "a=b", false);
        row("has: a number", "{'key':'a','op':'has','values':['b']}", "a=[1]", false);
        // One element that is not text voids the whole array, so the b beside the null is not
        // found either.
        row("has: b and null", "{'key':'a','op':'has','values':['b']}", "a=[\"b\",null]", false);
        row("has: an object", "{'key':'a','op':'has','values':['b']}", "a={\"b\":\"b\"}", false);
        row("has: malformed", "{'key':'a','op':'has','values':['b']}", "a=[\"b\"", false);
        // Blanks and line breaks between the elements are ordinary JSON spacing and do not change
        // the choices.
        row("has: blanks around elements", "{'key':'a','op':'has','values':['b']}", "a= [ \"a\" ,\n \"b\" ] ", true);
        // The values are alternatives: c was not chosen, but a was, and that is enough.
        row("has: one shared element is enough", "{'key':'a','op':'has','values':['c','a']}", "a=[\"a\",\"b\"]", true);
    }

    void conditionMatches()
    {
        QFETCH(QString, condition);
        QFETCH(Answers, answers);
        QFETCH(bool, holds);
        // The fetched variable named condition hides the helper function, so the leading :: is
        // needed to reach it.
        QCOMPARE(::condition(condition.toUtf8().constData()).matches(answers), holds);
    }

    void fieldVisibility_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("modules");
        QTest::addColumn<Answers>("answers");
        QTest::addColumn<bool>("shown");

        // An empty modules text stands for a schema without the "modules" key, and the field text
        // lists only the keys that differ from fieldJson().
        const auto row = [](const char *name, const char *field, const char *modules, const QString &a, bool shown) {
            QTest::newRow(name) << QString::fromLatin1(field) << QString::fromLatin1(modules) << answers(a) << shown;
        };
        row("plain field", "{}", "", "", true);
        row("hidden", "{'hidden':true}", "", "", false);
        row("hidden false", "{'hidden':false}", "", "", true);
        // The whenKey rule is met by a=x, so only the hidden mark can keep the field from showing.
        row("hidden even when the rest passes", "{'hidden':true,'whenKey':'a','whenValue':'x'}", "", "a=x", false);
        row("whenKey matched", "{'whenKey':'a','whenValue':'x'}", "", "a=x", true);
        row("whenKey other answer", "{'whenKey':'a','whenValue':'x'}", "", "a=X", false);
        // Here a missing answer does not count as empty text, unlike in a condition. whenValue ''
        // needs a stored empty answer, so no answers gives false and "a=" in the next row gives
        // true.
        row("whenKey, empty value, nothing stored", "{'whenKey':'a','whenValue':''}", "", "", false);
        row("whenKey, empty value, empty text stored", "{'whenKey':'a','whenValue':''}", "", "a=", true);
        row("when holds", "{'when':{'key':'a','op':'filled'}}", "", "a=1", true);
        row("when fails", "{'when':{'key':'a','op':'filled'}}", "", "", false);
        // A field that names an unknown module is shown, so a module dropped from a schema does
        // not take its fields with it.
        row("module missing from the schema", "{'module':'zz'}", "{'m':[{'key':'m1','title':'M'}]}", "", true);
        row("schema without modules", "{'module':'m1'}", "", "", true);
        // The module's own condition is an empty all, which holds, so the suspension alone hides
        // the field.
        row("suspended module hides", "{'module':'m1'}",
            "{'m':[{'key':'m1','title':'M','suspended':true,'when':{'all':[]}}]}", "", false);
        row("plain module shows", "{'module':'m1'}", "{'m':[{'key':'m1','title':'M','suspended':false}]}", "", true);
        row("module when fails", "{'module':'m1'}",
            "{'m':[{'key':'m1','title':'M','when':{'key':'a','values':['x']}}]}", "a=y", false);
        // With a repeated key the first module counts. The first is open here, so the suspended
        // second one is ignored, and the next row swaps the two.
        row("first of two modules with the key decides", "{'module':'m1'}",
            "{'m':[{'key':'m1','title':'M'},{'key':'m1','title':'N','suspended':true}]}", "", true);
        row("first of two modules with the key decides, closed", "{'module':'m1'}",
            "{'m':[{'key':'m1','title':'M','suspended':true},{'key':'m1','title':'N'}]}", "", false);
    }

    void fieldVisibility()
    {
        QFETCH(QString, field);
        QFETCH(QString, modules);
        QFETCH(Answers, answers);
        QFETCH(bool, shown);
        QJsonObject json = fieldJson(QStringLiteral("f"));
        const QJsonObject extra = object(field.toUtf8().constData());
        // Inserting over the base object replaces its defaults, such as the empty "whenKey", and
        // adds the keys it lacks.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            json.insert(it.key(), it.value());
        const FormField f = FormField::fromJson(json);
        // The temporary UTF-8 bytes live until the end of this statement, by which time the schema
        // has been built from them.
        const FormSchema schema = schemaWithModules(modules.isEmpty() ? nullptr : modules.toUtf8().constData());
        QCOMPARE(f.visible(answers, schema), shown);
    }

    // A hidden field's answer stays and keeps deciding other conditions.
    void hiddenAnswersStillCount()
    {
        QJsonObject json = fieldJson(QStringLiteral("a"));
        json.insert("hidden", true);
        const FormField hidden = FormField::fromJson(json);
        // Both checks use this one set of answers: the field itself is not shown, yet a condition
        // on its key still sees x.
        const Answers given = answers("a=x");
        QVERIFY(!hidden.visible(given, schemaWithModules(nullptr)));
        QVERIFY(condition("{'key':'a','values':['x']}").matches(given));
    }

    void requiredMark_data()
    {
        QTest::addColumn<bool>("required");
        QTest::addColumn<QString>("requiredWhen");
        QTest::addColumn<Answers>("answers");
        QTest::addColumn<QString>("label");

        QTest::newRow("required") << true << "" << Answers() << "Pregunta *";
        // The rule fails, because a is y and not x, but a field that is required outright keeps
        // its mark.
        QTest::newRow("required whatever requiredWhen says")
            << true << "{'key':'a','values':['x']}" << answers("a=y") << "Pregunta *";
        QTest::newRow("not required, no rule") << false << "" << answers("a=x") << "Pregunta";
        QTest::newRow("requiredWhen holds") << false << "{'key':'a','values':['x']}" << answers("a=x") << "Pregunta *";
        QTest::newRow("requiredWhen fails") << false << "{'key':'a','values':['x']}" << answers("a=y") << "Pregunta";
    }

    void requiredMark()
    {
        QFETCH(bool, required);
        QFETCH(QString, requiredWhen);
        QFETCH(Answers, answers);
        QFETCH(QString, label);
        QJsonObject json = fieldJson(QStringLiteral("f"));
        json.insert("required", required);
        // An empty text in the table means no rule, so the key is left out instead of being
        // inserted as an empty object.
        if (!requiredWhen.isEmpty())
            json.insert("requiredWhen", object(requiredWhen.toUtf8().constData()));
        // The mark is tested through the label the user reads: "Pregunta" becomes "Pregunta *"
        // when the field is required for these answers.
        QCOMPARE(FormField::fromJson(json).markedLabel(answers), label);
    }

    void moduleOpen_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<bool>("open");
        QTest::newRow("plain") << "{'key':'m','title':'M'}" << true;
        QTest::newRow("suspended with a holding when") << "{'key':'m','title':'M','suspended':true,'when':{}}" << false;
        QTest::newRow("when holds") << "{'key':'m','title':'M','when':{'key':'a','values':['x']}}" << true;
        QTest::newRow("when fails") << "{'key':'m','title':'M','when':{'key':'a','values':['y']}}" << false;
    }

    void moduleOpen()
    {
        QFETCH(QString, module);
        QFETCH(bool, open);
        // Each row is judged against the same answer a=x, so the module text alone decides the
        // result.
        QCOMPARE(FormModule::fromJson(object(module.toUtf8().constData())).isOpen(answers("a=x")), open);
    }

    void selectionsRoundTrip_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("read");
        QTest::newRow("empty text") << "" << QStringList();
        QTest::newRow("plain text") << "b" << QStringList();
        QTest::newRow("object") << "{}" << QStringList();
        // A single number makes the whole answer unreadable, and even the valid "a" is not
        // returned.
        QTest::newRow("number inside") << "[\"a\",1]" << QStringList();
        // The order of the stored choices is kept, not sorted.
        QTest::newRow("two texts") << "[\"c\",\"a\"]" << QStringList{"c", "a"};
        // The parser undoes the escapes, so an escaped slash and an escaped accented letter come
        // back as plain characters.
        QTest::newRow("escapes") << "[\"a\\/b\",\"\\u00e9\"]" << QStringList{"a/b", QString::fromUtf8("é")};
    }

    void selectionsRoundTrip()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, read);
        // Covers reading only. Anything that is not an array of texts must give an empty list
        // rather than an error.
        QCOMPARE(selections::read(answer), read);
    }

    void selectionsWrite()
    {
        // No choices are written as an empty array, not as an empty text, although both read back
        // as no choices.
        QCOMPARE(selections::write({}), QStringLiteral("[]"));
        QCOMPARE(selections::write({"c", "a"}), QStringLiteral("[\"c\",\"a\"]"));
        // Fixes the exact text: slashes are escaped, accented letters stay as they are, and quotes
        // and line breaks get the usual JSON escapes. QJsonDocument leaves slashes unescaped, so
        // its output would differ.
        QCOMPARE(selections::write({QString::fromUtf8("sí/no"), "\"q\"\n"}),
            QString::fromUtf8("[\"sí\\/no\",\"\\\"q\\\"\\n\"]"));
        // A backslash, a slash and a control character are the cases most easily damaged by
        // escaping. Only the way there and back is compared, so the form in which they are written
        // stays open.
        const QStringList odd{QString::fromUtf8("ñ \\ /"), QString(QChar(0x01))};
        QCOMPARE(selections::read(selections::write(odd)), odd);
    }
};

// Needs only QCoreApplication, as the rules touch no widgets.
QTEST_GUILESS_MAIN(TestFormRules)
#include "tst_formrules.moc"
