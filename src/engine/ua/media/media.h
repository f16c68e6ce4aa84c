#pragma once

// One call's audio stream: its part of the SDP offer and answer, the RTP socket, G.711 coding,
// the jitter buffer, RFC 4733 telephone events, mute, packet counters and the audio devices.
// Used by the call layer on the engine thread.

#include <cstdint>
#include <functional>
#include <string>

struct sdp_session;
struct sdp_media;

namespace tarnel::ua {

struct Audio;
struct Config;

// What the account string asks of a call's media.
struct MediaParams {
    std::string audioCodecs = "PCMU/8000/1,PCMA/8000/1"; // order of preference
    std::string mediaenc; // "" or "srtp-mand"
    std::string medianat; // "", "stun", "ice" or "turn"
    std::string stunUri; // from account_set_stun_uri
    // The local address the SIP layer uses for this call (the one in the SDP's c= line); the RTP socket
    // binds there. Empty: the sip_listen address of the configuration.
    std::string localAddress;
};

struct AudioHandlers {
    std::function<void()> rtpEstablished; // first media packet received
    std::function<void(int err, const char *reason)> error; // audio device failure
    // Media NAT traversal has found the addresses for the description (see audio_ready).
    std::function<void()> ready;
};

// Adds the audio media (codecs and telephone-event) to `sdp`, binds an RTP socket in the configured
// port range. Return 0 or an errno value.
int audio_alloc(
    Audio **ap, const Config *config, const MediaParams &params, sdp_session *sdp, const AudioHandlers &handlers);
// False while media NAT traversal is still finding the addresses the description must carry: an offer
// or answer encoded now would be incomplete. When audio_alloc left it false, handlers.ready fires once
// it turns true (also when the server did not answer: the host addresses stay then).
bool audio_ready(const Audio *audio);
// After each remote description was decoded into the session, before an answer is encoded: applies
// what the line demands of the peer's media (SRTP keys when encryption is mandatory, ICE candidates)
// and prepares our answer's attributes. `offer`: the description was the peer's offer. Non-zero: the
// description is unacceptable: audio refused (port 0), no codec in common, or what the line demands
// missing (an offer is refused with 488, an answer ends the call).
int audio_accept_remote(Audio *audio, bool offer);
// Called after each completed offer/answer: applies the negotiated codec, remote address and
// direction; starts the devices and RTP on the first call, adjusts on re-INVITEs. Non-zero: no codec in
// common, nothing can be sent.
int audio_update(Audio *audio);
// Local direction for hold (sendonly) and resume (sendrecv); takes effect in the next offer. While held,
// the packets sent carry silence in place of the microphone; resuming brings it back unless muted.
void audio_set_hold(Audio *audio, bool hold);
// How long nothing (neither RTP nor RTCP) has come in while the call runs both ways (sendrecv); 0 while
// it is held by either side (sendonly, recvonly, inactive) or before the media runs.
uint64_t audio_silence_ms(const Audio *audio);
void audio_stop(Audio *audio);
void audio_free(Audio *audio);

int audio_send_telephone_event(Audio *audio, char key); // key 4 ends the current event

} // namespace tarnel::ua
