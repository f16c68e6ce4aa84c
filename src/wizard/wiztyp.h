#pragma once

// The typification catalogue: what a call handled in the call wizard was about, as the key sent to the
// platform and its Spanish label, the shorter labels of the kind picker, and the reasons of unmet demand.

#include <QList>
#include <QString>

#include <utility>

namespace tarnel {

class WizTyp {
public:
    WizTyp() = delete;

    using Entry = std::pair<QString, QString>;

    static const QString appointmentRequest;
    static const QString noAvailability;
    static const QString dropped;
    static const QString cancellation;

    // (key, full label), in catalogue order.
    static const QList<Entry> &all();
    // (key, short label) of the kind picker, in its order.
    static const QList<Entry> &kinds();
    // (key, label) of the reasons of unmet demand.
    static const QList<Entry> &unmetReasons();

    // The full label of a key; "abandoned_call" has one of its own; an unknown key is its own label.
    static QString label(const QString &key);
    // The typification can only be registered with a patient.
    static bool needsPatient(const QString &key);
};

} // namespace tarnel
