// SPDX-License-Identifier: MIT
#pragma once

// One request/reply exchange on an open port: purge, send the request byte by byte, collect
// the reply until it has the expected length or the reply window has passed.

#include "serial_port.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <optional>

namespace serial {

enum class TransactionResult {
    Complete,    // at least the expected number of bytes arrived (all waiting bytes taken)
    Incomplete,  // fewer within the reply window; the reply holds what came
    NoPort,      // no port open: nothing sent, reply unchanged
    WriteFailed, // the last request byte could not be written: reply unchanged
};

struct TransactionTiming {
    int gapBeforeByteMs = 2;  // before every request byte after the first
    int pauseAfterLastMs = 1; // after the last request byte
    int replyWindowMs = 300;  // measured from the moment the reply buffer is cleared
};

// `port` may be null (no port). The request must not be empty.
TransactionResult runTransaction(SerialPort *port, const QByteArray &request, qint32 expectedLength,
                                 QByteArray &reply, const TransactionTiming &timing = {});

// An exchange in two halves, for a caller that has something better to do than sleep while the
// reply crosses the line: the request is sent now and the reply collected later. Together they
// do what runTransaction does.
struct SentRequest {
    QByteArray request;
    qint32 expectedLength = 0;
    QElapsedTimer sinceLastByte; // started when the request's last byte was written
};

// Purges and writes the request. Nothing when it was sent; NoPort or WriteFailed when not.
std::optional<TransactionResult> sendRequest(SerialPort *port, const QByteArray &request, qint32 expectedLength,
                                             SentRequest &sent, const TransactionTiming &timing = {});

// Waits out what is left of the pause after the request and collects its reply, as long as the
// reply window allows from the request's last byte. With `late`, the caller did not come
// straight from sending but after other work, so a reply found whole says nothing about when it
// came and teaches the port's reply timing nothing.
TransactionResult collectReply(SerialPort *port, const SentRequest &sent, QByteArray &reply,
                               const TransactionTiming &timing = {}, bool late = false);

// What a look at a reply can teach the port's reply timing.
enum class ReplyLook {
    Late,    // the caller came after other work: nothing
    WhenDue, // at the time replyDueUs gave: a reply found whole came at or before it
    Again,   // soon after a look that found it not yet whole: about when it came whole
};

// One look, without waiting, at the reply to a request sent earlier: Complete once it has come
// whole, Incomplete once the reply window has passed without it or the line under the port has
// hung up (the reply holds what came), nothing while it may still come, its bytes left in the
// driver.
std::optional<TransactionResult> lookForReply(SerialPort *port, const SentRequest &sent, QByteArray &reply,
                                              ReplyLook look, const TransactionTiming &timing = {});

// When the reply to `sent` is expected whole, in microseconds after the request's last byte, as
// the port has learnt it; nothing while that is not known.
std::optional<qint64> replyDueUs(SerialPort *port, const SentRequest &sent);

} // namespace serial
