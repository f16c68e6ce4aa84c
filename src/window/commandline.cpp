/*
 * Goes through the arguments once, left to right, and sorts each option into the program's own,
 * the toolkit's or unknown. Options that take a value also consume the next argument, so that it
 * is not judged as an option. The first unknown option ends the reading with a refusal text.
 */
#include "window/commandline.h"

#include <QByteArrayList>

namespace tarnel {

namespace {

// The program's own options; the credential option's value is its account.
const QByteArrayList ownFlags{QByteArrayLiteral("--help"), QByteArrayLiteral("--version")};
const QByteArray credentialOption = QByteArrayLiteral("--store-web-credential");

// The toolkit's options (with one dash or two), which it takes out of the arguments itself.
const QByteArrayList toolkitValued{"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "geometry", "qwindowtitle", "title", "qwindowicon", "icon", "session", "display", "name", "visual", "style",
    "stylesheet", "qmljsdebugger"};
const QByteArrayList toolkitFlags{"reverse", "nograb", "dograb", "sync", "widgetcount", "testability"};

const QByteArray usageHint = QByteArrayLiteral(". Usa --help para ver las opciones.\n");

// The option as one plain line: control characters become "?".
QByteArray printable(QByteArray option)
{
    // The cast matters where char is signed: bytes from 0x80 up would count as negative and
    // accented UTF-8 letters would turn into "?".
    for (char &c : option) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    return option;
}

} // namespace

CommandLine::Reading CommandLine::read(int argc, const char *const *argv)
{
    Reading reading;
    for (int i = 1; i < argc; ++i) {
        if (!argv[i])
            continue;
        const QByteArray argument(argv[i]);
        // Plain words, empty arguments and a lone "-" are passed over, not refused.
        if (argument.size() < 2 || !argument.startsWith('-'))
            continue;
        if (ownFlags.contains(argument)) {
            // The first request wins: "--version --help" asks for the version. The comparison
            // relies on "--help" staying first in ownFlags.
            if (reading.ask == Ask::start)
                reading.ask = argument == ownFlags.first() ? Ask::help : Ask::version;
            continue;
        }
        if (argument == credentialOption) {
            ++i;
            continue;
        }
        // "--platform=xcb" is cut to "platform" and carries its value, so nothing more is skipped;
        // "-platform xcb" skips "xcb" as well.
        QByteArray name = argument.mid(argument.startsWith("--") ? 2 : 1);
        const qsizetype equals = name.indexOf('=');
        const bool inlineValue = equals >= 0;
        if (inlineValue)
            name.truncate(equals);
        if (toolkitValued.contains(name)) {
            if (!inlineValue)
                ++i;
            continue;
        }
        // A flag takes no value, so "-sync" passes but "-sync=1" is refused.
        if (!inlineValue && toolkitFlags.contains(name))
            continue;
        reading.refusal = QByteArrayLiteral("tarnel: opción desconocida: ") + printable(argument) + usageHint;
        return reading;
    }
    return reading;
}

} // namespace tarnel
