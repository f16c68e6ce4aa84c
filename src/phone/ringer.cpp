#include "phone/ringer.h"

#include "phone/audiosinkoutput.h"
#include "phone/ringersounds.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTimer>

namespace tarnel {

namespace {

constexpr std::chrono::milliseconds previewLength{2400};

// The first user-perceived character (grapheme) of the text: a digit with a combining mark is not a key.
QString firstCharacter(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return text.left(end < 0 ? text.size() : end);
}

} // namespace

Ringer::Ringer(std::shared_ptr<SoundOutput> output, QObject *parent)
    : QObject(parent)
    , m_output(std::move(output))
{
}

Ringer::~Ringer() = default;

Ringer &Ringer::shared()
{
    // Owned by the application object, so the audio streams close before the audio system goes away.
    static QPointer<Ringer> instance;
    if (!instance)
        instance = new Ringer(std::make_shared<AudioSinkOutput>(), QCoreApplication::instance());
    return *instance;
}

void Ringer::start(RingtoneChoice choice)
{
    stop();
    ring(choice);
}

void Ringer::ring(RingtoneChoice choice)
{
    if (choice == RingtoneChoice::antiguo) {
        m_sound = m_output->playerForWav(ringersounds::bell());
        if (!m_sound)
            return;
        m_sound->setLooping(true);
        m_sound->play();
        return;
    }
    // A missing alert sound plays nothing, but the timer still runs until stop().
    m_alert = m_output->systemSound(choice.systemSoundName());
    if (m_alert)
        m_alert->play();
    m_timer = std::make_unique<QTimer>();
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(choice.repeatInterval());
    connect(m_timer.get(), &QTimer::timeout, this, &Ringer::ringAlert);
    m_timer->start();
}

void Ringer::ringAlert()
{
    if (!m_alert)
        return;
    m_alert->stop();
    m_alert->rewind();
    m_alert->play();
}

void Ringer::stop()
{
    m_previewing = false;
    if (m_previewTimer)
        m_previewTimer->stop();
    m_timer.reset();
    if (m_alert) {
        m_alert->stop();
        m_alert.reset();
    }
    if (m_sound) {
        m_sound->stop();
        m_sound.reset();
    }
}

void Ringer::preview(RingtoneChoice choice)
{
    // A call is ringing (or ringing back): its sound wins over a preview.
    if ((m_sound || m_timer) && !m_previewing)
        return;
    stop();
    ring(choice);
    m_previewing = true;
    if (!m_previewTimer) {
        // Kept for the player's life: it is stopped from its own timeout.
        m_previewTimer = std::make_unique<QTimer>();
        m_previewTimer->setSingleShot(true);
        m_previewTimer->setInterval(previewLength);
        connect(m_previewTimer.get(), &QTimer::timeout, this, &Ringer::previewEnded);
    }
    m_previewTimer->start();
}

void Ringer::previewEnded()
{
    // Only the preview's own sound; stop() and start() clear the flag, so a call's ring is never cut here.
    if (m_previewing)
        stop();
}

void Ringer::ringback()
{
    if (m_previewing)
        stop();
    if (m_sound || m_timer)
        return;
    m_sound = m_output->playerForWav(ringersounds::ringbackTone());
    if (!m_sound)
        return;
    m_sound->setLooping(true);
    m_sound->setVolume(0.6);
    m_sound->play();
}

void Ringer::hangupTone()
{
    if (m_hangupSound)
        m_hangupSound->stop();
    m_hangupSound = m_output->playerForWav(ringersounds::hangupData());
    if (!m_hangupSound)
        return;
    m_hangupSound->setVolume(0.6);
    m_hangupSound->play();
}

void Ringer::click(bool on)
{
    m_clickSound = m_output->playerForWav(on ? ringersounds::holdOn() : ringersounds::holdOff());
    if (!m_clickSound)
        return;
    m_clickSound->setVolume(0.6);
    m_clickSound->play();
}

void Ringer::keyTone(const QString &key)
{
    if (key.isEmpty())
        return;
    if (!m_keySoundsBuilt) {
        m_keySoundsBuilt = true;
        for (const auto &[character, wav] : ringersounds::keyTones()) {
            std::unique_ptr<SoundPlayer> player = m_output->playerForWav(wav);
            if (!player)
                continue;
            player->setVolume(0.5);
            m_keySounds.emplace(character, std::move(player));
        }
    }
    const QString first = firstCharacter(key);
    if (first.size() != 1)
        return;
    const auto it = m_keySounds.find(first.front());
    if (it == m_keySounds.end())
        return;
    SoundPlayer *player = it->second.get();
    if (m_lastKey)
        m_lastKey->stop();
    player->stop();
    player->rewind();
    player->play();
    m_lastKey = player;
}

} // namespace tarnel
