// SPDX-License-Identifier: MIT
#include "failure.h"

#include "cli_context.h"

#include <QStringList>

#include <array>

namespace cli {

namespace {

// One row tying a failure kind to its JSON name and its exit code.
struct KindEntry {
    FailureKind kind;
    const char *name;
    int exitCode;
};

// One row per FailureKind. Lookup is a linear search, so the row order does not matter, but a kind
// left out of the table would silently report as "failed".
constexpr std::array<KindEntry, 19> Kinds = {{
    {FailureKind::Failed, "failed", ExitFailure},
    {FailureKind::Usage, "usage", ExitUsage},
    {FailureKind::CalibrationNotFinished, "selfcal-not-finished", ExitCalibrationNotFinished},
    {FailureKind::CalibrationFailed, "selfcal-failed", ExitCalibrationFailed},
    {FailureKind::NoReply, "no-reply", ExitNotConfirmed},
    {FailureKind::PortLost, "port-lost", ExitNotConfirmed},
    {FailureKind::NotConfirmed, "not-confirmed", ExitNotConfirmed},
    {FailureKind::NoEncoder, "no-encoder", ExitNoEncoder},
    {FailureKind::CorruptReply, "corrupt-reply", ExitNoEncoder},
    {FailureKind::PortBusy, "port-busy", ExitPortBusy},
    {FailureKind::PermissionDenied, "permission-denied", ExitPermissionDenied},
    {FailureKind::NoSuchPort, "no-such-port", ExitNoSuchPort},
    {FailureKind::PositionError, "position-error", ExitEncoderRefused},
    {FailureKind::Unsupported, "unsupported", ExitEncoderRefused},
    {FailureKind::WrongPart, "wrong-part", ExitEncoderRefused},
    {FailureKind::SeveralEncoders, "several-encoders", ExitSeveralEncoders},
    {FailureKind::Interrupted, "interrupted", ExitInterrupted},
    {FailureKind::ShaftMoving, "shaft-moving", ExitShaftMoving},
    {FailureKind::TooFewEncoders, "too-few-encoders", ExitTooFewEncoders},
}};

// Returns the first row whose kind matches. A kind with no row falls back to Kinds[0], giving the
// name "failed" and ExitFailure.
const KindEntry &entryOf(FailureKind kind)
{
    for (const KindEntry &entry : Kinds) {
        if (entry.kind == kind)
            return entry;
    }
    return Kinds[0];
}

// One row per exit code, in the order the help prints them. The kinds column names every kind that
// shares that code, comma-separated.
constexpr std::array<ExitCodeRow, 15> Rows = {{
    {ExitSuccess, "", "success"},
    {ExitFailure, "failed", "any other failure: a file or standard output that cannot be written"},
    {ExitUsage, "usage", "a usage error: unknown command or option, a value out of range"},
    {ExitCalibrationNotFinished, "selfcal-not-finished",
     "selfcal: the status never changed within the wait (after the report)"},
    {ExitCalibrationFailed, "selfcal-failed", "selfcal: it finished with a failure flag (after the report)"},
    {ExitNotConfirmed, "no-reply, port-lost, not-confirmed",
     "the encoder stopped answering (three requests in a row without a reply, spoilt replies, the "
     "port gone) or did not confirm a write: the reading after it was missing, spoilt or "
     "elsewhere; selfcal: no two status replies agreed"},
    {ExitNoEncoder, "no-encoder, corrupt-reply",
     "no encoder answered on the ports tried (or none with the serial number asked for), or "
     "what answered was not a whole identification"},
    {ExitPortBusy, "port-busy", "the port is held by another program (locked, or only open); nothing was sent to it"},
    {ExitPermissionDenied, "permission-denied", "permission denied: this user may not open the port"},
    {ExitNoSuchPort, "no-such-port", "the port does not exist or is not a serial port"},
    {ExitEncoderRefused, "position-error, unsupported, wrong-part",
     "the encoder cannot do it: its error flag is set (at any reading, before a write or after "
     "it), or its firmware or turn type lacks the command; commission: its part number is not "
     "the one asked for"},
    {ExitSeveralEncoders, "several-encoders", "more than one encoder found: choose one with --serial or --port"},
    {ExitShaftMoving, "shaft-moving",
     "zero, mt-zero: the shaft turned too fast or unsteadily to judge a zero (after waiting --settle "
     "seconds); nothing was written: hold it still and run again"},
    {ExitTooFewEncoders, "too-few-encoders",
     "commission --expect N: fewer than N encoders answered (the records of those that did come "
     "first)"},
    {ExitInterrupted, "interrupted",
     "Ctrl+C (SIGINT) or SIGTERM; the program ends by the signal after complete output, so the "
     "shell sees 130 (143)"},
}};

} // namespace

// Several kinds give the same code, for example NoReply, PortLost and NotConfirmed all give
// ExitNotConfirmed.
int exitCodeOf(FailureKind kind)
{
    return entryOf(kind).exitCode;
}

QString kindName(FailureKind kind)
{
    return QLatin1String(entryOf(kind).name);
}

// A view of the static table, valid for the life of the program.
std::span<const ExitCodeRow> exitCodeRows()
{
    return Rows;
}

QString exitCodesHelp()
{
    // A wrapped line continues at column 7, right under the first word of the meaning. Width 79
    // keeps every line inside 80 columns.
    constexpr qsizetype Indent = 7;
    constexpr qsizetype Width = 79;
    QString text;
    for (const ExitCodeRow &row : Rows) {
        // A width of -5 left-aligns the code in five columns, so code 0 gives "  0    ", which is
        // 7 characters and lands exactly on Indent.
        QString line = QStringLiteral("  %1").arg(row.code, -5);
        qsizetype column = line.size();
        for (const QString &word : QString::fromLatin1(row.meaning).split(u' ')) {
            // The word wraps when it would end past column 79. For example, at column 75 the word
            // "written" needs 75+1+7=83, so it moves to a new line at column 7 and ends at 14. A
            // continuation line starts at Indent and is never wrapped again, so an over-long word
            // stays on its own line.
            if (column > Indent && column + 1 + word.size() > Width) {
                line += u'\n' + QString(Indent, u' ');
                column = Indent;
            } else if (column > Indent) {
                // A space goes only between words, never right after the code column or the
                // indent.
                line += u' ';
                ++column;
            }
            line += word;
            column += word.size();
        }
        text += line + u'\n';
    }
    return text;
}

} // namespace cli
