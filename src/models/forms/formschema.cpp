/*
 * Decodes a form schema from JSON, encodes it again and supplies the starting answers. FormSchema
 * pulls in its fields, actions and modules, and fields and modules bring their conditions.
 * Conditions are recursive: decodeCondition and decodeChildren call each other, passing the depth
 * along, and errors gain their position in the tree on the way back up. The other types are filled
 * by position, so each list of values must keep the order of its struct's members, and each key
 * must stay the same in fromJson and toJson.
 */
#include "models/forms/formschema.h"

#include <QJsonArray>

namespace tarnel {

namespace {

// Declared ahead because decodeChildren and decodeCondition call each other.
FormCondition decodeCondition(const QJsonObject &o, int depth);

// Sub-conditions under `key`, one level deeper than their parent.
std::optional<QList<FormCondition>> decodeChildren(const QJsonObject &o, const char *key, int depth)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // A missing or null key means no group at all, which differs from an empty list: in matches(),
    // an empty `all` holds and an empty `any` fails, while an absent one passes on to the next
    // test.
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    const QString name = QString::fromLatin1(key);
    if (!v.isArray())
        throw json::DecodeError(name, json::typeProblem("una lista", v));
    const QJsonArray array = v.toArray();
    QList<FormCondition> out;
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue item = array.at(i);
        // The type error for an item is thrown inside the try block with an empty path, so it gets
        // its index and list name like errors from deeper levels.
        try {
            if (!item.isObject())
                throw json::DecodeError({}, json::typeProblem("un objeto", item));
            out.append(decodeCondition(item.toObject(), depth + 1));
        } catch (const json::DecodeError &e) {
            // The index is added first and the list name around it, since the path grows from the
            // inside out. For the third item of "all", "[2]" is added and then "all"; each
            // enclosing level adds its own pair.
            throw e.nested(QStringLiteral("[%1]").arg(i)).nested(name);
        }
    }
    return out;
}

// The depth is checked before anything is read, so a condition beyond the limit fails without its
// children being visited.
FormCondition decodeCondition(const QJsonObject &o, int depth)
{
    // Conditions come from outside: bound the nesting so that neither decoding nor evaluation can
    // be driven into unbounded recursion.
    if (depth > FormCondition::kMaxDepth)
        throw json::DecodeError({}, FormCondition::tooDeepProblem());
    const json::Reader r(o);
    FormCondition c;
    c.key = r.optional<QString>("key");
    c.op = r.optional<QString>("op");
    c.values = r.optional<QStringList>("values");
    c.all = decodeChildren(o, "all", depth);
    c.any = decodeChildren(o, "any", depth);
    return c;
}

} // namespace

QString FormCondition::tooDeepProblem()
{
    return QStringLiteral("anida más de %1 niveles de condiciones").arg(kMaxDepth);
}

FormCondition FormCondition::fromJson(const QJsonObject &o)
{
    // The outermost condition counts as level 1, so the deepest one accepted is at level
    // kMaxDepth.
    return decodeCondition(o, 1);
}

json::Value FormCondition::toJson() const
{
    return json::Writer().add("key", key).add("op", op).add("values", values).add("all", all).add("any", any);
}

// Four of the five values are strings, so a swapped pair would compile and put texts in the wrong
// members.
FormAction FormAction::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    return {
        r.required<QString>("key"),
        r.required<QString>("kind"),
        r.required<bool>("enabled"),
        r.required<QString>("recipientField"),
        r.required<QString>("message"),
    };
}

json::Value FormAction::toJson() const
{
    return json::Writer()
        .add("key", key)
        .add("kind", kind)
        .add("enabled", enabled)
        .add("recipientField", recipientField)
        .add("message", message);
}

// `suspended` and `alert` stay optional, so an absent flag is kept apart from false; isOpen treats
// both alike.
FormModule FormModule::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    return {
        r.required<QString>("key"),
        r.required<QString>("title"),
        r.optional<QString>("description"),
        r.optional<FormCondition>("when"),
        r.optional<bool>("suspended"),
        r.optional<bool>("alert"),
    };
}

json::Value FormModule::toJson() const
{
    return json::Writer()
        .add("key", key)
        .add("title", title)
        .add("description", description)
        .add("when", when)
        .add("suspended", suspended)
        .add("alert", alert);
}

// The order here must follow the members of FormField. Many neighbours share a type, such as
// whenKey and whenValue or min and max, so the compiler would not notice a swap.
FormField FormField::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    return {
        r.required<QString>("key"),
        r.required<QString>("label"),
        r.required<QString>("kind"),
        r.required<bool>("required"),
        r.optional<QStringList>("options"),
        r.required<QString>("section"),
        r.required<QString>("whenKey"),
        r.required<QString>("whenValue"),
        r.optional<QString>("module"),
        r.optional<QString>("help"),
        r.optional<FormCondition>("when"),
        r.optional<FormCondition>("requiredWhen"),
        r.optional<bool>("hidden"),
        r.optional<qint64>("maxLength"),
        r.optional<double>("min"),
        r.optional<double>("max"),
        r.optional<QString>("default"),
        r.optional<QString>("source"),
        r.optional<QString>("catalog"),
        r.optional<QString>("parent"),
        r.optional<bool>("allowOther"),
        r.optional<QString>("ref"),
        r.optional<QString>("style"),
    };
}

// The member is called defaultValue because `default` is a C++ keyword; the JSON key is still
// "default", as fromJson reads it.
json::Value FormField::toJson() const
{
    return json::Writer()
        .add("key", key)
        .add("label", label)
        .add("kind", kind)
        .add("required", required)
        .add("options", options)
        .add("section", section)
        .add("whenKey", whenKey)
        .add("whenValue", whenValue)
        .add("module", module)
        .add("help", help)
        .add("when", when)
        .add("requiredWhen", requiredWhen)
        .add("hidden", hidden)
        .add("maxLength", maxLength)
        .add("min", min)
        .add("max", max)
        .add("default", defaultValue)
        .add("source", source)
        .add("catalog", catalog)
        .add("parent", parent)
        .add("allowOther", allowOther)
        .add("ref", ref)
        .add("style", style);
}

FormSchema FormSchema::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    return {
        r.required<QString>("name"),
        r.required<QString>("icon"),
        r.required<QStringList>("roles"),
        r.required<QList<FormField>>("fields"),
        r.optional<QList<FormAction>>("actions"),
        r.optional<QList<FormModule>>("modules"),
        r.optional<QString>("tag"),
        r.optional<QString>("launch"),
    };
}

json::Value FormSchema::toJson() const
{
    return json::Writer()
        .add("name", name)
        .add("icon", icon)
        .add("roles", roles)
        .add("fields", fields)
        .add("actions", actions)
        .add("modules", modules)
        .add("tag", tag)
        .add("launch", launch);
}

// Gives the answers a new draft starts with. Only fields with a default get an entry; the others
// are left out, not set to empty text, which matters to the whenKey test in FormField::visible.
QMap<QString, QString> FormSchema::initialValues() const
{
    QMap<QString, QString> values;
    for (const FormField &field : fields) {
        // A field with a non-empty source gets no starting answer, even if it has a default. An
        // empty source counts as none.
        if (field.source && !field.source->isEmpty())
            continue;
        if (!field.defaultValue)
            continue;
        // If two fields share a key, the later default replaces the earlier one.
        values.insert(field.key, *field.defaultValue);
    }
    return values;
}

} // namespace tarnel
