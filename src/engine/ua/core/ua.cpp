// The user agent: the SIP stack's lifetime, the one account, registration and call control.

#include "engine/ua/core/uasig.h"

#include <algorithm>
#include <cerrno>

namespace tarnel::ua {

namespace {

bool ownsCall(const UserAgent *ua, const Call *call)
{
    return ua && call && std::find(ua->calls.begin(), ua->calls.end(), call) != ua->calls.end();
}

bool knownAgent(const UserAgent *ua)
{
    const auto &agents = stack().agents;
    return ua && std::find(agents.begin(), agents.end(), ua) != agents.end();
}

// Ends every call without events and un-registers.
void stopAgent(UserAgent *ua)
{
    while (!ua->calls.empty())
        call_end(ua->calls.front(), 0, nullptr, false);
    reg_stop(ua);
}

} // namespace

int ua_init(const char *software, bool udp, bool tcp, bool tls)
{
    return transport_open(software, udp, tcp, tls);
}

void ua_close()
{
    auto &agents = stack().agents;
    while (!agents.empty()) {
        UserAgent *ua = agents.front();
        agents.pop_front();
        stopAgent(ua);
        // Whatever un-registration is still waiting for its answer ends here: its agent goes.
        reg_abandon(ua);
        delete ua;
    }
    call_release_retired();
    transport_close();
}

int ua_alloc(UserAgent **uap, const char *accountString)
{
    if (!uap || !accountString)
        return EINVAL;
    if (!stack().sipStack)
        return EINVAL;
    auto *ua = new UserAgent;
    const int err = account_parse(ua->account, accountString);
    if (err) {
        delete ua;
        return err;
    }
    stack().agents.push_back(ua);
    *uap = ua;
    return 0;
}

int ua_register(UserAgent *ua)
{
    if (!knownAgent(ua))
        return EINVAL;
    return reg_start(ua);
}

void ua_stop_all(bool forced)
{
    for (UserAgent *ua : stack().agents)
        stopAgent(ua);
    // Forced: the BYE and CANCEL requests are on their way; their answers are not awaited. The
    // un-REGISTER is awaited only through ua_stop_wait.
    if (forced)
        call_release_lingering();
    if (forced && stack().sessSock)
        sipsess_close_all(stack().sessSock);
}

int ua_connect(UserAgent *ua, Call **callp, const char *fromUri, const char *requestUri, bool video)
{
    (void)video; // audio only
    if (!knownAgent(ua) || !callp || !requestUri)
        return EINVAL;
    return call_connect(ua, callp, fromUri, requestUri);
}

int ua_answer(UserAgent *ua, Call *call, bool video)
{
    (void)video;
    if (!ownsCall(ua, call))
        return EINVAL;
    return call_answer(call);
}

void ua_hangup(UserAgent *ua, Call *call, uint16_t scode, const char *reason)
{
    if (!ownsCall(ua, call))
        return;
    call_end(call, scode, reason, true);
}

} // namespace tarnel::ua
