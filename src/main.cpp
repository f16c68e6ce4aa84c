#include <QTimer> // before the updater, which keeps a guarded timer

#include "app/appupdater.h"
#include "phone/securestore.h"
#include "window/credentialmode.h"
#include "window/vesmarphoneapp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

using tarnel::VesmarPhoneApp;

// `--store-web-credential <account>`: the password comes on standard input; the process ends here, without a
// window, a phone model or a font.
int storeWebCredential(int argc, char **argv, const QByteArray &account)
{
    // The keychain's jobs need an event loop, but nothing here needs a display.
    QCoreApplication core(argc, argv);
    VesmarPhoneApp::nameApplication();
    if (auto backend = tarnel::CredentialMode::testBackendFromEnvironment())
        tarnel::SecureStore::setBackend(std::move(backend));
    QFile input;
    QFile errors;
    if (!input.open(stdin, QIODevice::ReadOnly | QIODevice::Unbuffered)
        || !errors.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered))
        return tarnel::CredentialMode::storeFailed;
    return tarnel::CredentialMode::run(account, input, errors);
}

} // namespace

int main(int argc, char **argv)
{
    // The raw arguments, before the toolkit takes out the options it knows.
    if (const std::optional<QByteArray> account = tarnel::CredentialMode::account(argc, argv))
        return storeWebCredential(argc, argv, *account);

    QApplication application(argc, argv);
    VesmarPhoneApp::nameApplication();
    {
        tarnel::VesmarPhoneApp phoneApp;
        phoneApp.show();
        application.exec();
    }
    tarnel::InstalledUpdateSource::relaunchIfRequested();
    return 0;
}
