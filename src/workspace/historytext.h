#pragma once

// The history's Spanish vocabulary: labels of the platform's codes (directions, end reasons and offer
// results, trail events) and the small texts of numbers, parties, durations and days. Pure functions; the
// tables are built once and only read.

#include "models/workspacehistory.h"

#include <QHash>
#include <QString>

#include <optional>

namespace tarnel::history {

// Code to label; codes compare exactly. The tables carry no fallback: each caller names its own.
const QHash<QString, QString> &directions();
// End reasons of a call and results of an offer to an agent (one table serves both).
const QHash<QString, QString> &reasons();
const QHash<QString, QString> &eventLabels();

// "—" without a code; the label of a known code; any other code unchanged.
QString reasonText(const std::optional<QString> &code);

// The numeric characters of `text` (any script), in order.
QString numericCharacters(const QString &text);

// The last ten numeric characters grouped 3 3 4 ("300 123 4567"); the text unchanged when it has fewer.
QString pretty(const QString &text);
// "name · Ext. number" with a non-empty name, else pretty(number).
QString party(const QString &number, const std::optional<QString> &name);
// Where the call went: the confirmed contact of an outbound call, the called party, or "Cola".
QString destinationOf(const WorkspaceHistoryCall &call);
// Where the call came from: the confirmed contact of an inbound call, else the calling party.
QString originOf(const WorkspaceHistoryCall &call);

// Whole seconds from one ISO-8601 instant to another, never negative; none when either is absent or
// does not parse.
std::optional<qint64> seconds(const std::optional<QString> &from, const std::optional<QString> &to);
// "%d:%02d" of minutes and seconds, without an hour part (3725 s read 62:05).
QString clock(qint64 seconds);

// "lun 4 mar": weekday, day and month of the instant in Bogota, without the abbreviation dots; empty when
// the text is no timestamp.
QString shortDay(const QString &iso);

// "HH:mm" in Bogota of an ISO-8601 text; empty when it does not parse.
QString timeOf(const QString &iso);

} // namespace tarnel::history
