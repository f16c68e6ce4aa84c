#pragma once

// Awaiting a task without letting its failure escape, for coroutines that must first check that their owner
// is still alive before they touch any state (and a coroutine may not suspend inside a catch handler).

#include <QCoroTask>

#include <exception>
#include <optional>
#include <utility>

namespace tarnel {

// How an awaited task ended: its failure, or null when it succeeded. (A task cannot carry an exception_ptr as
// its own result, hence the wrapper.)
struct Attempt {
    std::exception_ptr failure;
};

// Awaits `task` and hands back how it ended.
template <typename Task> QCoro::Task<Attempt> attempt(Task task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        co_return Attempt{std::current_exception()};
    }
    co_return Attempt{};
}

// How an awaited task with a value ended: its value, or its failure.
template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr failure;
};

// Awaits `task` and hands back its value or its failure.
template <typename T> QCoro::Task<Outcome<T>> outcome(QCoro::Task<T> task)
{
    try {
        T value = co_await std::move(task);
        co_return Outcome<T>{std::move(value), nullptr};
    } catch (...) {
        co_return Outcome<T>{std::nullopt, std::current_exception()};
    }
}

} // namespace tarnel
