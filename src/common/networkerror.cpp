/*
 * Turns Qt network error codes into the Spanish sentences shown to the user and sorts the errors
 * callers must tell apart. A NetworkError built from a code alone takes its text from
 * networkErrorText, which asks isHttpStatusError about codes its switch leaves over. isCancelled
 * inspects a stored exception, so that dropped work can be told from real failures.
 */
#include "common/networkerror.h"

namespace tarnel {

QString networkErrorText(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::NoError:
        return {};
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("El servidor rechazó la conexión.");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("El servidor cerró la conexión antes de responder.");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("No se encontró el servidor.");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("El servidor no respondió a tiempo.");
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("La solicitud se canceló.");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral(
            "No se pudo establecer una conexión segura con el servidor: su certificado no es válido.");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return QStringLiteral("La red no está disponible.");
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("El servidor redirigió la solicitud y no se siguió.");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
        return QStringLiteral("No se pudo conectar a través del proxy.");
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("El proxy exige autenticación.");
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
        return QStringLiteral("El servidor respondió de forma no válida.");
    default:
        break;
    }
    // Only codes without a case above get here: a 404, reported as ContentNotFoundError (203),
    // takes this sentence, while ProtocolInvalidOperationError has already returned the
    // invalid-answer text.
    if (isHttpStatusError(code))
        return QStringLiteral("El servidor respondió con un error.");
    return QStringLiteral("No se pudo conectar con el servidor.");
}

bool isHttpStatusError(QNetworkReply::NetworkError code)
{
    // Qt groups content errors in 201-299 and server errors in 401-499.
    // ProtocolInvalidOperationError (302) lies outside both but is what Qt reports for HTTP 400,
    // so it is named separately.
    const int c = int(code);
    return (c >= 201 && c <= 299) || (c >= 401 && c <= 499) || code == QNetworkReply::ProtocolInvalidOperationError;
}

NetworkError::NetworkError(QNetworkReply::NetworkError code)
    : NetworkError(code, networkErrorText(code))
{
}

NetworkError::NetworkError(QNetworkReply::NetworkError code, const QString &message)
    : std::runtime_error(message.toStdString())
    , m_code(code)
    , m_message(message)
{
}

bool isCancelled(const std::exception_ptr &error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so this test must come first.
    if (!error)
        return false;
    // An exception_ptr hides its type; rethrowing and catching is the standard way to learn it,
    // and nothing escapes to the caller.
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace tarnel
