// SPDX-License-Identifier: MIT
#pragma once

// What a command sequence needs of the link to the encoder: one exchange at a time, a pause
// between steps, and a place to tell what it does. The window and the companion each implement
// it over their own port, so that both send the same bytes and reach the same verdicts.

#include <QByteArray>
#include <QString>

namespace sequences {

enum class ExchangeResult {
    Complete,   // the expected number of bytes came (or the request went out, when none are awaited)
    Incomplete, // fewer bytes within the reply window; the reply holds what came
    PortLost,   // no port, or the request could not be written
    Silent,     // the face gave up on an encoder that stopped answering; the sequence ends here
};

class EncoderExchange {
public:
    virtual ~EncoderExchange() = default;

    // Sends `request` and collects `expectedLength` bytes of reply (0: none awaited).
    virtual ExchangeResult exchange(const QByteArray &request, int expectedLength, QByteArray &reply) = 0;
    // Waits `ms`. False when the sequence must end here: the program is closing, or the user
    // asked it to stop. Once `writesSent`, a face may hold on to the end instead, so that no
    // half-written setting is left behind.
    virtual bool pause(int ms, bool writesSent) = 0;
    // Why the last exchange found no port, in one sentence ("Cable disconnected! ...").
    virtual QString lostPortText() const { return QStringLiteral("the port is gone."); }
    // Why the face gave up on the encoder (Silent), in one sentence that starts in lower case.
    virtual QString silentText() const { return QStringLiteral("the encoder stopped answering."); }
    // A step as it begins, for a face that tells its user what goes on.
    virtual void note(const QString &text) { (void)text; }
    // Every poll reply a sequence reads, whole or not, for a face that shows readings.
    virtual void pollReplyRead(int index, const QByteArray &reply)
    {
        (void)index;
        (void)reply;
    }
};

} // namespace sequences
