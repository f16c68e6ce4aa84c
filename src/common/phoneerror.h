#pragma once

#include <QString>

#include <stdexcept>

namespace tarnel {

// The program's own refusal, carrying one Spanish sentence that is shown to the user unchanged.
class PhoneError : public std::runtime_error {
public:
    explicit PhoneError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }

    const QString &message() const { return m_message; }

private:
    QString m_message;
};

} // namespace tarnel
