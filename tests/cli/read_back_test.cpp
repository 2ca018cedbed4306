// SPDX-License-Identifier: MIT
// The companion's zero and multiturn zero against simulated shafts that stand, creep, jitter,
// coast to a halt or turn too fast, and encoders that ignore a write: the verdict must be what
// the encoder really holds afterwards, turns included, never a success for a zero a turn off
// and never a failure for a zero the encoder took.

#include "cli_harness.h"

#include "quarn_konstante.h"
#include "simulated_encoder.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr std::int64_t Turn = 262144; // 18 bits

sim::EncoderConfig multiturnAt(std::int64_t position, std::int32_t speed = 0)
{
    sim::EncoderConfig config;
    config.partNumber = QByteArrayLiteral("QX105---18M-----");
    config.startPosition = position;
    config.speedCountsPerSecond = speed;
    return config;
}

// Where the encoder's zero really left the shaft: its true (jitter-free) whole position now.
std::int64_t trueWholePosition(const sim::SimulatedEncoder &encoder)
{
    const sim::EncoderSnapshot state = encoder.snapshot();
    return std::int64_t{state.reading.turns} * Turn + state.reading.singleTurn;
}

bool anyWriteSent(const sim::SimulatedEncoder &encoder)
{
    const std::vector<sim::LogEntry> log = encoder.log();
    return std::any_of(log.begin(), log.end(),
                       [](const sim::LogEntry &entry) { return entry.bytes.startsWith(quarn::UnlockPrefix); });
}

CliResult runOn(sim::SimulatedEncoder &encoder, const QStringList &arguments)
{
    CliHarness cli;
    encoder.clearLog();
    return cli.run(arguments + QStringList{QStringLiteral("--json")} + portOf(encoder.portPath()));
}

TEST(ReadBack, AZeroIsConfirmedExactlyWhenTheEncoderReadsZeroTurnsIncluded)
{
    struct Case {
        const char *what;
        std::int64_t position;
        std::int32_t speed;
        std::int32_t noise;
        QByteArray ignores;
        bool zeroed; // whether the encoder ends at zero
    };
    const Case cases[] = {
        {"standing", 7 * Turn + 123456, 0, 0, {}, true},
        // Below the new zero when the last "M" comes, the first pass's turn count is a turn
        // off; the second sets the zero a few counts behind the shaft.
        {"creeping backwards at 20 counts a second", 1000000, -20, 0, {}, true},
        {"creeping forwards at 20 counts a second", 1000000, 20, 0, {}, true},
        {"the turn count left at 7: \"M\" ignored", 7 * Turn + 5000, 0, 0, QByteArrayLiteral("M"), false},
        {"the zero ignored", 7 * Turn + 100000, 0, 0, QByteArrayLiteral("Z"), false},
        {"turning steadily at 2000 counts a second", 3 * Turn + 100, 2000, 0, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sim::EncoderConfig config = multiturnAt(c.position, c.speed);
        config.positionNoiseCounts = c.noise;
        config.faults.ignoredCommands = c.ignores;
        sim::SimulatedEncoder encoder(config);
        const CliResult result = runOn(encoder, {QStringLiteral("zero")});
        // A shaft that turned on since the zero's reading is where its speed took it, a little
        // way from 0; a zero that did not take, or a turn off, is far from it.
        const std::int64_t whole = trueWholePosition(encoder);
        const bool atZero = std::abs(whole) < Turn / 4;
        EXPECT_EQ(atZero, c.zeroed) << " whole " << whole;
        EXPECT_EQ(result.exitCode == 0, atZero) << result.err.toStdString() << " whole " << whole;
        ASSERT_EQ(result.jsonLines().size(), 1);
        if (atZero) {
            EXPECT_EQ(result.jsonLines().first()[u"turnsAfter"].toInt(), whole < 0 ? -1 : 0);
            continue;
        }
        EXPECT_EQ(result.exitCode, 5);
        EXPECT_EQ(result.jsonLines().first()[u"kind"].toString(), QStringLiteral("not-confirmed"));
    }
}

TEST(ReadBack, AJitteringShaftGetsTheVerdictItsEncoderHolds)
{
    // Noise of 2 counts (an encoder at rest) and of 100 (a vibrating machine), a few runs each
    // with other jitter: whatever the last "M" made of the jitter, the verdict must say it. A
    // turn count that the jitter set below the zero is put right by a second pass, which sets
    // the zero a few counts behind the shaft: at rest, every run ends confirmed.
    for (const std::int32_t noise : {2, 100}) {
        for (std::uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(testing::Message() << "noise " << noise << ", seed " << seed);
            sim::EncoderConfig config = multiturnAt(5 * Turn + 40000);
            config.positionNoiseCounts = noise;
            config.randomSeed = seed;
            sim::SimulatedEncoder encoder(config);
            const CliResult result = runOn(encoder, {QStringLiteral("zero")});
            const std::int64_t whole = trueWholePosition(encoder);
            // Within the read-back's allowance: 1/8192 of a turn and 8 counts, and twice the jitter.
            const bool atZero = whole >= -noise && whole <= Turn / 8192 + 8 + 4 * noise;
            const bool turnOff = std::abs(whole - Turn) <= Turn / 8192 + 8 + 4 * noise;
            ASSERT_TRUE(atZero || turnOff) << "whole " << whole;
            EXPECT_EQ(result.exitCode, atZero ? 0 : 5) << result.err.toStdString() << " whole " << whole;
            if (turnOff) {
                EXPECT_TRUE(result.err.contains(QStringLiteral("The turn count is off"))) << result.err.toStdString();
            }
            if (noise == 2) {
                EXPECT_TRUE(atZero) << result.err.toStdString() << " whole " << whole;
            }
        }
    }
}

TEST(ReadBack, AShaftStoppingDuringTheZeroIsConfirmed)
{
    sim::SimulatedEncoder encoder(multiturnAt(2 * Turn + 1000, 3000));
    // The identification and the shaft's readings take about 0.15 s: the stop comes among the
    // writes.
    encoder.stopAfter(400);
    const CliResult result = runOn(encoder, {QStringLiteral("zero")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    const std::int64_t whole = trueWholePosition(encoder);
    EXPECT_GE(whole, 0);
    EXPECT_LT(whole, 3000);
}

TEST(ReadBack, AShaftTooFastToJudgeIsWaitedForAndOtherwiseRefusedBeforeAnyWrite)
{
    // Half a turn a second; an eighth is the most a zero can be judged at.
    sim::SimulatedEncoder turning(multiturnAt(Turn, static_cast<std::int32_t>(Turn / 2)));
    const CliResult refused = runOn(turning, {QStringLiteral("zero"), QStringLiteral("--settle"), QStringLiteral("1")});
    EXPECT_EQ(refused.exitCode, 12) << refused.err.toStdString();
    ASSERT_EQ(refused.jsonLines().size(), 1);
    EXPECT_EQ(refused.jsonLines().first()[u"kind"].toString(), QStringLiteral("shaft-moving"));
    EXPECT_TRUE(refused.err.contains(QStringLiteral("hold it still"))) << refused.err.toStdString();
    EXPECT_FALSE(anyWriteSent(turning));

    // Coasting to a halt within the settle time: waited for, then zeroed.
    sim::SimulatedEncoder coasting(multiturnAt(Turn, static_cast<std::int32_t>(Turn / 2)));
    coasting.stopAfter(700);
    const CliResult zeroed = runOn(coasting, {QStringLiteral("zero")});
    EXPECT_EQ(zeroed.exitCode, 0) << zeroed.err.toStdString();
    EXPECT_LE(std::abs(trueWholePosition(coasting)), 8);
}

TEST(ReadBack, MultiturnZeroAndStatusResetThatTheEncoderIgnoresAreNotConfirmed)
{
    sim::EncoderConfig config = multiturnAt(Turn + Turn / 2); // turn 1, half a turn in
    config.faults.ignoredCommands = QByteArrayLiteral("Mb");
    config.statusWord = 0x0340;
    sim::SimulatedEncoder encoder(config);
    encoder.setStatusWord(0);

    const CliResult multiturn = runOn(encoder, {QStringLiteral("mt-zero")});
    EXPECT_EQ(multiturn.exitCode, 5) << multiturn.err.toStdString();
    EXPECT_TRUE(multiturn.err.contains(QStringLiteral("The multiturn counter reads 1 at 131072 counts.")))
        << multiturn.err.toStdString();

    const CliResult status = runOn(encoder, {QStringLiteral("reset-status")});
    EXPECT_EQ(status.exitCode, 5) << status.err.toStdString();
    EXPECT_TRUE(status.err.contains(QStringLiteral("still reads 0x0340"))) << status.err.toStdString();
    ASSERT_EQ(status.jsonLines().size(), 1);
    const QJsonObject details = status.jsonLines().first()[u"details"].toObject();
    EXPECT_EQ(details[u"persistentStatusWord"].toInt(), 0x0340);
    EXPECT_EQ(details[u"changes"].toString(),
              QStringLiteral("the persistent status was cleared; nothing was saved"));
}

} // namespace
