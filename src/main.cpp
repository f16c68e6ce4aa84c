#include <QTimer> // before the updater, which keeps a guarded timer

#include "app/appupdater.h"
#include "phone/securestore.h"
#include "window/commandline.h"
#include "window/credentialmode.h"
#include "window/vesmarphoneapp.h"

#include "buildconfig.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

using tarnel::VesmarPhoneApp;

// The program's version is named here, in the one file built into the program itself, so that a program of
// another version (the update test's) is this file built again.
constexpr char programVersion[] = TARNEL_VERSION;

constexpr char usage[] = "Uso: tarnel [opción]\n"
                         "Softphone de Tarnel para agentes y supervisores de centros de llamadas.\n"
                         "\n"
                         "Opciones:\n"
                         "  --help                           muestra esta ayuda y termina\n"
                         "  --version                        muestra la versión instalada y termina\n"
                         "  --store-web-credential <cuenta>  guarda en el llavero del sistema la contraseña web de\n"
                         "                                   la cuenta, leída de la entrada estándar, y termina\n";

// `--store-web-credential <account>`: the password comes on standard input; the process ends here, without a
// window, a phone model or a font.
int storeWebCredential(int argc, char **argv, const QByteArray &account)
{
    // The keychain's jobs need an event loop, but nothing here needs a display.
    QCoreApplication core(argc, argv);
    VesmarPhoneApp::nameApplication(QString::fromLatin1(programVersion));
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
    // A mistyped option is told as such, and what is installed and how to call it is answered for a support call or
    // a script, all before the toolkit looks for a display, so that they work where there is none.
    const tarnel::CommandLine::Reading reading = tarnel::CommandLine::read(argc, argv);
    if (reading.refusal) {
        std::fputs(reading.refusal->constData(), stderr);
        return tarnel::CommandLine::refusedStatus;
    }
    if (reading.ask == tarnel::CommandLine::Ask::version) {
        std::printf("tarnel %s\n", programVersion);
        return 0;
    }
    if (reading.ask == tarnel::CommandLine::Ask::help) {
        std::fputs(usage, stdout);
        return 0;
    }

    QApplication application(argc, argv);
    VesmarPhoneApp::nameApplication(QString::fromLatin1(programVersion));
    {
        tarnel::VesmarPhoneApp phoneApp;
        phoneApp.show();
        application.exec();
    }
    tarnel::InstalledUpdateSource::relaunchIfRequested();
    return 0;
}
