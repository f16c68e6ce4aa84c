// The rules of a form: which conditions hold, which fields and modules show, which fields are marked as
// required. Pure functions of the answers and the schema, evaluated afresh after every answer; they decide only
// what is shown, never what is saved.

#include "models/forms/formschema.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tarnel {

namespace {

// Lets sameAnswer skip normalisation: plain ASCII text has no second Unicode spelling.
bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Blanks for "empty" and "filled": space separators and the tab, not line breaks.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// An empty text is blank, because the loop finds nothing against it. A lone line break is not.
bool isBlankText(const QString &text)
{
    for (const QChar c : text) {
        if (!isBlank(c))
            return false;
    }
    return true;
}

// An empty list matches nothing, so "eq" without values is false and "ne" without values is true.
bool equalsOneOf(const QString &answer, const QStringList &values)
{
    for (const QString &value : values) {
        if (sameAnswer(answer, value))
            return true;
    }
    return false;
}

// Reads the answer as a stored multiple choice and looks for a shared text: ["a","b"] with the
// values b and c holds. A plain-text answer reads as an empty list and so never holds.
bool holdsOneOf(const QString &answer, const QStringList &values)
{
    if (values.isEmpty())
        return false;
    const QStringList chosen = selections::read(answer);
    for (const QString &value : values) {
        if (equalsOneOf(value, chosen))
            return true;
    }
    return false;
}

} // namespace

// Compares answers by their composed Unicode form, so "é" as one character equals "e" followed by
// a combining accent. Case and spaces still count.
bool sameAnswer(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    if (isAscii(a) && isAscii(b))
        return false;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// `all` is tried first, then `any`, then the single test on `key`; when a group is present,
// whatever comes after it is ignored. An empty `all` holds and an empty `any` does not.
bool FormCondition::matches(const QMap<QString, QString> &answers) const
{
    // Decoding bounds the nesting (kMaxDepth), so this recursion is bounded too.
    if (all) {
        for (const FormCondition &part : *all) {
            if (!part.matches(answers))
                return false;
        }
        return true;
    }
    if (any) {
        for (const FormCondition &part : *any) {
            if (part.matches(answers))
                return true;
        }
        return false;
    }

    // A question without an answer reads as empty text, so "empty" holds for it.
    const QString answer = answers.value(key.value_or(QString()));
    static const QStringList none;
    const QStringList &operands = values ? *values : none;
    // Without an operator the condition works like "eq".
    if (!op)
        return equalsOneOf(answer, operands);
    const QString &name = *op;
    if (name == u"eq" || name == u"in")
        return equalsOneOf(answer, operands);
    if (name == u"ne" || name == u"nin")
        return !equalsOneOf(answer, operands);
    if (name == u"empty")
        return isBlankText(answer);
    if (name == u"filled")
        return !isBlankText(answer);
    if (name == u"has")
        return holdsOneOf(answer, operands);
    // An unknown operator never holds, so a field or module that depends on it stays hidden.
    return false;
}

// Suspension wins over the condition; a module without a condition is open.
bool FormModule::isOpen(const QMap<QString, QString> &answers) const
{
    if (suspended.value_or(false))
        return false;
    return !when || when->matches(answers);
}

// With duplicate keys the first module wins. The pointer refers into this schema's own list, so it
// must not outlive the schema or a change to that list.
const FormModule *FormSchema::module(const QString &key) const
{
    if (!modules)
        return nullptr;
    for (const FormModule &candidate : *modules) {
        if (candidate.key == key)
            return &candidate;
    }
    return nullptr;
}

// All the tests must pass: the hidden flag, the whenKey pair, the condition and the module.
bool FormField::visible(const QMap<QString, QString> &answers, const FormSchema &schema) const
{
    if (hidden.value_or(false))
        return false;
    if (!whenKey.isEmpty()) {
        // The key must be present here: a missing answer hides the field even when whenValue is
        // empty, whereas FormCondition treats a missing answer as empty text.
        const auto answer = answers.constFind(whenKey);
        if (answer == answers.cend() || !sameAnswer(*answer, whenValue))
            return false;
    }
    if (when && !when->matches(answers))
        return false;
    // A module key that the schema does not define does not hide the field.
    if (module) {
        if (const FormModule *group = schema.module(*module))
            return group->isOpen(answers);
    }
    return true;
}

// Looks at the answers alone, not at whether the field is visible.
bool FormField::isRequired(const QMap<QString, QString> &answers) const
{
    return required || (requiredWhen && requiredWhen->matches(answers));
}

QString FormField::markedLabel(const QMap<QString, QString> &answers) const
{
    return isRequired(answers) ? label + QStringLiteral(" *") : label;
}

namespace selections {

// Reads a JSON array of strings. Anything else gives an empty list, including an array with a
// single item that is not a string; the other items are not kept.
QStringList read(const QString &answer)
{
    // Cheap refusal of the common plain-text answer before parsing.
    const QString trimmed = answer.trimmed();
    if (!trimmed.startsWith(u'['))
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    const QJsonArray array = document.array();
    QStringList texts;
    texts.reserve(array.size());
    for (const QJsonValue &item : array) {
        if (!item.isString())
            return {};
        texts.append(item.toString());
    }
    return texts;
}

// Writes the array that read() takes back; no choices give "[]". Answers are compared as text, so
// the spelling matters: changing an escape here would make equal choices differ from answers
// already stored.
QString write(const QStringList &chosen)
{
    QString out;
    out.append(u'[');
    for (qsizetype i = 0; i < chosen.size(); ++i) {
        if (i > 0)
            out.append(u',');
        out.append(u'"');
        for (const QChar c : chosen.at(i)) {
            switch (c.unicode()) {
            case u'"':
                out.append(QStringLiteral("\\\""));
                break;
            case u'\\':
                out.append(QStringLiteral("\\\\"));
                break;
            // JSON also allows a bare slash, but "a/b" is written as "a\/b" here.
            case u'/':
                out.append(QStringLiteral("\\/"));
                break;
            case u'\b':
                out.append(QStringLiteral("\\b"));
                break;
            case u'\f':
                out.append(QStringLiteral("\\f"));
                break;
            case u'\n':
                out.append(QStringLiteral("\\n"));
                break;
            case u'\r':
                out.append(QStringLiteral("\\r"));
                break;
            case u'\t':
                out.append(QStringLiteral("\\t"));
                break;
            default:
                if (c.unicode() < 0x20)
                    out.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')));
                else
                    out.append(c);
            }
        }
        out.append(u'"');
    }
    out.append(u']');
    return out;
}

} // namespace selections

} // namespace tarnel
