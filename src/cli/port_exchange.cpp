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

sequences::ExchangeResult PortExchange::exchange(const QByteArray &request, int expectedLength, QByteArray &reply)
{
    const serial::TransactionResult result = transact(link_, context_, request, expectedLength, reply);
    switch (result) {
    case serial::TransactionResult::Complete:
        return sequences::ExchangeResult::Complete;
    case serial::TransactionResult::Incomplete:
        writeNote(context_, command_ + QStringLiteral(": ")
                                + exchangeFailureText(link_, request, result, reply.size(), expectedLength));
        return sequences::ExchangeResult::Incomplete;
    case serial::TransactionResult::WriteFailed:
    case serial::TransactionResult::NoPort:
        break;
    }
    lostPortText_ = exchangeFailureText(link_, request, result, 0, expectedLength) + u'.';
    // A port that takes no bytes is gone: released at once.
    if (result == serial::TransactionResult::WriteFailed)
        link_.port->close();
    return sequences::ExchangeResult::PortLost;
}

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
