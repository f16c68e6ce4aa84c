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
#include <cstring>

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
    // What is installed and how to call it, for a support call or a script: answered before the toolkit looks for a
    // display, so that both work where there is none.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tarnel %s\n", programVersion);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage, stdout);
        return 0;
    }
    // A mistyped option is told as such, also where the window system could not start.
    if (const std::optional<QByteArray> refusal = tarnel::CommandLine::refusal(argc, argv)) {
        std::fputs(refusal->constData(), stderr);
        return tarnel::CommandLine::refusedStatus;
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
