#pragma once

// The HTTP session object of the platform client: one QNetworkAccessManager with its own in-memory cookie
// jar, no cache, redirects never followed and TLS always verified. A session reset replaces the whole
// object, so the platform's session cookie and kept-alive connections go with it.
//
// A transfer is started with `start()` and awaited with `finishTransfer()`. Time-outs are ours, not Qt's,
// so that a time-out can be told from a cancellation: `idle` is the longest wait for more data, `deadline`
// the longest whole transfer. A body above `maxBytes` is refused before it is all read.

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>

#include <QCoroTask>

#include <chrono>
#include <optional>

class QNetworkCookieJar;

namespace tarnel {

struct TransferLimits {
    // Zero: no deadline (a stream that is meant to stay open).
    std::chrono::milliseconds deadline{60000};
    std::chrono::milliseconds idle{15000};
    qint64 maxBytes = 32 * 1024 * 1024;
};

// What a finished transfer brought back.
struct HttpExchange {
    bool http = false; // an HTTP answer with a status arrived
    int status = 0;
    QByteArray body;
};

class PlatformSession : public QObject {
    Q_OBJECT
public:
    // `trusted`: certificates accepted as authorities in addition to the system's (a test server's own).
    explicit PlatformSession(const QList<QSslCertificate> &trusted = {});
    ~PlatformSession() override;

    // Sends one request; the reply belongs to the caller (finishTransfer deletes it).
    QNetworkReply *start(QNetworkRequest request, const QByteArray &method, const std::optional<QByteArray> &body,
        const TransferLimits &limits);

    // Drops the session: shortly after (from the event loop, never inside the caller's own code) every transfer
    // still running is cancelled and the object deleted. A retired session starts nothing new.
    void retire();

    QNetworkCookieJar *cookieJar() const;

private:
    void abortAll();

    QNetworkAccessManager m_manager;
    QList<QSslCertificate> m_trusted;
    QList<QPointer<QNetworkReply>> m_running;
    bool m_retired = false;
};

// Cancels a transfer that is still running, marking it first with the property `why` (none: no mark). Called from
// the event loop, never from inside the reply's own signals: what the transfer's network thread has already said of
// it (a failure, its end) is heard first, and a transfer that failed is left to end with its own error, as cancelling
// it too would fail it a second time. True when it was cancelled here.
bool cancelRunning(QNetworkReply *reply, const char *why = nullptr);

// Waits for `reply` and collects the answer, then deletes the reply. A transfer cancelled by a session
// reset (or by anyone) throws Cancelled; a time-out or another failure of the networking layer throws
// NetworkError; a body above the limit throws PhoneError. An HTTP answer with an error status is an answer,
// not a failure: it comes back with its status and body.
QCoro::Task<HttpExchange> finishTransfer(QNetworkReply *reply);

} // namespace tarnel
