#include "app/audiocheck.h"

#include "phone/audiosinkoutput.h"
#include "phone/soundplayer.h"

#include <QAudioDevice>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMediaDevices>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnel {

namespace {

const QString kNoInput = QStringLiteral("Sin entrada disponible");
const QString kNoOutput = QStringLiteral("Sin salida disponible");

QLabel *secondaryLine(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

QString permissionWord(MicrophonePermission permission)
{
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
    system.playTestSound = [player](std::function<void(bool)> done) {
        player->reset();
        if (QMediaDevices::defaultAudioOutput().isNull()) {
            done(false);
            return;
        }
        *player = AudioSinkOutput().systemSound(QStringLiteral("Glass"));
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
    permission.set(currentPermission());
}

MicrophonePermission AudioCheck::currentPermission() const
{
    return m_system.defaultInput && !m_system.defaultInput().isEmpty() ? MicrophonePermission::authorised
                                                                       : MicrophonePermission::denied;
}

void AudioCheck::refresh()
{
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
    const quint64 attempt = ++m_playAttempt;
    const auto report = [self = QPointer<AudioCheck>(this), attempt](bool started) {
        // A sheet closed meanwhile, or a later test, takes no note of this one.
        if (!self || attempt != self->m_playAttempt)
            return;
        self->note.set(started
                ? QStringLiteral("Se envió el sonido de prueba. Comprueba que lo escuchas por la salida indicada.")
                : QStringLiteral("No se pudo reproducir el sonido. Revisa la salida de audio del equipo."));
    };
    if (m_system.playTestSound)
        m_system.playTestSound(report);
    else
        report(false);
}

AudioCheckView::AudioCheckView(AudioCheckSystem system, QWidget *parent)
    : QDialog(parent)
    , m_check(std::move(system))
{
    setWindowTitle(QStringLiteral("Audio de tu equipo"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(590);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(26, 26, 26, 26);
    column->setSpacing(22);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Audio de tu equipo"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.45);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    header->addWidget(title);
    header->addStretch(1);
    auto *done = new QPushButton(QStringLiteral("Listo"), this);
    done->setObjectName(QStringLiteral("done"));
    QObject::connect(done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done);
    column->addLayout(header);

    auto *form = new QFormLayout;
    m_input = secondaryLine(QString(), this);
    m_output = secondaryLine(QString(), this);
    m_permission = secondaryLine(QString(), this);
    m_input->setObjectName(QStringLiteral("input"));
    m_output->setObjectName(QStringLiteral("output"));
    m_permission->setObjectName(QStringLiteral("permission"));
    form->addRow(QStringLiteral("Micrófono"), m_input);
    form->addRow(QStringLiteral("Salida"), m_output);
    form->addRow(QStringLiteral("Permiso de micrófono"), m_permission);
    column->addLayout(form);

    column->addWidget(secondaryLine(
        QStringLiteral("La llamada usa los dispositivos predeterminados del equipo. Si conectas auriculares, "
                       "selecciónalos en la configuración de sonido del escritorio."),
        this));

    auto *buttons = new QHBoxLayout;
    auto *play = new QPushButton(
        QIcon::fromTheme(QStringLiteral("audio-volume-medium")), QStringLiteral("Probar sonido"), this);
    play->setObjectName(QStringLiteral("play"));
    QObject::connect(play, &QPushButton::clicked, this, [this] { m_check.play(); });
    buttons->addWidget(play);
    m_authorize = new QPushButton(
        QIcon::fromTheme(QStringLiteral("audio-input-microphone")), QStringLiteral("Autorizar micrófono"), this);
    m_authorize->setObjectName(QStringLiteral("authorize"));
    QObject::connect(m_authorize, &QPushButton::clicked, this, [this] { m_check.request(); });
    buttons->addWidget(m_authorize);
    auto *refresh = new QPushButton(QStringLiteral("Actualizar"), this);
    refresh->setObjectName(QStringLiteral("refresh"));
    QObject::connect(refresh, &QPushButton::clicked, this, [this] { m_check.refresh(); });
    buttons->addWidget(refresh);
    buttons->addStretch(1);
    column->addLayout(buttons);

    m_note = secondaryLine(QString(), this);
    column->addWidget(m_note);
    m_deniedHint = secondaryLine(
        QStringLiteral("Conecta un micrófono o actívalo en la configuración de sonido del escritorio."), this);
    column->addWidget(m_deniedHint);

    for (const ChangeNotifier *notifier :
        {m_check.input.notifier(), m_check.output.notifier(), m_check.permission.notifier(), m_check.note.notifier()})
        QObject::connect(notifier, &ChangeNotifier::changed, this, &AudioCheckView::render);
    render();
}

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
    m_authorize->setVisible(permission != MicrophonePermission::authorised);
    m_authorize->setEnabled(permission == MicrophonePermission::notDetermined);
    m_note->setText(m_check.note.get());
    m_note->setVisible(!m_check.note->isEmpty());
    m_deniedHint->setVisible(permission == MicrophonePermission::denied);
}

} // namespace tarnel
