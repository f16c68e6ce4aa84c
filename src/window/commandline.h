#pragma once

// What the program makes of its command line before the window system is looked for: an option that is neither
// the program's own nor one the toolkit takes is refused with one plain line on standard error and exit status 2,
// and "--help" or "--version" is answered, so that both are told even where no display can be reached.

#include <QByteArray>

#include <optional>

namespace tarnel {

class CommandLine {
public:
    CommandLine() = delete;

    // The exit status of a refused command line.
    static constexpr int refusedStatus = 2;

    // What the program is asked to do before any window: start, or print its help or its version and end.
    enum class Ask { start, help, version };

    struct Reading {
        // The line (ending in a line break) that refuses the command line: the first option that nobody takes.
        // None when the command line is fine.
        std::optional<QByteArray> refusal;
        // The first of "--help" and "--version" given answers; with neither the program starts.
        Ask ask = Ask::start;
    };

    // Arguments that are not options are left alone, as are the values of the options that take one; control
    // characters of a refused option are shown as "?". The credential option reaches here only as the last
    // argument (it is otherwise its own mode), where it asks for nothing and the program starts.
    static Reading read(int argc, const char *const *argv);
};

} // namespace tarnel
