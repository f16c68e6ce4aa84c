#pragma once

// The audio check: which default devices a call will use, whether the microphone may be used, and a test
// sound. The engine always takes the system's default devices, so this only reads them; it changes nothing.

#include "app/sheet.h"
#include "common/observable.h"

#include <QString>

#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;

namespace tarnel {

class SoundOutput;
class SoundPlayer;

enum class MicrophonePermission { notDetermined, restricted, denied, authorised };

// The word shown for a permission status.
QString permissionWord(MicrophonePermission permission);

// Where the check reads the devices and plays its sound; the defaults are the system's.
struct AudioCheckSystem {
    // Names of the default devices; empty when there is none.
    std::function<QString()> defaultInput;
    std::function<QString()> defaultOutput;
    // Starts the test sound on the default output and calls `done` once, later, with whether it really
    // started (the output took it) or could not be found or started.
    std::function<void(std::function<void(bool started)> done)> playTestSound;

    static AudioCheckSystem real();
};

class AudioCheck : public QObject {
    Q_OBJECT
public:
    explicit AudioCheck(AudioCheckSystem system = AudioCheckSystem::real(), QObject *parent = nullptr);

    Observable<QString> input{QStringLiteral("Sin entrada disponible")};
    Observable<QString> output{QStringLiteral("Sin salida disponible")};
    Observable<MicrophonePermission> permission{MicrophonePermission::notDetermined};
    Observable<QString> note;

    void refresh();
    // Nothing to ask here: the microphone is usable exactly when the sound server offers an input device,
    // so a request only reads the devices again.
    void request();
    // Starts the test sound; `note` tells the outcome once the output has answered.
    void play();

private:
    MicrophonePermission currentPermission() const;

    AudioCheckSystem m_system;
    // Only the latest test's outcome is shown.
    quint64 m_playAttempt = 0;
};

// The sheet over a fresh AudioCheck, drawn with the kit (app/sheet.h).
class AudioCheckView : public Sheet {
    Q_OBJECT
public:
    explicit AudioCheckView(AudioCheckSystem system = AudioCheckSystem::real(), QWidget *parent = nullptr);

    AudioCheck &check() { return m_check; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void render();

    AudioCheck m_check;
    QLabel *m_input = nullptr;
    QLabel *m_output = nullptr;
    QLabel *m_permission = nullptr;
    QAbstractButton *m_authorize = nullptr;
    QLabel *m_note = nullptr;
    QLabel *m_deniedHint = nullptr;
};

} // namespace tarnel
