/*
 * Reads the names of the default audio devices, derives the microphone status from them, plays a
 * test sound, and shows all of it in a sheet. The system is reached through the replaceable
 * functions of AudioCheckSystem. AudioCheck turns their answers into observable values, and
 * AudioCheckView connects the notifiers of those values to render(), which writes the widgets. The
 * buttons only call AudioCheck and never touch the labels themselves, so a change travels one way:
 * button, check, observable, render().
 */
#include "app/audiocheck.h"

#include "app/themedlabel.h"
#include "phone/audiosinkoutput.h"
#include "phone/soundplayer.h"

#include <QAbstractButton>
#include <QAudioDevice>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QPointer>
#include <QVBoxLayout>

namespace tarnel {

namespace {

// The same texts are the initial values of `input` and `output` in the header; keep both places
// alike.
const QString kNoInput = QStringLiteral("Sin entrada disponible");
const QString kNoOutput = QStringLiteral("Sin salida disponible");

QLabel *secondaryLine(const QString &text, QWidget *parent)
{
    auto *label = new ThemedLabel(text, 13, QFont::Normal, PBXTheme::muted, parent);
    label->setWordWrap(true);
    return label;
}

QLabel *rowLabel(const QString &text, QWidget *parent)
{
    return new ThemedLabel(text, 13, QFont::DemiBold, PBXTheme::ink, parent);
}

QLabel *valueLabel(QWidget *parent)
{
    auto *label = new ThemedLabel(QString(), 13, QFont::Normal, PBXTheme::muted, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

QString permissionWord(MicrophonePermission permission)
{
    // There is no default branch, so a compiler can warn when a new status lacks a word. Only
    // notDetermined leaves the switch and reaches the last return.
    switch (permission) {
    case MicrophonePermission::restricted:
        return QStringLiteral("Restringido");
    case MicrophonePermission::denied:
        return QStringLiteral("Denegado");
    case MicrophonePermission::authorised:
        return QStringLiteral("Autorizado");
    case MicrophonePermission::notDetermined:
        break;
    }
    return QStringLiteral("Por autorizar");
}

AudioCheckSystem AudioCheckSystem::real()
{
    AudioCheckSystem system;
    // A missing device becomes an empty name, which is what AudioCheck tests for.
    system.defaultInput = [] {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        return device.isNull() ? QString() : device.description();
    };
    system.defaultOutput = [] {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        return device.isNull() ? QString() : device.description();
    };
    // One player at a time, kept until the next test (or the end of the check) so that the sound is not cut
    // when the call returns.
    auto player = std::make_shared<std::unique_ptr<SoundPlayer>>();
    // std::function needs a copyable callable, which a captured unique_ptr would prevent. The
    // shared_ptr around it also makes every copy of the system use the same single player slot.
    system.playTestSound = [player](std::function<void(bool)> done) {
        player->reset();
        if (QMediaDevices::defaultAudioOutput().isNull()) {
            done(false);
            return;
        }
        *player = AudioSinkOutput().systemSound(QStringLiteral("Glass"));
        // An empty pointer means that no player could be made for the sound. It counts as a failed
        // test, just like a missing output.
        if (!*player) {
            done(false);
            return;
        }
        (*player)->play();
        (*player)->whenStarted(std::move(done));
    };
    return system;
}

AudioCheck::AudioCheck(AudioCheckSystem system, QObject *parent)
    : QObject(parent)
    , m_system(std::move(system))
{
    // Only the permission is read here. The device names keep their initial texts until the first
    // refresh(), which the view makes when it is shown.
    permission.set(currentPermission());
}

MicrophonePermission AudioCheck::currentPermission() const
{
    // The status follows from the input's name alone: a name gives authorised, while an empty name
    // or an unset function gives denied. The other two statuses are never produced here.
    return m_system.defaultInput && !m_system.defaultInput().isEmpty() ? MicrophonePermission::authorised
                                                                       : MicrophonePermission::denied;
}

void AudioCheck::refresh()
{
    // An unset function is treated like a missing device, so a partly filled AudioCheckSystem
    // still works.
    const QString in = m_system.defaultInput ? m_system.defaultInput() : QString();
    const QString out = m_system.defaultOutput ? m_system.defaultOutput() : QString();
    input.set(in.isEmpty() ? kNoInput : in);
    output.set(out.isEmpty() ? kNoOutput : out);
    permission.set(currentPermission());
}

void AudioCheck::request()
{
    refresh();
}

void AudioCheck::play()
{
    // The number is taken before the test starts, so an answer that arrives during the call itself
    // already matches. After two quick clicks the counter stands at 2, and the late answer of
    // attempt 1 is dropped.
    const quint64 attempt = ++m_playAttempt;
    const auto report = [self = QPointer<AudioCheck>(this), attempt](bool started) {
        // A sheet closed meanwhile, or a later test, takes no note of this one.
        if (!self || attempt != self->m_playAttempt)
            return;
        self->note.set(started
                ? QStringLiteral("Se envió el sonido de prueba. Comprueba que lo escuchas por la salida indicada.")
                : QStringLiteral("No se pudo reproducir el sonido. Revisa la salida de audio del equipo."));
    };
    // Without a function to play the sound the failure is reported directly, so the click still
    // changes the note.
    if (m_system.playTestSound)
        m_system.playTestSound(report);
    else
        report(false);
}

AudioCheckView::AudioCheckView(AudioCheckSystem system, QWidget *parent)
    : Sheet(QStringLiteral("Audio de tu equipo"), 590, parent)
    , m_check(std::move(system))
{
    QVBoxLayout *column = content();
    column->setSpacing(22);

    auto *form = new QFormLayout;
    form->setHorizontalSpacing(18);
    form->setVerticalSpacing(10);
    form->setLabelAlignment(Qt::AlignLeft);
    // The value labels start empty; render() fills them at the end of the constructor.
    m_input = valueLabel(this);
    m_output = valueLabel(this);
    m_permission = valueLabel(this);
    m_input->setObjectName(QStringLiteral("input"));
    m_output->setObjectName(QStringLiteral("output"));
    m_permission->setObjectName(QStringLiteral("permission"));
    form->addRow(rowLabel(QStringLiteral("Micrófono"), this), m_input);
    form->addRow(rowLabel(QStringLiteral("Salida"), this), m_output);
    form->addRow(rowLabel(QStringLiteral("Permiso de micrófono"), this), m_permission);
    column->addLayout(form);

    column->addWidget(secondaryLine(
        QStringLiteral("La llamada usa los dispositivos predeterminados del equipo. Si conectas auriculares, "
                       "selecciónalos en la configuración de sonido del escritorio."),
        this));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    QAbstractButton *play
        = Sheet::button(QStringLiteral("Probar sonido"), false, this, QStringLiteral("speaker.wave.2"));
    play->setObjectName(QStringLiteral("play"));
    QObject::connect(play, &QAbstractButton::clicked, this, [this] { m_check.play(); });
    buttons->addWidget(play);
    m_authorize = Sheet::button(QStringLiteral("Autorizar micrófono"), false, this, QStringLiteral("mic"));
    m_authorize->setObjectName(QStringLiteral("authorize"));
    QObject::connect(m_authorize, &QAbstractButton::clicked, this, [this] { m_check.request(); });
    buttons->addWidget(m_authorize);
    QAbstractButton *refresh = Sheet::button(QStringLiteral("Actualizar"), false, this);
    refresh->setObjectName(QStringLiteral("refresh"));
    QObject::connect(refresh, &QAbstractButton::clicked, this, [this] { m_check.refresh(); });
    buttons->addWidget(refresh);
    buttons->addStretch(1);
    column->addLayout(buttons);

    m_note = secondaryLine(QString(), this);
    m_note->setObjectName(QStringLiteral("note"));
    column->addWidget(m_note);
    m_deniedHint = secondaryLine(
        QStringLiteral("Conecta un micrófono o actívalo en la configuración de sonido del escritorio."), this);
    column->addWidget(m_deniedHint);

    // One slot is enough for all four values, because render() rewrites everything from the
    // current state and can run repeatedly without harm.
    for (const ChangeNotifier *notifier :
        {m_check.input.notifier(), m_check.output.notifier(), m_check.permission.notifier(), m_check.note.notifier()})
        QObject::connect(notifier, &ChangeNotifier::changed, this, &AudioCheckView::render);
    // Connecting does not replay earlier changes, and the permission was already set when m_check
    // was built, so the first drawing has to be asked for.
    render();
}

// The devices may have changed while the sheet was hidden, so they are read again on each show,
// before the base class handles the event.
void AudioCheckView::showEvent(QShowEvent *event)
{
    m_check.refresh();
    QDialog::showEvent(event);
}

void AudioCheckView::render()
{
    m_input->setText(m_check.input.get());
    m_output->setText(m_check.output.get());
    const MicrophonePermission permission = m_check.permission.get();
    m_permission->setText(permissionWord(permission));
    // With an input present the button disappears. With none the status is denied: the button is
    // visible but disabled, and the hint below tells the user what to do instead.
    m_authorize->setVisible(permission != MicrophonePermission::authorised);
    m_authorize->setEnabled(permission == MicrophonePermission::notDetermined);
    m_note->setText(m_check.note.get());
    // A hidden label takes no room in the column, so there is no blank line before the first test.
    m_note->setVisible(!m_check.note->isEmpty());
    m_deniedHint->setVisible(permission == MicrophonePermission::denied);
}

} // namespace tarnel
