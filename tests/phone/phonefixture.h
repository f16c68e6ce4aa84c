#pragma once

// Shared pieces of the phone model tests: a fake engine that records commands and lets the test emit
// events, a sound output that records what plays, private preferences and an in-memory keychain, and access
// to the model's unpublished state.

#include "engine/bridge.h"
#include "phone/enginebridge.h"
#include "phone/memorysecurestore.h"
#include "phone/phonemodel.h"
#include "phone/ringer.h"
#include "phone/ringersounds.h"
#include "phone/securestore.h"
#include "phone/soundplayer.h"
#include "soundnames.h"

#include <QCoreApplication>
#include <QHash>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <utility>

namespace tarnel {

struct PhoneModelTestAccess {
    static QString &handoffCallID(PhoneModel &m) { return m.handoffCallID; }
    static bool &handoffSeen(PhoneModel &m) { return m.handoffSeen; }
    static bool &mutedForHold(PhoneModel &m) { return m.mutedForHold; }
    static std::optional<ParkedCall> &parked(PhoneModel &m) { return m.parked; }
    static QStringList &endedCallIDs(PhoneModel &m) { return m.endedCallIDs; }
    static bool &correlationError(PhoneModel &m) { return m.correlationError; }
    static bool &beginning(PhoneModel &m) { return m.beginning; }
    static bool &polling(PhoneModel &m) { return m.polling; }
    static QString &platformHeldCallID(PhoneModel &m) { return m.platformHeldCallID; }
    static bool acceptsCallEvent(const PhoneModel &m, const QString &id) { return m.acceptsCallEvent(id); }
    static void endCall(PhoneModel &m) { m.endCall(); }
    // The five repeating timers in creation order.
    static QList<QTimer *> timers(const PhoneModel &m)
    {
        return {m.timer, m.sessionTimer, m.callbackTimer, m.announcementTimer, m.agendaTimer};
    }
    // ---- Platform session ----
    static bool &watchingSession(PhoneModel &m) { return m.watchingSession; }
    // The pending take-over as (user name, password), or none.
    static std::optional<std::pair<QString, QString>> pendingTakeover(const PhoneModel &m)
    {
        if (!m.pendingTakeover)
            return std::nullopt;
        return std::pair<QString, QString>(m.pendingTakeover->username, m.pendingTakeover->secret);
    }
    static void clearPBXContext(PhoneModel &m) { m.clearPBXContext(); }
    static QCoro::Task<> refreshManagedLine(PhoneModel &m) { return m.refreshManagedLine(); }
};

} // namespace tarnel

namespace phonetest {

using namespace tarnel;

inline const QString testSecret = QStringLiteral("test-password");

// Stands in for the engine bridge: records what the model asks and answers with the configured codes.
class FakeEngine : public EngineBridge {
public:
    struct Start {
        QString config;
        QString account;
        QString authUser;
        QString password;
        QString outbound;
        QString stun;
        cc_event_callback callback = nullptr;
    };

    QList<Start> starts;
    QList<std::pair<int, QString>> commands;
    int32_t startResult = 0;
    // Result per command number; 0 when not given.
    QHash<int, int32_t> commandResults;

    int32_t start(const char *config, const char *account, const char *authUser, const char *password,
        const char *outbound, const char *stun, cc_event_callback callback) override
    {
        starts.append({QString::fromUtf8(config), QString::fromUtf8(account), QString::fromUtf8(authUser),
            QString::fromUtf8(password), QString::fromUtf8(outbound), QString::fromUtf8(stun), callback});
        return startResult;
    }

    int32_t command(int32_t id, const char *text) override
    {
        commands.append({id, QString::fromUtf8(text)});
        return commandResults.value(id, 0);
    }

    // The commands as "id:argument" texts.
    QStringList commandTexts() const
    {
        QStringList texts;
        for (const auto &[id, text] : commands)
            texts << QString::number(id) + u':' + text;
        return texts;
    }
};

// Records every sound operation as "<sound>:<operation>".
class RecordingOutput : public SoundOutput {
public:
    QStringList log;

    std::unique_ptr<SoundPlayer> playerForWav(const QByteArray &wav) override
    {
        return std::make_unique<Player>(this, soundName(wav));
    }
    std::unique_ptr<SoundPlayer> systemSound(const QString &name) override
    {
        return std::make_unique<Player>(this, name);
    }

    // The sounds started, in order ("bell", "ringback", "hangup", "holdOn", "holdOff", "key5", ...).
    QStringList played() const
    {
        QStringList sounds;
        for (const QString &entry : log) {
            if (entry.endsWith(u":play"))
                sounds << entry.section(u':', 0, 0);
        }
        return sounds;
    }

private:
    class Player : public SoundPlayer {
    public:
        Player(RecordingOutput *output, QString name)
            : m_output(output)
            , m_name(std::move(name))
        {
        }
        void play() override { m_output->log << m_name + QStringLiteral(":play"); }
        void stop() override { m_output->log << m_name + QStringLiteral(":stop"); }
        void setLooping(bool) override { }
        void setVolume(double) override { }
        void rewind() override { }

    private:
        RecordingOutput *m_output;
        QString m_name;
    };
};

// Private preferences (the application's QSettings redirected to a temporary folder) and keychain.
class Environment {
public:
    Environment()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
    }

    // Empties the preferences and the keychain; a new sound log and engine.
    void reset()
    {
        QSettings().clear();
        QSettings().sync();
        keychain = std::make_shared<MemorySecureStoreBackend>();
        SecureStore::setBackend(keychain);
        output = std::make_shared<RecordingOutput>();
        ringer = std::make_unique<Ringer>(output);
        engine = std::make_shared<FakeEngine>();
        microphone = true;
    }

    PhoneModelOptions options(bool loadStored = true)
    {
        PhoneModelOptions o;
        o.loadStored = loadStored;
        o.engine = engine;
        o.ringer = ringer.get();
        o.microphoneAvailable = [this] { return microphone; };
        return o;
    }

    std::unique_ptr<PhoneModel> model(bool loadStored = true)
    {
        return std::make_unique<PhoneModel>(options(loadStored));
    }

    std::shared_ptr<MemorySecureStoreBackend> keychain;
    std::shared_ptr<RecordingOutput> output;
    std::unique_ptr<Ringer> ringer;
    std::shared_ptr<FakeEngine> engine;
    bool microphone = true;

private:
    QTemporaryDir m_dir;
};

// A hand-typed line on a host that belongs to no platform instance.
inline SIPProfile manualLine()
{
    SIPProfile line;
    line.host = QStringLiteral("sip.provider.test");
    line.username = QStringLiteral("2001");
    return line;
}

// A line imported from the platform at `origin` for user "u1", extension 1001, company "acme".
inline SIPProfile managedLine(const QString &origin, const QString &host = QStringLiteral("pbx.provider.test"))
{
    SIPProfile line;
    line.host = host;
    line.username = QStringLiteral("1001");
    line.authUser = QStringLiteral("1001");
    line.pbxManaged = true;
    line.pbxOrigin = origin;
    line.pbxUserID = QStringLiteral("u1");
    line.pbxCompany = QStringLiteral("acme");
    return line;
}

// Delivers what is queued so far, as the end of an event-loop turn would: views redraw once per turn after a
// burst of writes, so a test that writes to the model settles before it looks at a view.
inline void settle()
{
    QCoreApplication::sendPostedEvents();
}

// Puts the model in an answered call with the given SIP id, as the engine would.
inline void establish(PhoneModel &model, const QString &id = QStringLiteral("call-1"),
    const QString &peer = QStringLiteral("sip:3001234567@pbx.provider.test"), bool incoming = true)
{
    model.receive(incoming ? QStringLiteral("incoming") : QStringLiteral("outgoing"), peer, id, 0);
    model.receive(QStringLiteral("established"), peer, id, 0);
}

} // namespace phonetest
