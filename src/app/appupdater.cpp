#include "app/appupdater.h"

#include "app/termination.h"
#include "phone/phonemodel.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include <sys/stat.h>

namespace tarnel {

bool UpdateRules::mayRelaunch(const QString &callState)
{
    return callState == u"idle";
}

void UpdateSource::offerRelaunch(const Continuation &relaunch)
{
    if (m_question && m_question(relaunch))
        return;
    relaunch();
}

namespace {

bool s_relaunchRequested = false;
// The installed program, as it was named when this one started.
QString s_relaunchProgram;

} // namespace

InstalledUpdateSource::InstalledUpdateSource(Hooks hooks, QObject *parent)
    : UpdateSource(parent)
    , m_hooks(std::move(hooks))
{
    if (m_hooks.program.isEmpty())
        m_hooks.program = QCoreApplication::applicationFilePath();
    if (!m_hooks.confirmRelaunch)
        m_hooks.confirmRelaunch = [](const QString &text) {
            return QMessageBox::question(
                       nullptr, QStringLiteral("Tarnel"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
                == QMessageBox::Yes;
        };
    if (!m_hooks.inform)
        m_hooks.inform = [](const QString &text) { QMessageBox::information(nullptr, QStringLiteral("Tarnel"), text); };
    if (!m_hooks.relaunch)
        m_hooks.relaunch = [program = m_hooks.program] {
            // Through the quit path like any other quit: the question while a form or workspace has unsaved
            // work, the engine's stop. The new program starts only once this one has agreed to end.
            if (!Termination::request(Termination::Reason::update))
                return;
            s_relaunchRequested = true;
            s_relaunchProgram = program;
        };
}

QString InstalledUpdateSource::signature() const
{
    // Which file is there and its content's size and time: a package manager puts a new file in its place,
    // an edit in place changes the time. A change of the metadata alone is no new program: dpkg links the old
    // file to a backup name just before it renames the new one over it, which changes the old file's ctime.
    struct stat info = {};
    if (::stat(QFile::encodeName(m_hooks.program).constData(), &info) != 0)
        return {};
    return QStringLiteral("%1:%2:%3:%4.%5")
        .arg(info.st_dev)
        .arg(info.st_ino)
        .arg(info.st_size)
        .arg(info.st_mtim.tv_sec)
        .arg(info.st_mtim.tv_nsec);
}

void InstalledUpdateSource::start()
{
    m_startSignature = signature();
    m_watcher = new QFileSystemWatcher(this);
    m_watcher->addPath(m_hooks.program);
    QObject::connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &InstalledUpdateSource::changed);
}

bool InstalledUpdateSource::replaced() const
{
    const QString now = signature();
    // While the package manager swaps the file it is briefly absent: not yet a new version.
    return !now.isEmpty() && now != m_startSignature;
}

void InstalledUpdateSource::changed()
{
    // A rename over the watched file drops it from the watch; follow the new file.
    if (m_watcher && !m_watcher->files().contains(m_hooks.program) && QFileInfo::exists(m_hooks.program))
        m_watcher->addPath(m_hooks.program);
    if (replaced() && !m_offered)
        offer();
}

void InstalledUpdateSource::offer()
{
    m_offered = true;
    if (!m_hooks.confirmRelaunch(
            QStringLiteral("Se instaló una versión nueva de Tarnel. ¿Reiniciar la aplicación para usarla?")))
        return;
    offerRelaunch(m_hooks.relaunch);
}

void InstalledUpdateSource::checkForUpdates()
{
    if (replaced()) {
        offer();
        return;
    }
    m_hooks.inform(QStringLiteral("Tarnel %1 es la versión instalada. Las actualizaciones llegan con el gestor de "
                                  "paquetes del sistema.")
                       .arg(QCoreApplication::applicationVersion()));
}

bool InstalledUpdateSource::relaunchRequested()
{
    return s_relaunchRequested;
}

void InstalledUpdateSource::relaunchIfRequested()
{
    if (s_relaunchRequested)
        QProcess::startDetached(s_relaunchProgram, QCoreApplication::arguments().mid(1));
}

AppUpdater &AppUpdater::shared()
{
    // Function-local static: created once, thread-safely, on first use (at start-up).
    static AppUpdater *instance = new AppUpdater(std::make_unique<InstalledUpdateSource>());
    return *instance;
}

AppUpdater::AppUpdater(std::unique_ptr<UpdateSource> source, QObject *parent)
    : QObject(parent)
    , m_controller(std::move(source))
{
    QPointer<AppUpdater> self(this);
    m_controller->setPostponeQuestion([self](UpdateSource::Continuation continuation) {
        return self ? self->shouldPostponeRelaunch(std::move(continuation)) : false;
    });
    m_controller->start();
}

AppUpdater::~AppUpdater() = default;

void AppUpdater::checkForUpdates()
{
    m_controller->checkForUpdates();
}

bool AppUpdater::shouldPostponeRelaunch(UpdateSource::Continuation continuation)
{
    PhoneModel *model = PhoneModel::active();
    if (!model || UpdateRules::mayRelaunch(model->callState.get()))
        return false;
    m_postponed = std::move(continuation);
    if (m_waiter) {
        m_waiter->stop();
        m_waiter->deleteLater();
    }
    auto *timer = new QTimer(this);
    timer->setInterval(waitIntervalMs);
    QObject::connect(timer, &QTimer::timeout, this, &AppUpdater::tick);
    timer->start();
    m_waiter = timer;
    return true;
}

void AppUpdater::tick()
{
    PhoneModel *model = PhoneModel::active();
    if (!model || !UpdateRules::mayRelaunch(model->callState.get()))
        return;
    if (m_waiter) {
        m_waiter->stop();
        m_waiter->deleteLater();
        m_waiter = nullptr;
    }
    std::optional<UpdateSource::Continuation> continuation = std::exchange(m_postponed, std::nullopt);
    if (continuation && *continuation)
        (*continuation)();
}

} // namespace tarnel
