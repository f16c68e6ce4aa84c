/*
 * Builds a synthetic form of 30 modules with 10 fields each, plus an answer for each field, and
 * times one complete evaluation of it. Qt Test runs initTestCase once before the benchmark, and
 * the two share the schema and the answer map as members. Conditions form chains: a module looks
 * at the module before it, and a field looks at its predecessor and at the first and last fields
 * of its own module.
 */
#include "models/forms/formschema.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace tarnel;

// After every keystroke the draft editor evaluates the whole form again: the modules its picker offers, the
// fields it lists and their required marks. For a large form (30 modules, 300 fields, nested conditions) this
// must stay well under a millisecond.
class BenchFormRules : public QObject {
    Q_OBJECT

    FormSchema schema;
    // Field key to answer text. Multiple-choice answers are stored as the text of a JSON array,
    // such as ["a","b"].
    QMap<QString, QString> answers;

    static QJsonObject test(const QString &key, const QString &op, const QStringList &values)
    {
        return {{"key", key}, {"op", op}, {"values", QJsonArray::fromStringList(values)}};
    }

private Q_SLOTS:
    void initTestCase()
    {
        constexpr int modules = 30;
        constexpr int perModule = 10;
        QJsonArray moduleList;
        QJsonArray fieldList;
        for (int m = 0; m < modules; ++m) {
            const QString moduleKey = QStringLiteral("m%1").arg(m);
            QJsonObject module{{"key", moduleKey}, {"title", QStringLiteral("Módulo %1").arg(m)}};
            if (m > 0) {
                // Each module opens on an answer of the one before it.
                module.insert("when",
                    QJsonObject{{"any",
                        QJsonArray{test(QStringLiteral("f%1_0").arg(m - 1), "filled", {}),
                            test(QStringLiteral("f%1_1").arg(m - 1), "in", {"sí", "tal vez"})}}});
            }
            moduleList.append(module);
            for (int f = 0; f < perModule; ++f) {
                const QString key = QStringLiteral("f%1_%2").arg(m).arg(f);
                QJsonObject field{{"key", key}, {"label", QStringLiteral("Pregunta %1").arg(key)},
                    {"kind", f % 3 == 0 ? "multiselect" : "text"}, {"required", f == 0}, {"section", ""},
                    {"whenKey", f == 5 ? QStringLiteral("f%1_4").arg(m) : QString()}, {"whenValue", "sí"},
                    {"module", moduleKey}};
                // The first field of each module has no condition and is the one marked required
                // outright, which gives the 30 certain marks checked at the end.
                if (f > 0) {
                    // Three levels of nesting, one "has" over a multiple-choice answer.
                    const QString before = QStringLiteral("f%1_%2").arg(m).arg(f - 1);
                    field.insert("when",
                        QJsonObject{{"all",
                            QJsonArray{QJsonObject{{"any",
                                           QJsonArray{test(before, "ne", {"no"}),
                                               test(QStringLiteral("f%1_0").arg(m), "has", {"b", "c"})}}},
                                test(QStringLiteral("f%1_9").arg(m), "nin", {"x", "y", "z"})}}});
                    // No answer prepared below equals "urgente" or "sí", so this rule is evaluated
                    // without being met.
                    field.insert("requiredWhen", test(before, "eq", {"urgente", "sí"}));
                }
                fieldList.append(field);
                // Fields 0, 3, 6 and 9 get a list, the others plain text. Field 0 is therefore
                // filled, which is what opens the next module; field 1 holds "respuesta 1", which
                // matches neither value of the "in" test.
                answers.insert(
                    key, f % 3 == 0 ? QStringLiteral("[\"a\",\"b\"]") : QStringLiteral("respuesta %1").arg(f));
            }
        }
        schema = FormSchema::fromJson(QJsonObject{{"name", "Grande"}, {"icon", ""}, {"roles", QJsonArray{"agent"}},
            {"fields", fieldList}, {"modules", moduleList}});
        QCOMPARE(schema.fields.size(), modules * perModule);
    }

    void evaluateAfterKeystroke()
    {
        int listed = 0;
        int marked = 0;
        int open = 0;
        // The body may run many times, so the counters restart in each pass; otherwise two passes
        // would give 60 open modules. The insert replaces an existing key, so the map stays at 300
        // entries.
        QBENCHMARK
        {
            answers.insert(QStringLiteral("f12_3"), QStringLiteral("respuesta escrita"));
            listed = marked = open = 0;
            for (const FormModule &module : *schema.modules)
                open += module.isOpen(answers) ? 1 : 0;
            for (const FormField &field : schema.fields) {
                if (!field.visible(answers, schema))
                    continue;
                ++listed;
                if (field.markedLabel(answers).endsWith(QStringLiteral(" *")))
                    ++marked;
            }
        }
        QCOMPARE(open, 30);
        QVERIFY(listed > 250);
        QVERIFY(marked >= 30);
    }
};

QTEST_GUILESS_MAIN(BenchFormRules)
#include "bench_formrules.moc"
