#pragma once

// The definition of a platform form: its fields, modules, actions and visibility conditions.
//
// The client holds a schema exactly as the platform published it and sends it back whole with
// every draft, so every listed key is kept with its JSON type (numbers as numbers, flags as flags)
// and unlisted keys are dropped.

#include "common/json.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnel {

struct FormSchema;

// A rule over the answers; every key is optional, so an empty condition is valid. Conditions nest
// through `all` and `any`; a decoded one is at most kMaxDepth levels deep (the outermost counts as
// one), deeper nesting fails the decode, so rule evaluation can recurse without bound checks.
struct FormCondition {
    static constexpr int kMaxDepth = 32;

    std::optional<QString> key;
    std::optional<QString> op;
    std::optional<QStringList> values;
    std::optional<QList<FormCondition>> all;
    std::optional<QList<FormCondition>> any;

    static FormCondition fromJson(const QJsonObject &o);
    json::Value toJson() const;
    // The problem of a decode error raised by nesting deeper than kMaxDepth.
    static QString tooDeepProblem();

    // Whether the condition holds for the answers: `all` (even empty) decides first, then `any`, else the
    // answer under `key` is compared by `op` (absent: "eq") with `values`.
    bool matches(const QMap<QString, QString> &answers) const;
};

// An action the platform runs for the form; the client only carries it.
struct FormAction {
    QString key;
    QString kind;
    bool enabled = false;
    QString recipientField;
    QString message;

    static FormAction fromJson(const QJsonObject &o);
    json::Value toJson() const;
};

// A group of fields, identified by `key`.
struct FormModule {
    QString key;
    QString title;
    std::optional<QString> description;
    std::optional<FormCondition> when;
    // Absent counts as false.
    std::optional<bool> suspended;
    std::optional<bool> alert;

    static FormModule fromJson(const QJsonObject &o);
    json::Value toJson() const;

    // Not suspended, and its `when` absent or holding for the answers.
    bool isOpen(const QMap<QString, QString> &answers) const;
};

// One question, identified by `key` (the answer's key in an entry's values).
struct FormField {
    QString key;
    QString label;
    QString kind;
    bool required = false;
    std::optional<QStringList> options;
    QString section;
    // "" means no simple visibility rule.
    QString whenKey;
    QString whenValue;
    std::optional<QString> module;
    std::optional<QString> help;
    std::optional<FormCondition> when;
    std::optional<FormCondition> requiredWhen;
    std::optional<bool> hidden;
    std::optional<qint64> maxLength;
    std::optional<double> min;
    std::optional<double> max;
    // JSON key "default" (a C++ keyword): the initial answer of a new entry.
    std::optional<QString> defaultValue;
    // Not empty: the platform fills this answer itself when it stores the entry.
    std::optional<QString> source;
    std::optional<QString> catalog;
    std::optional<QString> parent;
    std::optional<bool> allowOther;
    std::optional<QString> ref;
    std::optional<QString> style;

    static FormField fromJson(const QJsonObject &o);
    json::Value toJson() const;

    // Whether the field is shown for the answers. `schema` is the one the answers belong to (the draft's own),
    // whose first module with the field's `module` key must be open.
    bool visible(const QMap<QString, QString> &answers, const FormSchema &schema) const;
    // `required`, or else `requiredWhen` holding for the answers.
    bool isRequired(const QMap<QString, QString> &answers) const;
    // The label with the required mark " *" while the field is required.
    QString markedLabel(const QMap<QString, QString> &answers) const;
};

struct FormSchema {
    QString name;
    QString icon;
    // The platform roles the form is offered to.
    QStringList roles;
    // In display order.
    QList<FormField> fields;
    std::optional<QList<FormAction>> actions;
    std::optional<QList<FormModule>> modules;
    std::optional<QString> tag;
    // "call": meant to be opened with a linked platform call; anything else: opened by hand.
    std::optional<QString> launch;

    static FormSchema fromJson(const QJsonObject &o);
    json::Value toJson() const;

    // The answers a new draft starts with: each field's default in field order, except fields the
    // platform fills itself (non-empty `source`); a later field with the same key wins.
    QMap<QString, QString> initialValues() const;

    // The first module with this key, or none.
    const FormModule *module(const QString &key) const;
};

// Answers of multiple-choice fields: a JSON array of the chosen option texts, in the order they were ticked.
namespace selections {
// The texts of an answer that is a JSON array of texts; anything else (plain text, an object, an array holding
// another type) reads as nothing chosen.
QStringList read(const QString &answer);
// Compact JSON with "/" escaped and letters outside ASCII written as they are.
QString write(const QStringList &chosen);
} // namespace selections

// Equality of answer texts: exact and case-sensitive, with texts that differ only in Unicode normalisation
// counting as equal.
bool sameAnswer(const QString &a, const QString &b);

} // namespace tarnel
