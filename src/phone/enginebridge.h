#pragma once

// The phone model's way into the engine: the two plain functions of the engine bridge behind a small
// interface, so that tests can put a fake engine in its place. The application uses `system()`, which
// calls cc_start and cc_command unchanged.
//
// Every text crosses as UTF-8 bytes followed by one NUL byte, valid only for that call; the bridge
// copies what it keeps.

#include "engine/bridge.h"

#include <cstdint>
#include <memory>

namespace tarnel {

class EngineBridge {
public:
    virtual ~EngineBridge() = default;

    // cc_start: 0 when the engine thread was started, else the bridge's refusal code.
    virtual int32_t start(const char *config, const char *account, const char *authUser, const char *password,
        const char *outbound, const char *stun, cc_event_callback callback)
        = 0;
    // cc_command: 0 when the command was queued, else the refusal code.
    virtual int32_t command(int32_t id, const char *text) = 0;

    // The real engine (one per process).
    static std::shared_ptr<EngineBridge> system();
};

} // namespace tarnel
