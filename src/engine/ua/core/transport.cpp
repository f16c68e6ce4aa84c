// The SIP stack: DNS client, listeners for UDP, TCP and TLS, and verification of TLS servers.

#include "engine/ua/core/uasig.h"

#define DEBUG_MODULE "uasig"
#define DEBUG_LEVEL 0
#include <re_dbg.h>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <sstream>

namespace tarnel::ua {

namespace {

Stack g_stack;

// Names (or addresses) a TLS server we connect to may prove. libre's SIP transport does not tell
// which host a connection was opened for, so the list holds the hosts this agent sends requests to.
std::vector<std::string> g_tlsHosts;

// Requests no other part took: answered the way libre would, without its console message.
bool unhandledRequest(const sip_msg *msg, void *)
{
    if (pl_strcmp(&msg->met, "ACK") == 0)
        return true;
    if (pl_strcmp(&msg->met, "CANCEL") == 0)
        (void)sip_reply(g_stack.sipStack, msg, 481, "Call/Transaction Does Not Exist");
    else
        (void)sip_reply(g_stack.sipStack, msg, 501, "Not Implemented");
    return true;
}

// Responses that match no transaction of ours are dropped.
bool unhandledResponse(const sip_msg *, void *)
{
    return true;
}

bool isAddress(const std::string &host)
{
    sa addr{};
    return sa_set_str(&addr, host.c_str(), 0) == 0;
}

int verifyServer(int preverified, X509_STORE_CTX *store)
{
    if (!preverified)
        return 0;
    if (X509_STORE_CTX_get_error_depth(store) != 0)
        return 1;
    X509 *cert = X509_STORE_CTX_get_current_cert(store);
    if (!cert)
        return 0;
    for (const std::string &host : g_tlsHosts) {
        if (isAddress(host)) {
            if (X509_check_ip_asc(cert, host.c_str(), 0) == 1)
                return 1;
        } else if (X509_check_host(cert, host.c_str(), host.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr)
            == 1) {
            return 1;
        }
    }
    X509_STORE_CTX_set_error(store, X509_V_ERR_HOSTNAME_MISMATCH);
    return 0;
}

// sip_transports: one name or a list separated by commas or blanks; empty allows every transport.
bool transportListed(const std::string &list, const char *name)
{
    if (list.empty())
        return true;
    std::string normalized = list;
    std::replace(normalized.begin(), normalized.end(), ',', ' ');
    std::istringstream words(normalized);
    std::string word;
    while (words >> word)
        if (word == name)
            return true;
    return false;
}

int listenAddress(sa &out)
{
    const std::string &text = g_stack.config->sipListen.empty() ? std::string("0.0.0.0:0") : g_stack.config->sipListen;
    if (sa_decode(&out, text.c_str(), text.size()) != 0)
        return EINVAL;
    if (sa_is_any(&out)) {
        // A Contact or Via of 0.0.0.0 cannot be reached: listen on the address that leads outside,
        // or on the loopback address when there is none.
        const uint16_t port = sa_port(&out);
        const int af = sa_af(&out);
        sa source{};
        if (net_default_source_addr_get(af, &source) != 0 || sa_is_any(&source)) {
            if (af == AF_INET6)
                sa_set_str(&source, "::1", 0);
            else
                sa_set_str(&source, "127.0.0.1", 0);
        }
        out = source;
        sa_set_port(&out, port);
    }
    return 0;
}

int openTls(const sa &laddr)
{
    const Config &cfg = *g_stack.config;
    int err = tls_alloc(&g_stack.tlsContext, TLS_METHOD_SSLV23, nullptr, nullptr);
    if (err)
        return err;
    if (!cfg.sipCafile.empty()) {
        err = tls_add_ca(g_stack.tlsContext, cfg.sipCafile.c_str());
        if (err)
            return err;
    }
    SSL_CTX *ctx = static_cast<SSL_CTX *>(tls_openssl_context(g_stack.tlsContext));
    if (!ctx)
        return ENOMEM;
    if (cfg.sipVerifyServer)
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, verifyServer);
    return sip_transp_add(g_stack.sipStack, SIP_TRANSP_TLS, &laddr, g_stack.tlsContext);
}

} // namespace

Stack &stack()
{
    return g_stack;
}

int baresip_init(Config *config)
{
    if (!config)
        return EINVAL;
    if (g_stack.config)
        return EALREADY;
    // The engine keeps no log: libre's own diagnostics are silenced too.
    dbg_init(DBG_EMERG, DBG_NONE);

    sa servers[8];
    uint32_t count = 8;
    char domain[256] = "";
    if (dns_srv_get(domain, sizeof domain, servers, &count) != 0)
        count = 0;
    const int err = dnsc_alloc(&g_stack.dns, nullptr, servers, count);
    if (err)
        return err;
    g_stack.config = config;
    return 0;
}

void baresip_close()
{
    g_stack.dns = static_cast<dnsc *>(mem_deref(g_stack.dns));
    g_stack.config = nullptr;
}

int transport_open(const char *software, bool udp, bool tcp, bool tls)
{
    if (!g_stack.config || !g_stack.dns)
        return EINVAL;
    if (g_stack.sipStack)
        return EALREADY;
    g_stack.software = software ? software : "";

    sa laddr{};
    int err = listenAddress(laddr);
    if (err)
        return err;
    g_stack.localAddress = laddr;

    const std::string &allowed = g_stack.config->sipTransports;
    udp = udp && transportListed(allowed, "udp");
    tcp = tcp && transportListed(allowed, "tcp");
    tls = tls && transportListed(allowed, "tls");
    if (!udp && !tcp && !tls)
        return EPROTONOSUPPORT;

    err = sip_alloc(&g_stack.sipStack, g_stack.dns, 32, 32, 32, g_stack.software.c_str(), nullptr, nullptr);
    if (!err && udp)
        err = sip_transp_add(g_stack.sipStack, SIP_TRANSP_UDP, &laddr);
    if (!err && tcp)
        err = sip_transp_add(g_stack.sipStack, SIP_TRANSP_TCP, &laddr);
    if (!err && tls) {
        // TLS listens one port above the configured one (the configured port serves UDP and TCP).
        sa tlsAddr = laddr;
        if (sa_port(&laddr)) {
            if (sa_port(&laddr) == 65535)
                err = EINVAL;
            else
                sa_set_port(&tlsAddr, sa_port(&laddr) + 1);
        }
        if (!err)
            err = openTls(tlsAddr);
    }
    if (!err)
        err = sipsess_listen(&g_stack.sessSock, g_stack.sipStack, 32, call_incoming, nullptr);
    // After the session listener, so that these see only what it left.
    if (!err)
        err = sip_listen(&g_stack.requestCatcher, g_stack.sipStack, true, unhandledRequest, nullptr);
    if (!err)
        err = sip_listen(&g_stack.responseCatcher, g_stack.sipStack, false, unhandledResponse, nullptr);
    if (err)
        transport_close();
    return err;
}

void transport_close()
{
    if (g_stack.sessSock)
        sipsess_close_all(g_stack.sessSock);
    g_stack.sessSock = static_cast<sipsess_sock *>(mem_deref(g_stack.sessSock));
    g_stack.requestCatcher = static_cast<sip_lsnr *>(mem_deref(g_stack.requestCatcher));
    g_stack.responseCatcher = static_cast<sip_lsnr *>(mem_deref(g_stack.responseCatcher));
    if (g_stack.sipStack)
        sip_close(g_stack.sipStack, true);
    g_stack.sipStack = static_cast<sip *>(mem_deref(g_stack.sipStack));
    g_stack.tlsContext = static_cast<tls *>(mem_deref(g_stack.tlsContext));
    g_stack.localAddress = sa{};
    g_stack.software.clear();
    g_tlsHosts.clear();
}

void transport_expect_tls_for(const std::string &uriText)
{
    pl text{};
    pl_set_str(&text, uriText.c_str());
    uri decoded{};
    if (uri_decode(&decoded, &text) != 0 || !pl_isset(&decoded.host))
        return;
    pl transport{};
    const bool tls = pl_strcasecmp(&decoded.scheme, "sips") == 0
        || (pl_isset(&decoded.params) && msg_param_decode(&decoded.params, "transport", &transport) == 0
            && pl_strcasecmp(&transport, "tls") == 0);
    if (!tls)
        return;
    const std::string host(decoded.host.p, decoded.host.l);
    if (std::find(g_tlsHosts.begin(), g_tlsHosts.end(), host) == g_tlsHosts.end())
        g_tlsHosts.push_back(host);
}

} // namespace tarnel::ua
