#pragma once

// Shared pieces of the window tests: a phone model over the fake engine with private preferences and an
// in-memory keychain, a platform user set up with the permissions and modules a case needs, and a way to let
// the window settle after a burst of changes.

#include "app/pbxtheme.h"
#include "phone/phonefixture.h"
#include "support/privatedisplay.h"
#include "window/phonewindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QStringList>
#include <QTest>

#include <memory>

namespace windowtest {

using namespace tarnel;

// Publishes a platform user as a sign-in does: the modules, then the user and its company.
inline void signIn(PBXClient &pbx, const QStringList &permissions, const QStringList &modules = {},
    const QString &id = QStringLiteral("u1"))
{
    PBXCapabilities capabilities;
    for (const QString &module : modules) {
        capabilities.grants.insert(module, true);
        capabilities.enabled.insert(module, true);
    }
    pbx.capabilities.set(capabilities);
    PBXUser user;
    user.id = id;
    user.name = QStringLiteral("Ana Pérez");
    user.role = QStringLiteral("agent");
    user.extension = QStringLiteral("201");
    user.permissions = permissions;
    user.company = PBXUser::Company{QStringLiteral("norte"), QStringLiteral("Clínica Norte"), QStringLiteral("live")};
    pbx.companySlug.set(QStringLiteral("norte"));
    pbx.user.set(user);
}

inline void signOut(PBXClient &pbx)
{
    pbx.user.set(std::nullopt);
    pbx.capabilities.set(std::nullopt);
    pbx.companySlug.set(QString());
}

// Lets queued evaluations and deferred deletions run.
inline void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The main of a test whose windows are framed as on a user's desktop: the test runs again on a private display with a
// window manager, whose title bar takes its height from the screen.
template <typename Test> int runFramed(int argc, char **argv)
{
    if (const std::optional<int> status
        = tarnel::test::PrivateDisplay::rerunUnderWindowManager(argc, argv, QSize(1366, 768)))
        return *status;
    QApplication application(argc, argv);
    application.setAttribute(Qt::AA_Use96Dpi, true);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

// A window over a fresh model; the audio check sheet is a quiet stand-in.
struct WindowSetup {
    phonetest::Environment env;
    std::unique_ptr<PhoneModel> model;
    std::unique_ptr<PhoneWindow> window;

    PhoneModel &phone() { return *model; }
    PBXClient &pbx() { return model->pbx(); }

    // Resets preferences and keychain; `prepare` may store preferences before the window reads them.
    void start(const std::function<void()> &prepare = {})
    {
        window.reset();
        model.reset();
        env.reset();
        if (prepare)
            prepare();
        model = env.model(false);
        open();
    }

    void open()
    {
        window = std::make_unique<PhoneWindow>(*model, model->pbx());
        window->setAudioCheckFactory([](QWidget *parent) { return new QDialog(parent); });
        window->show();
        settle();
    }

    void stop()
    {
        window.reset();
        model.reset();
        // What the model's end woke (the live stream's run) finishes now, not never.
        settle();
    }
};

} // namespace windowtest
