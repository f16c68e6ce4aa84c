/*
 * Keeps two replaceable origin texts in function-local statics, built on first use, and lends them
 * out as C strings.
 */
#include "runtimepresets.h"

#include <QByteArray>

namespace phonetest {

namespace {

// Unreachable until a test sets its servers.
QByteArray &origin(int which)
{
    static QByteArray first("https://first.invalid");
    static QByteArray second("https://second.invalid");
    return which == 1 ? first : second;
}

} // namespace

const char *presetOrigin(int which)
{
    // The pointer is valid only until setPresetOrigins next assigns this entry; any `which` but 1
    // selects the second.
    return origin(which).constData();
}

void setPresetOrigins(const QString &first, const QString &second)
{
    origin(1) = first.toUtf8();
    origin(2) = second.toUtf8();
}

} // namespace phonetest
