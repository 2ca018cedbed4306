// SPDX-License-Identifier: MIT
#include "sim_options.h"

#include <gtest/gtest.h>

namespace {

// Takes the arguments by value and puts the program name in front, as a real command line has it.
sim::SimOptions parse(QStringList arguments)
{
    arguments.prepend(QStringLiteral("quarn2-sim"));
    return sim::parseSimOptions(arguments);
}

// Parsing no options must give no error and exactly the defaults below.
TEST(SimOptions, DefaultsAreAMultiturn18BitEncoderWithEveryFeature)
{
    const sim::SimOptions options = parse({});
    ASSERT_TRUE(options.error.isEmpty()) << options.error.toStdString();
    const sim::EncoderConfig &config = options.config;
    EXPECT_EQ(config.baudRate, 115200);
    // The part number is 16 characters long, padded with dashes.
    EXPECT_EQ(config.partNumber, QByteArray("QX105---18M-----"));
    EXPECT_EQ(config.serialNumber, QByteArray("000042"));
    EXPECT_EQ(config.firmware.major, 2);
    // Only a lower bound is set on the minor version, so a later default minor still passes.
    EXPECT_GE(config.firmware.minor, 9);
    EXPECT_EQ(config.replyLatencyUs, 1000);
    EXPECT_FALSE(config.faults.errorFlag);
    EXPECT_FALSE(config.faults.silentFromMs.has_value());
    EXPECT_TRUE(config.faults.ignoredCommands.isEmpty());
    EXPECT_EQ(config.positionNoiseCounts, 0);
    EXPECT_FALSE(config.stopAfterMs.has_value());
    EXPECT_EQ(config.temperatureC, 31);
    EXPECT_EQ(config.signalLevel, 1700);
    // geometryOf derives the resolution, the multiturn flag and the code length from the part
    // number alone; here they are 18 bits, multiturn and 8.
    const sim::EncoderGeometry geometry = sim::geometryOf(config.partNumber);
    EXPECT_EQ(geometry.bits, 18);
    EXPECT_TRUE(geometry.multiturn);
    EXPECT_EQ(geometry.codeLength, 8);
}

TEST(SimOptions, ValuesReachTheConfiguration)
{
    // Sets every option at once, several of them at an end of their range, so each value must
    // reach its own field.
    const sim::SimOptions options = parse({
        QStringLiteral("--baud"), QStringLiteral("128000"),
        QStringLiteral("--part"), QStringLiteral("QX108---19S"),
        QStringLiteral("--serial"), QStringLiteral("42"),
        QStringLiteral("--firmware"), QStringLiteral("2.8.3.4294967295"),
        QStringLiteral("--speed"), QStringLiteral("-8388608"),
        QStringLiteral("--position"), QStringLiteral("-2713600"),
        QStringLiteral("--status"), QStringLiteral("0x0140"),
        QStringLiteral("--latency"), QStringLiteral("0.5"),
        QStringLiteral("--link"), QStringLiteral("/tmp/q2"),
        QStringLiteral("--log"), QStringLiteral("/tmp/q2.log"),
        QStringLiteral("--selfcal-time"), QStringLiteral("0.25"),
        QStringLiteral("--selfcal-flags"), QStringLiteral("0x20"),
        QStringLiteral("--error-flag"),
        QStringLiteral("--silent-after"), QStringLiteral("3000"),
        QStringLiteral("--garbage-every"), QStringLiteral("5"),
        QStringLiteral("--fault-every"), QStringLiteral("10"),
        QStringLiteral("--noise"),
        QStringLiteral("--verbose"),
        QStringLiteral("--ignore"), QStringLiteral("MZcrbptA"),
        QStringLiteral("--position-noise"), QStringLiteral("1000000"),
        QStringLiteral("--stop-after"), QStringLiteral("2500"),
        QStringLiteral("--temperature"), QStringLiteral("-128"),
        QStringLiteral("--signal"), QStringLiteral("65535"),
    });
    ASSERT_TRUE(options.error.isEmpty()) << options.error.toStdString();
    const sim::EncoderConfig &config = options.config;
    EXPECT_EQ(config.baudRate, 128000);
    // The 11-character part number gains five dashes to fill 16 characters.
    EXPECT_EQ(config.partNumber, QByteArray("QX108---19S-----"));
    // --serial 42 is zero-padded to six digits.
    EXPECT_EQ(config.serialNumber, QByteArray("000042"));
    EXPECT_EQ(config.firmware.minor, 8);
    EXPECT_EQ(config.firmware.protocol, 3);
    // 4294967295 is 2^32 - 1.
    EXPECT_EQ(config.firmware.revision, 4294967295u);
    // -8388608 is -2^23 and is accepted, while 8388608 is rejected in the bad-value test.
    EXPECT_EQ(config.speedCountsPerSecond, -8388608);
    EXPECT_EQ(config.startPosition, -2713600);
    EXPECT_EQ(config.statusWord, 0x0140);
    // --latency is given in milliseconds, so 0.5 becomes 500 µs.
    EXPECT_EQ(config.replyLatencyUs, 500);
    EXPECT_EQ(options.linkPath, QStringLiteral("/tmp/q2"));
    EXPECT_EQ(options.logFile, QStringLiteral("/tmp/q2.log"));
    // --selfcal-time is given in seconds, so 0.25 becomes 250 ms.
    EXPECT_EQ(config.selfCalibration.durationMs, std::optional<std::int64_t>(250));
    EXPECT_EQ(config.selfCalibration.finalFlags, 0x20);
    EXPECT_TRUE(config.faults.errorFlag);
    EXPECT_EQ(config.faults.silentFromMs, std::optional<std::int64_t>(3000));
    EXPECT_EQ(config.faults.garbageEvery, 5);
    EXPECT_EQ(config.faults.mixedFaultEvery, 10);
    EXPECT_TRUE(config.noise);
    EXPECT_TRUE(options.verbose);
    EXPECT_EQ(config.faults.ignoredCommands, QByteArray("MZcrbptA"));
    EXPECT_EQ(config.positionNoiseCounts, 1000000);
    EXPECT_EQ(config.stopAfterMs, std::optional<std::int64_t>(2500));
    EXPECT_EQ(config.temperatureC, -128);
    EXPECT_EQ(config.signalLevel, 65535);
    // The other ends of their ranges.
    const sim::SimOptions ends = parse({QStringLiteral("--temperature"), QStringLiteral("127"),
                                        QStringLiteral("--signal"), QStringLiteral("0")});
    // Together with -128 and 65535 above, and with 128, -129, 65536 and -1 rejected below, these
    // values are the edges of a signed byte and of an unsigned 16-bit value.
    ASSERT_TRUE(ends.error.isEmpty()) << ends.error.toStdString();
    EXPECT_EQ(ends.config.temperatureC, 127);
    EXPECT_EQ(ends.config.signalLevel, 0);

    // "never" is a valid --selfcal-time that leaves no duration set.
    EXPECT_FALSE(parse({QStringLiteral("--selfcal-time"), QStringLiteral("never")})
                     .config.selfCalibration.durationMs.has_value());
}

TEST(SimOptions, BadValuesGiveOneLineErrors)
{
    // Each case is one malformed value or argument. They cover fields that are too long or empty,
    // numbers just past a range (e.g. --status 0x10000 is 2^16 and --position 137438953472 is
    // 2^37), wrong formats, letters outside the ignore set, an unknown option and a stray
    // positional argument.
    const QStringList cases[] = {
        {QStringLiteral("--part"), QStringLiteral("QX105---18M------X")},
        {QStringLiteral("--part"), QStringLiteral("")},
        {QStringLiteral("--serial"), QStringLiteral("1234567")},
        {QStringLiteral("--baud"), QStringLiteral("0")},
        {QStringLiteral("--baud"), QStringLiteral("fast")},
        {QStringLiteral("--firmware"), QStringLiteral("2.9.1")},
        {QStringLiteral("--firmware"), QStringLiteral("256.0.0.0")},
        {QStringLiteral("--speed"), QStringLiteral("8388608")},
        {QStringLiteral("--latency"), QStringLiteral("-1")},
        {QStringLiteral("--position"), QStringLiteral("137438953472")},
        {QStringLiteral("--position"), QStringLiteral("1.5")},
        {QStringLiteral("--status"), QStringLiteral("0x10000")},
        {QStringLiteral("--status"), QStringLiteral("low")},
        {QStringLiteral("--selfcal-time"), QStringLiteral("soon")},
        {QStringLiteral("--selfcal-flags"), QStringLiteral("0x03")},
        {QStringLiteral("--silent-after"), QStringLiteral("-5")},
        {QStringLiteral("--garbage-every"), QStringLiteral("x")},
        {QStringLiteral("--ignore"), QStringLiteral("X")},
        {QStringLiteral("--ignore"), QStringLiteral("Mm")},
        {QStringLiteral("--ignore"), QStringLiteral("")},
        {QStringLiteral("--position-noise"), QStringLiteral("-1")},
        {QStringLiteral("--position-noise"), QStringLiteral("1000001")},
        {QStringLiteral("--stop-after"), QStringLiteral("abc")},
        {QStringLiteral("--stop-after"), QStringLiteral("-1")},
        {QStringLiteral("--temperature"), QStringLiteral("128")},
        {QStringLiteral("--temperature"), QStringLiteral("-129")},
        {QStringLiteral("--temperature"), QStringLiteral("warm")},
        {QStringLiteral("--signal"), QStringLiteral("65536")},
        {QStringLiteral("--signal"), QStringLiteral("-1")},
        {QStringLiteral("--signal"), QStringLiteral("")},
        {QStringLiteral("--unknown")},
        {QStringLiteral("stray")},
    };
    // Every case must give an error that is not empty and fits on one line, like the single stderr
    // line the program prints before exiting with code 2.
    for (const QStringList &arguments : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const sim::SimOptions options = parse(arguments);
        EXPECT_FALSE(options.error.isEmpty());
        EXPECT_FALSE(options.error.contains(QLatin1Char('\n')));
    }
    // The ignore error names the option, lists the allowed letters and quotes the whole value, not
    // only the bad letter.
    EXPECT_EQ(parse({QStringLiteral("--ignore"), QStringLiteral("MX")}).error,
              QStringLiteral("--ignore: expected letters of MZcrbptA, got \"MX\""));
}

} // namespace
