// The SIP stack: DNS client, listeners for UDP, TCP and TLS, and verification of TLS servers.

#include "engine/ua/core/uasig.h"

#define DEBUG_MODULE "uasig"
#define DEBUG_LEVEL 0
#include <re_dbg.h>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <dirent.h>
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace tarnel::ua {

namespace {

Stack g_stack;

// The listeners' address was left open by the configuration ("0.0.0.0"): they are bound to the local
// address of the route to the registrar (or outbound proxy) once it is known.
bool g_listenAny = false;
uint16_t g_listenPort = 0;
bool g_useUdp = false;
bool g_useTcp = false;
bool g_useTls = false;

// A host the agent sends requests to over TLS, with the port and the addresses it stands for (the
// address itself, or what the host name resolved to). A TLS connection is checked against the hosts
// whose address and port it was opened to, never against the other hosts the agent has dialled.
struct TlsDestination {
    std::string host;
    uint16_t port = 0; // 0: not named in the URI, any port
    std::vector<sa> addresses;
    dns_query *lookup = nullptr;
};
std::list<TlsDestination> g_tlsDestinations;

// TCP and TLS connections whose local address is known (the registration's): requests to their peer
// leave over them, so their Via and Contact name them.
struct KnownConnection {
    sip_transp tp;
    sa peer;
    sa local;
};
std::vector<KnownConnection> g_connections;

// The addresses of the A records of `host` in a DNS answer.
std::vector<sa> addressesOf(list *answers, const std::string &host)
{
    std::vector<sa> found;
    dns_rrlist_apply(
        answers, host.c_str(), DNS_TYPE_A, DNS_CLASS_IN, true,
        [](dnsrr *rr, void *arg) {
            sa addr{};
            sa_set_in(&addr, rr->rdata.a.addr, 0);
            static_cast<std::vector<sa> *>(arg)->push_back(addr);
            return false;
        },
        &found);
    return found;
}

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

// Before the session listener: a re-INVITE that crosses one of ours is refused instead of accepted.
bool glareRequest(const sip_msg *msg, void *)
{
    return call_request_glare(msg);
}

// Responses that match no transaction of ours are dropped, once a call has answered any that is its own.
bool unhandledResponse(const sip_msg *msg, void *)
{
    (void)call_response_again(msg);
    return true;
}

bool isAddress(const std::string &host)
{
    sa addr{};
    return sa_set_str(&addr, host.c_str(), 0) == 0;
}

bool certificateNames(X509 *cert, const std::string &host)
{
    if (isAddress(host))
        return X509_check_ip_asc(cert, host.c_str(), 0) == 1;
    return X509_check_host(cert, host.c_str(), host.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
}

// libre 1.1.0 does not say which destination a TLS connection was opened to. Its connection object,
// the data of the SSL's write BIO, begins with the SSL and holds the TCP connection in its sixth slot
// (see tls_start_tcp); the first slot is compared with the SSL before the sixth is trusted.
struct LibreTlsConn {
    SSL *ssl;
    void *bioMethod;
    BIO *out;
    BIO *in;
    void *helper;
    struct tcp_conn *tcp;
};

bool connectionPeer(SSL *ssl, sa &peer)
{
    BIO *out = ssl ? SSL_get_wbio(ssl) : nullptr;
    const auto *conn = out ? static_cast<const LibreTlsConn *>(BIO_get_data(out)) : nullptr;
    if (!conn || conn->ssl != ssl || !conn->tcp)
        return false;
    return tcp_conn_peer_get(conn->tcp, &peer) == 0 && sa_isset(&peer, SA_ADDR);
}

int verifyServer(int preverified, X509_STORE_CTX *store)
{
    if (!preverified)
        return 0;
    if (X509_STORE_CTX_get_error_depth(store) != 0)
        return 1;
    X509 *cert = X509_STORE_CTX_get_current_cert(store);
    SSL *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    sa peer{};
    if (!cert || !connectionPeer(ssl, peer)) {
        X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    // A connection we opened is checked against the hosts whose requests go to its address and port; one
    // a server opened to us only by its address.
    const bool outgoing = SSL_is_server(ssl) == 0;
    for (const TlsDestination &destination : g_tlsDestinations) {
        if (outgoing && destination.port && destination.port != sa_port(&peer))
            continue;
        const bool sameAddress = std::any_of(destination.addresses.begin(), destination.addresses.end(),
            [&peer](const sa &addr) { return sa_cmp(&addr, &peer, SA_ADDR); });
        if (sameAddress && certificateNames(cert, destination.host))
            return 1;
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
    g_listenAny = sa_is_any(&out);
    g_listenPort = sa_port(&out);
    if (g_listenAny) {
        // A Contact or Via of 0.0.0.0 cannot be reached: until the route to the registrar is known,
        // listen on the address that leads outside, or on the loopback address when there is none.
        const int af = sa_af(&out);
        sa source{};
        if (net_default_source_addr_get(af, &source) != 0 || sa_is_any(&source)) {
            if (af == AF_INET6)
                sa_set_str(&source, "::1", 0);
            else
                sa_set_str(&source, "127.0.0.1", 0);
        }
        out = source;
        sa_set_port(&out, g_listenPort);
    }
    return 0;
}

int openTlsContext()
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
    return 0;
}

// Stops the listening socket bound to `laddr`: it leaves the loop and refuses connections, but keeps
// its port, so that no other program answers at the address libre names in our Via.
int stopListening(const sa &laddr)
{
    DIR *fds = ::opendir("/proc/self/fd");
    if (!fds)
        return errno;
    int found = -1;
    while (const dirent *entry = ::readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        int listening = 0;
        socklen_t size = sizeof listening;
        sa local{};
        local.len = sizeof local.u;
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9' || fd == ::dirfd(fds)
            || ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening
            || ::getsockname(fd, &local.u.sa, &local.len) != 0 || !sa_cmp(&local, &laddr, SA_ALL))
            continue;
        found = fd;
        break;
    }
    ::closedir(fds);
    if (found < 0)
        return ENOENT;
    fd_close(found);
    return ::shutdown(found, SHUT_RDWR) == 0 ? 0 : errno;
}

// The listeners of the enabled transports on `laddr`.
int addTransports(const sa &laddr)
{
    int err = 0;
    if (g_useUdp)
        err = sip_transp_add(g_stack.sipStack, SIP_TRANSP_UDP, &laddr);
    if (!err && g_useTcp)
        err = sip_transp_add(g_stack.sipStack, SIP_TRANSP_TCP, &laddr);
    if (!err && g_useTls) {
        // libre opens TLS connections only through a transport that also listens (one port above the
        // configured one, which serves UDP and TCP). With no server certificate that listener could
        // complete no handshake: it stops listening at once, and calls and in-dialog requests come in
        // over the registration's connection (see reg.cpp).
        sa tlsAddr = laddr;
        if (sa_port(&laddr)) {
            if (sa_port(&laddr) == 65535)
                return EINVAL;
            sa_set_port(&tlsAddr, sa_port(&laddr) + 1);
        }
        err = sip_transp_add(g_stack.sipStack, SIP_TRANSP_TLS, &tlsAddr, g_stack.tlsContext);
        // Should that fail, the line still works as before, over the connections it opens.
        sa bound{};
        if (!err && sip_transp_laddr(g_stack.sipStack, &bound, SIP_TRANSP_TLS, &tlsAddr) == 0)
            (void)stopListening(bound);
    }
    return err;
}

// The local address the system sends from to reach `destination`: a UDP socket connected there tells
// it without sending anything.
int routeSource(const sa &destination, sa &source)
{
    const int fd = ::socket(sa_af(&destination), SOCK_DGRAM, 0);
    if (fd < 0)
        return errno;
    int err = 0;
    source = sa{};
    source.len = sizeof source.u;
    if (::connect(fd, &destination.u.sa, destination.len) != 0 || ::getsockname(fd, &source.u.sa, &source.len) != 0)
        err = errno;
    ::close(fd);
    return err;
}

// Moves the listeners to the local address of the route to `destination`, when it is another one.
int bindToward(const sa &destination)
{
    // The listeners keep the address family the configuration gave them.
    if (sa_af(&destination) != sa_af(&g_stack.localAddress))
        return 0;
    sa source{};
    int err = routeSource(destination, source);
    if (err)
        return err;
    sa laddr = source;
    sa_set_port(&laddr, g_listenPort);
    if (sa_cmp(&laddr, &g_stack.localAddress, SA_ADDR))
        return 0;
    sip_transp_flush(g_stack.sipStack);
    err = addTransports(laddr);
    if (err) {
        // Back where they were: a line on the old address still beats none.
        sip_transp_flush(g_stack.sipStack);
        (void)addTransports(g_stack.localAddress);
        return err;
    }
    g_stack.localAddress = laddr;
    return 0;
}

bool decodeUri(const std::string &text, uri &decoded, pl &textPl)
{
    pl_set_str(&textPl, text.c_str());
    return uri_decode(&decoded, &textPl) == 0 && pl_isset(&decoded.host);
}

} // namespace

struct RouteBinding {
    dns_query *query;
    std::string *host;
    void (*ready)(void *);
    void *arg;
};

namespace {

void bindingDestructor(void *data)
{
    auto *binding = static_cast<RouteBinding *>(data);
    mem_deref(binding->query);
    delete binding->host;
}

void bindingResolved(int err, const dnshdr *, list *answers, list *, list *, void *arg)
{
    auto *binding = static_cast<RouteBinding *>(arg);
    if (!err) {
        const std::vector<sa> found = addressesOf(answers, *binding->host);
        if (!found.empty())
            (void)bindToward(found.front());
    }
    // Resolved or not, the registration goes on; without an address libre reports the failure itself.
    if (binding->ready)
        binding->ready(binding->arg);
}

} // namespace

Stack &stack()
{
    return g_stack;
}

void tls_prepare()
{
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    // What a registration uses (tags and branches, digest answers) and what a TLS line adds.
    uint8_t random[16];
    rand_bytes(random, sizeof random);
    uint8_t digest[16];
    md5(random, sizeof random, digest);
    if (SSL_CTX *ctx = SSL_CTX_new(TLS_method()))
        SSL_CTX_free(ctx);
}

void tls_thread_end()
{
    OPENSSL_thread_stop();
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
    g_useUdp = udp && transportListed(allowed, "udp");
    g_useTcp = tcp && transportListed(allowed, "tcp");
    g_useTls = tls && transportListed(allowed, "tls");
    if (!g_useUdp && !g_useTcp && !g_useTls)
        return EPROTONOSUPPORT;

    err = sip_alloc(&g_stack.sipStack, g_stack.dns, 32, 32, 32, g_stack.software.c_str(), nullptr, nullptr);
    if (!err && g_useTls)
        err = openTlsContext();
    if (!err)
        err = addTransports(laddr);
    if (!err)
        err = sip_listen(&g_stack.glareCatcher, g_stack.sipStack, true, glareRequest, nullptr);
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
    g_stack.glareCatcher = static_cast<sip_lsnr *>(mem_deref(g_stack.glareCatcher));
    g_stack.requestCatcher = static_cast<sip_lsnr *>(mem_deref(g_stack.requestCatcher));
    g_stack.responseCatcher = static_cast<sip_lsnr *>(mem_deref(g_stack.responseCatcher));
    if (g_stack.sipStack)
        sip_close(g_stack.sipStack, true);
    g_stack.sipStack = static_cast<sip *>(mem_deref(g_stack.sipStack));
    g_stack.tlsContext = static_cast<tls *>(mem_deref(g_stack.tlsContext));
    g_stack.localAddress = sa{};
    g_stack.software.clear();
    g_listenAny = false;
    g_listenPort = 0;
    g_useUdp = g_useTcp = g_useTls = false;
    for (TlsDestination &destination : g_tlsDestinations)
        mem_deref(destination.lookup);
    g_tlsDestinations.clear();
    g_connections.clear();
}

void transport_connection_up(sip_transp tp, const sa &peer, const sa &local)
{
    transport_connection_down(tp, peer);
    g_connections.push_back({tp, peer, local});
}

void transport_connection_down(sip_transp tp, const sa &peer)
{
    std::erase_if(g_connections,
        [&](const KnownConnection &known) { return known.tp == tp && sa_cmp(&known.peer, &peer, SA_ALL); });
}

int transport_bind_toward(RouteBinding **bindingp, const std::string &uriText, void (*ready)(void *arg), void *arg)
{
    if (!bindingp || !g_stack.sipStack)
        return EINVAL;
    if (!g_listenAny)
        return 0;
    pl textPl{};
    uri decoded{};
    if (!decodeUri(uriText, decoded, textPl))
        return 0;
    const std::string host(decoded.host.p, decoded.host.l);
    sa destination{};
    if (sa_set_str(&destination, host.c_str(), decoded.port ? decoded.port : 5060) == 0) {
        (void)bindToward(destination);
        return 0;
    }
    if (!g_stack.dns)
        return 0;
    auto *binding = static_cast<RouteBinding *>(mem_zalloc(sizeof(RouteBinding), bindingDestructor));
    if (!binding)
        return ENOMEM;
    binding->host = new std::string(host);
    binding->ready = ready;
    binding->arg = arg;
    if (dnsc_query(&binding->query, g_stack.dns, host.c_str(), DNS_TYPE_A, DNS_CLASS_IN, true, bindingResolved, binding)
        != 0) {
        mem_deref(binding);
        return 0;
    }
    *bindingp = binding;
    return EINPROGRESS;
}

void transport_expect_tls_for(const std::string &uriText)
{
    pl textPl{};
    uri decoded{};
    if (!decodeUri(uriText, decoded, textPl))
        return;
    pl transport{};
    const bool tls = pl_strcasecmp(&decoded.scheme, "sips") == 0
        || (pl_isset(&decoded.params) && msg_param_decode(&decoded.params, "transport", &transport) == 0
            && pl_strcasecmp(&transport, "tls") == 0);
    if (!tls)
        return;
    const std::string host(decoded.host.p, decoded.host.l);
    const uint16_t port = decoded.port;
    for (const TlsDestination &known : g_tlsDestinations)
        if (known.host == host && known.port == port)
            return;
    TlsDestination &destination = g_tlsDestinations.emplace_back();
    destination.host = host;
    destination.port = port;
    sa literal{};
    if (sa_set_str(&literal, host.c_str(), port) == 0) {
        destination.addresses.push_back(literal);
        return;
    }
    // A host name: its addresses are looked up now, so they are known when libre, which resolves the
    // same name for the request, has connected and the server shows its certificate.
    if (g_stack.dns)
        (void)dnsc_query(
            &destination.lookup, g_stack.dns, host.c_str(), DNS_TYPE_A, DNS_CLASS_IN, true,
            [](int err, const dnshdr *, list *answers, list *, list *, void *arg) {
                auto *found = static_cast<TlsDestination *>(arg);
                if (!err)
                    found->addresses = addressesOf(answers, found->host);
            },
            &destination);
}

} // namespace tarnel::ua

// libre 1.1.0 writes the Via of every request (and the Contact of the requests its sessions send) with
// the address this returns, which for TCP and TLS is the listener's: for TLS a listener that no longer
// listens (see addTransports), for TCP one that a proxy keeping our connection does not look for. A
// request to the peer of a known connection leaves over that connection (libre picks connections by
// peer address): it names the connection's own address, so that the far end sends its in-dialog
// requests back over it. Every other request keeps libre's answer.
extern "C" int sip_transp_laddr(struct sip *sipStack, struct sa *laddr, enum sip_transp tp, const struct sa *dst)
{
    using Laddr = int (*)(struct sip *, struct sa *, enum sip_transp, const struct sa *);
    static const auto library = reinterpret_cast<Laddr>(::dlsym(RTLD_NEXT, "sip_transp_laddr"));
    if (!library)
        return ENOSYS;
    const int err = library(sipStack, laddr, tp, dst);
    if (err || !dst || (tp != SIP_TRANSP_TCP && tp != SIP_TRANSP_TLS))
        return err;
    for (const tarnel::ua::KnownConnection &known : tarnel::ua::g_connections) {
        if (known.tp == tp && sa_cmp(&known.peer, dst, SA_ALL)) {
            *laddr = known.local;
            break;
        }
    }
    return 0;
}

namespace {

// A TCP connection libre opened (the TLS ones run over one), with the handlers libre gave it.
struct OpenedConnection {
    tcp_estab_h *established;
    tcp_recv_h *received;
    tcp_close_h *closed;
    void *arg;
    sa peer;
};
// Engine thread only. An entry goes when its connection reports its close; one whose connection libre
// released by itself stays, small, until the process ends (nothing tells when that happened).
std::list<OpenedConnection> g_opened;

void openedEstablished(void *arg)
{
    const auto *opened = static_cast<const OpenedConnection *>(arg);
    if (opened->established)
        opened->established(opened->arg);
}

void openedReceived(mbuf *mb, void *arg)
{
    const auto *opened = static_cast<const OpenedConnection *>(arg);
    if (opened->received)
        opened->received(mb, opened->arg);
}

void openedClosed(int err, void *arg)
{
    auto *opened = static_cast<OpenedConnection *>(arg);
    const sa peer = opened->peer;
    tcp_close_h *closed = opened->closed;
    void *closedArg = opened->arg;
    g_opened.remove_if([opened](const OpenedConnection &entry) { return &entry == opened; });
    if (closed)
        closed(err, closedArg);
    tarnel::ua::reg_connection_closed(peer);
    tarnel::ua::call_connection_closed(peer);
}

} // namespace

// libre 1.1.0 tells nobody when a connection closes before an answer came over it: a REGISTER sent on
// it waits for its transaction's time-out (32 s). Every connection libre opens is followed here, and
// its close is passed on once libre has handled it.
extern "C" int tcp_connect(
    struct tcp_conn **tcp, const struct sa *peer, tcp_estab_h *eh, tcp_recv_h *rh, tcp_close_h *ch, void *arg)
{
    using Connect = int (*)(struct tcp_conn **, const struct sa *, tcp_estab_h *, tcp_recv_h *, tcp_close_h *, void *);
    static const auto library = reinterpret_cast<Connect>(::dlsym(RTLD_NEXT, "tcp_connect"));
    if (!library)
        return ENOSYS;
    if (!peer)
        return library(tcp, peer, eh, rh, ch, arg);
    g_opened.push_back({eh, rh, ch, arg, *peer});
    OpenedConnection *opened = &g_opened.back();
    const int err = library(tcp, peer, openedEstablished, openedReceived, openedClosed, opened);
    if (err)
        g_opened.pop_back();
    return err;
}

// Likewise for the connections libre accepts (a caller's, over TCP or TLS): a call ringing in over one
// cannot outlive it.
extern "C" int tcp_accept(
    struct tcp_conn **tcp, struct tcp_sock *ts, tcp_estab_h *eh, tcp_recv_h *rh, tcp_close_h *ch, void *arg)
{
    using Accept = int (*)(struct tcp_conn **, struct tcp_sock *, tcp_estab_h *, tcp_recv_h *, tcp_close_h *, void *);
    static const auto library = reinterpret_cast<Accept>(::dlsym(RTLD_NEXT, "tcp_accept"));
    if (!library)
        return ENOSYS;
    if (!tcp)
        return library(tcp, ts, eh, rh, ch, arg);
    g_opened.push_back({eh, rh, ch, arg, {}});
    OpenedConnection *opened = &g_opened.back();
    const int err = library(tcp, ts, openedEstablished, openedReceived, openedClosed, opened);
    if (err) {
        g_opened.pop_back();
        return err;
    }
    (void)tcp_conn_peer_get(*tcp, &opened->peer);
    return 0;
}

// libre answers a re-INVITE whose offer the session refused with 488 and the text of the refusal's
// error number ("Protocol error"); the status has a reason phrase of its own.
extern "C" int sip_reply(struct sip *sipStack, const struct sip_msg *msg, uint16_t scode, const char *reason)
{
    using Reply = int (*)(struct sip *, const struct sip_msg *, uint16_t, const char *);
    static const auto library = reinterpret_cast<Reply>(::dlsym(RTLD_NEXT, "sip_reply"));
    if (!library)
        return ENOSYS;
    return library(sipStack, msg, scode, scode == 488 ? "Not Acceptable Here" : reason);
}
