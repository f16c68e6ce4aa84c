#include "window/credentialmode.h"

#include "common/phoneerror.h"
#include "phone/memorysecurestore.h"
#include "phone/securestore.h"

#include <QIODevice>
#include <QStringDecoder>

#include <cstdlib>

namespace tarnel {

namespace {

const QByteArray option = QByteArrayLiteral("--store-web-credential");
const QByteArray webPrefix = QByteArrayLiteral("pbx-web|");

// The first bytes of the input (enough to hold an acceptable password and tell a longer one apart) and the
// size of the whole input. A huge input is drained without being kept.
struct Input {
    QByteArray head;
    qint64 size = 0;
};

Input readToEnd(QIODevice &device)
{
    Input input;
    char buffer[4096];
    for (;;) {
        const qint64 count = device.read(buffer, sizeof buffer);
        if (count <= 0)
            break;
        const qint64 room = CredentialMode::maximumBytes + 1 - input.head.size();
        if (room > 0)
            input.head.append(buffer, int(qMin(room, count)));
        input.size += count;
    }
    return input;
}

bool isLineBreakOrNul(char32_t scalar)
{
    switch (scalar) {
    case 0x0000:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

const QByteArray CredentialMode::failureLine
    = QByteArrayLiteral("No se pudo guardar la credencial en el llavero del sistema.\n");

std::optional<QByteArray> CredentialMode::account(int argc, const char *const *argv)
{
    for (int i = 0; i < argc; ++i) {
        if (argv[i] && option == argv[i]) {
            if (i + 1 >= argc || !argv[i + 1])
                return std::nullopt;
            return QByteArray(argv[i + 1]);
        }
    }
    return std::nullopt;
}

std::optional<QString> CredentialMode::password(const QByteArray &bytes)
{
    if (bytes.size() < minimumBytes || bytes.size() > maximumBytes)
        return std::nullopt;
    // An initial byte-order mark is part of the password, not a marker to drop.
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    // Line breaks and controls always form grapheme clusters of their own (a CR LF pair starts with CR), so
    // testing every scalar is the same as testing the first scalar of every character.
    for (const char32_t scalar : text.toUcs4()) {
        if (isLineBreakOrNul(scalar))
            return std::nullopt;
    }
    return text;
}

CredentialMode::Status CredentialMode::run(const QByteArray &account, QIODevice &input, QIODevice &errorOutput)
{
    const Input bytes = readToEnd(input);
    if (!account.startsWith(webPrefix))
        return refused;
    if (bytes.size < minimumBytes || bytes.size > maximumBytes)
        return refused;
    const std::optional<QString> secret = password(bytes.head);
    if (!secret)
        return refused;
    try {
        SecureStore::save(*secret, QString::fromUtf8(account));
    } catch (const PhoneError &) {
        errorOutput.write(failureLine);
        return storeFailed;
    }
    return stored;
}

std::shared_ptr<SecureStoreBackend> CredentialMode::testBackendFromEnvironment()
{
    const QByteArray kind = qgetenv("TARNEL_CREDENTIAL_TEST_KEYCHAIN");
    if (kind == "memory")
        return std::make_shared<MemorySecureStoreBackend>();
    if (kind == "memory-refusing") {
        auto backend = std::make_shared<MemorySecureStoreBackend>();
        backend->setWriteResult(SecureStoreBackend::WriteResult::refused);
        return backend;
    }
    return nullptr;
}

} // namespace tarnel
