#pragma once

// The application: its start-up (the bundled font, the updater, the desktop's appearance), the one phone model
// made on first use and kept for the life of the process, the one window with its menus, and the delegate
// that answers at launch and at quit. The credential mode is handled before any of this exists (main.cpp).

#include <QObject>

#include <memory>

namespace tarnel {

class AppCommands;
class AppDelegate;
class PhoneModel;
class PhoneWindow;

class VesmarPhoneApp : public QObject {
    Q_OBJECT
public:
    // Start-up; needs the application object.
    VesmarPhoneApp();
    // The application's name and version (the project's, as the program's build declares it); for every mode of
    // the process.
    static void nameApplication(const QString &version);
    // What the desktop knows the application by: the installed application's id (its desktop entry) and the
    // window's icon, the brand mark as the desktop's icon theme has it.
    static void presentToDesktop();
    // Qt's own texts in Spanish (shortcut names, standard buttons, file dialogs) from the system's Qt
    // translations; false when they are not installed, and the texts stay in English.
    static bool installQtTranslations();
    ~VesmarPhoneApp() override;

    // The phone model, created on first use with the stored state loaded.
    PhoneModel &phone();
    // Builds the window (and with it the phone model) and shows it.
    void show();

    PhoneWindow *window() const { return m_window.get(); }
    AppDelegate &delegate() const { return *m_delegate; }

private:
    std::unique_ptr<PhoneModel> m_phone;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<PhoneWindow> m_window;
    AppCommands *m_commands = nullptr;
};

} // namespace tarnel
