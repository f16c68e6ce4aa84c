// The configuration text of the engine and the modules it enables.

#include "engine/ua/core/config.h"
#include "engine/ua/core/uasig.h"
#include "engine/ua/media/audiodevice.h"

#include <cerrno>
#include <cstring>

namespace tarnel::ua {

namespace {

// Turns configuration text into one process-wide Config and checks the modules it names.
// conf_configure_buf parses into a local Config through small typed readers, where an absent key
// keeps the default from the struct and a malformed value stops the parse with EINVAL. Only a
// complete parse replaces the shared state, so a rejected text leaves the previous configuration
// in force. conf_modules works on that stored result and therefore has to come after a successful
// conf_configure_buf.
Config g_config;
bool g_configured = false;
std::vector<std::string> g_loadedModules;

// Components that are always compiled in; their module lines only confirm them.
const char *const kBuiltinModules[] = {"g711", "auconv", "auresamp", "stun", "turn", "ice", "srtp"};

std::string toString(const pl &value)
{
    // A pl is a pointer and a length with no terminating null, so the length has to be passed
    // along.
    return std::string(value.p ? value.p : "", value.l);
}

// An absent key is no error and leaves `out` as it was.
int readString(const conf *c, const char *key, std::string &out)
{
    pl value{};
    if (conf_get(c, key, &value) == 0)
        out = toString(value);
    return 0;
}

int readBool(const conf *c, const char *key, bool &out)
{
    pl value{};
    if (conf_get(c, key, &value) != 0)
        return 0;
    // The words match in any letter case; anything else, such as "on", is refused rather than
    // taken as no.
    if (pl_strcasecmp(&value, "yes") == 0 || pl_strcasecmp(&value, "true") == 0 || pl_strcmp(&value, "1") == 0)
        out = true;
    else if (pl_strcasecmp(&value, "no") == 0 || pl_strcasecmp(&value, "false") == 0 || pl_strcmp(&value, "0") == 0)
        out = false;
    else
        return EINVAL;
    return 0;
}

// "low-high" in decimal, low <= high, both within `max`.
int readRange(const conf *c, const char *key, uint32_t max, uint32_t &low, uint32_t &high)
{
    pl value{};
    if (conf_get(c, key, &value) != 0)
        return 0;
    pl a{}, b{};
    // re_regex also finds a match inside a longer text, so both ends are compared with the value's
    // own: "40000-40100x" matches but is refused because the second number stops short of the end.
    if (re_regex(value.p, value.l, "[0-9]+-[0-9]+", &a, &b) != 0 || a.p != value.p || b.p + b.l != value.p + value.l)
        return EINVAL;
    // Ten digits hold any 32-bit number and cannot overflow the 64-bit reads below; the check
    // against `max` then makes the narrowing casts lossless.
    if (a.l > 10 || b.l > 10)
        return EINVAL;
    const uint64_t lo = pl_u64(&a);
    const uint64_t hi = pl_u64(&b);
    if (lo > hi || hi > max)
        return EINVAL;
    low = static_cast<uint32_t>(lo);
    high = static_cast<uint32_t>(hi);
    return 0;
}

// "driver,device"; a missing device means "default". Like every value of the text, it ends at the first blank.
int readDevice(const conf *c, const char *key, DeviceChoice &out)
{
    std::string text;
    readString(c, key, text);
    if (text.empty())
        return 0;
    // Only the first comma splits, so a device text may contain more of them. "pulse" gives driver
    // "pulse" and device "default"; ",x" has no driver and is refused.
    const auto comma = text.find(',');
    out.driver = text.substr(0, comma);
    out.device = comma == std::string::npos ? std::string("default") : text.substr(comma + 1);
    if (out.driver.empty())
        return EINVAL;
    return 0;
}

// A decimal count of seconds, at most a day.
int readSeconds(const conf *c, const char *key, uint32_t &out)
{
    pl value{};
    if (conf_get(c, key, &value) != 0)
        return 0;
    if (value.l == 0 || value.l > 5)
        return EINVAL;
    // Checked digit by digit because pl_u32 cannot report a bad character; a value like "60s" must
    // not pass as some number, least of all 0, which switches a timeout off.
    for (size_t i = 0; i < value.l; ++i)
        if (value.p[i] < '0' || value.p[i] > '9')
            return EINVAL;
    const uint32_t seconds = pl_u32(&value);
    if (seconds > 86400)
        return EINVAL;
    out = seconds;
    return 0;
}

int collectModule(const pl *value, void *arg)
{
    static_cast<std::vector<std::string> *>(arg)->push_back(toString(*value));
    return 0;
}

int parse(const conf *c, Config &cfg)
{
    int err = 0;

    readString(c, "poll_method", cfg.pollMethod);
    if (!cfg.pollMethod.empty()) {
        // An unknown or unavailable method keeps the loop's own choice.
        pl name{};
        pl_set_str(&name, cfg.pollMethod.c_str());
        poll_method method = METHOD_NULL;
        if (poll_method_type(&method, &name) == 0)
            (void)poll_method_set(method);
    }

    readString(c, "sip_listen", cfg.sipListen);
    if (!cfg.sipListen.empty()) {
        // Decoded only to reject a malformed address early; the text itself is what the
        // configuration keeps.
        sa addr{};
        if (sa_decode(&addr, cfg.sipListen.c_str(), cfg.sipListen.size()) != 0)
            return EINVAL;
    }
    readString(c, "sip_transports", cfg.sipTransports);
    readString(c, "sip_cafile", cfg.sipCafile);
    if ((err = readBool(c, "sip_verify_server", cfg.sipVerifyServer)))
        return err;
    if ((err = readBool(c, "call_accept", cfg.callAccept)))
        return err;
    if ((err = readDevice(c, "audio_player", cfg.audioPlayer)) || (err = readDevice(c, "audio_source", cfg.audioSource))
        || (err = readDevice(c, "audio_alert", cfg.audioAlert)))
        return err;

    // Seeded with the defaults, which survive when the key is absent. The limit of 65535 lets the
    // results fit the 16-bit fields.
    uint32_t low = cfg.rtpPortMin, high = cfg.rtpPortMax;
    if ((err = readRange(c, "rtp_ports", 65535, low, high)))
        return err;
    cfg.rtpPortMin = static_cast<uint16_t>(low);
    cfg.rtpPortMax = static_cast<uint16_t>(high);

    low = cfg.audioBufferMinMs;
    high = cfg.audioBufferMaxMs;
    if ((err = readRange(c, "audio_buffer", 10000, low, high)))
        return err;
    cfg.audioBufferMinMs = low;
    cfg.audioBufferMaxMs = high;

    if ((err = readBool(c, "pulse_voice_processing", cfg.pulseVoiceProcessing)))
        return err;

    if ((err = readSeconds(c, "rtp_timeout", cfg.rtpTimeoutSeconds))
        || (err = readSeconds(c, "ring_timeout", cfg.ringTimeoutSeconds)))
        return err;

    // Visits each "module" line, so the key may repeat and the names keep their order.
    return conf_apply(c, "module", collectModule, &cfg.modules);
}

} // namespace

int conf_configure_buf(const uint8_t *buf, size_t size)
{
    if (!buf && size)
        return EINVAL;
    conf *c = nullptr;
    int err = conf_alloc_buf(&c, buf, size);
    if (err)
        return err;
    Config parsed;
    err = parse(c, parsed);
    // Released before the error check so that both outcomes free it; `parsed` holds its own copies
    // of the strings.
    mem_deref(c);
    if (err)
        return err;
    g_config = std::move(parsed);
    g_configured = true;
    return 0;
}

// Null until a configuration has been accepted, and again after conf_close.
Config *conf_config()
{
    return g_configured ? &g_config : nullptr;
}

// A name must be a built-in or an audio driver. The first unknown one ends the check with ENOENT,
// leaving the names before it recorded.
int conf_modules()
{
    if (!g_configured)
        return EINVAL;
    g_loadedModules.clear();
    for (const std::string &name : g_config.modules) {
        bool known = false;
        for (const char *builtin : kBuiltinModules)
            known = known || name == builtin;
        if (!known && !findAudioDriver(name))
            return ENOENT;
        g_loadedModules.push_back(name);
    }
    return 0;
}

void mod_close()
{
    g_loadedModules.clear();
}

void conf_close()
{
    g_config = Config();
    g_configured = false;
}

// libre 1.1.0 has no worker pool of its own and our DNS lookups are asynchronous already: the
// pool is only accounted for, so that the bridge's start-up and teardown stay paired.
namespace {
uint16_t g_asyncWorkers = 0;
}

int re_thread_async_init(uint16_t workers)
{
    if (workers == 0)
        return EINVAL;
    g_asyncWorkers = workers;
    return 0;
}

void re_thread_async_close()
{
    g_asyncWorkers = 0;
}

} // namespace tarnel::ua
