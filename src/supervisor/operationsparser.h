#pragma once

// The live operations stream, read one byte at a time: OperationsByteParser cuts the bytes into
// text lines (CR, LF or CR LF) and OperationsEventParser assembles the lines into server-sent
// events, decoding the data of each "operations" event as one OperationsSnapshot.
//
// One byte parser serves one connection. Nothing is flushed when the stream ends: an unterminated
// line or an event without its closing blank line yields nothing. After a PhoneError the parser
// keeps the state it had at the throw and must not be fed again.

#include "supervisor/operationssnapshot.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <string>

namespace tarnel {

class OperationsEventParser {
public:
    // UTF-8 bytes one event may count (field lines with name, colon and value; comments excluded).
    static constexpr qint64 maxEventBytes = 2'000'000;

    // Takes one line without its terminator. Returns the snapshot of an "operations" event with data
    // when this line is the blank line that ends it. Throws PhoneError when the event grows too
    // large, and json::DecodeError when the event's data is not a snapshot; after a decode error,
    // as after every completed event, the parser starts clean.
    std::optional<OperationsSnapshot> append(const QString &line);

private:
    void reset();

    // Value of the last "event" field of the current event.
    QString event;
    // Values of the "data" fields, in arrival order.
    QList<QString> data;
    // UTF-8 bytes of the counted lines of the current event.
    qint64 size = 0;
};

class OperationsByteParser {
public:
    // Bytes one line may hold before its terminator.
    static constexpr qsizetype maxLineBytes = 2'000'000;

    // Takes the next byte of the stream. Returns a snapshot only when this byte completes an
    // "operations" event with data. Throws PhoneError for an over-long line or a line that is not
    // UTF-8, and passes on the event parser's errors unchanged.
    // The reader hands over every byte of a large stream one by one, so the byte of a line that goes on
    // is taken inline.
    std::optional<OperationsSnapshot> append(quint8 byte)
    {
        if (byte != 13 && byte != 10) [[likely]] {
            afterCR = false;
            line.push_back(char(byte));
            if (line.size() > std::size_t(maxLineBytes)) [[unlikely]]
                lineTooLong();
            return std::nullopt;
        }
        return lineEnd(byte);
    }

    // The same for a run of received bytes, taken in order as by the one-byte form: stops right after the
    // byte that completes a snapshot and returns it. `consumed` tells how many bytes were taken (all of them
    // when none completed a snapshot; on a throw, up to and including the byte that threw). A line's bytes
    // are copied in one piece rather than one by one.
    std::optional<OperationsSnapshot> append(const char *bytes, qsizetype size, qsizetype &consumed);

private:
    [[noreturn]] static void lineTooLong();
    std::optional<OperationsSnapshot> lineEnd(quint8 byte);

    // Bytes of the current line, not yet terminated (its capacity is kept from line to line).
    std::string line;
    // The last byte ended a line with CR, so an LF right after it ends nothing.
    bool afterCR = false;
    // No line of this connection has ended yet: only that line may start with a byte-order mark.
    bool firstLine = true;
    OperationsEventParser events;
};

} // namespace tarnel
