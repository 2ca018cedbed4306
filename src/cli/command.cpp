// SPDX-License-Identifier: MIT
#include "command.h"

#include "commission_command.h"
#include "configuration_commands.h"
#include "debug_command.h"
#include "doctor_command.h"
#include "info_commands.h"
#include "poll_command.h"
#include "selfcal_command.h"

namespace cli {

// Stores option values under every name an option has, lists the commands in help order, builds
// the options several commands share and checks the reading pace. add files the same values under
// both the short and the long name, so isSet and value work with either. readingPace runs each
// given value through integerValue and leaves a field empty when its option was not given, so
// takeReadingPace keeps the run's own default for that field.
void GivenOptions::add(const QStringList &names, const QStringList &values)
{
    for (const QString &name : names)
        values_[name] += values;
}

// Values from `other` go after any already held under the same name, so value() then returns the
// last one from `other`.
void GivenOptions::addAll(const GivenOptions &other)
{
    for (auto given = other.values_.begin(); given != other.values_.end(); ++given)
        values_[given.key()] += given.value();
}

// An option that was never given has an empty list, and so yields a null QString.
QString GivenOptions::value(const QString &name) const
{
    const QStringList given = values_.value(name);
    return given.isEmpty() ? QString() : given.constLast();
}

const QList<Command> &commands()
{
    // Built once, on the first call; this order is the order of the help.
    static const QList<Command> all{portsCommand(),        identifyCommand(),    pollCommand(),
                                    zeroCommand(),         multiturnZeroCommand(), factoryResetCommand(),
                                    resetStatusCommand(),  selfCalCommand(),     commissionCommand(),
                                    debugCommand(),
                                    doctorCommand()};
    return all;
}

namespace {

// One hour, the longest --interval accepted.
constexpr qint64 MaximumIntervalMs = 3600000;
// Upper bound of --max-errors, which keeps the value within int for the cast in readingPace.
constexpr qint64 MaximumFaultLimit = 1000000;

} // namespace

CommandOption countOption(qint64 defaultCount)
{
    return {{QStringLiteral("n"), QStringLiteral("count")},
            QStringLiteral("Stop after n readings; 0 runs until Ctrl+C (default: %1).").arg(defaultCount),
            QStringLiteral("n")};
}

CommandOption intervalOption()
{
    return {{QStringLiteral("interval")},
            QStringLiteral("Milliseconds from one reading to the next, 0 back to back (default: 50)."),
            QStringLiteral("ms")};
}

CommandOption maxErrorsOption()
{
    return {{QStringLiteral("max-errors")},
            QStringLiteral("End the run with exit code 5 after n spoilt readings in a row; 0 never "
                           "(default: %1).")
                .arg(DefaultMaxErrors),
            QStringLiteral("n")};
}

std::optional<qint64> integerValue(const QString &text, qint64 minimum, qint64 maximum)
{
    bool ok = false;
    // Parses in base 10; ok stays false for text that is not a number or does not fit in qint64.
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

std::optional<ReadingPace> readingPace(const GivenOptions &given, QString &usageError)
{
    ReadingPace pace;
    if (given.isSet(QStringLiteral("count"))) {
        // Example: --count -1 falls outside [0, max] and gives the usage error, while --count 0 is
        // kept and means run until Ctrl+C.
        pace.count = integerValue(given.value(QStringLiteral("count")), 0, std::numeric_limits<qint64>::max());
        if (!pace.count) {
            usageError = QStringLiteral("--count needs a whole number of 0 or more");
            return std::nullopt;
        }
    }
    if (given.isSet(QStringLiteral("interval"))) {
        const auto ms = integerValue(given.value(QStringLiteral("interval")), 0, MaximumIntervalMs);
        if (!ms) {
            usageError = QStringLiteral("--interval needs milliseconds from 0 to %1").arg(MaximumIntervalMs);
            return std::nullopt;
        }
        // The cast cannot truncate because the value is at most 3600000.
        pace.intervalMs = static_cast<int>(*ms);
    }
    if (given.isSet(QStringLiteral("max-errors"))) {
        const auto limit = integerValue(given.value(QStringLiteral("max-errors")), 0, MaximumFaultLimit);
        if (!limit) {
            usageError = QStringLiteral("--max-errors needs a whole number of 0 or more");
            return std::nullopt;
        }
        pace.maxErrors = static_cast<int>(*limit);
    }
    return pace;
}

} // namespace cli
