#pragma once

// A stand-in for the desktop's notification service, served by the test process on its own connection to
// the private session bus of `dbus-run-session`. It records what is posted and closed, and emits
// `ActionInvoked` as the real service does when the user clicks. `Intruder` is another program on the same
// bus sending that signal in the service's name.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace phonetest {

class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Posted {
        uint id = 0;
        QString app;
        uint replaces = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };

    QDBusConnection connection
        = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications"));
    QList<Posted> posted;
    QList<uint> closed;
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};

    // Takes the service name; false when the bus refused it.
    bool start()
    {
        return connection.registerObject(
                   QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots)
            && connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    ~FakeNotifications() override
    {
        connection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        connection.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        // Registering tied our destroyed() to the connection, which Qt deletes on its D-Bus thread once the
        // last handle goes (the member below): undone here, that deletion never reaches into this object
        // while it is being destroyed on ours.
        disconnect(this, &QObject::destroyed, nullptr, nullptr);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    }

    // The notifications posted and not closed, oldest first.
    QList<Posted> open() const
    {
        QList<Posted> list;
        for (const Posted &p : posted) {
            if (!closed.contains(p.id))
                list.append(p);
        }
        return list;
    }

    // The user clicks: the service's signal, from the service's own connection, after the activation token when
    // the service gives one.
    void invoke(uint id, const QString &action, const QString &token = QString())
    {
        if (!token.isEmpty())
            emitActivationToken(connection, id, token);
        emitActionInvoked(connection, id, action);
    }

    static void emitActivationToken(const QDBusConnection &from, uint id, const QString &token)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActivationToken"));
        signal << id << token;
        from.send(signal);
    }

    static void emitActionInvoked(const QDBusConnection &from, uint id, const QString &action)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
        signal << id << action;
        from.send(signal);
    }

public Q_SLOTS:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
        const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        Q_UNUSED(icon);
        const uint id = replaces != 0 ? replaces : ++m_lastId;
        posted.append({id, app, replaces, summary, body, actions, hints, timeout});
        return id;
    }

    void CloseNotification(uint id) { closed.append(id); }

    QStringList GetCapabilities() { return capabilities; }

private:
    uint m_lastId = 40;
};

// Another client of the bus.
struct Intruder {
    QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("intruder"));
    ~Intruder() { QDBusConnection::disconnectFromBus(QStringLiteral("intruder")); }
    void invoke(uint id, const QString &action) { FakeNotifications::emitActionInvoked(connection, id, action); }
    void sendToken(uint id, const QString &token) { FakeNotifications::emitActivationToken(connection, id, token); }
};

} // namespace phonetest
