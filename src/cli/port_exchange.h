// SPDX-License-Identifier: MIT
#pragma once

// The command sequences' link to the encoder on a command's port: its exchanges (traced with
// --trace; a port that takes no bytes is released at once), its pauses (Ctrl+C may end them)
// and its steps as --verbose notes.

#include "cli_context.h"
#include "link_exchange.h"

#include "encoder_exchange.h"

#include <QString>

namespace cli {

// Requests in a row without a byte of reply after which an encoder is given up (about 1 s with
// the pauses between them): a station's batch does not wait out a calibration's timeout for an
// encoder that has gone silent.
inline constexpr int MissedRepliesLimit = 3;

class PortExchange : public sequences::EncoderExchange {
public:
    enum class Pauses {
        Interruptible,   // Ctrl+C ends the sequence at its next pause
        HoldOnceWritten, // ... only before its first write: half a zero leaves settings nobody chose
    };

    PortExchange(EncoderLink &link, Context &context, QString command, Pauses pauses);

    sequences::ExchangeResult exchange(const QByteArray &request, int expectedLength, QByteArray &reply) override;
    QString lostPortText() const override { return lostPortText_; }
    QString silentText() const override { return silentText_; }
    bool pause(int ms, bool writesSent) override;
    void note(const QString &text) override;

private:
    EncoderLink &link_;
    Context &context_;
    QString command_;
    Pauses pauses_;
    QString lostPortText_;
    QString silentText_;
};

} // namespace cli
