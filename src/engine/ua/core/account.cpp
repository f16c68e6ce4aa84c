// The SIP account: parsing of the account string, credentials, outbound proxies and STUN server.

#include "engine/ua/core/uasig.h"

#include <cerrno>
#include <cstring>
#include <strings.h>

namespace tarnel::ua {

namespace {

// A pl is a pointer and a length into the parsed text, with no terminator: the copy stays valid
// once that text is gone, and an unset pl gives an empty string.
std::string toString(const pl &value)
{
    return std::string(value.p ? value.p : "", value.l);
}

// False when the parameter is absent, with `out` left untouched: account_parse reuses one `value`
// for several parameters and must read it only after true.
bool param(const pl &params, const char *name, std::string &out)
{
    pl value{};
    if (!pl_isset(&params) || msg_param_decode(&params, name, &value) != 0)
        return false;
    out = toString(value);
    return true;
}

// An unknown name is refused rather than taken as UDP, so a misspelt transport makes account_parse
// fail.
bool parseTransport(const std::string &name, sip_transp &out)
{
    if (strcasecmp(name.c_str(), "udp") == 0)
        out = SIP_TRANSP_UDP;
    else if (strcasecmp(name.c_str(), "tcp") == 0)
        out = SIP_TRANSP_TCP;
    else if (strcasecmp(name.c_str(), "tls") == 0)
        out = SIP_TRANSP_TLS;
    else
        return false;
    return true;
}

// Nine digits at most, so 999999999 still fits 32 bits: std::stoul cannot throw and the cast in
// account_parse cannot cut the number. Empty text is refused because std::stoul throws on it.
bool allDigits(const std::string &text)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A copy of a secret for libre, which releases it with mem_deref: the copy wipes itself then.
void wipeDestructor(void *data)
{
    char *text = static_cast<char *>(data);
    // Only the pointer arrives here, so the length comes from the terminator that secretCopy
    // copied along.
    explicit_bzero(text, strlen(text));
}

// Writes `out` only on success; the caller then owns the reference.
int secretCopy(char **out, const char *text)
{
    const size_t length = strlen(text);
    char *copy = static_cast<char *>(mem_alloc(length + 1, wipeDestructor));
    if (!copy)
        return ENOMEM;
    memcpy(copy, text, length + 1);
    *out = copy;
    return 0;
}

// The user name of the digest answer stands between double quotes: a quote or a backslash would end or
// escape it and let the rest add parameters to the Authorization header.
bool quotable(const std::string &text)
{
    return text.find_first_of("\"\\") == std::string::npos;
}

// A SIP or SIPS URI that libre can route to.
bool isSipUri(const char *text)
{
    if (!text || !*text || strlen(text) > 511)
        return false;
    pl textPl{};
    pl_set_str(&textPl, text);
    uri decoded{};
    if (uri_decode(&decoded, &textPl) != 0)
        return false;
    return (pl_strcasecmp(&decoded.scheme, "sip") == 0 || pl_strcasecmp(&decoded.scheme, "sips") == 0)
        && pl_isset(&decoded.host);
}

} // namespace

// Clears first, so the old secret is wiped before its buffer is reused or released. `text` must
// therefore not point into this object's own value.
void SecretString::assign(const char *text)
{
    clear();
    value_ = text ? text : "";
}

void SecretString::clear()
{
    // Wiped before value_.clear(), which sets the size to 0 and would leave nothing to wipe.
    // Unlike a plain memset, explicit_bzero is not optimised away.
    if (!value_.empty())
        explicit_bzero(value_.data(), value_.size());
    value_.clear();
    value_.shrink_to_fit();
}

// Everything is read into a local Account first: on EINVAL the caller's account is unchanged.
int account_parse(Account &account, const char *text)
{
    if (!text || !*text)
        return EINVAL;
    // Its pieces end up in request lines and headers: no control characters or blanks.
    for (const char *c = text; *c; ++c)
        if (static_cast<unsigned char>(*c) <= 0x20 || *c == 0x7f)
            return EINVAL;
    pl all{};
    pl_set_str(&all, text);
    sip_addr addr{};
    if (sip_addr_decode(&addr, &all) != 0)
        return EINVAL;

    const std::string scheme = toString(addr.uri.scheme);
    if (strcasecmp(scheme.c_str(), "sip") != 0 && strcasecmp(scheme.c_str(), "sips") != 0)
        return EINVAL;
    if (!pl_isset(&addr.uri.user) || !pl_isset(&addr.uri.host))
        return EINVAL;

    Account parsed;
    parsed.aor = toString(addr.auri);
    // Stored in lower case whatever the input, since the exact comparisons with "sips" here and in
    // registrarUri depend on it.
    parsed.scheme = strcasecmp(scheme.c_str(), "sips") == 0 ? "sips" : "sip";
    parsed.user = toString(addr.uri.user);
    // Without an authentication user of its own, the digest answer names this user.
    if (!quotable(parsed.user))
        return EINVAL;
    parsed.host = toString(addr.uri.host);
    parsed.port = addr.uri.port;

    std::string transport;
    // The transport is a parameter of the URI, inside the angle brackets; regint, answermode and
    // the media settings are read from the address parameters that follow them.
    if (param(addr.uri.params, "transport", transport)) {
        if (!parseTransport(transport, parsed.transport))
            return EINVAL;
        if (parsed.scheme == "sips" && parsed.transport != SIP_TRANSP_TLS)
            return EINVAL;
    } else {
        parsed.transport = parsed.scheme == "sips" ? SIP_TRANSP_TLS : SIP_TRANSP_UDP;
    }
    const std::string bracketed = addr.uri.af == AF_INET6 ? "[" + parsed.host + "]" : parsed.host;
    // Port 0 means none was given: host h with port 5070 gives "h:5070", without a port just "h".
    parsed.hostport = parsed.port ? bracketed + ":" + std::to_string(parsed.port) : bracketed;

    std::string value;
    if (param(addr.params, "regint", value)) {
        if (!allDigits(value))
            return EINVAL;
        parsed.regint = static_cast<uint32_t>(std::stoul(value));
    }
    parsed.answermode = param(addr.params, "answermode", value) ? value : std::string("manual");
    if (param(addr.params, "audio_codecs", value) && !value.empty())
        parsed.media.audioCodecs = value;
    if (param(addr.params, "mediaenc", value))
        parsed.media.mediaenc = value;
    if (param(addr.params, "medianat", value))
        parsed.media.medianat = value;

    // Assigned field by field: the secret member is not copyable.
    account.aor = std::move(parsed.aor);
    account.scheme = std::move(parsed.scheme);
    account.user = std::move(parsed.user);
    account.host = std::move(parsed.host);
    account.hostport = std::move(parsed.hostport);
    account.port = parsed.port;
    account.transport = parsed.transport;
    account.regint = parsed.regint;
    account.answermode = std::move(parsed.answermode);
    // Replaces the media settings whole, stunUri included, and regint just above:
    // account_set_stun_uri and account_set_regint take effect only when called after parsing.
    account.media = std::move(parsed.media);
    return 0;
}

// A sips URI needs no transport parameter, as its scheme already asks for TLS. Otherwise it is
// always spelt out: "h:5061" over TLS gives "sip:h:5061;transport=tls".
std::string Account::registrarUri() const
{
    if (scheme == "sips")
        return "sips:" + hostport;
    const char *name = transport == SIP_TRANSP_TCP ? "tcp" : transport == SIP_TRANSP_TLS ? "tls" : "udp";
    return "sip:" + hostport + ";transport=" + name;
}

// The pointers lead into the outbound strings and hold only until one of those changes. Empty
// slots are skipped, so a proxy in the second slot alone becomes the first route; an empty list
// means no proxy.
std::vector<const char *> Account::routes() const
{
    std::vector<const char *> list;
    for (const std::string &uri : outbound)
        if (!uri.empty())
            list.push_back(uri.c_str());
    return list;
}

// Called by libre when a request is challenged. The realm is ignored: any challenge gets the same
// credentials, handed over as references that libre releases.
int account_auth_handler(char **username, char **password, const char *realm, void *arg)
{
    (void)realm;
    const Account *account = static_cast<const Account *>(arg);
    if (!account)
        return EINVAL;
    const std::string &user = account->authUser.empty() ? account->user : account->authUser;
    int err = str_dup(username, user.c_str());
    if (err)
        return err;
    err = secretCopy(password, account->authPass.c_str());
    // The caller gets both texts or neither: the user name already copied is released and its
    // pointer nulled.
    if (err) {
        *username = static_cast<char *>(mem_deref(*username));
        return err;
    }
    return 0;
}

Account *ua_account(const UserAgent *ua)
{
    return ua ? const_cast<Account *>(&ua->account) : nullptr;
}

// Null or empty removes the separate user, and account_auth_handler falls back to the account's
// own. Blanks are allowed here, unlike in the account string.
int account_set_auth_user(Account *account, const char *user)
{
    if (!account)
        return EINVAL;
    // The user goes quoted into the Authorization header: no line breaks or other control characters,
    // no quote or backslash.
    const std::string text = user ? user : "";
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return EINVAL;
    if (!quotable(text))
        return EINVAL;
    account->authUser = text;
    return 0;
}

// No character checks as for the user name: the digest answer carries a hash made with the
// password, not its text.
int account_set_auth_pass(Account *account, const char *pass)
{
    if (!account)
        return EINVAL;
    account->authPass.assign(pass);
    return 0;
}

// Two slots, 0 and 1. Null or empty clears the slot; a refused URI leaves the earlier one in
// place.
int account_set_outbound(Account *account, const char *uri, unsigned index)
{
    if (!account || index >= 2)
        return EINVAL;
    if (!uri || !*uri) {
        account->outbound[index].clear();
        return 0;
    }
    if (!isSipUri(uri))
        return EINVAL;
    account->outbound[index] = uri;
    return 0;
}

int account_set_stun_uri(Account *account, const char *uri)
{
    if (!account)
        return EINVAL;
    const std::string text = uri ? uri : "";
    if (!text.empty()) {
        // stun:, stuns:, turn: or turns: followed by a host.
        const auto colon = text.find(':');
        const std::string scheme = colon == std::string::npos ? std::string() : text.substr(0, colon);
        // Without a colon the scheme is empty and fails first, so `colon + 1` is never reached
        // with npos. "stun:" is refused (4 + 1 >= 5), "stun:h" passes (5 < 6).
        if ((scheme != "stun" && scheme != "stuns" && scheme != "turn" && scheme != "turns")
            || colon + 1 >= text.size())
            return EINVAL;
    }
    account->media.stunUri = text;
    return 0;
}

int account_set_regint(Account *account, uint32_t seconds)
{
    if (!account)
        return EINVAL;
    account->regint = seconds;
    return 0;
}

} // namespace tarnel::ua
