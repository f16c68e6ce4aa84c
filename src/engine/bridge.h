#pragma once

// The engine bridge: runs our user agent on one engine thread of its own and lets the application drive
// it through two plain functions and one callback. Commands are numbered and carry one text; everything
// the engine does is reported as a named event with the call's remote URI, its SIP Call-ID and one
// integer. At most two calls are kept: the current call, which every command acts on, and a parked call
// (microphone muted) while the current one consults a colleague.
//
// Commands: 1 dial (target URI), 2 answer, 3 hang up, 4 mute ("1" mutes, anything else unmutes),
// 5 hold ("1" holds, anything else resumes), 6 DTMF (first character), 7 stop, 8 media statistics,
// 9 consult with park (target URI).
//
// Events: "ready", "registering", "registered", "registration_failed", "incoming", "outgoing", "ringing",
// "progress", "established", "media_received", "closed", "consult_resumed", "parked_closed",
// "audio_error", "mute_state", "hold_state", "media_tx", "media_rx", "dial_failed", "consult_failed",
// "command_error", "engine_error", "stopped".

#include "buildconfig.h"

#include <cstdint>

// The SIP User-Agent text: the product and the project's version, the one the version label shows.
inline constexpr char cc_user_agent[] = "Tarnel/" TARNEL_VERSION;

extern "C" {

// Called on the engine thread. The three texts are never null (empty when the event concerns no call)
// and are valid only while the callback runs: copy them and hand off, never block.
typedef void (*cc_event_callback)(const char *name, const char *peer, const char *call_id, int32_t value);

// The bridge's own result codes; the same numbers on every platform.
enum {
    CC_ENOMEM = 12, // allocation failed
    CC_EBUSY = 16, // an engine runs (or is still tearing down); a call exists / one is parked
    CC_EINVAL = 22, // a null argument; an unknown command
    CC_ENOTCONN = 57, // no engine to command; no current call
};

// Starts the engine from the configuration text, the account string, the authentication user, the
// password, the outbound proxy and the STUN URI (the last two may be empty, never null). Returns 0 as
// soon as the engine thread exists; start-up then reports "ready", or "engine_error" and "stopped".
int32_t cc_start(const char *config, const char *account, const char *auth_user, const char *password,
    const char *outbound, const char *stun, cc_event_callback callback);

// Posts command `id` with `text` (null means empty) into the engine loop and returns at once: 0 posted,
// 57 no engine (or not ready yet, or its loop has ended), 12 out of memory, else the pipe's write error.
int32_t cc_command(int32_t id, const char *text);

} // extern "C"
