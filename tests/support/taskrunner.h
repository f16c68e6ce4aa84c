#pragma once

// Running QCoro tasks from Qt Test functions. QCoro::waitFor never returns when the task throws, so tests
// use these instead:
//
//     const auto outcome = awaitTask(client.request<PBXUser>("/auth/me"));   // spins the event loop
//     QVERIFY(outcome.finished);
//     QCOMPARE(outcome.message(), QString("..."));                          // the error's user text
//
//     auto pending = startTask(client.request<PBXUser>("/auth/me"));        // runs while the test goes on
//     ... (reset the client, answer the server) ...
//     QVERIFY(pending.wait());
//     QVERIFY(pending.outcome().cancelled());

#include "common/json.h"
#include "common/networkerror.h"
#include "common/phoneerror.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QString>
#include <QTest>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace tarnel::testing {

template <typename T> struct Outcome {
    bool finished = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;

    bool succeeded() const { return finished && !error; }
    bool cancelled() const { return isCancelled(error); }

    // The user text carried by the error (PhoneError, NetworkError, json::DecodeError); empty without error.
    QString message() const
    {
        if (!error)
            return {};
        try {
            std::rethrow_exception(error);
        } catch (const PhoneError &e) {
            return e.message();
        } catch (const NetworkError &e) {
            return e.message();
        } catch (const json::DecodeError &e) {
            return e.message();
        } catch (const Cancelled &) {
            return QStringLiteral("<cancelled>");
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        } catch (...) {
        }
        return QStringLiteral("<unknown>");
    }

    template <typename E> bool failedWith() const
    {
        if (!error)
            return false;
        try {
            std::rethrow_exception(error);
        } catch (const E &) {
            return true;
        } catch (...) {
        }
        return false;
    }
};

namespace detail {

template <typename T> QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out->value = true;
        } else {
            out->value = co_await std::move(task);
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->finished = true;
}

} // namespace detail

template <typename T> class PendingTask {
public:
    explicit PendingTask(QCoro::Task<T> task)
        : m_outcome(std::make_shared<Outcome<T>>())
        , m_runner(detail::capture(std::move(task), m_outcome))
    {
    }

    bool finished() const { return m_outcome->finished; }
    // Spins the event loop until the task has finished; false on time-out.
    bool wait(int timeoutMs = 10000) const
    {
        return m_outcome->finished || QTest::qWaitFor([this] { return m_outcome->finished; }, timeoutMs);
    }
    const Outcome<T> &outcome() const { return *m_outcome; }

private:
    std::shared_ptr<Outcome<T>> m_outcome;
    QCoro::Task<> m_runner;
};

template <typename T> PendingTask<T> startTask(QCoro::Task<T> task)
{
    return PendingTask<T>(std::move(task));
}

template <typename T> Outcome<T> awaitTask(QCoro::Task<T> task, int timeoutMs = 10000)
{
    PendingTask<T> pending(std::move(task));
    pending.wait(timeoutMs);
    return pending.outcome();
}

// A clock for a countdown that ticks one "second" a moment, counting them and letting the event loop run in
// between, so that a half-minute countdown runs through within a test.
inline std::function<QCoro::Task<>()> countingClock(int &seconds)
{
    return [&seconds]() -> QCoro::Task<> {
        ++seconds;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    };
}

} // namespace tarnel::testing
