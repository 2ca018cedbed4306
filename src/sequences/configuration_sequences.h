// SPDX-License-Identifier: MIT
#pragma once

// The configuration commands, written once for the window and the companion: set zero here,
// multiturn 0, reset of the persistent status and reset to factory settings. Each sends the
// window's requests in its order with its pauses, ends with readings that check what it set, and
// tells what it sent, what a reading confirmed and, when it failed, what it changed.

#include "encoder_exchange.h"
#include "sequence_outcome.h"

#include "identification.h"

namespace sequences {

// The pause between the steps of "Set zero here" and the settle time after the two resets.
inline constexpr int StepPauseMs = 100;
inline constexpr int ResetSettleMs = 500;
// How long a zero waits for a shaft that turns too fast or unsteadily to settle.
inline constexpr int DefaultSettleMs = 2000;

// The window's words for a failed command.
QString zeroFailedTitle();       // "Set zero offset failed!"
QString multiturnFailedTitle();  // "Set multitirn failed!"
QString saveFailedTitle();       // "Value Save failed!"
QString resetFailedTitle();      // "Command failed!"

// Set zero here. The shaft is watched first (up to `settleMs` for it to settle); then zero offset
// 2, multiturn 0, a position reading, zero offset at that position, a reading that must show the
// counts at 0 before anything is saved, multiturn 0, save, multiturn 0, and a closing reading
// whose whole position (turns included) must lie where the zero puts the shaft.
SequenceOutcome runZeroSequence(EncoderExchange &link, const quarn::EncoderIdentity &identity, int settleMs);

// Multiturn 0 (multiturn encoders): the shaft watched as for a zero, the request, and a reading
// that must show turns 0, or -1 or +1 just across the turn's edge on the side the shaft moved.
SequenceOutcome runMultiturnZeroSequence(EncoderExchange &link, const quarn::EncoderIdentity &identity,
                                         int settleMs);

// Reset of the persistent status: the request, 500 ms, and where the firmware has the persistent
// status word, readings of both status words that must agree. Without it, the reset is sent but
// cannot be read back.
SequenceOutcome runResetStatusSequence(EncoderExchange &link, const quarn::EncoderIdentity &identity);

// Reset to factory settings: the request, 500 ms, and a reading that shows the encoder answers.
// No reading shows the settings themselves, so the reset counts as sent, not as confirmed.
SequenceOutcome runFactoryResetSequence(EncoderExchange &link, const quarn::EncoderIdentity &identity);

} // namespace sequences
