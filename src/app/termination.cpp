#include "app/termination.h"

namespace tarnel {

namespace {

// Main thread only, like everything that asks.
Termination::Handler *s_handler = nullptr;

} // namespace

Termination::Handler::~Handler()
{
    if (s_handler == this)
        s_handler = nullptr;
}

void Termination::setHandler(Handler *handler)
{
    s_handler = handler;
}

Termination::Handler *Termination::handler()
{
    return s_handler;
}

bool Termination::request(Reason reason)
{
    return s_handler && s_handler->terminate(reason);
}

} // namespace tarnel
