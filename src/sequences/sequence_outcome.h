// SPDX-License-Identifier: MIT
#pragma once

// What a command sequence did: the writes it sent, what a reading after them showed, and when it
// failed, why and what the writes it had sent by then changed.

#include "poll_decoding.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace sequences {

enum class SequenceFailure {
    None,
    PositionError, // the encoder's error flag: nothing to set a zero to
    ShaftMoving,   // the shaft turns too fast or too unsteadily to judge a zero; nothing was sent
    Unsupported,   // the encoder lacks the command
    NoReply,       // the encoder stopped answering, or its replies came spoilt
    PortLost,      // the port took no more bytes
    NotConfirmed,  // the reading after a write shows that it did not take
    Interrupted,   // the program is closing, or the user asked to stop
};

// A write the sequence sent, in the order sent.
enum class Write { ZeroOffsetCleared, ZeroOffset, MultiturnZero, Save, FactoryReset, ResetStatus };
struct SentWrite {
    Write write = Write::Save;
    std::int32_t value = 0; // ZeroOffset: the position that reads 0

    // "zero offset 2", "zero offset 123456", "multiturn 0", "save" ...
    QString name() const;
};

// What the writes ask of the encoder, in one clause: "the zero offset was cleared and the turn
// count set to 0; nothing was saved". "nothing was sent" for none.
QString changesText(const QList<SentWrite> &sent);

struct SequenceOutcome {
    SequenceFailure failure = SequenceFailure::None;
    // The window's words for a failed command ("Set zero offset failed!").
    QString title;
    // Why it failed, one sentence without the changes.
    QString why;
    QList<SentWrite> sent;
    // What readings after the writes showed, and what went out that no reading can show.
    QStringList confirmed;
    QStringList unconfirmable;
    // The last reading of the sequence that was fit to act on.
    std::optional<quarn::PositionWord> finalPosition;
    std::optional<std::int32_t> zeroOffset;
    std::optional<std::uint16_t> statusWord;
    std::optional<std::uint16_t> persistentStatusWord;
    // One line for people: what was done and confirmed (success) or what failed and what the
    // writes changed (failure).
    QString text;

    bool ok() const { return failure == SequenceFailure::None; }
    bool anyWriteSent() const { return !sent.isEmpty(); }
    QStringList sentNames() const;
};

// "<why> Sent: zero offset 2, multiturn 0: the zero offset was cleared and the turn count set to 0;
// nothing was saved." The sentence about what was sent is left out when nothing was.
QString failureText(const QString &why, const QList<SentWrite> &sent);

} // namespace sequences
