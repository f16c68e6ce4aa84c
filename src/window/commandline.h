#pragma once

// What the program makes of its command line before the window system is looked for: an option that is neither
// the program's own nor one the toolkit takes is refused with one plain line on standard error and exit status
// 2, so that a mistyped option is told as such even where no display can be reached.

#include <QByteArray>

#include <optional>

namespace tarnel {

class CommandLine {
public:
    CommandLine() = delete;

    // The exit status of a refused command line.
    static constexpr int refusedStatus = 2;

    // The first option of `argv` that nobody takes, if any. Arguments that are not options are left alone, as are
    // the values of the options that take one.
    static std::optional<QByteArray> unknownOption(int argc, const char *const *argv);
    // The line that reports it, ending in a line break; control characters of the option are shown as "?".
    static QByteArray unknownOptionLine(const QByteArray &option);
};

} // namespace tarnel
