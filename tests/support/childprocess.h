#pragma once

// The servers and peers a test starts (sound server, SIP peer, TURN server, virtual display, the program under
// test) end with the test process, even when it aborts or is killed: a failed run leaves nothing behind, and
// ctest, which waits for every holder of the test's output to close it, never waits on an orphan.

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace tarnel::test {

// In a child just forked from the test (before exec): the kernel kills it when the test process ends.
inline void dieWithParent(pid_t parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The test may have ended between the fork and the line above.
    if (::getppid() != parent)
        ::_exit(1);
}

inline void endWithTest(QProcess &process)
{
    process.setChildProcessModifier([parent = ::getpid()] { dieWithParent(parent); });
}

// Starts a peer with `startOnce` (which starts `process` and says whether it serves) up to three times: a loaded
// machine (a sanitizer's run) starts a peer slowly, or hands its free port to another test first.
template <typename Start> bool startWithRetries(QProcess &process, Start startOnce)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (startOnce())
            return true;
        process.kill();
        process.waitForFinished(5000);
    }
    return false;
}

} // namespace tarnel::test
