// SPDX-License-Identifier: MIT
#include "link_exchange.h"

#include "output.h"
#include "trace_format.h"

#include "quarn_konstante.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace cli {

// Without --trace the exchange runs untouched. With it, the request and, when relevant, the reply
// are each written to standard error as one line, timed in microseconds since the run started and
// flushed at once.
serial::TransactionResult transact(Context &context, const QString &portPath, serial::SerialPort *port,
                                   const QByteArray &request, int expectedLength, QByteArray &reply)
{
    if (!context.trace)
        return serial::runTransaction(port, request, expectedLength, reply);
    // A null port is traced with rate 0.
    const qint32 rate = port != nullptr ? port->baudRate() : 0;
    const auto trace = [&](TraceDirection direction, const QByteArray &bytes, const QString &note) {
        *context.err << traceLine(context.started.nsecsElapsed() / 1000, portPath, rate, direction, bytes, note)
                     << '\n';
        context.err->flush();
    };
    // The request is shown before it goes out, so that a hanging exchange shows what it waits on.
    const bool open = port != nullptr && port->isOpen();
    // A closed or missing port gets the NoPort note on the request line itself, because no reply
    // line follows a NoPort result.
    trace(TraceDirection::Sent, request,
          open ? QString() : replyTraceNote(serial::TransactionResult::NoPort, 0, expectedLength));
    const serial::TransactionResult result = serial::runTransaction(port, request, expectedLength, reply);
    // A request that awaits no reply shows one only when bytes came anyway.
    const bool replyShown = result == serial::TransactionResult::WriteFailed
                            || (result != serial::TransactionResult::NoPort && (expectedLength > 0 || !reply.isEmpty()));
    if (replyShown) {
        // Only Complete and Incomplete carry reply bytes. Any other result shows none, with a
        // count of 0.
        const bool received = result == serial::TransactionResult::Complete
                              || result == serial::TransactionResult::Incomplete;
        trace(TraceDirection::Received, received ? reply : QByteArray(),
              replyTraceNote(result, received ? reply.size() : 0, expectedLength));
    }
    return result;
}

serial::TransactionResult transact(EncoderLink &link, Context &context, const QByteArray &request,
                                   int expectedLength, QByteArray &reply)
{
    const serial::TransactionResult result =
        transact(context, link.entry.path, link.port.get(), request, expectedLength, reply);
    // Every request handed to an open port is counted, including one whose write failed. A NoPort
    // exchange sent nothing and is not counted.
    if (result != serial::TransactionResult::NoPort)
        ++link.requestsSent;
    return result;
}

QString requestName(const QByteArray &request)
{
    const auto name = [](char byte) {
        const auto code = static_cast<unsigned char>(byte);
        // Printable ASCII other than space (0x21 to 0x7E) names itself. Any other byte is shown as
        // two uppercase hex digits, so 0x05 gives "05" and a space gives "20".
        return code >= 0x21 && code < 0x7F ? QString(QLatin1Char(byte))
                                            : QString::fromLatin1(QByteArray(1, byte).toHex().toUpper());
    };
    // A request that is only the unlock prefix, with nothing after it, falls through and is named
    // by its first byte.
    if (request.size() > quarn::UnlockPrefix.size() && request.startsWith(quarn::UnlockPrefix))
        return QStringLiteral("Unlock + ") + name(request.at(quarn::UnlockPrefix.size()));
    return request.isEmpty() ? QString() : name(request.at(0));
}

FailureKind exchangeFailureKind(serial::TransactionResult result)
{
    // Incomplete, whether the reply was missing or short, is NoReply. Every other result passed in
    // is taken as the port lost.
    return result == serial::TransactionResult::Incomplete ? FailureKind::NoReply : FailureKind::PortLost;
}

QString exchangeFailureText(const EncoderLink &link, const QByteArray &request,
                            serial::TransactionResult result, qsizetype received, int expectedLength)
{
    const QString command = QStringLiteral("\"%1\"").arg(requestName(request));
    switch (result) {
    case serial::TransactionResult::Complete:
        return {};
    case serial::TransactionResult::Incomplete:
        // The received count tells silence from a short reply; 3 bytes of 8 gives "... 3 of 8
        // bytes within 300 ms".
        return received == 0
                   ? QStringLiteral("no reply to %1 within 300 ms on %2").arg(command, link.entry.path)
                   : QStringLiteral("incomplete reply to %1 on %2: %3 of %4 bytes within 300 ms")
                         .arg(command, link.entry.path)
                         .arg(received)
                         .arg(expectedLength);
    case serial::TransactionResult::NoPort:
        return QStringLiteral("%1 not sent: the port %2 is closed").arg(command, link.entry.path);
    case serial::TransactionResult::WriteFailed: {
        // The driver's error text is appended after ": " when the port exists and has one.
        const QString reason = link.port != nullptr ? link.port->errorText() : QString();
        return QStringLiteral("Cable disconnected! %1 could not be written to %2%3")
            .arg(command, link.entry.path, reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
    }
    }
    // Reached only by a value outside the enumerators handled above.
    return {};
}

bool exchange(EncoderLink &link, Context &context, const QByteArray &request, int expectedLength,
              QByteArray &reply)
{
    const serial::TransactionResult result = transact(link, context, request, expectedLength, reply);
    if (result == serial::TransactionResult::Complete)
        return true;
    // The received count matters only for Incomplete; every other result reports 0 bytes.
    const qsizetype received = result == serial::TransactionResult::Incomplete ? reply.size() : 0;
    reportExchangeFailure(link, context, request, result, received, expectedLength);
    return false;
}

bool sendRequest(EncoderLink &link, Context &context, const QByteArray &request, QString &failure)
{
    QByteArray reply;
    const serial::TransactionResult result = transact(link, context, request, 0, reply);
    if (result == serial::TransactionResult::Complete)
        return true;
    // No reply is awaited, so both counts are 0. Unlike exchange, nothing is reported here; the
    // caller writes the text in its own line.
    failure = exchangeFailureText(link, request, result, 0, 0);
    if (result == serial::TransactionResult::WriteFailed && link.port != nullptr)
        link.port->close();
    return false;
}

void reportExchangeFailure(EncoderLink &link, Context &context, const QByteArray &request,
                           serial::TransactionResult result, qsizetype received, int expectedLength)
{
    // The text is built before the port is closed, so errorText is read while the port is still as
    // it was after the failed write.
    const QString text = exchangeFailureText(link, request, result, received, expectedLength);
    // A port that takes no more bytes is gone; nothing further is sent to it.
    if (result == serial::TransactionResult::WriteFailed && link.port != nullptr)
        link.port->close();
    fail(context, exchangeFailureKind(result), text, link.entry.path);
}

bool pause(Context &context, int ms)
{
    using Clock = std::chrono::steady_clock;
    // A steady clock is used, so a change of the wall clock neither shortens nor stretches the
    // pause.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    // Short slices, so that Ctrl+C is noticed within a few milliseconds.
    constexpr auto slice = std::chrono::milliseconds(10);
    for (;;) {
        // The stop is checked before the deadline, so a stop requested during the last slice still
        // gives false. A ms of 0 or less returns true at once unless a stop is already pending.
        if (context.stopRequested())
            return false;
        const Clock::time_point now = Clock::now();
        if (now >= end)
            return true;
        // Sleeps for the smaller of the time left and one slice.
        std::this_thread::sleep_for(std::min<Clock::duration>(end - now, slice));
    }
}

std::optional<qint64> ReadingPacer::next(Context &context)
{
    // The first reading starts without waiting, and so does every reading when the interval is 0.
    if (!first_ && intervalMs_ > 0) {
        const qint64 wait = nextStartMs_ - clock_.elapsed();
        if (wait > 0 && !pause(context, static_cast<int>(wait)))
            return std::nullopt;
    }
    first_ = false;
    // Readings nobody can see any more are not taken.
    if (context.stopRequested() || !context.outputError.isEmpty())
        return std::nullopt;
    const qint64 startMs = clock_.elapsed();
    // This holds the due time of the next reading. With an interval of 100, readings starting at 0
    // and 100 leave it at 200. If the next call then comes at 350, it does not wait and the due
    // time becomes 350, not 300, so missed slots are not run in a burst.
    nextStartMs_ = std::max(nextStartMs_ + intervalMs_, startMs);
    return startMs;
}

} // namespace cli
