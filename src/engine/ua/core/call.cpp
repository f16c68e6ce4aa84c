// Calls: INVITE sessions (libre's sipsess) in both directions, SDP offer and answer on the call's
// sdp_session (the audio part is the media layer's), hold and resume by re-INVITE.

#include "engine/ua/core/uasig.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

namespace tarnel::ua {

namespace {

const char kAllow[] = "Allow: INVITE,ACK,BYE,CANCEL\r\n";

std::string toString(const pl &value)
{
    return std::string(value.p ? value.p : "", value.l);
}

bool hasBody(const sip_msg *msg)
{
    return msg && msg->mb && mbuf_get_left(msg->mb) > 0;
}

bool hasSdp(const sip_msg *msg)
{
    return hasBody(msg) && msg_ctype_cmp(&msg->ctyp, "application", "sdp");
}

// True when some local media found a format of ours in the remote description, on a real port.
bool mediaAgreed(const sdp_session *sdp)
{
    // The media added by sdp_media_add (the "false" list; the other holds media only the peer offered).
    const list *medias = sdp_session_medial(sdp, false);
    for (le *e = medias ? medias->head : nullptr; e; e = e->next) {
        const sdp_media *m = static_cast<const sdp_media *>(e->data);
        if (sdp_media_rport(m) != 0 && sdp_media_rformat(m, nullptr))
            return true;
    }
    return false;
}

// The peer's media address is of the family of our media socket: an IPv4 socket cannot send to an IPv6
// address (nor the reverse), and the call would send nothing. With ICE the candidates decide instead.
bool mediaReachable(const Call *call)
{
    if (call->ua->account.media.medianat == "ice")
        return true;
    const list *medias = sdp_session_medial(call->sdp, false);
    for (le *e = medias ? medias->head : nullptr; e; e = e->next) {
        const sdp_media *m = static_cast<const sdp_media *>(e->data);
        const int remote = sa_af(sdp_media_raddr(m));
        const int local = sa_af(sdp_media_laddr(m));
        if (sdp_media_rport(m) != 0 && remote != AF_UNSPEC && local != AF_UNSPEC && remote != local)
            return false;
    }
    return true;
}

// libre stores a description's ports in 16 bits: a larger number would silently become another port.
bool portNumberPossible(const char *p, const char *end)
{
    uint32_t value = 0;
    size_t digits = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p, ++digits) {
        value = value * 10 + uint32_t(*p - '0');
        if (value > 65535)
            return false;
    }
    return digits > 0;
}

bool startsWith(const char *line, const char *eol, std::string_view prefix)
{
    return size_t(eol - line) > prefix.size() && std::equal(prefix.begin(), prefix.end(), line);
}

// An ICE candidate's ports: the sixth word, and the one after "rport".
bool candidatePortsPossible(const char *p, const char *eol)
{
    int word = 0;
    bool nextIsPort = false;
    while (p < eol) {
        while (p < eol && (*p == ' ' || *p == '\r'))
            ++p;
        const char *wordEnd = std::find_if(p, eol, [](char c) { return c == ' ' || c == '\r'; });
        if (p == wordEnd)
            break;
        ++word;
        if ((word == 6 || nextIsPort) && !portNumberPossible(p, wordEnd))
            return false;
        nextIsPort = std::string_view(p, size_t(wordEnd - p)) == "rport";
        p = wordEnd;
    }
    return true;
}

// Every port of the description (m= lines, a=rtcp and ICE candidates) can exist.
bool portsPossible(const mbuf *mb)
{
    const char *text = reinterpret_cast<const char *>(mbuf_buf(mb));
    const char *end = text + mbuf_get_left(mb);
    for (const char *line = text; line < end;) {
        const char *eol = std::find(line, end, '\n');
        if (end - line > 2 && line[0] == 'm' && line[1] == '=') {
            const char *port = std::find(line, eol, ' ');
            if (port == eol || !portNumberPossible(port + 1, eol))
                return false;
        } else if (startsWith(line, eol, "a=rtcp:")) {
            if (!portNumberPossible(line + 7, eol))
                return false;
        } else if (startsWith(line, eol, "a=candidate:")) {
            if (!candidatePortsPossible(line + 12, eol))
                return false;
        }
        line = eol == end ? end : eol + 1;
    }
    return true;
}

// Why a call ends when its media cannot be set up, in the BYE.
const char kMediaReason[] = "Reason: SIP;cause=488;text=\"Not Acceptable Here\"\r\n";

void endForMediaNow(void *arg)
{
    Call *call = static_cast<Call *>(arg);
    call->endPending = false;
    if (!call->closed) {
        if (call->sess)
            (void)sipsess_set_close_headers(call->sess, kMediaReason);
        call_end(call, 488, "Not Acceptable Here", true);
    }
    call_unref(call);
}

// A call whose media cannot be set up must not pass for a working call: it ends with the reason. From
// the loop, since libre may be inside one of this session's handlers.
void endForMedia(Call *call)
{
    if (call->closed || call->endPending)
        return;
    call->endPending = true;
    call_ref(call);
    tmr_start(&call->endTimer, 0, endForMediaNow, call);
}

// Audio whose release had to wait: its own handler was running when the call ended.
std::vector<Audio *> g_retired;
tmr g_retireTimer;

void releaseRetired(void *)
{
    std::vector<Audio *> list;
    list.swap(g_retired);
    for (Audio *audio : list) {
        audio_stop(audio);
        audio_free(audio);
    }
}

void freeAudio(Call *call)
{
    Audio *audio = call->audio;
    if (!audio)
        return;
    call->audio = nullptr;
    if (call->audioCallbacks > 0) {
        // The media layer is inside one of its handlers: release from the loop, once it has returned.
        g_retired.push_back(audio);
        tmr_start(&g_retireTimer, 0, releaseRetired, nullptr);
        return;
    }
    audio_stop(audio);
    audio_free(audio);
}

void audioEvent(Call *call, EventType type)
{
    if (call->closed)
        return;
    CallGuard guard(call);
    ++call->audioCallbacks;
    raiseEvent(type, call);
    --call->audioCallbacks;
}

int updateAudio(Call *call)
{
    return call->audio ? audio_update(call->audio) : 0;
}

// The INVITE has what a session needs (Contact, Call-ID and the like): checked before the handlers of
// CALL_INCOMING see a call that could not be accepted after all.
bool dialogPossible(const sip_msg *msg)
{
    sip_dialog *dialog = nullptr;
    const bool ok = sip_dialog_accept(&dialog, msg) == 0;
    mem_deref(dialog);
    return ok;
}

// Keeps the peer's description the call now runs on, to go back to it when a later one is refused.
void keepRemote(Call *call, const sip_msg *msg, bool offer)
{
    call->remoteDescription.assign(reinterpret_cast<const char *>(mbuf_buf(msg->mb)), mbuf_get_left(msg->mb));
    call->remoteWasOffer = offer;
}

// The peer's offer, in an INVITE or a re-INVITE: decoded into the call's session and checked the same
// way in both. Non-zero: refused (488), and the session may hold a part of it (see restoreRemote).
int takeOffer(Call *call, const sip_msg *msg)
{
    if (!hasSdp(msg) || !portsPossible(msg->mb))
        return EPROTO;
    int err = sdp_decode(call->sdp, msg->mb, true);
    if (err)
        return err;
    if (!mediaAgreed(call->sdp) || !mediaReachable(call))
        return EPROTO;
    if (call->audio && (err = audio_accept_remote(call->audio, true)))
        return err;
    keepRemote(call, msg, true);
    return 0;
}

// A refused re-offer leaves the call as it was: the session goes back to the last accepted description.
void restoreRemote(Call *call)
{
    if (call->remoteDescription.empty())
        return;
    mbuf *mb = mbuf_alloc(call->remoteDescription.size());
    if (!mb)
        return;
    (void)mbuf_write_mem(
        mb, reinterpret_cast<const uint8_t *>(call->remoteDescription.data()), call->remoteDescription.size());
    mb->pos = 0;
    (void)sdp_decode(call->sdp, mb, call->remoteWasOffer);
    mem_deref(mb);
}

// --- sipsess handlers; `arg` is the call ---

int onOffer(mbuf **descp, const sip_msg *msg, void *arg)
{
    Call *call = static_cast<Call *>(arg);
    if (call->closed)
        return EINVAL;
    if (!hasBody(msg))
        return sdp_encode(descp, call->sdp, true); // offer in our 200, answer in the ACK
    int err = takeOffer(call, msg);
    if (err) {
        restoreRemote(call);
        return err;
    }
    err = sdp_encode(descp, call->sdp, false);
    if (!err && (err = updateAudio(call))) {
        // Refused after all: the media goes back to what it ran on.
        *descp = static_cast<mbuf *>(mem_deref(*descp));
        restoreRemote(call);
        (void)updateAudio(call);
    }
    return err;
}

// An answer the call cannot run on (an impossible port, no codec in common, audio refused, no usable
// SRTP key) ends the call, with the reason: the first one after the ACK, a later one (to our hold or
// resume) from the loop, since libre leaves that to us.
int refuseAnswer(Call *call, int err)
{
    if (call->established) {
        endForMedia(call);
        return err;
    }
    if (call->sess)
        (void)sipsess_set_close_headers(call->sess, kMediaReason);
    return err;
}

int onAnswer(const sip_msg *msg, void *arg)
{
    Call *call = static_cast<Call *>(arg);
    if (call->closed || !hasSdp(msg))
        return 0;
    if (!portsPossible(msg->mb))
        return refuseAnswer(call, EPROTO);
    int err = sdp_decode(call->sdp, msg->mb, false);
    if (!err && !mediaReachable(call))
        err = EPROTO;
    if (!err && call->audio)
        err = audio_accept_remote(call->audio, false);
    if (err)
        return refuseAnswer(call, err);
    keepRemote(call, msg, false);
    if ((err = updateAudio(call)))
        return refuseAnswer(call, err);
    return 0;
}

void onProgress(const sip_msg *msg, void *arg)
{
    Call *call = static_cast<Call *>(arg);
    if (call->closed || !msg || msg->scode <= 100)
        return;
    CallGuard guard(call);
    if (hasSdp(msg)) {
        if (!portsPossible(msg->mb)) {
            // As in an offer or an answer: a port that cannot exist would send media elsewhere.
            endForMedia(call);
            return;
        }
        // Early media: the provisional answer is applied now, the final one replaces it (and decides
        // whether the call can run). Media we cannot send to ends the call, as an impossible port does.
        const bool decoded = sdp_decode(call->sdp, msg->mb, false) == 0;
        if (decoded && !mediaReachable(call)) {
            endForMedia(call);
            return;
        }
        if (decoded && (!call->audio || audio_accept_remote(call->audio, false) == 0)) {
            keepRemote(call, msg, false);
            (void)updateAudio(call);
        }
        raiseEvent(EventType::CALL_PROGRESS, call);
    } else {
        raiseEvent(EventType::CALL_RINGING, call);
    }
}

// A confirmed call whose media stays silent (no RTP or RTCP coming in while it is expected, that is
// outside hold) for the configured time has lost its far end: it ends, as if hung up here.
uint64_t mediaLimitMs()
{
    const Config *config = stack().config;
    return config ? uint64_t(config->rtpTimeoutSeconds) * 1000 : 0;
}

void watchMedia(void *arg)
{
    Call *call = static_cast<Call *>(arg);
    const uint64_t limit = mediaLimitMs();
    if (call->closed || !call->audio || limit == 0)
        return;
    if (audio_silence_ms(call->audio) >= limit) {
        call_end(call, 0, nullptr, true);
        return;
    }
    tmr_start(&call->mediaTimer, std::clamp<uint64_t>(limit / 4, 50, 1000), watchMedia, call);
}

void reinviteFailed(Call *call, int code);
void sendOwedReinvite(Call *call);

bool connectionTransport(sip_transp tp)
{
    return tp == SIP_TRANSP_TCP || tp == SIP_TRANSP_TLS;
}

// Ended calls whose re-INVITE still waits for its final answer, to acknowledge it (see call_end); each
// holds a reference.
std::list<Call *> g_lingering;

// The wait is over: the call lets go of the request (libre ends its transaction by itself) and of the
// dialog.
void lingerOver(Call *call)
{
    g_lingering.remove(call);
    tmr_cancel(&call->reinviteTimer);
    call->reinvite = static_cast<struct sip_request *>(mem_deref(call->reinvite));
    call->lingerDialog = static_cast<sip_dialog *>(mem_deref(call->lingerDialog));
    call_unref(call);
}

void lingerTimeout(void *arg)
{
    lingerOver(static_cast<Call *>(arg));
}

bool lingering(const Call *call)
{
    return std::find(g_lingering.begin(), g_lingering.end(), call) != g_lingering.end();
}

// Still ringing: not answered, nor waiting to send its answer.
bool ringingIn(const Call *call)
{
    return call->incoming && !call->closed && !call->answered && !call->answerWaiting;
}

// An incoming call nobody answered ends as missed; the caller hears that nobody is there.
void endMissed(Call *call)
{
    call_end(call, 480, "Temporarily Unavailable", true);
}

void ringTooLong(void *arg)
{
    Call *call = static_cast<Call *>(arg);
    if (ringingIn(call))
        endMissed(call);
}

void onEstablished(const sip_msg *msg, void *arg)
{
    (void)msg;
    Call *call = static_cast<Call *>(arg);
    if (call->closed)
        return;
    call->established = true;
    if (mediaLimitMs() > 0)
        tmr_start(&call->mediaTimer, 0, watchMedia, call);
    CallGuard guard(call);
    raiseEvent(EventType::CALL_ESTABLISHED, call);
}

void onInfo(struct sip *sipStack, const sip_msg *msg, void *arg)
{
    (void)arg;
    (void)sip_reply(sipStack, msg, 501, "Not Implemented");
}

void onRefer(struct sip *sipStack, const sip_msg *msg, void *arg)
{
    (void)arg;
    (void)sip_reply(sipStack, msg, 501, "Not Implemented");
}

void onClose(int err, const sip_msg *msg, void *arg)
{
    (void)err;
    (void)msg;
    Call *call = static_cast<Call *>(arg);
    if (call->closed)
        return;
    // libre has ended the session itself (BYE, CANCEL, a final error or a time-out): nothing to send.
    call->sessionEnded = true;
    call_end(call, 0, nullptr, true);
}

void mediaReady(Call *call);

Call *newCall(UserAgent *ua, bool incoming, int &err)
{
    auto *call = new Call;
    call->ua = ua;
    call->incoming = incoming;
    tmr_init(&call->endTimer);
    tmr_init(&call->mediaTimer);
    tmr_init(&call->ringTimer);
    tmr_init(&call->reinviteTimer);
    err = sdp_session_alloc(&call->sdp, &stack().localAddress);
    if (!err) {
        MediaParams params = ua->account.media;
        char address[64] = "";
        if (sa_ntop(&stack().localAddress, address, sizeof address) == 0)
            params.localAddress = address;
        AudioHandlers handlers;
        handlers.rtpEstablished = [call]() { audioEvent(call, EventType::CALL_RTPESTAB); };
        handlers.error = [call](int, const char *) { audioEvent(call, EventType::AUDIO_ERROR); };
        handlers.ready = [call]() { mediaReady(call); };
        err = audio_alloc(&call->audio, stack().config, params, call->sdp, handlers);
    }
    if (err) {
        call->closed = true;
        call_unref(call);
        return nullptr;
    }
    return call;
}

bool isSipUri(const char *text)
{
    if (!text || !*text)
        return false;
    pl textPl{};
    pl_set_str(&textPl, text);
    uri decoded{};
    if (uri_decode(&decoded, &textPl) != 0 || !pl_isset(&decoded.host))
        return false;
    return pl_strcasecmp(&decoded.scheme, "sip") == 0 || pl_strcasecmp(&decoded.scheme, "sips") == 0;
}

// The INVITE's first hop is the registrar's own (its outbound proxy, or the registrar itself): it
// leaves over the registration's connection.
bool viaRegistration(const Account &account, const std::string &peerUri)
{
    if (!account.routes().empty())
        return true;
    pl text{};
    pl_set_str(&text, peerUri.c_str());
    uri decoded{};
    if (uri_decode(&decoded, &text) != 0)
        return false;
    pl transport{};
    const bool tls = pl_strcasecmp(&decoded.scheme, "sips") == 0
        || (msg_param_decode(&decoded.params, "transport", &transport) == 0 && pl_strcasecmp(&transport, "tls") == 0);
    const bool tcp = !tls && msg_param_decode(&decoded.params, "transport", &transport) == 0
        && pl_strcasecmp(&transport, "tcp") == 0;
    const sip_transp tp = tls ? SIP_TRANSP_TLS : tcp ? SIP_TRANSP_TCP : SIP_TRANSP_UDP;
    const uint16_t port = decoded.port ? decoded.port : sip_transp_port(tp, 0);
    const uint16_t registrarPort = account.port ? account.port : sip_transp_port(account.transport, 0);
    return tp == account.transport && port == registrarPort && pl_strcasecmp(&decoded.host, account.host.c_str()) == 0;
}

int sendInvite(Call *call, const char *from)
{
    Stack &s = stack();
    const Account &account = call->ua->account;
    const std::vector<const char *> routes = account.routes();
    transport_expect_tls_for(routes.empty() ? call->peerUri : std::string(routes.front()));
    sa local{};
    std::string contact;
    if (viaRegistration(account, call->peerUri) && reg_connection_address(call->ua, account.transport, local)) {
        contact = reg_dialog_contact(call->ua, local, account.transport);
        call->flowTp = account.transport;
        call->flowLocal = local;
    }
    // The user name alone: libre adds the address the INVITE leaves from (the registration's connection
    // when it goes to the registrar, see transport.cpp).
    if (contact.empty())
        contact = account.user;
    call->contactUser = contact;
    mbuf *offer = nullptr;
    int err = sdp_encode(&offer, call->sdp, true);
    if (!err)
        err = sipsess_connect(&call->sess, s.sessSock, call->peerUri.c_str(), nullptr, from, contact.c_str(),
            routes.empty() ? nullptr : const_cast<const char **>(routes.data()), static_cast<uint32_t>(routes.size()),
            "application/sdp", offer, account_auth_handler, &call->ua->account, false, onOffer, onAnswer, onProgress,
            onEstablished, onInfo, onRefer, onClose, call, kAllow);
    mem_deref(offer);
    if (err)
        return err;
    const char *callId = sip_dialog_callid(sipsess_dialog(call->sess));
    call->callId = callId ? callId : "";
    return 0;
}

int sendAnswer(Call *call)
{
    mbuf *desc = nullptr;
    // With the caller's offer we answer; without one our 200 carries the offer.
    int err = sdp_encode(&desc, call->sdp, !call->remoteOffer);
    if (!err)
        err = sipsess_answer(call->sess, 200, "OK", desc, kAllow);
    mem_deref(desc);
    if (err)
        return err;
    call->answered = true;
    tmr_cancel(&call->ringTimer);
    if (call->remoteOffer && updateAudio(call) != 0)
        endForMedia(call);
    return 0;
}

// Media NAT traversal has its addresses: what waited for them goes out now.
void mediaReady(Call *call)
{
    if (call->closed)
        return;
    CallGuard guard(call);
    ++call->audioCallbacks;
    if (call->inviteWaiting) {
        call->inviteWaiting = false;
        const std::string from = std::move(call->inviteFrom);
        if (sendInvite(call, from.c_str()) != 0)
            call_end(call, 0, nullptr, true);
        else
            raiseEvent(EventType::CALL_OUTGOING, call);
    } else if (call->answerWaiting) {
        call->answerWaiting = false;
        if (sendAnswer(call) != 0)
            call_end(call, 500, "Server Internal Error", true);
    }
    --call->audioCallbacks;
}

} // namespace

void call_release_lingering()
{
    while (!g_lingering.empty())
        lingerOver(g_lingering.front());
}

void call_release_retired()
{
    call_release_lingering();
    tmr_cancel(&g_retireTimer);
    releaseRetired(nullptr);
}

void call_ref(Call *call)
{
    if (call)
        ++call->refs;
}

void call_unref(Call *call)
{
    if (!call || --call->refs > 0)
        return;
    tmr_cancel(&call->mediaTimer);
    tmr_cancel(&call->ringTimer);
    tmr_cancel(&call->reinviteTimer);
    // The last reference: whatever is left of the session and media goes silently.
    freeAudio(call);
    call->reinvite = static_cast<struct sip_request *>(mem_deref(call->reinvite));
    call->reinviteAck = static_cast<struct sip_request *>(mem_deref(call->reinviteAck));
    call->reinviteAuth = static_cast<sip_auth *>(mem_deref(call->reinviteAuth));
    call->lingerDialog = static_cast<sip_dialog *>(mem_deref(call->lingerDialog));
    call->sess = static_cast<sipsess *>(mem_deref(call->sess));
    call->sdp = static_cast<sdp_session *>(mem_deref(call->sdp));
    delete call;
}

void call_incoming(const sip_msg *msg, void *arg)
{
    (void)arg;
    Stack &s = stack();
    if (s.agents.empty()) {
        (void)sip_treply(nullptr, s.sipStack, msg, 480, "Temporarily Unavailable");
        return;
    }
    if (!s.config || !s.config->callAccept) {
        (void)sip_treply(nullptr, s.sipStack, msg, 486, "Busy Here");
        return;
    }
    if (hasBody(msg) && !hasSdp(msg)) {
        (void)sip_treplyf(nullptr, nullptr, s.sipStack, msg, false, 415, "Unsupported Media Type",
            "Accept: application/sdp\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    UserAgent *ua = s.agents.front();
    int err = 0;
    Call *call = newCall(ua, true, err);
    if (!call) {
        // ENOTSUP: the line demands media this build cannot give.
        if (err == ENOTSUP)
            (void)sip_treply(nullptr, s.sipStack, msg, 488, "Not Acceptable Here");
        else
            (void)sip_treply(nullptr, s.sipStack, msg, 500, "Server Internal Error");
        return;
    }
    call->peerUri = toString(msg->from.auri);
    call->callId = toString(msg->callid);
    call->remoteOffer = hasSdp(msg);
    const bool offerRefused = call->remoteOffer && takeOffer(call, msg) != 0;
    if (offerRefused || !dialogPossible(msg)) {
        if (offerRefused)
            (void)sip_treply(nullptr, s.sipStack, msg, 488, "Not Acceptable Here");
        else
            (void)sip_treply(nullptr, s.sipStack, msg, 500, "Server Internal Error");
        call->closed = true;
        call_unref(call);
        return;
    }
    // The handlers of CALL_INCOMING decide first: a call they refuse (busy) gets its final answer alone,
    // with no "180 Ringing" before it.
    ua->calls.push_back(call);
    CallGuard guard(call);
    call->invite = msg;
    raiseEvent(EventType::CALL_INCOMING, call);
    if (call->closed)
        return;
    std::string contact = reg_dialog_contact(ua, msg->dst, msg->tp);
    if (contact.empty())
        contact = ua->account.user;
    call->contactUser = contact;
    sa flowLocal{};
    if (reg_connection_address(ua, msg->tp, flowLocal) && sa_cmp(&flowLocal, &msg->dst, SA_ALL)) {
        call->flowTp = msg->tp;
        call->flowLocal = flowLocal;
    }
    err = sipsess_accept(&call->sess, s.sessSock, msg, 180, "Ringing", contact.c_str(), "application/sdp", nullptr,
        account_auth_handler, &ua->account, false, onOffer, onAnswer, onEstablished, onInfo, onRefer, onClose, call,
        kAllow);
    if (err) {
        call_end(call, 500, "Server Internal Error", true);
        return;
    }
    call->invite = nullptr;
    call->inviteTp = msg->tp;
    call->inviteSource = msg->src;
    if (const uint32_t limit = s.config ? s.config->ringTimeoutSeconds : 0)
        tmr_start(&call->ringTimer, uint64_t(limit) * 1000, ringTooLong, call);
    if (std::exchange(call->answerOnAccept, false) && call_answer(call) != 0)
        call_end(call, 500, "Server Internal Error", true);
}

void call_connection_closed(const sa &peer)
{
    for (UserAgent *ua : stack().agents) {
        // A copy: ending a call takes it off the list.
        const std::list<Call *> calls = ua->calls;
        for (Call *call : calls) {
            if (ringingIn(call) && connectionTransport(call->inviteTp) && sa_cmp(&call->inviteSource, &peer, SA_ALL))
                endMissed(call);
            else if (call->reinvite && !call->closed && connectionTransport(call->reinviteTp)
                && sa_cmp(&call->reinviteDst, &peer, SA_ALL)) {
                call->reinvite = static_cast<struct sip_request *>(mem_deref(call->reinvite));
                reinviteFailed(call, ECONNRESET);
            }
        }
    }
    const std::list<Call *> ended = g_lingering;
    for (Call *call : ended)
        if (connectionTransport(call->reinviteTp) && sa_cmp(&call->reinviteDst, &peer, SA_ALL))
            lingerOver(call);
}

int call_connect(UserAgent *ua, Call **callp, const char *fromUri, const char *requestUri)
{
    Stack &s = stack();
    if (!s.sessSock || !isSipUri(requestUri) || (fromUri && *fromUri && !isSipUri(fromUri)))
        return EINVAL;
    int err = 0;
    Call *call = newCall(ua, false, err);
    if (!call)
        return err;

    const char *from = fromUri && *fromUri ? fromUri : ua->account.aor.c_str();
    call->peerUri = requestUri;
    if (!audio_ready(call->audio)) {
        // The offer must carry the addresses media NAT traversal is still finding: the INVITE, and
        // with it CALL_OUTGOING and the Call-ID, follow when they are there (mediaReady).
        call->inviteWaiting = true;
        call->inviteFrom = from;
        ua->calls.push_back(call);
        *callp = call;
        return 0;
    }
    err = sendInvite(call, from);
    if (err) {
        call->closed = true;
        call_unref(call);
        return err;
    }
    ua->calls.push_back(call);
    *callp = call;

    CallGuard guard(call);
    raiseEvent(EventType::CALL_OUTGOING, call);
    if (call->closed) {
        // Ended by a handler of its own OUTGOING event.
        *callp = nullptr;
        return ECANCELED;
    }
    return 0;
}

int call_answer(Call *call)
{
    if (!call || call->closed)
        return EINVAL;
    if (!call->sess && call->invite) {
        // Answered from inside CALL_INCOMING: the 200 follows the session's acceptance.
        if (call->answerOnAccept)
            return EALREADY;
        call->answerOnAccept = true;
        return 0;
    }
    if (!call->sess)
        return EINVAL;
    if (!call->incoming || call->answered || call->answerWaiting)
        return EALREADY;
    if (call->audio && !audio_ready(call->audio)) {
        call->answerWaiting = true; // the 200 goes out when the media has its addresses
        return 0;
    }
    return sendAnswer(call);
}

void call_end(Call *call, uint16_t scode, const char *reason, bool notify)
{
    if (!call || call->closed)
        return;
    call->closed = true;
    tmr_cancel(&call->mediaTimer);
    tmr_cancel(&call->ringTimer);
    tmr_cancel(&call->reinviteTimer);
    CallGuard guard(call);
    UserAgent *ua = call->ua;
    const bool listed = std::find(ua->calls.begin(), ua->calls.end(), call) != ua->calls.end();
    ua->calls.remove(call);

    if (call->audio && call->audioCallbacks == 0)
        audio_stop(call->audio);
    if (!call->sessionEnded && call->incoming && !call->answered && (call->sess || call->invite)) {
        // A normal end of a call still ringing in is a refusal: 486 unless the caller chose a code.
        const uint16_t code = scode >= 300 && scode <= 699 ? scode : 486;
        const char *text = reason && *reason ? reason : (code == 486 ? "Busy Here" : "Rejected");
        if (call->sess)
            (void)sipsess_reject(call->sess, code, text, nullptr);
        else // refused while CALL_INCOMING runs, before the session was accepted
            (void)sip_treply(nullptr, stack().sipStack, call->invite, code, text);
    }
    call->invite = nullptr;
    if (call->sess && call->reinvite && !call->sessionEnded) {
        // A re-INVITE of ours is on its way: the BYE does not wait for it (the far end answers what it
        // still has pending once the dialog is gone). The re-INVITE is cancelled where a provisional
        // answer came (at once, or when one comes), and a 200 that crosses the BYE is still acknowledged,
        // in the dialog kept for it, for as long as an INVITE transaction lasts.
        constexpr uint64_t kAnswerWaitMs = 64 * 500;
        call->lingerDialog = static_cast<sip_dialog *>(mem_ref(sipsess_dialog(call->sess)));
        sip_request_cancel(call->reinvite);
        call_ref(call);
        g_lingering.push_back(call);
        tmr_start(&call->reinviteTimer, kAnswerWaitMs, lingerTimeout, call);
    } else {
        call->reinvite = static_cast<struct sip_request *>(mem_deref(call->reinvite));
    }
    // Releasing the session sends the CANCEL or BYE its state needs (nothing once libre ended it).
    call->sess = static_cast<sipsess *>(mem_deref(call->sess));
    if (notify)
        raiseEvent(EventType::CALL_CLOSED, call, call->endReason);
    freeAudio(call);
    if (std::exchange(call->endPending, false)) {
        tmr_cancel(&call->endTimer);
        call_unref(call);
    }
    if (listed)
        call_unref(call);
}

Audio *call_audio(const Call *call)
{
    return call ? call->audio : nullptr;
}

namespace {

// The Contact of our own requests in the dialog, as libre's session writes it in its re-INVITEs.
int reinviteSendHandler(enum sip_transp tp, const sa *src, const sa *dst, mbuf *mb, void *arg)
{
    Call *call = static_cast<Call *>(arg);
    call->reinviteTp = tp;
    call->reinviteDst = dst ? *dst : sa{};
    sip_contact contact{};
    sip_contact_set(&contact, call->contactUser.c_str(), src, tp);
    return mbuf_printf(mb, "%H", sip_contact_print, &contact);
}

// The session's dialog, or once hung up, the one kept for the answer still to come.
sip_dialog *reinviteDialog(const Call *call)
{
    return call->sess ? sipsess_dialog(call->sess) : call->lingerDialog;
}

void reinviteResponse(int err, const sip_msg *msg, void *arg);

int sendReinvite(Call *call)
{
    call->holdOffered = call->onHold;
    call->contactOwed = false;
    mbuf *offer = nullptr;
    int err = sdp_encode(&offer, call->sdp, true);
    if (!err && !call->reinviteAuth)
        err = sip_auth_alloc(&call->reinviteAuth, account_auth_handler, &call->ua->account, false);
    if (!err)
        err = sip_drequestf(&call->reinvite, stack().sipStack, true, "INVITE", sipsess_dialog(call->sess), 0,
            call->reinviteAuth, reinviteSendHandler, reinviteResponse, call,
            "%sContent-Type: application/sdp\r\nContent-Length: %zu\r\n\r\n%b", kAllow, mbuf_get_left(offer),
            mbuf_buf(offer), mbuf_get_left(offer));
    mem_deref(offer);
    return err;
}

int sendReinviteAck(Call *call)
{
    call->reinviteAck = static_cast<struct sip_request *>(mem_deref(call->reinviteAck));
    return sip_drequestf(&call->reinviteAck, stack().sipStack, false, "ACK", reinviteDialog(call),
        call->reinviteAckCseq, call->reinviteAuth, reinviteSendHandler, nullptr, call, "Content-Length: 0\r\n\r\n");
}

// Goes back to the hold state the far end last took, and says why.
void holdFailed(Call *call, int code)
{
    call->onHold = call->holdAgreed;
    audio_set_hold(call->audio, call->onHold);
    CallGuard guard(call);
    raiseEvent(EventType::CALL_HOLD_FAILED, call, code);
}

// What was asked while a re-INVITE was on its way (a hold or resume, a new Contact) goes in the next one,
// once the far end has answered.
void sendOwedReinvite(Call *call)
{
    if (call->closed || !call->sess || call->reinvite || call->reinviteRetrying)
        return;
    const bool holdChange = call->onHold != call->holdAgreed;
    if (!holdChange && !call->contactOwed)
        return;
    call->reinviteChallenges = 0;
    call->reinviteGlares = 0;
    if (const int err = sendReinvite(call); err && holdChange)
        holdFailed(call, err);
}

// The far end did not take the re-INVITE: the call goes on as it was (the offer changed nothing); a
// hold or resume it carried is reported as failed. What was asked meanwhile goes next.
void reinviteFailed(Call *call, int code)
{
    if (call->holdOffered != call->holdAgreed) {
        CallGuard guard(call);
        holdFailed(call, code);
    }
    sendOwedReinvite(call);
}

void reinviteRetry(void *arg)
{
    Call *call = static_cast<Call *>(arg);
    call->reinviteRetrying = false;
    if (call->closed || !call->sess)
        return;
    if (const int err = sendReinvite(call))
        reinviteFailed(call, err);
}

// A far end that no longer knows the dialog (481), a request that timed out on its way (408) or one
// that got no final answer at all: the dialog is over, and the call ends with a BYE (which may fail as
// well) and the reason.
bool dialogGone(int err, const sip_msg *msg)
{
    if (err)
        return err == ETIMEDOUT;
    return msg && (msg->scode == 481 || msg->scode == 408);
}

void reinviteResponse(int err, const sip_msg *msg, void *arg)
{
    // Both far ends re-inviting at once (491) settle after a random wait, longer for the side that placed
    // the call; a far end that keeps answering 491 has not settled.
    constexpr int kGlareRetries = 2;
    Call *call = static_cast<Call *>(arg);
    if (!err && msg && msg->scode < 200)
        return;
    call->reinvite = nullptr; // libre lets go of it after this
    if (call->closed) {
        // Hung up meanwhile (the BYE has gone): a 200 that crossed it is acknowledged all the same.
        if (!err && msg && msg->scode < 300 && reinviteDialog(call)) {
            call->reinviteAckCseq = msg->cseq.num;
            (void)sendReinviteAck(call);
        }
        if (lingering(call))
            lingerOver(call);
        return;
    }
    if (!call->sess)
        return;
    if (dialogGone(err, msg)) {
        call->endReason = err ? err : msg->scode;
        call_end(call, 0, nullptr, true);
        return;
    }
    if (err || !msg) {
        reinviteFailed(call, err ? err : EPROTO);
        return;
    }
    if (msg->scode < 300) {
        (void)sip_dialog_update(sipsess_dialog(call->sess), msg);
        call->reinviteAckCseq = msg->cseq.num;
        (void)sendReinviteAck(call);
        call->holdAgreed = call->holdOffered;
        // An answer the call cannot run on ends it (onAnswer); otherwise the media follows it.
        CallGuard guard(call);
        (void)onAnswer(msg, call);
        sendOwedReinvite(call);
        return;
    }
    if ((msg->scode == 401 || msg->scode == 407) && call->reinviteChallenges++ == 0
        && sip_auth_authenticate(call->reinviteAuth, msg) == 0 && sendReinvite(call) == 0)
        return;
    if (msg->scode == 491 && call->reinviteGlares++ < kGlareRetries) {
        const uint64_t wait = call->incoming ? rand_u16() % 201 * 10 : 2100 + rand_u16() % 191 * 10;
        call->reinviteRetrying = true;
        tmr_start(&call->reinviteTimer, wait, reinviteRetry, call);
        return;
    }
    reinviteFailed(call, msg->scode);
}

} // namespace

bool call_response_again(const sip_msg *msg)
{
    if (!msg || msg->scode < 200 || msg->scode >= 300 || pl_strcmp(&msg->cseq.met, "INVITE") != 0)
        return false;
    for (UserAgent *ua : stack().agents) {
        for (Call *call : ua->calls) {
            if (call->closed || !call->sess || !call->reinviteAck || msg->cseq.num != call->reinviteAckCseq
                || pl_strcmp(&msg->callid, call->callId.c_str()) != 0)
                continue;
            (void)sendReinviteAck(call);
            return true;
        }
    }
    return false;
}

bool call_request_glare(const sip_msg *msg)
{
    if (!msg || pl_strcmp(&msg->met, "INVITE") != 0 || !pl_isset(&msg->to.tag))
        return false;
    for (UserAgent *ua : stack().agents) {
        for (const Call *call : ua->calls) {
            if (call->closed || !call->sess || !call->reinvite || !sip_dialog_cmp(sipsess_dialog(call->sess), msg))
                continue;
            (void)sip_treply(nullptr, stack().sipStack, msg, 491, "Request Pending");
            return true;
        }
    }
    return false;
}

void call_follow_connection(UserAgent *ua, sip_transp tp, const sa &local)
{
    // A copy: a refusal at once ends its call, which leaves the list.
    const std::list<Call *> calls = ua->calls;
    for (Call *call : calls) {
        if (call->closed || !call->established || !call->sess || call->flowTp != tp
            || sa_cmp(&call->flowLocal, &local, SA_ALL))
            continue;
        call->flowLocal = local;
        const std::string contact = reg_dialog_contact(ua, local, tp);
        call->contactUser = contact.empty() ? ua->account.user : contact;
        // A re-INVITE with the media as it is; after the one on its way, if there is one.
        call->contactOwed = true;
        sendOwedReinvite(call);
    }
}

int call_hold(Call *call, bool hold)
{
    if (!call || call->closed || !call->sess || !call->audio)
        return EINVAL;
    if (!call->established)
        return EPROTO;
    if (hold == call->onHold)
        return 0;
    audio_set_hold(call->audio, hold);
    call->onHold = hold;
    if (call->reinvite || call->reinviteRetrying)
        return 0; // offered once the request on its way has its answer
    call->reinviteChallenges = 0;
    call->reinviteGlares = 0;
    const int err = sendReinvite(call);
    if (err) {
        call->onHold = call->holdAgreed;
        audio_set_hold(call->audio, call->onHold);
        return err;
    }
    return 0;
}

bool call_is_onhold(const Call *call)
{
    return call && call->onHold;
}

int call_send_digit(Call *call, char key)
{
    if (!call || call->closed || !call->audio)
        return EINVAL;
    return audio_send_telephone_event(call->audio, key);
}

bool call_is_outgoing(const Call *call)
{
    return call && !call->incoming;
}

const char *call_peeruri(const Call *call)
{
    return call ? call->peerUri.c_str() : nullptr;
}

const char *call_id(const Call *call)
{
    return call ? call->callId.c_str() : nullptr;
}

} // namespace tarnel::ua
