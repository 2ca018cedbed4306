// SPDX-License-Identifier: MIT
#pragma once

// `zero`, `mt-zero`, `factory-reset` and `reset-status`: the window's command sequences (the
// same requests in the same order with the same pauses, written once in src/sequences) on the
// encoder's port, each ending with readings that check what it set. Exit code 0 only when
// the readings confirm it; a failure names what the writes sent by then changed.

#include "cli_context.h"
#include "command.h"
#include "encoder_link.h"
#include "output.h"

#include "poll_decoding.h"
#include "sequence_outcome.h"

#include <QString>

#include <optional>

namespace cli {

// A position reading that may decide or confirm a write, or why the reading cannot.
struct UsableReading {
    std::optional<quarn::PositionWord> position;
    QString why;           // when there is none
    bool portLost = false; // the request did not go out; already reported
    bool flagged = false;  // the reading carries the encoder's error flag
};

// A poll step at `index` whose reply must come whole, with its echo and without the error flag.
UsableReading readUsablePosition(EncoderLink &link, Context &context, int index);

// The kind of failure a sequence's failure is.
FailureKind failureKindOf(sequences::SequenceFailure failure);

// Reports a finished sequence: its line (or JSON object) on success, else the failure with what
// the writes changed (in the JSON error object's "details" too). Returns the exit code.
int reportSequence(Context &context, OutputFormat format, const QString &command,
                   const sequences::SequenceOutcome &outcome);

inline constexpr int DefaultSettleSeconds = 2;

// Set zero here. Waits up to `settleSeconds` for a shaft that turns too fast or unsteadily.
int runZero(EncoderLink &link, OutputFormat format, Context &context, int settleSeconds = DefaultSettleSeconds);
// Multiturn 0; refused for a single-turn encoder, whose window hides the button.
int runMultiturnZero(EncoderLink &link, OutputFormat format, Context &context,
                     int settleSeconds = DefaultSettleSeconds);
// Reset to factory settings.
int runFactoryReset(EncoderLink &link, OutputFormat format, Context &context);
// Reset of the persistent status; refused for firmware whose minor version is below 9, as the
// window's button is.
int runResetStatus(EncoderLink &link, OutputFormat format, Context &context);

// --settle, as zero, mt-zero and commission take it; the seconds, or nothing (and the usage
// error) for a bad value.
CommandOption settleOption();
std::optional<int> settleSeconds(const GivenOptions &given, QString &usageError);

Command zeroCommand();
Command multiturnZeroCommand();
Command factoryResetCommand();
Command resetStatusCommand();

} // namespace cli
