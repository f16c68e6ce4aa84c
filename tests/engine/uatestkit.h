#pragma once

// Helpers for the tests of the user agent itself (below the bridge): the libre loop run on the test's
// own thread until a condition holds, the events the agent raised, and a stack brought up and torn down
// in the bridge's order.

#include <re.h>

#include "engine/bridge.h"
#include "engine/ua/core/config.h"
#include "engine/ua/core/ua.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace tarnel::test::uakit {

struct Recorded {
    ua::EventType type;
    ua::Call *call;
    int value;
};

inline std::vector<Recorded> &events()
{
    static std::vector<Recorded> list;
    return list;
}

// Called for every event after it was recorded (tests answer or hang up from here).
inline std::function<void(ua::EventType, ua::Call *)> &eventHook()
{
    static std::function<void(ua::EventType, ua::Call *)> hook;
    return hook;
}

inline void onEvent(ua::EventType type, ua::Event *event, void *)
{
    ua::Call *call = ua::bevent_get_call(event);
    events().push_back({type, call, ua::bevent_get_value(event)});
    if (eventHook())
        eventHook()(type, call);
}

inline int countOf(ua::EventType type)
{
    return static_cast<int>(
        std::count_if(events().begin(), events().end(), [type](const Recorded &r) { return r.type == type; }));
}

inline bool seen(ua::EventType type)
{
    return countOf(type) > 0;
}

inline std::vector<ua::EventType> types()
{
    std::vector<ua::EventType> list;
    for (const Recorded &r : events())
        list.push_back(r.type);
    return list;
}

namespace detail {
struct Loop {
    std::function<bool()> done;
    tmr poll;
    tmr deadline;
};
inline void poll(void *arg)
{
    Loop *loop = static_cast<Loop *>(arg);
    if (loop->done())
        re_cancel();
    else
        tmr_start(&loop->poll, 5, poll, loop);
}
inline void expire(void *)
{
    re_cancel();
}
} // namespace detail

// Runs the libre loop on this thread until `done` holds or `timeoutMs` passed; returns `done()`.
inline bool runUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    if (done())
        return true;
    detail::Loop loop;
    loop.done = done;
    tmr_init(&loop.poll);
    tmr_init(&loop.deadline);
    tmr_start(&loop.poll, 5, detail::poll, &loop);
    tmr_start(&loop.deadline, static_cast<uint64_t>(timeoutMs), detail::expire, nullptr);
    re_main(nullptr);
    tmr_cancel(&loop.poll);
    tmr_cancel(&loop.deadline);
    return done();
}

// Lets the loop run for a while (for things that must NOT happen).
inline void runFor(int ms)
{
    runUntil([] { return false; }, ms);
}

struct ConfigOptions {
    std::string transport = "udp";
    std::string listen = "127.0.0.1:0";
    std::string cafile;
    bool verifyServer = true;
    bool callAccept = true;
};

inline std::string configText(const ConfigOptions &o = {})
{
    return "poll_method epoll\n"
           "sip_listen "
        + o.listen
        + "\n"
          "sip_transports "
        + o.transport
        + "\n"
          "sip_cafile "
        + (o.cafile.empty() ? std::string("/etc/ssl/certs/ca-certificates.crt") : o.cafile)
        + "\n"
          "sip_verify_server "
        + (o.verifyServer ? "yes" : "no")
        + "\n"
          "call_accept "
        + (o.callAccept ? "yes" : "no")
        + "\n"
          "audio_player null,default\n"
          "audio_source null,default\n"
          "audio_alert null,default\n"
          "rtp_ports 20000-40000\n"
          "audio_buffer 20-160\n"
          "pulse_voice_processing no\n"
          "module g711\n"
          "module null\n"
          "module auconv\n"
          "module auresamp\n";
}

inline std::string accountText(
    const std::string &hostport, const std::string &transport = "udp", const std::string &user = "alice")
{
    return "<sip:" + user + "@" + hostport + ";transport=" + transport
        + ">;regint=0;answermode=manual;audio_codecs=PCMU/8000/1,PCMA/8000/1";
}

// The stack brought up as the bridge does it, and torn down in its order.
struct Stack {
    ua::UserAgent *agent = nullptr;
    int step = 0; // how far the start got

    int start(const std::string &config, const std::string &account, const char *authUser = "alice",
        const char *password = "test-password", const char *outbound = "")
    {
        events().clear();
        eventHook() = nullptr;
        int err = ua::conf_configure_buf(reinterpret_cast<const uint8_t *>(config.data()), config.size());
        if (err)
            return err;
        step = 1;
        if ((err = ua::re_thread_async_init(2)))
            return err;
        step = 2;
        if ((err = ua::baresip_init(ua::conf_config())))
            return err;
        step = 3;
        if ((err = ua::ua_init(cc_user_agent, true, true, true)))
            return err;
        step = 4;
        if ((err = ua::conf_modules()))
            return err;
        if ((err = ua::bevent_register(onEvent, nullptr)))
            return err;
        if ((err = ua::ua_alloc(&agent, account.c_str())))
            return err;
        ua::Account *acc = ua::ua_account(agent);
        if ((err = ua::account_set_auth_user(acc, authUser)) || (err = ua::account_set_auth_pass(acc, password)))
            return err;
        if (*outbound && (err = ua::account_set_outbound(acc, outbound, 0)))
            return err;
        return ua::account_set_regint(acc, 300);
    }

    void stop()
    {
        eventHook() = nullptr;
        ua::bevent_unregister(onEvent);
        if (step >= 4) {
            ua::ua_stop_all(true);
            ua::ua_close();
        }
        agent = nullptr;
        ua::conf_close();
        if (step >= 3)
            ua::baresip_close();
        ua::mod_close();
        if (step >= 2)
            ua::re_thread_async_close();
        step = 0;
    }

    ~Stack() { stop(); }
};

} // namespace tarnel::test::uakit
