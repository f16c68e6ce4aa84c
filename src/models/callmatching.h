#pragma once

// Phone numbers of SIP peers and the matching of the local SIP call with the platform's calls.

#include "models/pbxcall.h"
#include "models/pbxuser.h"

#include <QList>
#include <QString>

#include <optional>

namespace tarnel {

struct SIPProfile;

// A character that Unicode gives a numeric type (decimal, digit or numeric): the Number categories plus the
// Han ideographs with a numeric value.
bool hasNumericType(char32_t c);

// The digits and plus signs that identify the number of a SIP peer or a platform number: the text
// before the first "@", after the last ":" of that, keeping only numeric characters and "+".
// May be empty.
QString normalizedPeer(const QString &peer);

// Whether an already normalised number is an internal extension: 2 to 5 ASCII digits.
bool isExtension(const QString &number);

// The title line of the softphone panel.
QString callDisplayTitle(const QString &state, const QString &dial, const QString &peer);

// The platform call that is the same call as the local SIP call, or absent. Only a line imported
// by this user from this platform origin is ever matched; an ambiguous match is refused.
std::optional<PBXCall> correlate(const QList<PBXCall> &calls, const QString &sipID, const QString &peer, bool inbound,
    const SIPProfile &profile, const PBXUser &user, const QString &origin);

} // namespace tarnel
