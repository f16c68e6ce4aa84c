#include "phone/callnotifier.h"

#include "phone/phonemodel.h"

#include "appid.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

namespace tarnel {

const QString CallNotifier::service = QStringLiteral("org.freedesktop.Notifications");
const QString CallNotifier::path = QStringLiteral("/org/freedesktop/Notifications");
const QString CallNotifier::interface = QStringLiteral("org.freedesktop.Notifications");
const QString CallNotifier::answerAction = QStringLiteral("ANSWER");

namespace {

// The key the service sends for a click on the notification itself.
const QString defaultAction = QStringLiteral("default");
// Callback notifications remembered for their clicks; older ones are no longer routed.
constexpr qsizetype maxCallbackIds = 100;

// Urgency hint values of the notification service.
constexpr uchar normalUrgency = 1;
constexpr uchar criticalUrgency = 2;

// Calls `done` with the answer of an asynchronous call, unless `owner` is gone by then.
template <typename Done> void whenAnswered(QObject *owner, const QDBusPendingCall &call, Done done)
{
    auto *watcher = new QDBusPendingCallWatcher(call, owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner,
        [watcher, done = std::move(done)](QDBusPendingCallWatcher *) mutable {
            watcher->deleteLater();
            done(*watcher);
        });
}

} // namespace

CallNotifier &CallNotifier::shared()
{
    // Lives with the application; the bus is opened only by setUp().
    static QPointer<CallNotifier> instance;
    if (!instance)
        instance = new CallNotifier(std::nullopt, QCoreApplication::instance());
    return *instance;
}

CallNotifier::CallNotifier(std::optional<QDBusConnection> bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

CallNotifier::~CallNotifier() = default;

void CallNotifier::setUp()
{
    if (m_setUp)
        return;
    m_setUp = true;
    if (!m_bus)
        m_bus = QDBusConnection::sessionBus();
    if (!m_bus->isConnected())
        return;

    // Any sender: the sender is checked against the service's owner for every signal.
    m_bus->connect(
        QString(), path, interface, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(QDBusMessage)));
    m_bus->connect(
        QString(), path, interface, QStringLiteral("ActivationToken"), this, SLOT(activationToken(QDBusMessage)));

    const QDBusMessage capabilities
        = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    whenAnswered(this, m_bus->asyncCall(capabilities), [this](const QDBusPendingCall &call) {
        const QDBusPendingReply<QStringList> reply = call;
        // Without an answer the body stays escaped: harmless on a service that shows plain text.
        if (reply.isValid())
            m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
    });
}

bool CallNotifier::available() const
{
    return m_setUp && m_bus && m_bus->isConnected();
}

CallNotifier::Content CallNotifier::incomingContent(const QString &from, const std::optional<QString> &company)
{
    return {QStringLiteral("Llamada entrante"), company.value_or(QString()),
        from.isEmpty() ? QStringLiteral("Número privado") : from};
}

CallNotifier::Content CallNotifier::callbacksContent(
    int count, int total, const std::optional<QString> &phone, const std::optional<QString> &name, bool again)
{
    Content content;
    if (count >= 2)
        content.title = QString::number(count) + QStringLiteral(" solicitudes de devolución");
    else
        content.title
            = again ? QStringLiteral("Volvió a pedir devolución") : QStringLiteral("Nueva devolución solicitada");

    QStringList who;
    if (name && !name->isEmpty())
        who << *name;
    // A phone that is present takes its place even when empty.
    if (phone)
        who << *phone;
    const QString first = who.join(QStringLiteral(" · "));
    if (!first.isEmpty())
        content.body = first + QLatin1Char('\n');
    content.body += QString::number(total) + QLatin1Char(' ')
        + (total == 1 ? QStringLiteral("devolución") : QStringLiteral("devoluciones"))
        + QStringLiteral(" por contactar.");
    return content;
}

void CallNotifier::show(const QString &from, const std::optional<QString> &company)
{
    if (!available())
        return;
    // The previous incoming-call notification goes; only the latest stays.
    if (m_incomingId != 0)
        close(std::exchange(m_incomingId, 0u));
    const quint64 serial = ++m_incomingSerial;
    m_incomingCleared = false;
    post(incomingContent(from, company), true, [this, serial](uint id) {
        if (serial != m_incomingSerial || m_incomingCleared) {
            // A later show or a clear came first: this one must not stay on screen.
            close(id);
            return;
        }
        m_incomingId = id;
    });
}

void CallNotifier::showCallbacks(
    int count, int total, const std::optional<QString> &phone, const std::optional<QString> &name, bool again)
{
    if (!available())
        return;
    post(callbacksContent(count, total, phone, name, again), false, [this](uint id) {
        m_callbackIds.removeAll(id);
        m_callbackIds.append(id);
        while (m_callbackIds.size() > maxCallbackIds)
            m_callbackIds.removeFirst();
    });
}

void CallNotifier::clear()
{
    if (!available())
        return;
    m_incomingCleared = true;
    if (m_incomingId != 0)
        close(std::exchange(m_incomingId, 0u));
}

void CallNotifier::post(const Content &content, bool incoming, std::function<void(uint id)> posted)
{
    // The service has no subtitle: it heads the body.
    QString body = content.body;
    if (!content.subtitle.isEmpty())
        body = content.subtitle + QLatin1Char('\n') + body;
    // Outside text (a caller, a company or contact name) must not become markup or a link.
    QString title = content.title;
    if (m_bodyMarkup)
        body = body.toHtmlEscaped();

    QStringList actions{defaultAction, QString()};
    if (incoming)
        actions << answerAction << QStringLiteral("Contestar");
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(incoming ? criticalUrgency : normalUrgency));
    hints.insert(QStringLiteral("suppress-sound"), true);
    // The desktop shows the installed application's name and icon and groups the notifications under it.
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral(TARNEL_APP_ID));

    QDBusMessage notify = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    notify << QCoreApplication::applicationName() << 0u << QString() << title << body << actions << hints << int(-1);
    whenAnswered(this, m_bus->asyncCall(notify), [posted = std::move(posted)](const QDBusPendingCall &call) {
        // A failed post is not reported: the call rings and the callbacks page lists its requests anyway.
        const QDBusPendingReply<uint> reply = call;
        if (reply.isValid() && reply.value() != 0)
            posted(reply.value());
    });
}

void CallNotifier::close(uint id)
{
    QDBusMessage message
        = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("CloseNotification"));
    message << id;
    m_bus->asyncCall(message);
}

void CallNotifier::actionInvoked(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() != 2 || arguments[0].typeId() != QMetaType::UInt
        || arguments[1].typeId() != QMetaType::QString)
        return;
    const uint id = arguments[0].toUInt();
    const QString action = arguments[1].toString();
    whenFromService(message.service(), [this, id, action] { checkedResponse(id, action); });
}

void CallNotifier::activationToken(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() != 2 || arguments[0].typeId() != QMetaType::UInt
        || arguments[1].typeId() != QMetaType::QString)
        return;
    const uint id = arguments[0].toUInt();
    const QString token = arguments[1].toString();
    // Checked in the order the signals came, so a token is known before the action that follows it.
    whenFromService(message.service(), [this, id, token] {
        if (id == 0 || (id != m_incomingId && !m_callbackIds.contains(id)))
            return;
        m_tokens.insert(id, token);
        // Tokens whose action never came do not pile up.
        while (m_tokens.size() > maxCallbackIds)
            m_tokens.erase(m_tokens.begin());
    });
}

void CallNotifier::whenFromService(const QString &sender, std::function<void()> checked)
{
    if (sender.isEmpty())
        return;
    QDBusMessage owner = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("GetNameOwner"));
    owner << service;
    whenAnswered(this, m_bus->asyncCall(owner), [sender, checked = std::move(checked)](const QDBusPendingCall &call) {
        const QDBusPendingReply<QString> reply = call;
        if (reply.isValid() && reply.value() == sender)
            checked();
    });
}

void CallNotifier::checkedResponse(uint id, const QString &action)
{
    if (id == 0)
        return;
    const QString token = m_tokens.take(id);
    if (id == m_incomingId)
        respond(Kind::incoming, action, token);
    else if (m_callbackIds.contains(id))
        respond(Kind::callbacks, action, token);
}

void CallNotifier::respond(Kind kind, const QString &action, const QString &token)
{
    PhoneModel *model = PhoneModel::active();
    if (!model)
        return;
    if (kind == Kind::callbacks) {
        model->section.set(QStringLiteral("callbacks"));
        Q_EMIT activationRequested(token);
        return;
    }
    if (model->callState.get() != u"incoming")
        return;
    model->section.set(QStringLiteral("phone"));
    if (action == answerAction)
        model->answer();
    Q_EMIT activationRequested(token);
}

} // namespace tarnel
