/*
 * Turns the platform's codes, numbers, names and instants into the short Spanish texts of the
 * history. Codes are looked up in hash tables built on first use; parties are chosen from the
 * fields of a call and end in party() or pretty(). Durations take two steps, seconds() to measure
 * between two instants and clock() to write the result, so an absent or unreadable instant is
 * dealt with before any text is made. Nothing here keeps state beyond the tables.
 */
#include "workspace/historytext.h"

#include "models/colombiatime.h"
#include "wizard/wiztext.h"

#include <QChar>
#include <QList>

namespace tarnel::history {

const QHash<QString, QString> &directions()
{
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold it.
    static const QHash<QString, QString> table{
        {QStringLiteral("inbound"), QStringLiteral("Entrante")},
        {QStringLiteral("outbound"), QStringLiteral("Saliente")},
        {QStringLiteral("internal"), QStringLiteral("Interna")},
    };
    return table;
}

const QHash<QString, QString> &reasons()
{
    // One key can hold just one label: if a code stands twice, the later row silently replaces the
    // earlier.
    static const QHash<QString, QString> table{
        {QStringLiteral("callback_requested"), QStringLiteral("Solicitó devolución")},
        {QStringLiteral("outside_hours"), QStringLiteral("Fuera de horario")},
        {QStringLiteral("ivr_timeout"), QStringLiteral("Sin opción válida en IVR")},
        {QStringLiteral("ivr_invalid_phone"), QStringLiteral("Teléfono digitado inválido")},
        {QStringLiteral("ivr_audio_failed"), QStringLiteral("Falló locución IVR")},
        {QStringLiteral("ivr_route_unavailable"), QStringLiteral("Ruta IVR no disponible")},
        {QStringLiteral("ivr_hangup"), QStringLiteral("Finalizó desde el IVR")},
        {QStringLiteral("ivr_ack_failed"), QStringLiteral("IVR sin confirmación")},
        {QStringLiteral("system_shutdown"), QStringLiteral("Cierre del servidor")},
        {QStringLiteral("extension_unavailable"), QStringLiteral("Extensión no disponible")},
        {QStringLiteral("unavailable"), QStringLiteral("Troncal no disponible")},
        {QStringLiteral("hangup"), QStringLiteral("Finalizada")},
        {QStringLiteral("rejected"), QStringLiteral("Rechazada")},
        {QStringLiteral("agent_rejected"), QStringLiteral("Rechazada por agente")},
        {QStringLiteral("ring_timeout"), QStringLiteral("Agente no respondió")},
        {QStringLiteral("disconnected"), QStringLiteral("Extensión desconectada")},
        {QStringLiteral("queue_timeout"), QStringLiteral("Espera agotada")},
        {QStringLiteral("process_restart"), QStringLiteral("Interrumpida por reinicio")},
        {QStringLiteral("channel_limit_reached"), QStringLiteral("Sin canales disponibles")},
        {QStringLiteral("extension_busy"), QStringLiteral("Extensión ocupada")},
        {QStringLiteral("originate_failed"), QStringLiteral("No se pudo iniciar la salida")},
        {QStringLiteral("answer_failed"), QStringLiteral("Falló la conexión al contestar")},
        {QStringLiteral("failed"), QStringLiteral("Fallo de llamada")},
        {QStringLiteral("no_answer"), QStringLiteral("Sin respuesta")},
        {QStringLiteral("busy"), QStringLiteral("Destino ocupado")},
        {QStringLiteral("answered"), QStringLiteral("Atendida")},
        {QStringLiteral("ringing"), QStringLiteral("Timbrando")},
        {QStringLiteral("connecting"), QStringLiteral("Conectando")},
    };
    return table;
}

const QHash<QString, QString> &eventLabels()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("call.ivr_started"), QStringLiteral("Inicio del IVR")},
        {QStringLiteral("call.ivr_completed"), QStringLiteral("Resultado del IVR registrado")},
        {QStringLiteral("call.queue_entered"), QStringLiteral("Ingreso a cola")},
        {QStringLiteral("call.created"), QStringLiteral("Llamada recibida")},
        {QStringLiteral("call.denied"), QStringLiteral("Admisión rechazada")},
        {QStringLiteral("call.assigned"), QStringLiteral("Asignada a agente")},
        {QStringLiteral("call.requeued"), QStringLiteral("Devuelta a la cola")},
        {QStringLiteral("call.answer_requested"), QStringLiteral("Agente pulsó contestar")},
        {QStringLiteral("call.answered"), QStringLiteral("Conexión confirmada")},
        {QStringLiteral("call.sip_linked"), QStringLiteral("Correlación SIP registrada")},
        {QStringLiteral("call.contact_phone_updated"), QStringLiteral("Número telefónico confirmado")},
        {QStringLiteral("call.ended"), QStringLiteral("Llamada finalizada")},
    };
    return table;
}

QString reasonText(const std::optional<QString> &code)
{
    if (!code)
        return QStringLiteral("\u2014");
    // The code doubles as the fallback, so one that the table lacks is still shown instead of
    // vanishing.
    return reasons().value(*code, *code);
}

QString numericCharacters(const QString &text)
{
    QList<char32_t> kept;
    // Goes by whole code points, since a digit outside the basic plane takes two UTF-16 units and
    // neither half counts as a number alone. "+57 (300)" gives "57300".
    for (const uint c : text.toUcs4()) {
        if (QChar::isNumber(c))
            kept.append(char32_t(c));
    }
    return QString::fromUcs4(kept.constData(), kept.size());
}

QString pretty(const QString &text)
{
    // The wizard's national form of a number is the same rule.
    return WizText::local(text);
}

QString party(const QString &number, const std::optional<QString> &name)
{
    // The extension wording depends on the name alone: 101 with the name Ana reads "Ana · Ext.
    // 101", while an empty name counts as none and sends the number through pretty().
    if (name && !name->isEmpty())
        return *name + QStringLiteral(" \u00B7 Ext. ") + number;
    return pretty(number);
}

QString destinationOf(const WorkspaceHistoryCall &call)
{
    // The contact phone is the far end of the line, so it stands for the destination just when the
    // call goes out; on an inbound call it belongs to the caller and originOf() uses it.
    if (call.direction == u"outbound" && call.contactPhone && !call.contactPhone->isEmpty())
        return pretty(*call.contactPhone);
    if (!call.to.isEmpty())
        return party(call.to, call.toName);
    return QStringLiteral("Cola");
}

QString originOf(const WorkspaceHistoryCall &call)
{
    if (call.direction == u"inbound" && call.contactPhone && !call.contactPhone->isEmpty())
        return pretty(*call.contactPhone);
    return party(call.from, call.fromName);
}

std::optional<qint64> seconds(const std::optional<QString> &from, const std::optional<QString> &to)
{
    if (!from || !to)
        return std::nullopt;
    const std::optional<QDateTime> start = ColombiaTime::date(*from);
    const std::optional<QDateTime> end = ColombiaTime::date(*to);
    if (!start || !end)
        return std::nullopt;
    // Whole seconds toward zero: a fraction of a second never counts.
    const qint64 difference = start->msecsTo(*end) / 1000;
    // An end before its start reads as 0 and not as none, so 0 may also mean instants out of
    // order. 1900 ms gave 1 above, and -400 ms already gave 0.
    return difference < 0 ? 0 : difference;
}

QString clock(qint64 seconds)
{
    // 3725 gives 62 and 5, the 5 padded to "05". The sign is not handled, so the input must not be
    // negative, as seconds() ensures: -5 would read "0:-5".
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString shortDay(const QString &iso)
{
    return WizText::shortDayISO(iso);
}

QString timeOf(const QString &iso)
{
    return WizText::time(iso);
}

} // namespace tarnel::history
