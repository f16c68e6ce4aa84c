#pragma once

// The one way to end the application. Whatever wants the process to end (the quit command, the window's close,
// a termination signal, the restart after an update) asks here; the window's quit path answers: it asks the
// user when a call or unsaved work would be lost, stops the engine and ends the event loop. Nothing below the
// window needs to know who implements it.

namespace tarnel {

class Termination {
public:
    enum class Reason {
        // The user asked: the quit command, Ctrl+Q, the window's close.
        user,
        // The desktop asked (log-out, shut-down): SIGTERM or SIGINT. Nobody is asked.
        signal,
        // A restart into the version the package manager installed.
        update,
    };

    // Implemented by the quit path; a handler unregisters itself when it goes.
    class Handler {
    public:
        virtual ~Handler();
        // True when the application is on its way out (also when it already was); false when the user chose to
        // stay or the request could not be taken now.
        virtual bool terminate(Reason reason) = 0;
    };

    Termination() = delete;

    static void setHandler(Handler *handler);
    static Handler *handler();
    // Asks the quit path. Without a handler (no window yet, or a test without one) nothing ends: false.
    static bool request(Reason reason);
    // Whether a request of this kind may ask the user before ending.
    static bool mayAsk(Reason reason) { return reason != Reason::signal; }
};

} // namespace tarnel
