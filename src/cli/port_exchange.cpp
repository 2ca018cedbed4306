// SPDX-License-Identifier: MIT
#include "port_exchange.h"

#include "output.h"

#include <chrono>
#include <thread>

namespace cli {

PortExchange::PortExchange(EncoderLink &link, Context &context, QString command, Pauses pauses)
    : link_(link), context_(context), command_(std::move(command)), pauses_(pauses)
{
}

// Turns one transaction into the sequence's result: Complete; Incomplete (noted, encoder still
// answering); Silent after MissedRepliesLimit empty replies in a row; or PortLost. The
// missed-reply count lives on the link, so it carries over between exchanges on that link.
sequences::ExchangeResult PortExchange::exchange(const QByteArray &request, int expectedLength, QByteArray &reply)
{
    const serial::TransactionResult result = transact(link_, context_, request, expectedLength, reply);
    switch (result) {
    case serial::TransactionResult::Complete:
        // A request that expects no reply says nothing about whether the encoder answers, so the
        // count is left unchanged.
        if (expectedLength > 0)
            link_.repliesMissedInARow = 0;
        return sequences::ExchangeResult::Complete;
    case serial::TransactionResult::Incomplete:
        writeNote(context_, command_ + QStringLiteral(": ")
                                + exchangeFailureText(link_, request, result, reply.size(), expectedLength));
        // A spoilt or short reply is an encoder that still answers; only silence counts.
        link_.repliesMissedInARow = reply.isEmpty() ? link_.repliesMissedInARow + 1 : 0;
        if (link_.repliesMissedInARow >= MissedRepliesLimit) {
            silentText_ = QStringLiteral("the encoder stopped answering: no reply to %1 requests in a row on %2 "
                                         "(the last \"%3\").")
                              .arg(link_.repliesMissedInARow)
                              .arg(link_.entry.path, requestName(request));
            return sequences::ExchangeResult::Silent;
        }
        return sequences::ExchangeResult::Incomplete;
    case serial::TransactionResult::WriteFailed:
    case serial::TransactionResult::NoPort:
        break;
    }
    // The text is kept for lostPortText(). A reply size of 0 is reported, since the port took no
    // exchange.
    lostPortText_ = exchangeFailureText(link_, request, result, 0, expectedLength) + u'.';
    // A port that takes no bytes is gone: released at once.
    if (result == serial::TransactionResult::WriteFailed)
        link_.port->close();
    return sequences::ExchangeResult::PortLost;
}

// With Interruptible, or before any write has been sent, cli::pause may end the wait on a stop
// request, and its result is passed on. With HoldOnceWritten after a write, the thread sleeps the
// full time and returns true, so the sequence is not stopped halfway through its writes.
bool PortExchange::pause(int ms, bool writesSent)
{
    if (pauses_ == Pauses::Interruptible || !writesSent)
        return cli::pause(context_, ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return true;
}

void PortExchange::note(const QString &text)
{
    writeNote(context_, command_ + QStringLiteral(": ") + text);
}

} // namespace cli
