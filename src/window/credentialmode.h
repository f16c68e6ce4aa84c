#pragma once

// The one-shot command-line mode `--store-web-credential <account>`: the platform web password arrives on
// standard input (never on the command line, where other users could read it), is checked, stored in the
// keychain, and the process exits. No window, phone model or font is ever created in this mode.

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QIODevice;

namespace tarnel {

class SecureStoreBackend;

class CredentialMode {
public:
    CredentialMode() = delete;

    enum Status {
        stored = 0, // the password is in the keychain
        refused = 2, // bad account name or bad input; nothing printed
        storeFailed = 3, // the keychain refused; one line on standard error
    };

    // The line written to standard error when the keychain refuses (exit status 3).
    static const QByteArray failureLine;
    // Inputs outside these sizes (in bytes) are refused.
    static constexpr qint64 minimumBytes = 12;
    static constexpr qint64 maximumBytes = 72;

    // The account name when the arguments ask for the mode: the element right after the first exact
    // "--store-web-credential" (the program path is scanned too). Nothing when the option is absent or last,
    // and the application then starts normally. Scans the raw arguments, before the toolkit removes any.
    static std::optional<QByteArray> account(int argc, const char *const *argv);

    // Reads `input` to its end, checks account and password and stores the password. The whole input is
    // read before any check, so the caller's pipe is always drained. Returns the exit status.
    static Status run(const QByteArray &account, QIODevice &input, QIODevice &errorOutput);

    // The checks alone, on the whole input: whether `bytes` are an acceptable password (size, UTF-8,
    // no line break and no NUL).
    static std::optional<QString> password(const QByteArray &bytes);

    // The keychain stand-in for tests of the mode as a process: the environment variable
    // TARNEL_CREDENTIAL_TEST_KEYCHAIN set to "memory" gives an in-memory store that accepts every write,
    // "memory-refusing" one that refuses them; anything else (or unset) gives nothing and the system
    // keychain is used. Read only by this mode.
    static std::shared_ptr<SecureStoreBackend> testBackendFromEnvironment();
};

} // namespace tarnel
