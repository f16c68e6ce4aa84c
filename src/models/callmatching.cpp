/*
 * Links a SIP call to the matching call reported by the PBX, and reduces peer addresses to numbers
 * for comparison and display. Correlation first makes sure that the profile is the user's own
 * imported line, then keeps the live calls, tries the SIP call id and falls back to extension,
 * number and direction. Where the evidence is missing or ambiguous it returns nothing.
 */
#include "models/callmatching.h"

#include "models/sipprofile.h"

#include <QChar>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <iterator>

namespace tarnel {

namespace {

// Han ideographs with a Unicode numeric type (their numeric value comes from Unihan); by
// category they are letters, so QChar::isNumber does not see them.
// clang-format off
constexpr char32_t kNumericIdeographs[] = {
    0x3405, 0x3483, 0x382A, 0x3B4D, 0x4E00, 0x4E03, 0x4E07, 0x4E09, 0x4E5D, 0x4E8C,
    0x4E94, 0x4E96, 0x4EBF, 0x4EC0, 0x4EDF, 0x4EE8, 0x4F0D, 0x4F70, 0x5104, 0x5146,
    0x5169, 0x516B, 0x516D, 0x5341, 0x5343, 0x5344, 0x5345, 0x534C, 0x53C1, 0x53C2,
    0x53C3, 0x53C4, 0x56DB, 0x58F1, 0x58F9, 0x5E7A, 0x5EFE, 0x5EFF, 0x5F0C, 0x5F0D,
    0x5F0E, 0x5F10, 0x62FE, 0x634C, 0x67D2, 0x6F06, 0x7396, 0x767E, 0x8086, 0x842C,
    0x8CAE, 0x8CB3, 0x8D30, 0x9621, 0x9646, 0x964C, 0x9678, 0x96F6, 0xF96B, 0xF973,
    0xF978, 0xF9B2, 0xF9D1, 0xF9D3, 0xF9FD, 0x20001, 0x20064, 0x200E2, 0x20121, 0x2092A,
    0x20983, 0x2098C, 0x2099C, 0x20AEA, 0x20AFD, 0x20B19, 0x22390, 0x22998, 0x23B1B, 0x2626D,
    0x2F890,
};
// clang-format on

bool isLive(const PBXCall &call)
{
    return call.state == QLatin1String("ringing") || call.state == QLatin1String("active")
        || call.state == QLatin1String("dialing");
}

bool isImportedLineOf(const SIPProfile &profile, const PBXUser &user, const QString &origin)
{
    if (!profile.pbxManaged || profile.pbxOrigin != origin || profile.pbxUserID != user.id
        || profile.username != user.extension)
        return false;
    // A user without a company matches only a profile without one; otherwise the slug has to be
    // equal.
    if (!user.company)
        return !profile.pbxCompany.has_value();
    return profile.pbxCompany && *profile.pbxCompany == user.company->slug;
}

} // namespace

bool hasNumericType(char32_t c)
{
    // The binary search needs `kNumericIdeographs` in ascending order; an entry added out of place
    // could make lookups miss.
    return QChar::isNumber(c) || std::binary_search(std::begin(kNumericIdeographs), std::end(kNumericIdeographs), c);
}

QString normalizedPeer(const QString &peer)
{
    const QString user = peer.section(QLatin1Char('@'), 0, 0);
    // The "@" part is cut first so that a port goes with the host: "sip:102@pbx:5060" gives "102",
    // whereas cutting at the last colon first would give "5060".
    const QString last = user.section(QLatin1Char(':'), -1, -1);

    // Whole user-perceived characters: a digit keeps the marks that follow it, and a "+"
    // carrying a mark is no longer a "+".
    QString out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, last);
    qsizetype start = 0;
    while (start < last.size()) {
        qsizetype end = finder.toNextBoundary();
        // The finder returns -1 when it has no further boundary. Taking the rest then keeps the
        // loop moving and `character` non-empty, which `constFirst` needs.
        if (end <= start)
            end = last.size();
        const QStringView character = QStringView(last).mid(start, end - start);
        if (character == QLatin1String("+") || hasNumericType(character.toUcs4().constFirst()))
            out += character;
        start = end;
    }
    return out;
}

bool isExtension(const QString &number)
{
    if (number.size() < 2 || number.size() > 5)
        return false;
    // Only ASCII digits count here, so "+12" or digits of another script are no extension,
    // although `normalizedPeer` keeps them.
    return std::all_of(
        number.begin(), number.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

QString callDisplayTitle(const QString &state, const QString &dial, const QString &peer)
{
    if (state == QLatin1String("idle"))
        return dial.isEmpty() ? QStringLiteral("¿A quién llamamos?") : QStringLiteral("Listo para llamar");
    const QString number = normalizedPeer(peer);
    // A peer without any digit, such as "sip:reception@pbx", is shown unchanged instead of as an
    // empty title.
    return number.isEmpty() ? peer : number;
}

std::optional<PBXCall> correlate(const QList<PBXCall> &calls, const QString &sipID, const QString &peer, bool inbound,
    const SIPProfile &profile, const PBXUser &user, const QString &origin)
{
    if (!isImportedLineOf(profile, user, origin))
        return std::nullopt;

    QList<PBXCall> live;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(live), isLive);

    // An equal SIP call id settles the match at once. When none is equal, the search goes on by
    // number.
    if (!sipID.isEmpty()) {
        for (const PBXCall &call : live)
            if (!call.id.isEmpty() && call.sipCallId && *call.sipCallId == sipID)
                return call;
    }

    const QString number = normalizedPeer(peer);
    // An empty number would equal that of every other peer without digits, so it cannot identify a
    // call.
    if (number.isEmpty())
        return std::nullopt;

    std::optional<PBXCall> found;
    for (const PBXCall &call : live) {
        // The user's extension must be the called side for an inbound call and the calling side
        // otherwise. Only the opposite direction excludes a call; another value still passes.
        // Numbers must be equal in full, so "+57601" does not match "601".
        const bool candidate = inbound ? call.to == user.extension && normalizedPeer(call.from) == number
                && call.direction != QLatin1String("outbound")
                                       : call.from == user.extension && normalizedPeer(call.to) == number
                && call.direction != QLatin1String("inbound");
        if (!candidate)
            continue;
        if (found)
            return std::nullopt; // ambiguous: refuse rather than guess
        found = call;
    }
    return found;
}

} // namespace tarnel
