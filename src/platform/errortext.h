#pragma once

// The sentence shown to the user for an error caught by a platform operation.

#include <QString>

#include <exception>

namespace tarnel {

// PhoneError and NetworkError: their message; a decoding failure: its Spanish sentence; Cancelled and
// anything else: a generic sentence (callers drop a cancellation before asking for a text).
QString errorDescription(const std::exception_ptr &error);

} // namespace tarnel
