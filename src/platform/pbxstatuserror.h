#pragma once

// A platform answer refused by its HTTP status. The message is the same sentence a plain PhoneError would
// carry (the body's "error" text or "PBX respondió HTTP <status>."); the status stays available as a number
// so that callers can react to a status without reading the sentence, and so does whether the sentence is
// the platform's own (a non-empty "error" text of the body) or the transport's stand-in.

#include "common/phoneerror.h"

#include <QString>

namespace tarnel {

class PBXStatusError : public PhoneError {
public:
    PBXStatusError(int status, const QString &message, bool platformText = false)
        : PhoneError(message)
        , m_status(status)
        , m_platformText(platformText)
    {
    }

    int status() const { return m_status; }
    // The platform explained the refusal in its own words (the message is that text).
    bool hasPlatformText() const { return m_platformText; }

private:
    int m_status;
    bool m_platformText;
};

} // namespace tarnel
