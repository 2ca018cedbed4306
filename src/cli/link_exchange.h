// SPDX-License-Identifier: MIT
#pragma once

// The exchanges that the sub-commands run on an encoder's port, with the trace, the one-line
// report of a failed exchange, and the pacing of runs of readings.

#include "cli_context.h"
#include "encoder_link.h"

#include "serial_port.h"
#include "transaction.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <optional>

namespace cli {

// One exchange on `port` (named `portPath` in the trace), written to standard error request
// and reply with --trace.
serial::TransactionResult transact(Context &context, const QString &portPath, serial::SerialPort *port,
                                   const QByteArray &request, int expectedLength, QByteArray &reply);
serial::TransactionResult transact(EncoderLink &link, Context &context, const QByteArray &request,
                                   int expectedLength, QByteArray &reply);

// How a request is named in messages: "1", or "Unlock + Z" for a protected one.
QString requestName(const QByteArray &request);

// Runs one exchange. Anything but a complete reply is reported as a failure ("no reply", "Cable
// disconnected!") and gives false.
bool exchange(EncoderLink &link, Context &context, const QByteArray &request, int expectedLength,
              QByteArray &reply);

// Sends a request that awaits no reply, without reporting a failure: false and its text when
// the request did not go out (the port, gone, is closed), for a caller that says more in the
// same line.
bool sendRequest(EncoderLink &link, Context &context, const QByteArray &request, QString &failure);

// Reports a failed exchange; a port that took no bytes is closed.
void reportExchangeFailure(EncoderLink &link, Context &context, const QByteArray &request,
                           serial::TransactionResult result, qsizetype received, int expectedLength);

// The kind of a failed exchange: no reply (missing or short), or the port lost.
FailureKind exchangeFailureKind(serial::TransactionResult result);

// The text of a failed exchange.
QString exchangeFailureText(const EncoderLink &link, const QByteArray &request,
                            serial::TransactionResult result, qsizetype received, int expectedLength);

// Sleeps `ms` milliseconds in short slices; false as soon as a stop is requested.
bool pause(Context &context, int ms);

// Paces a run of readings like a timer: the next reading is due one interval after the last
// one began, and a reading that took longer than the interval is followed at once, without a
// burst to catch up. An interval of 0 runs them back to back.
class ReadingPacer {
public:
    explicit ReadingPacer(qint64 intervalMs) : intervalMs_(intervalMs) { clock_.start(); }

    // Waits until the next reading is due and gives its start in ms since the first; nothing
    // when a stop was requested.
    std::optional<qint64> next(Context &context);

private:
    qint64 intervalMs_;
    QElapsedTimer clock_;
    qint64 nextStartMs_ = 0;
    bool first_ = true;
};

} // namespace cli
