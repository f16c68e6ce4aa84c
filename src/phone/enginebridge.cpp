/*
 * Passes the phone model's start and command calls straight to the engine's C functions and
 * returns their codes untouched.
 */
#include "phone/enginebridge.h"

namespace tarnel {

namespace {

class SystemEngineBridge : public EngineBridge {
public:
    int32_t start(const char *config, const char *account, const char *authUser, const char *password,
        const char *outbound, const char *stun, cc_event_callback callback) override
    {
        return cc_start(config, account, authUser, password, outbound, stun, callback);
    }

    int32_t command(int32_t id, const char *text) override { return cc_command(id, text); }
};

} // namespace

std::shared_ptr<EngineBridge> EngineBridge::system()
{
    // Built on the first call and then shared; C++ guards this initialisation against concurrent
    // first calls.
    static const std::shared_ptr<EngineBridge> bridge = std::make_shared<SystemEngineBridge>();
    return bridge;
}

} // namespace tarnel
