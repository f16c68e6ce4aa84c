#pragma once

// The sentence shown to the user for an error caught by a platform operation.

#include <QString>

#include <exception>

namespace tarnel {

// PhoneError and NetworkError: their message; a decoding failure: its Spanish sentence; Cancelled and
// anything else: a generic sentence (callers drop a cancellation before asking for a text).
QString errorDescription(const std::exception_ptr &error);

// The sentence for a request refused for want of a permission. The platform's own words for that may be a
// bare permission code ("Permiso requerido: reports.read"), which tells the user nothing: this says in Spanish
// what the session may not do (`action`, "ver los reportes") and what to do about it.
QString forbiddenText(const QString &action);
// errorDescription, except that a refusal by permission (HTTP 403) becomes forbiddenText(action).
QString errorDescription(const std::exception_ptr &error, const QString &action);

} // namespace tarnel
