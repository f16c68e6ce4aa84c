/*
 * Decodes JSON form definitions into DynamicForm and the schema, fields, modules, actions and
 * conditions inside it, and checks the result, the error path on bad input and the JSON written
 * back. The table tests start from a full fixture, change one key, put the changed part back into
 * a complete form and decode that form, so an expected path runs from the form's root down to the
 * faulty key. A slot ending in _data declares columns and fills rows; the slot of the same name
 * then runs once for each row. Tests build their own objects and share no state.
 */
#include "models/forms/dynamicform.h"
#include "models/forms/formschema.h"

#include "models/fieldcases.h"
#include "models/forms/formfixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace tarnel;
using fieldcases::Kind;

using Answers = QMap<QString, QString>;

namespace {

// Decodes `schema` inside a form, the way the forms list arrives.
template <typename Wrap> void checkInForm(const QJsonObject &changed, const QString &path, Wrap wrap)
{
    // QFETCH reads from the row of the test now running, so this helper works only when the
    // caller's table has an "ok" column; the key and value columns are fetched by the caller.
    QFETCH(bool, ok);
    QJsonObject form = formfixtures::form();
    // wrap builds a whole schema around the changed part. A field whose "min" is the text "3"
    // arrives with path fields[1].min, and the error must then name published.fields[1].min.
    form.insert("published", wrap(changed));
    fieldcases::check<DynamicForm>(form, ok, QStringLiteral("published.") + path);
}

// The given field goes second, behind a plain one, which is why the callers expect fields[1]; a
// decoder that reported index 0 for any item would not pass.
QJsonObject schemaWithField(const QJsonObject &field)
{
    QJsonObject schema = formfixtures::schema();
    schema.insert("fields", QJsonArray{formfixtures::plainField("a"), field});
    return schema;
}

// insert replaces the fixture's own module list, so the given module is the only one and its path
// is modules[0]. The fixture's fields stay, which conditionDepth relies on.
QJsonObject schemaWithModule(const QJsonObject &module)
{
    QJsonObject schema = formfixtures::schema();
    schema.insert("modules", QJsonArray{module});
    return schema;
}

// Numbers of either form are accepted; anything else is not.
void addNumber(const QString &key)
{
    fieldcases::row(key, "missing", QJsonValue(QJsonValue::Undefined), true);
    fieldcases::row(key, "null", QJsonValue(QJsonValue::Null), true);
    fieldcases::row(key, "as text", QJsonValue(QStringLiteral("3")), false);
    fieldcases::row(key, "as bool", QJsonValue(true), false);
    fieldcases::row(key, "as list", QJsonArray{3}, false);
    fieldcases::row(key, "integral", QJsonValue(3), true);
    fieldcases::row(key, "fraction", QJsonValue(-2.25), true);
}

// A chain of `depth` conditions, alternating "all" and "any" below the outermost.
QJsonObject nested(int depth)
{
    // The innermost condition is built first and then wrapped from the inside outwards. For depth
    // 3 the leaf goes into "any" at level 3, and that goes into "all" at level 2, giving
    // {all:[{any:[leaf]}]}; depth 1 returns the bare leaf.
    QJsonObject inner{{"key", "k"}, {"values", QJsonArray{"v"}}};
    for (int level = depth; level > 1; --level)
        inner = QJsonObject{{level % 2 ? "any" : "all", QJsonArray{inner}}};
    return inner;
}

// Spells the path to the condition at the given level, with the same parity rule as nested: depth
// 3 appends .all[0] and then .any[0]. If one of the two functions changes its rule, the other and
// the walk in conditionDepth must follow.
QString nestedPath(const QString &prefix, int depth)
{
    QString path = prefix;
    for (int level = 2; level <= depth; ++level)
        path += level % 2 ? QStringLiteral(".any[0]") : QStringLiteral(".all[0]");
    return path;
}

// std::nullopt leaves a member absent, whereas an empty QString makes it present with no text.
// initialValues tells the two apart for the default but not for the source.
FormField fieldWith(const QString &key, std::optional<QString> defaultValue, std::optional<QString> source)
{
    FormField f;
    f.key = key;
    f.defaultValue = defaultValue;
    f.source = source;
    return f;
}

} // namespace

// Lets QList<FormField> be a column type in initialValues_data. The macro specialises a Qt
// template, so it must stand outside any namespace and before the first use of the type in a
// column.
Q_DECLARE_METATYPE(QList<tarnel::FormField>)

class TestFormSchema : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodesEveryKey()
    {
        const DynamicForm form = json::decode<DynamicForm>(QJsonValue(formfixtures::form()));
        QCOMPARE(form.id, QStringLiteral("f-1"));
        QCOMPARE(form.version, 3);
        QVERIFY(form.active);
        QVERIFY(form.published);
        const FormSchema &s = *form.published;
        QCOMPARE(s.name, QStringLiteral("Atención"));
        QCOMPARE(s.icon, QStringLiteral("doc.text"));
        QCOMPARE(s.roles, QStringList({"agent", "supervisor"}));
        QCOMPARE(s.tag, QStringLiteral("salud"));
        QCOMPARE(s.launch, QStringLiteral("call"));
        QCOMPARE(s.actions->size(), 1);
        const FormAction &a = s.actions->at(0);
        QCOMPARE(a.key, QStringLiteral("aviso"));
        QCOMPARE(a.kind, QStringLiteral("sms"));
        QVERIFY(a.enabled);
        QCOMPARE(a.recipientField, QStringLiteral("telefono"));
        QCOMPARE(a.message, QStringLiteral("Gracias por llamar"));
        QCOMPARE(s.modules->size(), 1);
        const FormModule &m = s.modules->at(0);
        QCOMPARE(m.key, QStringLiteral("m1"));
        QCOMPARE(m.title, QStringLiteral("Datos"));
        QCOMPARE(m.description, QStringLiteral("Datos del paciente"));
        QCOMPARE(m.suspended, false);
        QCOMPARE(m.alert, true);
        QVERIFY(m.when);

        QCOMPARE(s.fields.size(), 2);
        const FormField &f = s.fields[0];
        QCOMPARE(f.key, QStringLiteral("motivo"));
        QCOMPARE(f.label, QStringLiteral("Motivo de la llamada"));
        QCOMPARE(f.kind, QStringLiteral("select"));
        QVERIFY(f.required);
        QCOMPARE(f.options, QStringList({"cita", "queja"}));
        QCOMPARE(f.section, QStringLiteral("General"));
        QCOMPARE(f.whenKey, QString());
        QCOMPARE(f.whenValue, QString());
        QCOMPARE(f.module, QStringLiteral("m1"));
        QCOMPARE(f.help, QStringLiteral("Elija uno"));
        QCOMPARE(f.requiredWhen->key, QStringLiteral("tipo"));
        QCOMPARE(f.hidden, false);
        QCOMPARE(f.maxLength, 120);
        QCOMPARE(f.min, 1.0);
        QCOMPARE(f.max, 99.5);
        QCOMPARE(f.defaultValue, QStringLiteral("cita"));
        // An unset optional does not compare equal to an empty QString, so this holds only if the
        // source is present and empty. The plain field below has it unset instead.
        QCOMPARE(f.source, QString());
        QCOMPARE(f.catalog, QStringLiteral("motivos"));
        QCOMPARE(f.parent, QStringLiteral("tipo"));
        QCOMPARE(f.allowOther, true);
        QCOMPARE(f.ref, QStringLiteral("r-1"));
        QCOMPARE(f.style, QStringLiteral("wide"));

        const FormCondition &c = *f.when;
        QCOMPARE(c.key, QStringLiteral("motivo"));
        QCOMPARE(c.op, QStringLiteral("in"));
        QCOMPARE(c.values, QStringList({"cita", "queja"}));
        QCOMPARE(c.all->size(), 1);
        QCOMPARE(c.all->at(0).op, QStringLiteral("gte"));
        QVERIFY(!c.all->at(0).all && !c.all->at(0).any);
        QCOMPARE(c.any->size(), 1);
        const FormCondition &empty = c.any->at(0);
        QVERIFY(!empty.key && !empty.op && !empty.values && !empty.all && !empty.any);

        const FormField &plain = s.fields[1];
        QVERIFY(!plain.options && !plain.module && !plain.help && !plain.when && !plain.requiredWhen);
        QVERIFY(!plain.hidden && !plain.maxLength && !plain.min && !plain.max && !plain.defaultValue);
        QVERIFY(!plain.source && !plain.catalog && !plain.parent && !plain.allowOther && !plain.ref && !plain.style);
    }

    void formFields_data()
    {
        // Columns have to be declared before the first row is added; QtTest asserts otherwise.
        fieldcases::addColumns();
        fieldcases::addRequired("id", Kind::Text);
        fieldcases::addRequired("version", Kind::Integer);
        fieldcases::addRequired("active", Kind::Bool);
        fieldcases::addOptional("published", Kind::Object);
    }

    void formFields()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        fieldcases::check<DynamicForm>(fieldcases::changed(formfixtures::form(), key, value), ok, key);
    }

    void schemaFields_data()
    {
        fieldcases::addColumns();
        fieldcases::addRequired("name", Kind::Text);
        fieldcases::addRequired("icon", Kind::Text);
        fieldcases::addRequired("roles", Kind::TextList);
        fieldcases::row("roles", "empty", QJsonArray{}, true);
        // The text before the number puts the bad item at index 1, and schemaFields expects
        // roles[1] for it.
        fieldcases::row("roles", "holding a number", QJsonArray{"agent", 1}, false);
        fieldcases::addRequired("fields", Kind::ObjectList);
        fieldcases::row("fields", "empty", QJsonArray{}, true);
        fieldcases::addOptional("actions", Kind::ObjectList);
        fieldcases::row("actions", "empty", QJsonArray{}, true);
        fieldcases::addOptional("modules", Kind::ObjectList);
        fieldcases::row("modules", "empty", QJsonArray{}, true);
        fieldcases::addOptional("tag", Kind::Text);
        fieldcases::addOptional("launch", Kind::Text);
        fieldcases::row("launch", "unrecognised", QJsonValue("kiosk"), true);
    }

    void schemaFields()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        const QString path = key == u"roles" ? QStringLiteral("roles[1]") : key;
        QFETCH(bool, ok);
        QJsonObject form = formfixtures::form();
        form.insert("published", fieldcases::changed(formfixtures::schema(), key, value));
        // Only a list with something in it can be blamed on an item. roles given as ["agent", 1]
        // expects published.roles[1], roles given as a text expects published.roles, and a list
        // given for name expects published.name, because path equals key there.
        const bool listItem = value.isArray() && !value.toArray().isEmpty();
        fieldcases::check<DynamicForm>(form, ok, QStringLiteral("published.") + (listItem ? path : key));
    }

    void fieldFields_data()
    {
        fieldcases::addColumns();
        for (const char *key : {"key", "label", "section", "whenKey", "whenValue"})
            fieldcases::addRequired(key, Kind::Text);
        fieldcases::addRequired("kind", Kind::Text);
        // The kind is kept as text and not checked against a set of names, so a kind that is not
        // known still decodes.
        fieldcases::row("kind", "unrecognised", QJsonValue("hologram"), true);
        fieldcases::addRequired("required", Kind::Bool);
        fieldcases::addOptional("options", Kind::TextList);
        fieldcases::row("options", "empty", QJsonArray{}, true);
        for (const char *key : {"module", "help", "default", "source", "catalog", "parent", "ref", "style"})
            fieldcases::addOptional(key, Kind::Text);
        fieldcases::addOptional("when", Kind::Object);
        fieldcases::addOptional("requiredWhen", Kind::Object);
        fieldcases::row("requiredWhen", "empty condition", QJsonObject{}, true);
        for (const char *key : {"hidden", "allowOther"})
            fieldcases::addOptional(key, Kind::Bool);
        fieldcases::addOptional("maxLength", Kind::Integer);
        addNumber("min");
        addNumber("max");
    }

    void fieldFields()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        checkInForm(fieldcases::changed(formfixtures::field(), key, value), "fields[1]." + key, schemaWithField);
    }

    void moduleFields_data()
    {
        fieldcases::addColumns();
        fieldcases::addRequired("key", Kind::Text);
        fieldcases::addRequired("title", Kind::Text);
        fieldcases::addOptional("description", Kind::Text);
        fieldcases::addOptional("when", Kind::Object);
        fieldcases::addOptional("suspended", Kind::Bool);
        fieldcases::addOptional("alert", Kind::Bool);
    }

    void moduleFields()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        checkInForm(fieldcases::changed(formfixtures::module(), key, value), "modules[0]." + key, schemaWithModule);
    }

    void actionFields_data()
    {
        fieldcases::addColumns();
        for (const char *key : {"key", "kind", "recipientField", "message"})
            fieldcases::addRequired(key, Kind::Text);
        fieldcases::addRequired("enabled", Kind::Bool);
    }

    void actionFields()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        checkInForm(fieldcases::changed(formfixtures::action(), key, value), "actions[0]." + key,
            [](const QJsonObject &action) {
                QJsonObject schema = formfixtures::schema();
                schema.insert("actions", QJsonArray{action});
                return schema;
            });
    }

    void conditionFields_data()
    {
        fieldcases::addColumns();
        fieldcases::addOptional("key", Kind::Text);
        fieldcases::addOptional("op", Kind::Text);
        fieldcases::row("op", "unrecognised", QJsonValue("between"), true);
        fieldcases::addOptional("values", Kind::TextList);
        fieldcases::addOptional("all", Kind::ObjectList);
        fieldcases::row("all", "empty", QJsonArray{}, true);
        fieldcases::row("all", "holding a text", QJsonArray{"x"}, false);
        fieldcases::addOptional("any", Kind::ObjectList);
        // Null may stand for the whole optional list but not for an item in it: here the error
        // must name any[0].
        fieldcases::row("any", "holding null", QJsonArray{QJsonValue::Null}, false);
    }

    void conditionFields()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        // In this table the bad item of a list is its first one, so a non-empty list adds [0]: all
        // given as ["x"] expects published.fields[1].when.all[0].
        const bool listItem = value.isArray() && !value.toArray().isEmpty();
        const QString path = "fields[1].when." + key + (listItem ? QStringLiteral("[0]") : QString());
        checkInForm(fieldcases::changed(formfixtures::condition(), key, value), path, [](const QJsonObject &c) {
            QJsonObject field = formfixtures::field();
            field.insert("when", c);
            return schemaWithField(field);
        });
    }

    void conditionDepth_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("ok");
        for (const char *where : {"fields[1].when", "fields[1].requiredWhen", "modules[0].when"}) {
            QTest::addRow("%s one level", where) << QString::fromLatin1(where) << 1 << true;
            QTest::addRow("%s at the limit", where) << QString::fromLatin1(where) << FormCondition::kMaxDepth << true;
            QTest::addRow("%s one beyond", where)
                << QString::fromLatin1(where) << FormCondition::kMaxDepth + 1 << false;
        }
        // The expected path does not grow with the depth: at 500 levels decoding must still stop
        // at level kMaxDepth + 1 and name that one.
        QTest::addRow("far beyond") << QStringLiteral("fields[1].when") << 500 << false;
    }

    // Conditions come from the platform and nest; beyond the limit the whole form list fails.
    void conditionDepth()
    {
        QFETCH(QString, where);
        QFETCH(int, depth);
        QFETCH(bool, ok);
        const QJsonObject condition = nested(depth);
        QJsonObject schema;
        if (where.startsWith(u"modules")) {
            QJsonObject module = formfixtures::module();
            module.insert("when", condition);
            schema = schemaWithModule(module);
        } else {
            QJsonObject field = formfixtures::field();
            // Takes the key out of the path: in fields[1].requiredWhen the dot is at index 9, so
            // mid(10) gives requiredWhen.
            field.insert(where.mid(where.indexOf('.') + 1), condition);
            schema = schemaWithField(field);
        }
        QJsonObject form = formfixtures::form();
        form.insert("published", schema);
        const QJsonArray list{formfixtures::form(), form};
        try {
            const auto forms = json::decode<QList<DynamicForm>>(QJsonValue(list));
            QVERIFY2(ok, "decoded although it nests too deeply");
            QCOMPARE(forms.size(), 2);
            // The chain is kept whole: walk it down to its innermost condition.
            const FormModule *m = where.startsWith(u"modules") ? &forms[1].published->modules->at(0) : nullptr;
            // Valid for module rows too, since schemaWithModule keeps the fixture's two fields; f
            // is simply not used then.
            const FormField &f = forms[1].published->fields[1];
            // requiredWhen is recognised by its ending; what is left after modules and
            // requiredWhen is a field's when.
            const FormCondition *c = m ? &*m->when : where.endsWith(u"requiredWhen") ? &*f.requiredWhen : &*f.when;
            // Starts at 2 because c already points at level 1, and picks the list by the same
            // parity as nested.
            for (int level = 2; level <= depth; ++level)
                c = level % 2 ? &c->any->at(0) : &c->all->at(0);
            QCOMPARE(c->key, QStringLiteral("k"));
        } catch (const json::DecodeError &e) {
            QVERIFY2(!ok, qPrintable(e.path() + ": " + e.problem()));
            // The error names the first condition beyond the limit, however far the chain goes on
            // below it.
            QCOMPARE(e.path(), nestedPath("[1].published." + where, FormCondition::kMaxDepth + 1));
            QVERIFY(e.message().contains(QString::number(FormCondition::kMaxDepth)));
        }
    }

    // An unknown key is passed over, and unset members are left out of the output instead of being
    // written as null.
    void conditionAloneDecodesEmpty()
    {
        const FormCondition c = json::decode<FormCondition>(QJsonValue(QJsonObject{{"extra", 1}}));
        QVERIFY(!c.key && !c.op && !c.values && !c.all && !c.any);
        QCOMPARE(c.toJson().serialize(), QByteArray("{}"));
    }

    void oneBadFormFailsTheList()
    {
        QJsonObject bad = formfixtures::form();
        QJsonObject schema = formfixtures::schema();
        QJsonObject field = formfixtures::plainField("x");
        field.remove("section");
        schema.insert("fields", QJsonArray{field});
        bad.insert("published", schema);
        const QByteArray text = QJsonDocument(QJsonArray{formfixtures::form(), bad}).toJson();
        try {
            json::decode<QList<DynamicForm>>(text);
            QFAIL("decoded a list holding a malformed form");
        } catch (const json::DecodeError &e) {
            QCOMPARE(e.path(), QStringLiteral("[1].published.fields[0].section"));
        }
    }

    void formWithoutPublishedDecodes_data()
    {
        QTest::addColumn<QJsonValue>("published");
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null);
    }

    void formWithoutPublishedDecodes()
    {
        QFETCH(QJsonValue, published);
        const auto form
            = json::decode<DynamicForm>(QJsonValue(fieldcases::changed(formfixtures::form(), "published", published)));
        QVERIFY(!form.published);
    }

    // What the client sends back is what it received, minus keys it does not know.
    void fieldEncodesEveryKeyInOrder()
    {
        QJsonObject input = formfixtures::field();
        input.insert("placeholder", "ignored");
        const FormField f = json::decode<FormField>(QJsonValue(input));
        // Compares the text byte for byte, so a changed key order fails as well. QJsonObject sorts
        // its keys, and comparing parsed objects would hide such a change.
        QCOMPARE(f.toJson().serialize(), formfixtures::fullFieldText());
    }

    void schemaRoundTrip_data()
    {
        QTest::addColumn<QJsonObject>("schema");
        QTest::newRow("full") << formfixtures::schema();
        QTest::newRow("minimal") << formfixtures::minimalSchema();
        // Lists that are present and empty must come back as empty lists, which sets them apart
        // from the lists minimalSchema leaves out.
        QJsonObject emptyLists = formfixtures::minimalSchema();
        emptyLists.insert("actions", QJsonArray{});
        emptyLists.insert("modules", QJsonArray{});
        emptyLists.insert("fields", QJsonArray{});
        emptyLists.insert("roles", QJsonArray{});
        QTest::newRow("empty lists") << emptyLists;
        QJsonObject numbers = formfixtures::minimalSchema();
        QJsonObject f = formfixtures::plainField("edad");
        f.insert("min", 3);
        f.insert("max", 1e300);
        // This is 2^53 + 1, the first positive integer a double cannot hold. It would come back as
        // 9007199254740992 if maxLength passed through a double at some point.
        f.insert("maxLength", qint64(9007199254740993));
        numbers.insert("fields", QJsonArray{f});
        QTest::newRow("numbers") << numbers;
    }

    void schemaRoundTrip()
    {
        QFETCH(QJsonObject, schema);
        const QByteArray first = json::decode<FormSchema>(QJsonValue(schema)).toJson().serialize();
        // Objects are compared here, so key order does not matter, but the fixtures must hold only
        // known keys, as unknown ones are dropped on the way.
        QCOMPARE(QJsonDocument::fromJson(first).object(), schema);
        // Decoding what was sent and sending it again changes nothing.
        QCOMPARE(json::decode<FormSchema>(first).toJson().serialize(), first);
    }

    void absentListsStayAbsent()
    {
        const QByteArray text
            = json::decode<FormSchema>(QJsonValue(formfixtures::minimalSchema())).toJson().serialize();
        QVERIFY(!text.contains("\"actions\""));
        QVERIFY(!text.contains("\"modules\""));
        QVERIFY(!text.contains("null"));
        // Pins the order of the keys: name comes before icon although sorting would turn them
        // round. The empty icon is a required text and so is still written.
        QVERIFY(text.startsWith("{\"name\":\"Breve\",\"icon\":\"\",\"roles\":[\"agent\"],\"fields\":["));
    }

    void numbersKeepTheirValue_data()
    {
        QTest::addColumn<QJsonValue>("min");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("integral") << QJsonValue(3) << QByteArray("\"min\":3");
        QTest::newRow("integral written with a fraction") << QJsonValue(3.0) << QByteArray("\"min\":3");
        QTest::newRow("negative fraction") << QJsonValue(-0.5) << QByteArray("\"min\":-0.5");
        QTest::newRow("zero") << QJsonValue(0) << QByteArray("\"min\":0");
    }

    void numbersKeepTheirValue()
    {
        QFETCH(QJsonValue, min);
        QFETCH(QByteArray, text);
        QJsonObject f = formfixtures::plainField("edad");
        f.insert("min", min);
        const QByteArray out = json::decode<FormField>(QJsonValue(f)).toJson().serialize();
        // The text check alone would also accept "min":30 for 3, so the next line compares the
        // number as well.
        QVERIFY2(out.contains(text), out.constData());
        QCOMPARE(QJsonDocument::fromJson(out).object().value("min").toDouble(), min.toDouble());
    }

    void initialValues_data()
    {
        QTest::addColumn<QList<FormField>>("fields");
        QTest::addColumn<Answers>("expected");
        const std::optional<QString> none;
        QTest::newRow("no fields") << QList<FormField>{} << Answers{};
        // Only a is prefilled: b has a default but also a source, which leaves it out, and c has
        // no default at all.
        QTest::newRow("default, sourced default, no default") << QList<FormField>{fieldWith("a", "uno", none),
            fieldWith("b", "dos", QStringLiteral("crm.name")), fieldWith("c", none, none)}
                                                              << Answers{{"a", "uno"}};
        // QString() here is a source that is present but empty, and it is treated like no source.
        QTest::newRow("empty source does not count")
            << QList<FormField>{fieldWith("a", "uno", QString())} << Answers{{"a", "uno"}};
        QTest::newRow("empty default is kept")
            << QList<FormField>{fieldWith("a", QString(), none)} << Answers{{"a", ""}};
        QTest::newRow("later field with the same key wins")
            << QList<FormField>{fieldWith("a", "uno", none), fieldWith("a", "dos", none)} << Answers{{"a", "dos"}};
        // A sourced field is passed over as a whole: it neither replaces nor removes the answer an
        // earlier field gave.
        QTest::newRow("sourced duplicate does not overwrite") << QList<FormField>{fieldWith("a", "uno", none),
            fieldWith("a", "dos", QStringLiteral("x"))} << Answers{{"a", "uno"}};
    }

    void initialValues()
    {
        QFETCH(QList<FormField>, fields);
        QFETCH(Answers, expected);
        FormSchema schema;
        schema.fields = fields;
        QCOMPARE(schema.initialValues(), expected);
    }

    void hiddenAndConditionalFieldsGetDefaults()
    {
        FormField hidden = fieldWith("h", "x", std::nullopt);
        hidden.hidden = true;
        FormField conditional = fieldWith("c", "y", std::nullopt);
        // The condition names h with the value z while h starts as x, and c gets its default all
        // the same: initialValues does not look at hidden or when.
        conditional.when = FormCondition{QStringLiteral("h"), std::nullopt, QStringList{"z"}};
        FormSchema schema;
        schema.fields = {hidden, conditional};
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(schema.initialValues(), (Answers{{"h", "x"}, {"c", "y"}}));
    }
};

// Runs with a QCoreApplication and no GUI. The class has Q_OBJECT and is defined in a .cpp file,
// so the moc output has to be included below, after the class.
QTEST_GUILESS_MAIN(TestFormSchema)
#include "tst_formschema.moc"
