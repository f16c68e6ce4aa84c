#include "window/vesmarphoneapp.h"

#include "app/appupdater.h"
#include "app/pbxtheme.h"
#include "app/windowsnapshot.h"
#include "phone/phonemodel.h"
#include "window/appcommands.h"
#include "window/appdelegate.h"
#include "window/phonewindow.h"

#include <QApplication>
#include <QTimer>

namespace tarnel {

VesmarPhoneApp::VesmarPhoneApp()
    : m_delegate(std::make_unique<AppDelegate>())
{
    // Without the bundled face the system font serves.
    PBXTheme::registerFont();
    AppUpdater::shared();
    PBXTheme::followDesktop();
    // The window's close goes through the delegate's quit path, which ends the event loop itself.
    QApplication::setQuitOnLastWindowClosed(false);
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
        m_commands = new AppCommands(*window, model,
            {[] { AppUpdater::shared().checkForUpdates(); }, [window] { WindowSnapshot::exportWindow(window); },
                [this, window] { m_delegate->requestTermination(window); }});
        window->setCloseGuard([this, window] {
            // The delegate ends the application once the engine has stopped; the window stays until then.
            m_delegate->requestTermination(window);
            return false;
        });
    }
    m_window->show();
}

} // namespace tarnel
