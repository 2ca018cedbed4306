// SPDX-License-Identifier: MIT
#include "sim_options.h"

#include "sim_option_table.h"
#include "calibration_model.h"
#include "part_number.h"
#include "quarn_konstante.h"

#include <QCommandLineParser>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace sim {
namespace {

// Binds the options being filled to the parser that read them. Each helper returns nullopt after
// recording a failure, and the caller then leaves that config field at its default, so parsing
// goes on through every option.
struct Parsed {
    SimOptions &options;
    const QCommandLineParser &parser;

    bool fail(const QString &option, const QString &reason)
    {
        // Only the first failure is kept, so the message names the earliest bad option in the
        // order parseSimOptions checks them, e.g. "--baud: expected a whole number from 50 to
        // 4000000, got "fast"".
        if (options.error.isEmpty())
            options.error = QStringLiteral("--%1: %2").arg(option, reason);
        return false;
    }

    // Both bounds are inclusive. Text that is not a whole number, such as "1.5" or an empty value,
    // fails the same way as one out of range.
    std::optional<qint64> integer(const QString &option, qint64 low, qint64 high)
    {
        bool ok = false;
        const qint64 value = parser.value(option).toLongLong(&ok);
        if (!ok || value < low || value > high) {
            fail(option, QStringLiteral("expected a whole number from %1 to %2, got \"%3\"")
                             .arg(low)
                             .arg(high)
                             .arg(parser.value(option)));
            return std::nullopt;
        }
        return value;
    }

    std::optional<double> decimal(const QString &option, double low, double high)
    {
        bool ok = false;
        const double value = parser.value(option).toDouble(&ok);
        // NaN compares false with both bounds, so without the isfinite test it would pass the
        // range check.
        if (!ok || !std::isfinite(value) || value < low || value > high) {
            fail(option, QStringLiteral("expected a number from %1 to %2, got \"%3\"")
                             .arg(low)
                             .arg(high)
                             .arg(parser.value(option)));
            return std::nullopt;
        }
        return value;
    }

    // Latin-1 text of at most `length` characters.
    std::optional<QByteArray> text(const QString &option, qsizetype length)
    {
        const QString value = parser.value(option);
        // Empty text fails here as well, so the option cannot be set to nothing.
        if (value.isEmpty() || value.size() > length) {
            fail(option, QStringLiteral("expected 1 to %1 characters, got \"%2\"").arg(length).arg(value));
            return std::nullopt;
        }
        for (const QChar c : value) {
            // Code points below 0x20 and above 0xFF are refused, so toLatin1 below converts each
            // remaining character one to one.
            if (c.unicode() < 0x20 || c.unicode() > 0xFF) {
                fail(option, QStringLiteral("only printable 8-bit characters are allowed"));
                return std::nullopt;
            }
        }
        return value.toLatin1();
    }
};

std::optional<FirmwareVersion> parseFirmware(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    FirmwareVersion version;
    // Pointers into `version` let one loop fill the three one-byte fields in order.
    std::uint8_t *small[] = {&version.major, &version.minor, &version.protocol};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const uint value = parts[i].toUInt(&ok);
        if (!ok || value > 255)
            return std::nullopt;
        *small[i] = static_cast<std::uint8_t>(value);
    }
    bool ok = false;
    // Read as 64 bits so that a revision above the 32-bit limit is caught by the comparison
    // instead of wrapping in the cast.
    const qulonglong revision = parts[3].toULongLong(&ok);
    if (!ok || revision > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    version.revision = static_cast<std::uint32_t>(revision);
    return version;
}

// The protected commands that change the encoder, which --ignore may name.
constexpr char WriteCommands[] = {quarn::cmd::MultiturnZero, quarn::cmd::ZeroOffset,
                                  quarn::cmd::Save, quarn::cmd::FactoryReset,
                                  quarn::cmd::ResetPersistentStatus, quarn::cmd::SelfCalArc,
                                  quarn::cmd::SelfCalTimeout, quarn::cmd::SelfCalStart, '\0'};

bool isWriteCommand(QChar c)
{
    // The zero test is needed because strchr would match the array's terminating '\0'. Characters
    // above 0x7F are refused before toLatin1 is used.
    return c.unicode() != 0 && c.unicode() <= 0x7F && std::strchr(WriteCommands, c.toLatin1());
}

} // namespace

// Nothing is printed and nothing exits here: the help text or the first error is returned in the
// options for the caller to act on.
SimOptions parseSimOptions(const QStringList &arguments)
{
    SimOptions options;
    QCommandLineParser parser;
    parser.setApplicationDescription(simDescription());
    parser.addOptions(simOptionTable());

    // Unknown options and missing values stop parsing here with Qt's own message, before --help is
    // looked at.
    if (!parser.parse(arguments)) {
        options.error = parser.errorText();
        return options;
    }
    // Help is answered before any value is checked, so --help next to a bad value still shows the
    // help.
    if (parser.isSet(QStringLiteral("help"))) {
        options.showHelp = true;
        options.helpText = parser.helpText();
        return options;
    }
    if (!parser.positionalArguments().isEmpty()) {
        options.error = QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first());
        return options;
    }

    Parsed parsed{options, parser};
    EncoderConfig &config = options.config;
    // Read without isSet, as are --speed, --position, --status, --latency, --selfcal-time,
    // --selfcal-flags and --position-noise. So the value the parser returns when the option is
    // absent must itself pass these checks.
    if (const auto baud = parsed.integer(QStringLiteral("baud"), 50, 4000000))
        config.baudRate = static_cast<std::int32_t>(*baud);
    if (parser.isSet(QStringLiteral("part"))) {
        // A shorter part number is padded on the right with '-' up to quarn::PartNumberLength;
        // text() has already refused longer ones.
        if (const auto part = parsed.text(QStringLiteral("part"), quarn::PartNumberLength))
            config.partNumber = part->leftJustified(quarn::PartNumberLength, '-');
    }
    if (parser.isSet(QStringLiteral("serial"))) {
        // A serial number is padded on the left with zeros, so "42" keeps its numeric value at
        // full length.
        if (const auto serial = parsed.text(QStringLiteral("serial"), quarn::SerialNumberLength))
            config.serialNumber = serial->rightJustified(quarn::SerialNumberLength, '0');
    }
    if (parser.isSet(QStringLiteral("firmware"))) {
        if (const auto firmware = parseFirmware(parser.value(QStringLiteral("firmware"))))
            config.firmware = *firmware;
        else
            parsed.fail(QStringLiteral("firmware"),
                        QStringLiteral("expected MAJOR.MINOR.PROTOCOL.REVISION, e.g. 2.9.1.4"));
    }
    // -8388608 to 8388607 is the range of a signed 24-bit number.
    if (const auto speed = parsed.integer(QStringLiteral("speed"), -8388608, 8388607))
        config.speedCountsPerSecond = static_cast<std::int32_t>(*speed);
    if (parser.isSet(QStringLiteral("stop-after"))) {
        if (const auto ms = parsed.integer(QStringLiteral("stop-after"), 0,
                                           std::numeric_limits<std::int32_t>::max()))
            config.stopAfterMs = *ms;
    }
    // Bounded by the turn counter's 16 bits at the finest resolution, 21 bits per turn.
    constexpr qint64 positionLimit = qint64{1} << 37;
    // 1 << 37 is 137438953472, so the start position runs from -137438953472 to 137438953471.
    if (const auto position = parsed.integer(QStringLiteral("position"), -positionLimit, positionLimit - 1))
        config.startPosition = *position;
    if (parser.isSet(QStringLiteral("temperature"))) {
        if (const auto celsius = parsed.integer(QStringLiteral("temperature"), -128, 127))
            config.temperatureC = static_cast<std::int8_t>(*celsius);
    }
    if (parser.isSet(QStringLiteral("signal"))) {
        if (const auto level = parsed.integer(QStringLiteral("signal"), 0, 0xFFFF))
            config.signalLevel = static_cast<std::uint16_t>(*level);
    }
    {
        bool ok = false;
        // Base 0 reads "0x8000" as hex, "010" as octal 8 and "42" as decimal.
        const uint word = parser.value(QStringLiteral("status")).toUInt(&ok, 0);
        if (!ok || word > 0xFFFF)
            parsed.fail(QStringLiteral("status"), QStringLiteral("expected a number from 0 to 0xFFFF"));
        else
            config.statusWord = static_cast<std::uint16_t>(word);
    }
    // Given in milliseconds and stored in microseconds, rounded to the nearest: 1.5 becomes 1500,
    // and 10000 becomes 10000000.
    if (const auto latency = parsed.decimal(QStringLiteral("latency"), 0.0, 10000.0))
        config.replyLatencyUs = std::llrint(*latency * 1000.0);
    const QString selfCalTime = parser.value(QStringLiteral("selfcal-time"));
    // "never" is matched before decimal() so it is not reported as a bad number; it clears any
    // duration already set.
    if (selfCalTime == QStringLiteral("never")) {
        config.selfCalibration.durationMs.reset();
    } else if (const auto seconds = parsed.decimal(QStringLiteral("selfcal-time"), 0.0, 3600.0)) {
        // Seconds to milliseconds, rounded to the nearest: 2.5 becomes 2500.
        config.selfCalibration.durationMs = std::llrint(*seconds * 1000.0);
    }
    {
        bool ok = false;
        const uint flags = parser.value(QStringLiteral("selfcal-flags")).toUInt(&ok, 0);
        // Any set bit outside CalibrationFlagMask fails. The value is read with base 0, as
        // --status is.
        if (!ok || (flags & ~uint{CalibrationFlagMask}) != 0)
            parsed.fail(QStringLiteral("selfcal-flags"),
                        QStringLiteral("expected a number with only bits 2 to 6 set (0 to 0x7C)"));
        else
            config.selfCalibration.finalFlags = static_cast<std::uint8_t>(flags);
    }
    config.faults.errorFlag = parser.isSet(QStringLiteral("error-flag"));
    if (parser.isSet(QStringLiteral("silent-after"))) {
        if (const auto ms = parsed.integer(QStringLiteral("silent-after"), 0,
                                           std::numeric_limits<std::int32_t>::max()))
            config.faults.silentFromMs = *ms;
    }
    if (parser.isSet(QStringLiteral("garbage-every"))) {
        if (const auto n = parsed.integer(QStringLiteral("garbage-every"), 0, 1000000))
            config.faults.garbageEvery = static_cast<int>(*n);
    }
    if (parser.isSet(QStringLiteral("fault-every"))) {
        if (const auto n = parsed.integer(QStringLiteral("fault-every"), 0, 1000000))
            config.faults.mixedFaultEvery = static_cast<int>(*n);
    }
    if (parser.isSet(QStringLiteral("ignore"))) {
        const QString commands = parser.value(QStringLiteral("ignore"));
        // Each character must be one of WriteCommands. Repeated letters are kept as given, and an
        // empty list fails.
        if (commands.isEmpty() || !std::all_of(commands.begin(), commands.end(), isWriteCommand))
            parsed.fail(QStringLiteral("ignore"), QStringLiteral("expected letters of %1, got \"%2\"")
                                                      .arg(QString::fromLatin1(WriteCommands), commands));
        else
            config.faults.ignoredCommands = commands.toLatin1();
    }
    config.noise = parser.isSet(QStringLiteral("noise"));
    if (const auto counts = parsed.integer(QStringLiteral("position-noise"), 0, 1000000))
        config.positionNoiseCounts = static_cast<std::int32_t>(*counts);
    options.verbose = parser.isSet(QStringLiteral("verbose"));
    options.linkPath = parser.value(QStringLiteral("link"));
    options.logFile = parser.value(QStringLiteral("log"));
    // Both values are read unconditionally, so they are empty when the option is not given; only
    // an explicit empty value is an error.
    if (parser.isSet(QStringLiteral("link")) && options.linkPath.isEmpty())
        parsed.fail(QStringLiteral("link"), QStringLiteral("expected a path"));
    if (parser.isSet(QStringLiteral("log")) && options.logFile.isEmpty())
        parsed.fail(QStringLiteral("log"), QStringLiteral("expected a file name"));
    return options;
}

} // namespace sim
