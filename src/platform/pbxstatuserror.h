#pragma once

// A platform answer refused by its HTTP status. The message is the same sentence a plain PhoneError would
// carry (the body's "error" text or "PBX respondió HTTP <status>."); the status stays available as a number
// so that callers can react to a status without reading the sentence.

#include "common/phoneerror.h"

#include <QString>

namespace tarnel {

class PBXStatusError : public PhoneError {
public:
    PBXStatusError(int status, const QString &message)
        : PhoneError(message)
        , m_status(status)
    {
    }

    int status() const { return m_status; }

private:
    int m_status;
};

} // namespace tarnel
