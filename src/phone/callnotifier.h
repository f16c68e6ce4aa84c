#pragma once

// The application's desktop notifications, through the freedesktop notification service
// (`org.freedesktop.Notifications` on the session bus): one for the incoming call, with the action "ANSWER"
// ("Contestar"), and one per batch of new callback requests. A click on a notification, or its answer action,
// is routed to the live phone model (answer the ringing call, or open the callbacks page).
//
// Only the application turns notifications on, by calling `setUp()` once at launch; until then every
// operation does nothing, so that tests and tools never post on the desktop they run in.
//
// An `ActionInvoked` signal is believed only when its sender is the current owner of the service name (asked
// of the bus with GetNameOwner) and it names a notification this object posted: any other program on the bus
// can emit that signal. The same holds for `ActivationToken`, which a service sends just before the action: the
// desktop's permission to bring the window forward (an XDG activation token, or a startup id under X11), handed
// on with the request to come to the front.
//
// Calls to the service are asynchronous: the service may live in this very process (tests) and a blocking
// call would then never be answered. Main thread only.

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QDBusMessage;

namespace tarnel {

class CallNotifier : public QObject {
    Q_OBJECT
public:
    // The content of a notification, before it is put on the bus.
    struct Content {
        QString title;
        // Not set when empty.
        QString subtitle;
        QString body;
    };
    // Which notification a response came from.
    enum class Kind { incoming, callbacks };

    static const QString service;
    static const QString path;
    static const QString interface;
    // The answer action of the incoming-call notification.
    static const QString answerAction;

    // The one notifier of the process, on the session bus; created on first use.
    static CallNotifier &shared();

    // `bus` none: the session bus, opened by `setUp()`.
    explicit CallNotifier(std::optional<QDBusConnection> bus = std::nullopt, QObject *parent = nullptr);
    ~CallNotifier() override;

    // Turns notifications on: connects to the bus and listens for the service's action signals. Once.
    void setUp();
    // Whether notifications are on (set up, with a connected bus).
    bool available() const;

    // Posts the incoming-call notification in place of the previous one. `from` is the caller text.
    void show(const QString &from, const std::optional<QString> &company = std::nullopt);
    // Posts one callback notification beside the earlier ones.
    void showCallbacks(
        int count, int total, const std::optional<QString> &phone, const std::optional<QString> &name, bool again);
    // Removes the incoming-call notification; callback notifications stay.
    void clear();

    static Content incomingContent(const QString &from, const std::optional<QString> &company);
    static Content callbacksContent(
        int count, int total, const std::optional<QString> &phone, const std::optional<QString> &name, bool again);

    // Routes the user's response to the live phone model: `action` is the action's key ("ANSWER", or
    // "default" for a click on the notification itself), `token` the service's activation token for it (empty
    // when it sent none). Only ever called for a checked response.
    void respond(Kind kind, const QString &action, const QString &token = QString());

Q_SIGNALS:
    // The application should come to the front (the shell raises its main window), with the desktop's
    // activation token when the notification service gave one.
    void activationRequested(const QString &token);

private Q_SLOTS:
    void actionInvoked(const QDBusMessage &message);
    void activationToken(const QDBusMessage &message);

private:
    void post(const Content &content, bool incoming, std::function<void(uint id)> posted);
    void close(uint id);
    // A checked response: routed when it names a notification of ours that is still known.
    void checkedResponse(uint id, const QString &action);
    // Calls `checked` once the bus confirmed that `sender` owns the service name.
    void whenFromService(const QString &sender, std::function<void()> checked);

    std::optional<QDBusConnection> m_bus;
    bool m_setUp = false;
    // The service shows the body as markup unless it says it does not.
    bool m_bodyMarkup = true;
    // The incoming-call notification on screen (0: none), and the number of the latest `show`; a post whose
    // answer arrives after a later `show` or a `clear` is closed at once.
    uint m_incomingId = 0;
    quint64 m_incomingSerial = 0;
    bool m_incomingCleared = true;
    // The callback notifications posted, the most recent last.
    QList<uint> m_callbackIds;
    // The checked activation tokens of our notifications, until their action arrives.
    QHash<uint, QString> m_tokens;
};

} // namespace tarnel
