/*
 * Decodes a listed form; the values are positional, so their order must follow the member order in
 * DynamicForm.
 */
#include "models/forms/dynamicform.h"

namespace tarnel {

DynamicForm DynamicForm::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    return {
        r.required<QString>("id"),
        r.required<qint64>("version"),
        r.required<bool>("active"),
        r.optional<FormSchema>("published"),
    };
}

} // namespace tarnel
