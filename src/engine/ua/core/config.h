#pragma once

// The parsed configuration text of the engine.

#include <cstdint>
#include <string>
#include <vector>

namespace tarnel::ua {

struct DeviceChoice {
    std::string driver; // "pulse", "null", "file"
    std::string device; // "default", or the driver's own device text (a file path for "file")
};

struct Config {
    std::string pollMethod; // poll_method
    std::string sipListen; // sip_listen, "address:port"
    std::string sipTransports; // sip_transports: "udp", "tcp" or "tls"
    std::string sipCafile; // sip_cafile
    bool sipVerifyServer = true; // sip_verify_server
    bool callAccept = true; // call_accept
    DeviceChoice audioPlayer; // audio_player
    DeviceChoice audioSource; // audio_source
    DeviceChoice audioAlert; // audio_alert
    uint16_t rtpPortMin = 40000; // rtp_ports
    uint16_t rtpPortMax = 40100;
    uint32_t audioBufferMinMs = 20; // audio_buffer
    uint32_t audioBufferMaxMs = 160;
    bool pulseVoiceProcessing = false; // pulse_voice_processing; absent means no
    // rtp_timeout: a call not on hold that receives no RTP or RTCP for this long ends (its far end is
    // gone); 0 never ends a call for that.
    uint32_t rtpTimeoutSeconds = 60;
    // ring_timeout: an incoming call still unanswered after this long ends as missed (no proxy keeps an
    // INVITE pending longer, so its caller is gone); 0 lets it ring.
    uint32_t ringTimeoutSeconds = 180;
    std::vector<std::string> modules; // module lines, in order
};

} // namespace tarnel::ua
