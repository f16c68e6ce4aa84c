#include "window/terminationsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnel {

namespace {

constexpr int kHandled[] = {SIGTERM, SIGINT};

// [0] is written by the handler, [1] read by the main thread.
int s_pair[2] = {-1, -1};
struct sigaction s_previous[std::size(kHandled)];

extern "C" void onTerminationSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full socket already holds a wake-up: losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(s_pair[0], &number, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject *parent)
    : QObject(parent)
    , m_onSignal(std::move(onSignal))
{
    if (s_pair[0] != -1)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, s_pair) != 0) {
        s_pair[0] = s_pair[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(s_pair[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignals);

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls elsewhere (the engine's poll, file reads) go on as if nothing happened.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kHandled); ++i)
        ::sigaction(kHandled[i], &action, &s_previous[i]);
    m_installed = true;
}

TerminationSignals::~TerminationSignals()
{
    if (!m_installed)
        return;
    for (std::size_t i = 0; i < std::size(kHandled); ++i)
        ::sigaction(kHandled[i], &s_previous[i], nullptr);
    delete m_notifier;
    ::close(s_pair[0]);
    ::close(s_pair[1]);
    s_pair[0] = s_pair[1] = -1;
}

void TerminationSignals::readSignals()
{
    unsigned char numbers[16];
    ssize_t count;
    while ((count = ::read(s_pair[1], numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            if (m_onSignal)
                m_onSignal(numbers[i]);
        }
    }
}

} // namespace tarnel
