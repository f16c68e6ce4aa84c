// Registration of the account: digest authentication, refresh and un-registration are libre's sipreg;
// this file turns its answers into events.

#include "engine/ua/core/uasig.h"

#include <cerrno>

namespace tarnel::ua {

struct Registration {
    UserAgent *ua = nullptr;
    sipreg *reg = nullptr;
    bool registered = false;
};

namespace {

const char kAllow[] = "Allow: INVITE,ACK,BYE,CANCEL\r\n";

void onResponse(int err, const sip_msg *msg, void *arg)
{
    Registration *registration = static_cast<Registration *>(arg);
    if (!err && msg && msg->scode < 200)
        return;
    if (!err && msg && msg->scode < 300) {
        registration->registered = true;
        raiseEvent(EventType::REGISTER_OK, nullptr);
        return;
    }
    // Refused (after the credentials were tried), unanswered or unreachable; sipreg tries again later.
    registration->registered = false;
    raiseEvent(EventType::REGISTER_FAIL, nullptr);
}

} // namespace

int reg_start(UserAgent *ua)
{
    if (!ua || !stack().sipStack)
        return EINVAL;
    reg_stop(ua);
    const Account &account = ua->account;
    if (account.regint == 0)
        return 0;

    auto *registration = new Registration;
    registration->ua = ua;
    const std::vector<const char *> routes = ua->account.routes();
    const std::string registrar = account.registrarUri();
    transport_expect_tls_for(routes.empty() ? registrar : std::string(routes.front()));
    const int err = sipreg_register(&registration->reg, stack().sipStack, registrar.c_str(), account.aor.c_str(),
        nullptr, account.aor.c_str(), account.regint, account.user.c_str(),
        routes.empty() ? nullptr : const_cast<const char **>(routes.data()), static_cast<uint32_t>(routes.size()), 0,
        account_auth_handler, &ua->account, false, onResponse, registration, nullptr, kAllow);
    if (err) {
        mem_deref(registration->reg);
        delete registration;
        return err;
    }
    ua->reg = registration;
    raiseEvent(EventType::REGISTERING, nullptr);
    return 0;
}

void reg_stop(UserAgent *ua)
{
    if (!ua || !ua->reg)
        return;
    Registration *registration = ua->reg;
    ua->reg = nullptr;
    const bool wasRegistered = registration->registered;
    // Releasing a registered sipreg sends the REGISTER with expires 0; its answer no longer reaches us.
    mem_deref(registration->reg);
    delete registration;
    if (wasRegistered)
        raiseEvent(EventType::UNREGISTERING, nullptr);
}

} // namespace tarnel::ua
