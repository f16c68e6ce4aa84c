#include "window/vesmarphoneapp.h"

#include "app/appupdater.h"
#include "app/brandmark.h"
#include "app/pbxtheme.h"
#include "app/termination.h"
#include "app/windowsnapshot.h"
#include "phone/phonemodel.h"
#include "window/appcommands.h"
#include "window/appdelegate.h"
#include "window/phonewindow.h"
#include "window/terminationsignals.h"

#include "appid.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

namespace tarnel {

void VesmarPhoneApp::nameApplication(const QString &version)
{
    QCoreApplication::setApplicationName(QStringLiteral("Tarnel"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tarnel"));
    QCoreApplication::setApplicationVersion(version);
}

void VesmarPhoneApp::presentToDesktop()
{
    QGuiApplication::setDesktopFileName(QStringLiteral(TARNEL_APP_ID));
    QApplication::setWindowIcon(PBXBrandMark::icon());
}

bool VesmarPhoneApp::installQtTranslations()
{
    // The interface is Spanish whatever the desktop's language; Qt's texts follow it.
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QStringLiteral("es_CO")), QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

VesmarPhoneApp::VesmarPhoneApp()
    : m_delegate(std::make_unique<AppDelegate>())
{
    installQtTranslations();
    presentToDesktop();
    // Without the bundled face the system font serves.
    PBXTheme::registerFont();
    AppUpdater::shared();
    PBXTheme::followDesktop();
    // The window's close goes through the delegate's quit path, which ends the event loop itself.
    QApplication::setQuitOnLastWindowClosed(false);
    Termination::setHandler(m_delegate.get());
    // The desktop's log-out takes the same path, without the question.
    new TerminationSignals([](int) { Termination::request(Termination::Reason::signal); }, this);
    QTimer::singleShot(0, m_delegate.get(), [this] { m_delegate->applicationDidFinishLaunching(); });
}

VesmarPhoneApp::~VesmarPhoneApp()
{
    // The window observes the model: it goes first.
    m_window.reset();
}

PhoneModel &VesmarPhoneApp::phone()
{
    if (!m_phone)
        m_phone = std::make_unique<PhoneModel>();
    return *m_phone;
}

void VesmarPhoneApp::show()
{
    if (!m_window) {
        PhoneModel &model = phone();
        m_window = std::make_unique<PhoneWindow>(model, model.pbx());
        PhoneWindow *window = m_window.get();
        m_delegate->setWindow(window);
        m_commands = new AppCommands(*window, model,
            {[] { AppUpdater::shared().checkForUpdates(); }, [window] { WindowSnapshot::exportWindow(window); },
                [] { Termination::request(Termination::Reason::user); }});
        // Once the quit is accepted the window goes; the delegate ends the application when the engine has
        // stopped.
        window->setCloseGuard([] { return Termination::request(Termination::Reason::user); });
    }
    m_window->show();
}

} // namespace tarnel
