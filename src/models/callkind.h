#pragma once

#include <QHashFunctions>

namespace tarnel {

// How the current call is classified for the views and the call wizard.
enum class CallKind {
    external, // a party outside the company's PBX
    internal, // between extensions
    transfer, // reached the user by a transfer
};

inline size_t qHash(CallKind kind, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(kind), seed);
}

} // namespace tarnel
