#pragma once

// The live operations stream: OperationsByteParser cuts the bytes into text lines (CR, LF or
// CR LF) and OperationsEventParser assembles the lines into server-sent events, decoding the data
// of each "operations" event as one OperationsSnapshot.
//
// Framing and decoding can be taken apart: `frame` gives the data of each completed "operations"
// event still undecoded, and `decode` (a pure function, safe on any thread) turns it into the
// snapshot, so a reader can keep the costly decoding away from the thread that reads the bytes.
//
// One byte parser serves one connection. Nothing is flushed when the stream ends: an unterminated
// line or an event without its closing blank line yields nothing. After a PhoneError the parser
// keeps the state it had at the throw and must not be fed again.

#include "models/supervisor/operationssnapshot.h"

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

    // The same for one line of valid UTF-8 without its terminator, without decoding: returns the data
    // of a completed "operations" event (its "data" values joined by LF) for `decode`.
    std::optional<QByteArray> appendFramed(QByteArrayView line);

    // The snapshot carried by the data of one "operations" event; throws json::DecodeError.
    static OperationsSnapshot decode(const QByteArray &data);

private:
    void reset();

    // Value of the last "event" field of the current event, in UTF-8.
    QByteArray event;
    // Values of the "data" fields in arrival order, already joined with LF (in UTF-8), and how many.
    QByteArray data;
    qsizetype dataLines = 0;
    // UTF-8 bytes of the counted lines of the current event.
    qint64 size = 0;
};

class OperationsByteParser {
public:
    // Bytes one line may hold before its terminator.
    static constexpr qsizetype maxLineBytes = 2'000'000;

    // Takes the next byte of the stream. Returns a snapshot only when this byte completes an
    // "operations" event with data. Throws PhoneError for an over-long line or a line that is not
    // UTF-8, and passes on the event parser's errors unchanged. The byte of a line that goes on is
    // taken inline.
    std::optional<OperationsSnapshot> append(quint8 byte)
    {
        if (byte != 13 && byte != 10) [[likely]] {
            afterCR = false;
            line.push_back(char(byte));
            if (line.size() > std::size_t(maxLineBytes)) [[unlikely]]
                lineTooLong();
            return std::nullopt;
        }
        if (std::optional<QByteArray> data = lineEnd(byte))
            return OperationsEventParser::decode(*data);
        return std::nullopt;
    }

    // The same for a run of received bytes, taken in order as by the one-byte form: stops right after the
    // byte that completes a snapshot and returns it. `consumed` tells how many bytes were taken (all of them
    // when none completed a snapshot; on a throw, up to and including the byte that threw). A line's bytes
    // are copied in one piece rather than one by one.
    std::optional<OperationsSnapshot> append(const char *bytes, qsizetype size, qsizetype &consumed);

    // The run form without decoding: stops right after the byte that completes an "operations" event
    // with data and returns that event's data for OperationsEventParser::decode. Lines are found by a
    // block search, and a line received whole is read where it lies, without a copy.
    std::optional<QByteArray> frame(const char *bytes, qsizetype size, qsizetype &consumed);

private:
    [[noreturn]] static void lineTooLong();
    // The buffered line ends with the terminator `byte`.
    std::optional<QByteArray> lineEnd(quint8 byte);
    // A whole line ends (not a CR LF's LF); `text` is its bytes.
    std::optional<QByteArray> completeLine(QByteArrayView text);

    // Bytes of the current line, not yet terminated (its capacity is kept from line to line).
    std::string line;
    // The line that has just ended, while its event parser reads it.
    std::string ended;
    // The last byte ended a line with CR, so an LF right after it ends nothing.
    bool afterCR = false;
    // No line of this connection has ended yet: only that line may start with a byte-order mark.
    bool firstLine = true;
    OperationsEventParser events;
};

} // namespace tarnel
