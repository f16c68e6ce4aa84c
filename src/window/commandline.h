#pragma once

// What the program makes of its command line before the window system is looked for: an option that is neither
// the program's own nor one the toolkit takes, or an option of the program's without its value, is refused with
// one plain line on standard error and exit status 2, so that it is told as such even where no display can be
// reached.

#include <QByteArray>

#include <optional>

namespace tarnel {

class CommandLine {
public:
    CommandLine() = delete;

    // The exit status of a refused command line.
    static constexpr int refusedStatus = 2;

    // The line (ending in a line break) that refuses the command line: the first option that nobody takes, or the
    // program's own option that lacks its value. None when the command line is fine. Arguments that are not
    // options are left alone, as are the values of the options that take one; control characters of the
    // option are shown as "?".
    static std::optional<QByteArray> refusal(int argc, const char *const *argv);
};

} // namespace tarnel
