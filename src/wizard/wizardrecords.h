#pragma once

// The call wizard's records held in memory: the typification the patient step prepares for the hang-up gate,
// the summary of a call registered without a booking, and the slots of the shown period by Bogota day, with
// the orders the steps list slots in.

#include "models/appointmentslot.h"
#include "models/wizrecords.h"
#include "wizard/wiztyp.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace tarnel {

struct WizDraft {
    QString typification = WizTyp::appointmentRequest;
    QString notes;

    friend bool operator==(const WizDraft &, const WizDraft &) = default;
};

// The call a record of the attention belongs to, as it stands when the record is sent: the platform's id of the
// call and the caller's digits (either empty when there is none).
struct WizCallRef {
    QString id;
    QString phone;

    friend bool operator==(const WizCallRef &, const WizCallRef &) = default;
};

struct WizLogged {
    QString typification;
    std::optional<WizPatient> patient;
    std::optional<QString> detail;

    friend bool operator==(const WizLogged &, const WizLogged &) = default;
};

struct SlotIndex {
    struct Day {
        // In slot order.
        QList<WizSlot> open;
        int booked = 0;
        int blocked = 0;
        friend bool operator==(const Day &, const Day &) = default;
    };

    // By Bogota day text ("" for slots whose start cannot be read); a day is present when it has any slot.
    QHash<QString, Day> byDay;
    int openCount = 0;

    SlotIndex() = default;
    explicit SlotIndex(const QList<WizSlot> &slots);
};

// Blanks (spaces and tabs) off both ends; line breaks stay.
QString trimmedBlanks(const QString &text);

// Stable, by `startsAt` compared as text.
QList<WizSlot> inSlotOrder(QList<WizSlot> slots);
// A day's slots by doctor, each group in the given order, the groups by their first doctor name.
QList<QList<WizSlot>> doctorGroups(const QList<WizSlot> &slots);

} // namespace tarnel
