#pragma once

// The application's one sound player: the incoming-call ringtone, the ringback of an outgoing call, the
// hang-up tone, the hold and resume clicks and the dial-pad key tones. Main thread only.

#include "phone/ringtonechoice.h"
#include "phone/soundplayer.h"

#include <QObject>

#include <map>
#include <memory>

class QTimer;

namespace tarnel {

class Ringer : public QObject {
    Q_OBJECT
public:
    explicit Ringer(std::shared_ptr<SoundOutput> output, QObject *parent = nullptr);
    ~Ringer() override;

    // The application's instance on the default audio output, created on first use and kept for the process.
    static Ringer &shared();

    // Stops what rings, then rings with the choice (by default the one in the preferences at this moment).
    void start(RingtoneChoice choice = RingtoneChoice::current());
    // Silences the ringtone or the ringback at once. Clicks, the hang-up tone and key tones play on.
    void stop();
    // Plays the choice for 2.4 s, unless a call's ringtone or ringback is sounding: a preview never silences
    // nor cuts short the ring of a call, and a call that starts ringing during a preview ends the preview.
    void preview(RingtoneChoice choice);
    bool isPreviewing() const { return m_previewing; }
    // Loops the ringback tone unless something already rings.
    void ringback();
    // Plays the hang-up tone once.
    void hangupTone();
    // The click of a call put on hold (`on`) or resumed.
    void click(bool on);
    // Plays the tone of the key's first character from its start, cutting the previous key tone.
    void keyTone(const QString &key);

private:
    void ring(RingtoneChoice choice);
    void ringAlert();
    void previewEnded();

    std::shared_ptr<SoundOutput> m_output;
    // Repeats the alert sound of a named ringtone.
    std::unique_ptr<QTimer> m_timer;
    // The alert sound of a named ringtone, kept so that stop() can cut it.
    std::unique_ptr<SoundPlayer> m_alert;
    // The looping bell or ringback.
    std::unique_ptr<SoundPlayer> m_sound;
    std::unique_ptr<SoundPlayer> m_clickSound;
    std::unique_ptr<SoundPlayer> m_hangupSound;
    // One player per dial-pad key, built on the first key tone.
    std::map<QChar, std::unique_ptr<SoundPlayer>> m_keySounds;
    bool m_keySoundsBuilt = false;
    // What rings is a preview, which the preview's end may stop; anything a call starts clears it.
    bool m_previewing = false;
    std::unique_ptr<QTimer> m_previewTimer;
    SoundPlayer *m_lastKey = nullptr;
};

} // namespace tarnel
