#pragma once

// Starting a task that nobody awaits. QCoro tasks start at once and a dropped task runs on by itself, so
// detaching is only dropping the handle; the task's outcome shows in its owner's published state, and
// its own guards (keyedtask.h) decide what a late resumption may touch.

#include <QCoroTask>

namespace tarnel {

template <typename T> inline void detach(QCoro::Task<T> task)
{
    Q_UNUSED(task);
}

} // namespace tarnel
