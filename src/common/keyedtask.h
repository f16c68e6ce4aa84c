#pragma once

// Keyed tasks: work tied to a key (a session generation, a revision token, a session scope, a search text)
// must drop what it receives once the key has changed, and a coroutine must never resume into an object that
// is gone. QCoro tasks cannot be cancelled from outside, so every resumption is guarded instead:
//
//     KeyGuard guard(this, [this] { return m_generation; });   // captured before the wait
//     auto answer = co_await client.request<Foo>("/foo");
//     if (!guard.current())                                   // owner gone or key changed: drop it
//         co_return;
//     guard.ensure();                                         // same, but throws Cancelled
//
// The key is read once at construction; `current()` first checks that the owner still exists (a QPointer)
// and only then reads the key again, so the key function may use the owner freely. A guard without a key
// function only watches the owner. Keys are compared with ==.
//
// Rule for coroutines of QObjects: capture a guard before each co_await and test it right after, before
// touching any member. A late answer is dropped silently; a caller that must fail throws `Cancelled`, which
// callers in turn drop without a message.

#include "common/networkerror.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <type_traits>
#include <utility>

namespace tarnel {

template <typename Key = bool> class KeyGuard {
public:
    // Watches `owner` only.
    explicit KeyGuard(const QObject *owner)
        : m_owner(owner)
        , m_key()
    {
    }

    // Watches `owner` and the key given by `key()`, read now and again at each check.
    template <typename KeyFunction>
    requires std::is_invocable_r_v<Key, KeyFunction> KeyGuard(const QObject *owner, KeyFunction &&key)
        : m_owner(owner)
        , m_keyFunction(std::forward<KeyFunction>(key))
        , m_key(m_keyFunction())
    {
    }

    // The owner still exists and the key has not changed since the guard was made.
    bool current() const
    {
        if (!m_owner)
            return false;
        return !m_keyFunction || m_keyFunction() == m_key;
    }
    explicit operator bool() const { return current(); }

    // The owner still exists, whatever the key.
    bool ownerAlive() const { return !m_owner.isNull(); }

    // Throws Cancelled unless current().
    void ensure() const
    {
        if (!current())
            throw Cancelled();
    }

    const Key &key() const { return m_key; }

private:
    QPointer<const QObject> m_owner;
    std::function<Key()> m_keyFunction;
    Key m_key;
};

template <typename KeyFunction>
KeyGuard(const QObject *, KeyFunction &&) -> KeyGuard<std::decay_t<std::invoke_result_t<KeyFunction>>>;

} // namespace tarnel
