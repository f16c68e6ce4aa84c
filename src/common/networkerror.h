#pragma once

// Errors of the networking layer as the application sees them.
//
// `NetworkError` is a transfer that failed before a complete answer arrived (no connection, TLS refused,
// time-out, connection closed); its message is a short Spanish sentence for the user.
// `Cancelled` is work dropped on purpose: an answer that arrives after a session reset, a transfer of a
// session that was replaced, a coroutine whose owner is gone. Callers drop it silently, never showing a
// message for it.

#include <QNetworkReply>
#include <QString>

#include <exception>
#include <stdexcept>

namespace tarnel {

// The Spanish sentence shown for a failure of the networking layer.
QString networkErrorText(QNetworkReply::NetworkError code);

// True for the codes that stand for an HTTP answer with an error status (4xx/5xx) rather than for a failed
// transfer: such a reply still carries a status and a body.
bool isHttpStatusError(QNetworkReply::NetworkError code);

class NetworkError : public std::runtime_error {
public:
    explicit NetworkError(QNetworkReply::NetworkError code);
    NetworkError(QNetworkReply::NetworkError code, const QString &message);

    QNetworkReply::NetworkError code() const { return m_code; }
    const QString &message() const { return m_message; }

private:
    QNetworkReply::NetworkError m_code;
    QString m_message;
};

class Cancelled : public std::exception {
public:
    const char *what() const noexcept override { return "cancelled"; }
};

// True when `error` holds a Cancelled.
bool isCancelled(const std::exception_ptr &error);

} // namespace tarnel
