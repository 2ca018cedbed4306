// SPDX-License-Identifier: MIT
#include "code_track.h"
#include "encoder_model.h"
#include "model_bench.h"
#include "quarn_konstante.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string_view>

namespace {

using simtest::ModelBench;

// Builds a default encoder configuration that differs only in its part number, which the model
// uses to pick resolution and whether it counts turns.
sim::EncoderConfig configFor(const char *part)
{
    sim::EncoderConfig config;
    config.partNumber = part;
    return config;
}

// Decoded content of one position word; turns stays 0 for single-turn replies because their word
// has no bytes above the lowest 24 bits.
struct Position {
    std::uint32_t singleTurn = 0;
    int turns = 0;
    // True when bit 1 of the word's last byte is clear.
    bool error = false;
};

// Reads the position word of a poll reply the way the program does.
Position positionOf(const QByteArray &reply, int offset, int bits, bool multiturn)
{
    std::uint64_t word = 0;
    // Multiturn words are 5 bytes (a 16-bit turn count above 24 bits of counts and flags);
    // single-turn words are 3 bytes. The bytes are big-endian, and offset skips the echoed command
    // letter when there is one.
    for (int i = 0; i < (multiturn ? 5 : 3); ++i)
        word = (word << 8) | static_cast<std::uint8_t>(reply.at(offset + i));
    Position position;
    // The counts sit at the top of the low 24 bits, above the flag bits. For example, an 18-bit
    // reply 12 34 42 gives 0x123442 >> 6 = 0x48D1 = 18641, masked to 18 bits.
    position.singleTurn = static_cast<std::uint32_t>((word >> (24 - bits)) & ((1u << bits) - 1));
    // Casting through int16 makes a turn field of FFFE read as -2.
    position.turns = static_cast<std::int16_t>(static_cast<std::uint16_t>(word >> 24));
    position.error = (word & 0x02) == 0;
    return position;
}

// The whole position of an 18-bit multiturn poll reply: turns times counts per turn plus counts.
std::int64_t wholePositionOf(const QByteArray &reply, char command)
{
    // Replies to '3' carry no echo, so their word starts at byte 0; every other poll echoes its
    // letter first.
    const Position position = positionOf(reply, command == '3' ? 0 : 1, 18, true);
    // 262144 is 2^18 counts per turn. Turn -1 with 262142 counts therefore gives -2, which lets
    // tests compare signed positions across the zero.
    return std::int64_t{position.turns} * 262144 + position.singleTurn;
}

// Checks the fixed offsets of the identification reply: serial at 9, part number at 18, and
// firmware at 35.
TEST(EncoderModel, IdentificationRecordLayout)
{
    struct Case {
        const char *part;
        const char *serial;
        sim::FirmwareVersion firmware;
        // Three one-byte fields and then the fourth field as 4 big-endian bytes, so {2, 9, 1, 4}
        // becomes 02 09 01 00000004.
        const char *versionHex; // bytes 35 to 41
    };
    const Case cases[] = {
        {"QX105---18M-----", "000042", {2, 9, 1, 4}, "02090100000004"},
        {"QX108---19S-----", "A1B2C3", {2, 8, 3, 0xFFFFFFFEu}, "020803fffffffe"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.part);
        sim::EncoderConfig config = configFor(c.part);
        config.serialNumber = c.serial;
        config.firmware = c.firmware;
        ModelBench bench(config);
        const QByteArray reply = bench.ask("v");
        // Checking the size first keeps the mid() calls below inside the reply.
        ASSERT_EQ(reply.size(), quarn::IdentifyReplyLength);
        EXPECT_TRUE(reply.startsWith("vQuarn-2 "));
        EXPECT_EQ(reply.mid(9, 6), QByteArray(c.serial));
        EXPECT_EQ(reply.mid(18, 16), QByteArray(c.part));
        EXPECT_EQ(reply.mid(35, 7).toHex(), QByteArray(c.versionHex));
    }
}

// Each case fixes the exact reply bytes. In the last byte of the position word, bit 1 is set
// unless the error flag fault is on, as the pair 42 and 40 shows.
TEST(EncoderModel, PollRepliesCarryThePositionWordAndTheirValue)
{
    // 2^21 counts per turn for the 21-bit parts.
    constexpr std::int64_t Turn21 = 2097152;
    struct Case {
        const char *name;
        const char *part;
        std::int64_t raw;
        bool errorFlag;
        char command;
        const char *replyHex;
    };
    const Case cases[] = {
        {"18 bit single-turn", "QX105---18S-----", 18641, false, '1', "31123442"},
        {"18 bit single-turn, error flag", "QX105---18S-----", 18641, true, '1', "31123440"},
        {"18 bit single-turn, no echo", "QX105---18S-----", 18641, false, '3', "123442"},
        {"21 bit multiturn, turn -2, half a turn", "QX105---21M-----", -2 * Turn21 + Turn21 / 2,
         false, '3', "fffe800002"},
        {"21 bit multiturn, error flag", "QX105---21M-----", -2 * Turn21 + Turn21 / 2, true, '1',
         "31fffe800000"},
        {"21 bit single-turn ignores turns", "QX105---21S-----", 3 * Turn21 + 1, false, '1',
         "3100000a"},
        {"18 bit multiturn status word", "QX105---18M-----", 5 * 262144 + 18641, false, 'd',
         "6400051234420201"},
        {"temperature", "QX105---18S-----", 0, false, 't', "74000002f6"},
        {"signal level", "QX105---18S-----", 0, false, 'a', "610000021234"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::EncoderConfig config = configFor(c.part);
        config.startPosition = c.raw;
        config.faults.errorFlag = c.errorFlag;
        // These values are set for every case; only the 'd', 't' and 'a' replies show them, after
        // their position word (0x0201, -10 as f6, and 0x1234).
        config.statusWord = 0x0201;
        config.temperatureC = -10;
        config.signalLevel = 0x1234;
        ModelBench bench(config);
        EXPECT_EQ(bench.ask(QByteArray(1, c.command)).toHex(), QByteArray(c.replyHex));
    }
}

// Speed is signed counts per second. The 's' reply carries it as 24 bits after 4 leading bytes:
// -2000 gives 0x1000000 - 2000 = 0xFFF830.
TEST(EncoderModel, SpeedTurnsTheShaftAndIsReportedAs24BitTwosComplement)
{
    sim::EncoderConfig config = configFor("QX105---18S-----");
    config.speedCountsPerSecond = -2000;
    config.startPosition = 10;
    ModelBench bench(config);
    // The second argument to ask is the model time in ms at which the request arrives.
    const QByteArray reply = bench.ask("s", 0);
    EXPECT_EQ(reply.mid(4).toHex(), QByteArray("fff830"));
    // 5 ms at -2000 counts per second: 10 counts back, to 0; 1 ms more wraps below zero.
    EXPECT_EQ(positionOf(bench.ask("1", 5), 1, 18, false).singleTurn, 0u);
    // 10 - 12 = -2 wraps within the 18-bit turn to 262144 - 2.
    EXPECT_EQ(positionOf(bench.ask("1", 6), 1, 18, false).singleTurn, 262142u);
}

// At 1000 counts per second, 1 ms moves the shaft exactly one count. That carries it over a turn
// edge, and the turn field must wrap like an int16 rather than saturate.
TEST(EncoderModel, MultiturnCounterWrapsAsSigned16Bit)
{
    constexpr std::int64_t Turn = 262144;
    struct Case {
        std::int64_t raw;
        std::int32_t speed;
        int turnsBefore, turnsAfter;
        std::uint32_t singleTurnAfter;
    };
    const Case cases[] = {
        {32767 * Turn + Turn - 1, 1000, 32767, -32768, 0},
        {-32768 * Turn, -1000, -32768, 32767, Turn - 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.turnsBefore);
        sim::EncoderConfig config = configFor("QX105---18M-----");
        config.startPosition = c.raw;
        config.speedCountsPerSecond = c.speed;
        ModelBench bench(config);
        // Reading at time 0 confirms the starting turn before the one-count step.
        EXPECT_EQ(positionOf(bench.ask("3", 0), 0, 18, true).turns, c.turnsBefore);
        const Position after = positionOf(bench.ask("3", 1), 0, 18, true);
        EXPECT_EQ(after.turns, c.turnsAfter);
        EXPECT_EQ(after.singleTurn, c.singleTurnAfter);
    }
}

// Follows the order the program uses to zero the shaft. Clear the offset, zero the turn counter,
// read the raw position, write it as the new offset, zero the turns again, then save.
TEST(EncoderModel, SetZeroHereSequenceMakesTheCurrentPositionReadZero)
{
    constexpr std::int64_t Turn = 262144;
    sim::EncoderConfig config = configFor("QX105---18M-----");
    config.startPosition = 5 * Turn + 100000;
    ModelBench bench(config);
    // An old offset, which the first request clears so that the poll reads the raw position.
    bench.ask(quarn::zeroOffsetRequest(777));
    // An offset is subtracted from the single-turn counts, so 100000 - 777 shows while the old
    // offset is still set.
    EXPECT_EQ(positionOf(bench.ask("1"), 1, 18, true).singleTurn, static_cast<std::uint32_t>(100000 - 777));

    // Clears the old offset and zeroes the counter, so the next poll reports the raw counts with
    // turn 0.
    bench.ask(quarn::zeroOffsetTemplate());
    bench.ask(quarn::multiturnZeroRequest());
    const Position raw = positionOf(bench.ask("1"), 1, 18, true);
    EXPECT_EQ(raw.singleTurn, 100000u);
    EXPECT_EQ(raw.turns, 0);
    bench.ask(quarn::zeroOffsetRequest(static_cast<std::int32_t>(raw.singleTurn)));
    // A second multiturn zero after the new offset keeps the turn count at 0 for the
    // offset-corrected reading.
    bench.ask(quarn::multiturnZeroRequest());
    bench.ask(quarn::saveRequest());
    const Position zeroed = positionOf(bench.ask("1"), 1, 18, true);
    EXPECT_EQ(zeroed.singleTurn, 0u);
    EXPECT_EQ(zeroed.turns, 0);

    // The argument to snapshot is the model time in ms. The save must copy the live settings into
    // the stored ones.
    const sim::EncoderSnapshot saved = bench.model.snapshot(0);
    EXPECT_EQ(saved.settings.zeroOffset, 100000);
    EXPECT_EQ(saved.savedSettings, saved.settings);

    // Turning on from the new zero, then back to the factory zero.
    bench.model.setPosition(6 * Turn + 100000 + 5, 0);
    const Position turned = positionOf(bench.ask("1"), 1, 18, true);
    EXPECT_EQ(turned.singleTurn, 5u);
    EXPECT_EQ(turned.turns, 1);
    // A factory reset drops both the offset and the turn zero, so the raw position 6 turns and
    // 100005 counts shows again, and the stored settings return to their defaults.
    bench.ask(quarn::factoryResetRequest());
    const Position factory = positionOf(bench.ask("1"), 1, 18, true);
    EXPECT_EQ(factory.singleTurn, 100005u);
    EXPECT_EQ(factory.turns, 6);
    EXPECT_EQ(bench.model.snapshot(0).savedSettings, sim::ShaftSettings{});
}

// For each write command, ignoring it must keep its effect away, while ignoring all the other
// writes must still let it act. Either way the request is logged once as Ok.
TEST(EncoderModel, IgnoredWriteCommandsAreLoggedButChangeNothing)
{
    using Snapshot = sim::EncoderSnapshot;
    using Readout = std::int64_t (*)(const Snapshot &);
    struct Case {
        char command;
        QByteArray request;
        // Returns the snapshot value the command alters, widened to int64 so every case can
        // compare it the same way.
        Readout readout; // what the command changes when it acts
    };
    const Case cases[] = {
        {'M', quarn::multiturnZeroRequest(), [](const Snapshot &s) -> std::int64_t { return s.reading.turns; }},
        {'Z', quarn::zeroOffsetRequest(7), [](const Snapshot &s) -> std::int64_t { return s.settings.zeroOffset; }},
        {'c', quarn::saveRequest(), [](const Snapshot &s) -> std::int64_t { return s.saveCount; }},
        {'r', quarn::factoryResetRequest(), [](const Snapshot &s) -> std::int64_t { return s.settings.zeroOffset; }},
        {'b', quarn::resetPersistentStatusRequest(),
         [](const Snapshot &s) -> std::int64_t { return s.persistentStatusWord; }},
        {'p', quarn::selfCalArcRequest(200), [](const Snapshot &s) -> std::int64_t { return s.calibrationArc; }},
        {'t', quarn::selfCalTimeoutRequest(30), [](const Snapshot &s) -> std::int64_t { return s.calibrationTimeout; }},
        {'A', quarn::selfCalStartRequest(), [](const Snapshot &s) -> std::int64_t { return s.calibration.counter; }},
    };
    // The eight letters of the write commands listed in cases.
    const QByteArray allWrites("MZcrbptA");
    for (const Case &c : cases) {
        for (const bool ignored : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.command << (ignored ? " ignored" : " while the others are"));
            sim::EncoderConfig config;
            // Five turns and 100 counts in, so a multiturn zero changes the turn reading.
            config.startPosition = 5 * 262144 + 100;
            ModelBench bench(config);
            // A non-zero offset makes both the zero-offset write and the factory reset change
            // zeroOffset.
            bench.ask(quarn::zeroOffsetRequest(100));
            // Raising a status bit and dropping it latches it into the persistent word, so the
            // reset request has something to clear.
            bench.model.setStatusWord(0x0040);
            bench.model.setStatusWord(0);
            sim::FaultConfig faults;
            faults.ignoredCommands = ignored ? QByteArray(1, c.command)
                                             : QByteArray(allWrites).remove(allWrites.indexOf(c.command), 1);
            bench.model.setFaults(faults);

            // Read long after, when a calibration run that started has finished.
            const std::int64_t before = c.readout(bench.model.snapshot(60000));
            // The baud rate must match the configured one; a different rate is logged as WrongRate
            // and not acted on, as a later test shows.
            const auto exchanges = bench.model.receive(c.request, 0, config.baudRate);
            ASSERT_EQ(exchanges.size(), 1u);
            EXPECT_EQ(exchanges[0].entry.bytes, c.request);
            EXPECT_EQ(exchanges[0].entry.note, sim::ParseNote::Ok);
            // The readout is unchanged exactly when the command is ignored.
            EXPECT_EQ(c.readout(bench.model.snapshot(60000)) == before, ignored) << "before " << before;
        }
    }
    // The temperature poll shares its letter with the protected timeout write and still answers.
    sim::EncoderConfig config;
    config.faults.ignoredCommands = allWrites;
    ModelBench bench(config);
    // 't' followed by an argument is the timeout write; a bare 't' is the temperature poll, which
    // ignoredCommands must not silence.
    EXPECT_EQ(bench.ask("t").size(), quarn::pollReplyLength(1, 6));
}

// Noise shifts each reported position by at most Noise counts either way, drawn afresh per reply
// from the seeded generator, without moving the shaft itself.
TEST(EncoderModel, PositionNoiseJittersEveryPositionWordAroundTheTrueOne)
{
    constexpr std::int64_t Turn = 262144;
    constexpr std::int32_t Noise = 40;
    struct Case {
        const char *name;
        std::int64_t raw;
    };
    // At raw position 0, noise below zero must borrow a turn and read turn -1 near the top of the
    // turn, not wrap the counts alone.
    const Case cases[] = {{"mid-turn", 3 * Turn + 1000}, {"at the zero", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::EncoderConfig config;
        config.startPosition = c.raw;
        config.positionNoiseCounts = Noise;
        ModelBench bench(config);
        std::set<std::int64_t> seen;
        int belowZero = 0;
        for (int round = 0; round < 100; ++round) {
            // Every command here carries the position word, at byte 0 for '3' and after the echo
            // for the rest.
            for (const char command : std::string_view("13djsta")) {
                const QByteArray reply = bench.ask(QByteArray(1, command), round);
                const std::int64_t whole = wholePositionOf(reply, command);
                // wholePositionOf spans turn edges, so the distance also holds for readings that
                // fell into turn -1.
                EXPECT_LE(std::abs(whole - c.raw), Noise) << command;
                seen.insert(whole);
                const Position position = positionOf(reply, command == '3' ? 0 : 1, 18, true);
                if (position.turns == -1) {
                    EXPECT_GE(position.singleTurn, Turn - Noise);
                    ++belowZero;
                }
            }
        }
        // More than 40 distinct values out of 700 readings shows the jitter is spread and not a
        // fixed offset.
        EXPECT_GT(seen.size(), static_cast<std::size_t>(Noise));
        EXPECT_LT(*seen.begin(), c.raw);
        EXPECT_GT(*seen.rbegin(), c.raw);
        // Only the case sitting on the zero may dip into turn -1.
        EXPECT_EQ(belowZero > 0, c.raw == 0) << belowZero;
        // Measuring leaves the shaft where it is.
        EXPECT_EQ(bench.model.snapshot(100).rawPosition, c.raw);
        EXPECT_EQ(bench.model.snapshot(100).settings, sim::ShaftSettings{});
    }

    // The seed makes a run repeatable.
    auto replies = [](std::uint32_t seed) {
        sim::EncoderConfig config;
        config.positionNoiseCounts = Noise;
        config.randomSeed = seed;
        ModelBench bench(config);
        QByteArray all;
        for (int i = 0; i < 20; ++i)
            all += bench.ask("1");
        return all;
    };
    // The same seed gives byte-identical replies, and a different seed gives different ones.
    EXPECT_EQ(replies(7), replies(7));
    EXPECT_NE(replies(7), replies(8));
}

// A multiturn zero works from the position it measures, noise included. If the measurement lands
// just below the turn edge, the counter ends up one turn ahead of the shaft.
TEST(EncoderModel, MultiturnZeroTakesTheMeasuredPositionJitterIncluded)
{
    constexpr std::int64_t Turn = 262144;
    constexpr std::int32_t Noise = 20;
    int offByOne = 0;
    int onTheMark = 0;
    // Across 30 seeds, both outcomes below are expected to occur at least once.
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        sim::EncoderConfig config;
        config.startPosition = 5 * Turn; // right on a turn's edge
        config.positionNoiseCounts = Noise;
        config.randomSeed = seed;
        // Two encoders with one seed take the same first measurement: one reports it, the
        // other zeroes its counter on it.
        ModelBench shown(config);
        ModelBench zeroed(config);
        const Position measured = positionOf(shown.ask("3"), 0, 18, true);
        zeroed.ask(quarn::multiturnZeroRequest());
        // The true reading without noise: the zero must leave the true counts at 0.
        const sim::ShaftReading truth = zeroed.model.snapshot(0).reading;
        EXPECT_EQ(truth.singleTurn, 0u);
        // Turn 4 means the noisy measurement fell just below the edge of turn 5.
        if (measured.turns == 4) {
            // Zeroed just below the edge: the counter is a turn ahead, and a measurement below
            // the edge reads turn 0 near the top of the turn instead of turn -1.
            ++offByOne;
            EXPECT_GE(measured.singleTurn, Turn - Noise);
            EXPECT_EQ(truth.turns, 1);
            for (int i = 0; i < 20; ++i) {
                const Position after = positionOf(zeroed.ask("3"), 0, 18, true);
                // Readings that jitter below the edge again show the top of turn 0; readings above
                // it show turn 1.
                EXPECT_EQ(after.turns, after.singleTurn >= Turn - Noise ? 0 : 1) << after.singleTurn;
            }
        } else {
            ++onTheMark;
            EXPECT_EQ(measured.turns, 5);
            EXPECT_EQ(truth.turns, 0);
        }
    }
    EXPECT_GT(offByOne, 0);
    EXPECT_GT(onTheMark, 0);
}

// Once the stop time is reached the position freezes and the reported speed drops to 0.
TEST(EncoderModel, ShaftStopsAtItsStopTimeAndHoldsItsPosition)
{
    sim::EncoderConfig config = configFor("QX105---18S-----");
    config.speedCountsPerSecond = 1000;
    config.stopAfterMs = 500;
    ModelBench bench(config);
    // 1000 counts per second for 250 ms gives 250 counts.
    EXPECT_EQ(bench.model.snapshot(250).rawPosition, 250);
    // 0x3e8 is 1000: still moving 1 ms before the stop.
    EXPECT_EQ(bench.ask("s", 499).mid(4).toHex(), QByteArray("0003e8"));
    EXPECT_EQ(positionOf(bench.ask("1", 500), 1, 18, false).singleTurn, 500u);
    EXPECT_EQ(positionOf(bench.ask("1", 5000), 1, 18, false).singleTurn, 500u);
    EXPECT_EQ(bench.ask("s", 5000).mid(4).toHex(), QByteArray("000000"));
    // Put at a new position after the stop it stands there; a new speed turns it again.
    bench.model.setPosition(10, 6000);
    EXPECT_EQ(bench.model.snapshot(9000).rawPosition, 10);
    bench.model.setSpeed(-2000, 9000);
    // At -2000 counts per second, 5 ms moves -10 counts, from 10 to 0.
    EXPECT_EQ(bench.model.snapshot(9005).rawPosition, 0);
}

// stopAfter fixes an absolute stop time from the call time. Speed changes made in between alter
// the path to that stop but not the moment it happens.
TEST(EncoderModel, StopAfterHaltsATurningShaftPartWay)
{
    sim::EncoderConfig config;
    config.speedCountsPerSecond = -2000;
    ModelBench bench(config);
    EXPECT_EQ(bench.model.snapshot(1000).rawPosition, -2000);
    // Stops at 1000 + 250 = 1250 ms.
    bench.model.stopAfter(250, 1000);
    // A new speed before the stop changes the way there, not the stop time.
    bench.model.setSpeed(-1000, 1100);
    // -2000 counts/s for 100 ms gives -200, then -1000 counts/s for 150 ms gives -150: -2000 - 200
    // - 150 = -2350.
    EXPECT_EQ(bench.model.snapshot(1250).rawPosition, -2350);
    EXPECT_EQ(bench.model.snapshot(4000).rawPosition, -2350);
    // Also shows the poll reports the negative position as turn -1 and 262144 - 2350 counts.
    EXPECT_EQ(wholePositionOf(bench.ask("1", 4000), '1'), -2350);
}

// The persistent word is the OR of every status bit seen since the last reset. A reset keeps bits
// that are still present in the current status word.
TEST(EncoderModel, PersistentStatusLatchesUntilReset)
{
    auto persistentWord = [](ModelBench &bench) {
        const QByteArray reply = bench.ask("j");
        // Bytes 6 and 7 of the 'j' reply, big-endian.
        return (static_cast<std::uint8_t>(reply.at(6)) << 8) | static_cast<std::uint8_t>(reply.at(7));
    };
    sim::EncoderConfig config;
    config.statusWord = 0x0100;
    ModelBench bench(config);
    bench.model.setStatusWord(0x0040);
    bench.model.setStatusWord(0x0000);
    EXPECT_EQ(bench.ask("d").mid(6).toHex(), QByteArray("0000"));
    // 0x0100 from the start plus the 0x0040 seen in between.
    EXPECT_EQ(persistentWord(bench), 0x0140);
    bench.ask(quarn::resetPersistentStatusRequest());
    EXPECT_EQ(persistentWord(bench), 0);
    // A bit still present shows again at once; a factory reset clears the latch too.
    bench.model.setStatusWord(0x2000);
    bench.model.setStatusWord(0x0008);
    bench.ask(quarn::resetPersistentStatusRequest());
    // 0x2000 is gone by the reset, so only 0x0008, still set, latches again.
    EXPECT_EQ(persistentWord(bench), 0x0008);
    bench.model.setStatusWord(0x0000);
    bench.ask(quarn::factoryResetRequest());
    EXPECT_EQ(persistentWord(bench), 0);
}

// After the start request, the status reply keeps its initial bytes until the run ends, times out
// or is refused. Then bytes 1 to 7 show flags, eccentricity, angle and radial shift.
TEST(EncoderModel, SelfCalibrationRunChangesTheStatusAfterItsTime)
{
    struct Case {
        const char *name;
        std::uint16_t arc;
        std::optional<std::uint8_t> timeoutSeconds;
        std::optional<std::int64_t> durationMs;
        std::optional<std::int64_t> changesAfterMs; // counted from the start; nothing: never
        // fromHex skips the spaces, so the groups only aid reading.
        const char *statusHex;                      // bytes 1 to 7 after the change
    };
    const Case cases[] = {
        {"finishes with its result", 360, 10, 300, 300, "21 0064 002d fffe"},
        {"arc of 180 is fine", 180, std::nullopt, 300, 300, "21 0064 002d fffe"},
        {"takes longer than its timeout", 360, 5, 8000, 5000, "05 0000 0000 0000"},
        {"never ends", 360, 40, std::nullopt, std::nullopt, ""},
        {"arc below 180 refused at once", 179, 10, 300, 0, "11 0000 0000 0000"},
        {"arc above 360 refused at once", 361, 10, 300, 0, "11 0000 0000 0000"},
    };
    constexpr std::int64_t Start = 1000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::EncoderConfig config;
        config.selfCalibration.durationMs = c.durationMs;
        config.selfCalibration.finalFlags = 0x20;
        config.selfCalibration.eccentricityUm = 100;
        config.selfCalibration.angleDeg = 45;
        config.selfCalibration.radialShiftUm = -2;
        ModelBench bench(config);
        const QByteArray initial = bench.ask("i", 0);
        // The unchanged status before any run is the reference the later replies are compared
        // with.
        ASSERT_EQ(initial.size(), quarn::SelfCalStatusReplyLength);
        bench.ask(quarn::selfCalArcRequest(c.arc), 100);
        if (c.timeoutSeconds)
            bench.ask(quarn::selfCalTimeoutRequest(*c.timeoutSeconds), 200);
        bench.ask(quarn::selfCalStartRequest(), Start);
        if (!c.changesAfterMs) {
            EXPECT_EQ(bench.ask("i", Start + 60000), initial);
            continue;
        }
        // One ms before the change the status must still match the initial reply; this is skipped
        // for refusals, which change at once.
        if (*c.changesAfterMs > 0) {
            EXPECT_EQ(bench.ask("i", Start + *c.changesAfterMs - 1), initial);
        }
        const QByteArray changed = bench.ask("i", Start + *c.changesAfterMs);
        EXPECT_EQ(changed.mid(1).toHex(), QByteArray::fromHex(c.statusHex).toHex());
    }
}

// The two low bits of status byte 1 count started runs modulo 4, so run 5 shows 1.
TEST(EncoderModel, SelfCalibrationCounterCountsRunsModuloFour)
{
    sim::EncoderConfig config;
    config.selfCalibration.durationMs = 10;
    ModelBench bench(config);
    for (int run = 1; run <= 5; ++run) {
        // The runs start a second apart and last 10 ms, so each has finished before the next
        // starts.
        const std::int64_t start = run * 1000;
        bench.ask(quarn::selfCalStartRequest(), start);
        EXPECT_EQ(bench.ask("i", start + 10).at(1) & 0x03, run % 4) << "run " << run;
    }
}

// 'G' and 'D' get no reply until the debug entry request is answered; after it, 'G' is echoed and
// 'D' returns the debug record.
TEST(EncoderModel, DebugModeOpensWithTheEntryRequest)
{
    sim::EncoderConfig config;
    ModelBench bench(config);
    EXPECT_TRUE(bench.ask("G").isEmpty());
    EXPECT_TRUE(bench.ask("D").isEmpty());
    EXPECT_EQ(bench.ask(quarn::debugEntryRequest()).size(), quarn::DebugEntryReplyLength);
    EXPECT_EQ(bench.ask("G"), QByteArray("G"));
    EXPECT_EQ(bench.ask("D").size(), quarn::DebugRecordLength);

    sim::FaultConfig faults;
    faults.wrongConfirmEcho = true;
    faults.wrongDebugHeader = true;
    bench.model.setFaults(faults);
    // The fault settings replace the echo and the record header with lower-case letters.
    EXPECT_EQ(bench.ask("G"), QByteArray("g"));
    EXPECT_EQ(bench.ask("D").at(0), 'd');
    ModelBench closed(config);
    closed.model.setFaults(faults);
    // A bench that never entered debug mode still answers 'G' with the wrong echo under this
    // fault.
    EXPECT_EQ(closed.ask("G"), QByteArray("g"));
}

// The debug record holds 53 signed 16-bit samples of the code track read at the shaft position. It
// also holds the single-turn position, a select byte and the code word, which the samples must
// reproduce bit by bit. Noise may not break any of this.
TEST(EncoderModel, DebugRecordFollowsTheCodeTrackOfTheRing)
{
    struct Case {
        const char *part;
        int codeLength;
    };
    const Case cases[] = {
        {"QY1-----18M-----", 5}, {"QX101---18M-----", 6}, {"QX103---19M-----", 7},
        {"QX105---18M-----", 8}, {"QX108---21M-----", 9},
    };
    for (const Case &c : cases) {
        for (const bool noise : {false, true}) {
            SCOPED_TRACE(std::string(c.part) + (noise ? " with noise" : ""));
            sim::EncoderConfig config = configFor(c.part);
            // Three turns of 2^21 plus 123457 counts; the modulo below takes each part's own
            // counts per turn.
            config.startPosition = 3 * (std::int64_t{1} << 21) + 123457;
            config.noise = noise;
            ModelBench bench(config);
            bench.ask(quarn::debugEntryRequest());
            const QByteArray record = bench.ask("D");
            ASSERT_EQ(record.size(), 129);
            EXPECT_EQ(record.at(0), 'D');
            auto u16 = [&](int at) {
                return (static_cast<std::uint8_t>(record.at(at)) << 8)
                    | static_cast<std::uint8_t>(record.at(at + 1));
            };
            int largest = 0;
            std::vector<int> samples;
            // Samples fill bytes 1 to 106. Their size is bounded by 1201, and at least one must
            // reach 800 so the signs are clear.
            for (int n = 0; n < 53; ++n) {
                const int sample = static_cast<std::int16_t>(u16(1 + 2 * n));
                samples.push_back(sample);
                EXPECT_LE(std::abs(sample), 1201) << "sample " << n;
                largest = std::max(largest, std::abs(sample));
            }
            EXPECT_GE(largest, 800);

            const sim::EncoderGeometry geometry = sim::geometryOf(config.partNumber);
            const auto singleTurn = static_cast<std::uint32_t>(config.startPosition % geometry.countsPerTurn);
            // Bytes 107 to 110 hold the single-turn counts as one big-endian 32-bit value.
            const std::uint32_t absPos = (static_cast<std::uint32_t>(u16(107)) << 16) | static_cast<std::uint32_t>(u16(109));
            EXPECT_EQ(absPos, singleTurn);
            const int decodSelect = static_cast<std::uint8_t>(record.at(113));
            ASSERT_LE(decodSelect, 9);
            const int codeA = u16(114);
            EXPECT_EQ(codeA, sim::codeWordAt(c.codeLength,
                                             sim::codePositionOf(c.codeLength, singleTurn, geometry.countsPerTurn)));
            // The code word appears twice, at bytes 114 and 116, and must fit in codeLength bits.
            EXPECT_EQ(u16(116), codeA);
            EXPECT_EQ(codeA >> c.codeLength, 0);

            // Where the program places its bit markers, the sample's sign is the code bit.
            const int step = sim::sampleStep(c.codeLength);
            for (int j = 1; j <= c.codeLength; ++j) {
                // Marker j sits at (j - 1) * step + decodSelect - 1, clamped to 0. Markers past
                // the 53rd sample are skipped.
                const int index = std::max(0, (j - 1) * step + decodSelect - 1);
                if (index >= 53)
                    continue;
                // Bits are taken most significant first, so marker 1 checks the top bit of the
                // code word.
                const bool bit = (codeA >> (c.codeLength - j)) & 1;
                EXPECT_EQ(samples[static_cast<std::size_t>(index)] > 0, bit) << "bit " << j;
            }
            EXPECT_GT(u16(122), 0); // CycleTime
            EXPECT_GT(u16(126), 3000); // Vdda in mV
        }
    }
}

// McuTemp is (celsius + 6) * 100, clamped at 0 for sensor temperatures of -6 and below rather than
// wrapping as unsigned.
TEST(EncoderModel, TheDebugRecordsControllerTemperatureFollowsTheTemperatureAndNeverWraps)
{
    // McuTemp (bytes 120-121, unsigned) in hundredths of a degree, 6 degrees above the sensor.
    const std::pair<std::int8_t, int> cases[] = {{31, 3700}, {127, 13300}, {-6, 0}, {-40, 0}, {-128, 0}};
    for (const auto &[celsius, mcuTemp] : cases) {
        SCOPED_TRACE(int{celsius});
        sim::EncoderConfig config;
        config.temperatureC = celsius;
        ModelBench bench(config);
        bench.ask(quarn::debugEntryRequest());
        const QByteArray record = bench.ask("D");
        ASSERT_EQ(record.size(), 129);
        EXPECT_EQ((static_cast<std::uint8_t>(record.at(120)) << 8) | static_cast<std::uint8_t>(record.at(121)), mcuTemp);
    }
}

// Shows three faults: dropping a reply's last byte, replacing every garbageEvery-th reply with
// bytes of the same length, and answering nothing from silentFromMs on.
TEST(EncoderModel, FaultsShapeTheReplies)
{
    sim::EncoderConfig config;
    ModelBench bench(config);
    const QByteArray identification = bench.ask("v");

    sim::FaultConfig faults;
    faults.shortReplies = true;
    bench.model.setFaults(faults);
    // The 42-byte identification reply comes back one byte short.
    EXPECT_EQ(bench.ask("v"), identification.left(41));

    faults = {};
    faults.garbageEvery = 3;
    // A fresh bench, so the garbage count starts at its first reply.
    ModelBench garbage(config);
    garbage.model.setFaults(faults);
    for (int i = 1; i <= 6; ++i) {
        const QByteArray reply = garbage.ask("v");
        EXPECT_EQ(reply.size(), 42);
        // Replies 3 and 6 are the spoilt ones.
        EXPECT_EQ(reply == identification, i % 3 != 0) << "reply " << i;
    }

    faults = {};
    faults.silentFromMs = 100;
    bench.model.setFaults(faults);
    EXPECT_EQ(bench.ask("1", 99).size(), 6);
    // receive is called directly because the empty reply must still be logged as an Ok request.
    const auto silent = bench.model.receive("1", 100, config.baudRate);
    ASSERT_EQ(silent.size(), 1u);
    EXPECT_TRUE(silent[0].reply.isEmpty());
    EXPECT_EQ(silent[0].entry.note, sim::ParseNote::Ok);
}

// With mixedFaultEvery = 2, every second request of each letter is spoilt. The spoilt ones take
// turns between random bytes, a dropped last byte, and the error flag cleared in the position
// word.
TEST(EncoderModel, MixedFaultsSpoilEveryNthReplyOfEachCommandInTurn)
{
    struct Case {
        const char *partNumber;
        int wordLength;
    };
    const Case cases[] = {{"QX105---18M-----", 5}, {"QX108---19S-----", 3}};
    // Counted per command: the second "1", "3", ... is spoilt. The spoilt ones in order are
    // "1" random, "3" short, "v" error flag (no position word: unchanged), "d" random, "s"
    // short, "t" error flag, "a" random, "j" short; then "1" error flag and "3" random.
    const QByteArray requests("1133vvddsstt1aajj313");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.partNumber);
        sim::EncoderConfig config;
        config.partNumber = c.partNumber;
        config.startPosition = 123456;
        // A fault-free twin fed the same requests at the same times supplies the expected replies.
        ModelBench clean(config);
        config.faults.mixedFaultEvery = 2;
        ModelBench faulty(config);
        std::map<char, int> seen;
        int faultTurn = 0;
        for (qsizetype i = 0; i < requests.size(); ++i) {
            const char command = requests.at(i);
            const QByteArray request(1, command);
            SCOPED_TRACE(testing::Message() << "request " << i << " " << command);
            const QByteArray expected = clean.ask(request, i);
            const QByteArray reply = faulty.ask(request, i);
            // Counting per letter: first, third and later odd occurrences pass unchanged.
            if (++seen[command] % 2 != 0) {
                EXPECT_EQ(reply, expected);
                continue;
            }
            switch (faultTurn++ % 3) {
            case 0:
                EXPECT_EQ(reply.size(), expected.size());
                EXPECT_NE(reply, expected);
                break;
            case 1:
                EXPECT_EQ(reply, expected.left(expected.size() - 1));
                break;
            default: {
                QByteArray flagged = expected;
                if (quarn::isPollCommand(command)) {
                    // The flag byte is the last byte of the position word: 5 bytes for multiturn
                    // parts, 3 for single-turn, after the echo except for '3'.
                    const int wordEnd = (command == '3' ? 0 : 1) + c.wordLength;
                    // The clean reply must have the healthy flag set, or clearing it would prove
                    // nothing.
                    ASSERT_NE(flagged.at(wordEnd - 1) & 0x02, 0);
                    flagged[wordEnd - 1] = static_cast<char>(flagged.at(wordEnd - 1) & ~0x02);
                }
                EXPECT_EQ(reply, flagged);
            }
            }
        }
        // The 20 requests hold four each of '1' and '3' and two of each other letter, so 2 + 2 + 6
        // = 10 are spoilt.
        EXPECT_EQ(faultTurn, 10);
    }
}

// Bytes arriving at a rate other than the configured one are still split into requests and logged,
// each with that rate. None is answered or applied.
TEST(EncoderModel, WrongRateIsLoggedWithThatRateAndIgnored)
{
    sim::EncoderConfig config;
    config.startPosition = 1000;
    sim::EncoderModel model(config, 0);
    const auto exchanges = model.receive(quarn::zeroOffsetRequest(1000) + "v", 5, 9600);
    ASSERT_EQ(exchanges.size(), 2u);
    for (const auto &exchange : exchanges) {
        EXPECT_EQ(exchange.entry.baudRate, 9600);
        EXPECT_EQ(exchange.entry.note, sim::ParseNote::WrongRate);
        EXPECT_TRUE(exchange.reply.isEmpty());
    }
    EXPECT_EQ(exchanges[0].entry.bytes, quarn::zeroOffsetRequest(1000));
    // The zero-offset request was not applied, so the offset stays 0.
    EXPECT_EQ(model.snapshot(5).settings.zeroOffset, 0);
}

// A request still waiting for argument bytes is logged as Truncated once time runs on, stamped
// with the time it began. An unknown byte is logged alone, and the poll after it is still parsed.
TEST(EncoderModel, LogNotesUnknownAndTruncatedRequests)
{
    sim::EncoderModel model(sim::EncoderConfig{}, 0);
    auto first = model.receive(QByteArray::fromHex("5e1ac3775a00") + "x", 0, 115200);
    EXPECT_TRUE(first.empty()); // "x" is taken as an argument byte of the pending "Z"
    // 60 ms with no further bytes ends the pending request.
    auto late = model.advance(60, 115200);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].entry.note, sim::ParseNote::Truncated);
    EXPECT_EQ(late[0].entry.timeMs, 0);
    auto next = model.receive("x1", 70, 115200);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0].entry.note, sim::ParseNote::Unknown);
    EXPECT_EQ(next[1].entry.note, sim::ParseNote::Ok);
    // The 6-byte reply is the echo plus the 5-byte multiturn position word.
    EXPECT_EQ(next[1].reply.size(), 6);
}

// Feeds random chunks of mostly valid command and request bytes, with random pauses. Every byte
// sent must come back in the log exactly once and in order, and no reply may exceed the 129-byte
// debug record.
TEST(EncoderModel, RandomInputNeverBreaksItAndEveryByteIsAccountedFor)
{
    const QByteArray favourites = QByteArray::fromHex("5e1ac377a5") + "13djstavGDiMZcrbpA";
    // A fixed seed makes each run of this test the same.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::uniform_int_distribution<int> pick(0, 99);
    for (int round = 0; round < 4; ++round) {
        sim::EncoderConfig config;
        config.noise = round % 2 == 1;
        // Rounds vary the noise, the garbage rate and short replies, so parsing is checked under
        // each.
        config.faults.garbageEvery = round;
        config.faults.shortReplies = round == 3;
        sim::EncoderModel model(config, 0);
        QByteArray sent;
        QByteArray logged;
        std::int64_t now = 0;
        for (int chunk = 0; chunk < 2000; ++chunk) {
            QByteArray bytes;
            const int length = 1 + pick(random) % 6;
            for (int i = 0; i < length; ++i) {
                const int p = pick(random);
                // 60 out of 100 picks take a byte from favourites; the rest take any byte.
                bytes.append(p < 60 ? favourites.at(p % favourites.size())
                                    : static_cast<char>(anyByte(random)));
            }
            // About 5% of chunks come after a 60 ms pause, long enough to end a pending request as
            // the previous test shows; the others come 0 to 2 ms later.
            now += pick(random) < 5 ? 60 : pick(random) % 3;
            sent += bytes;
            // Pending requests are ended before the new bytes arrive, so the logged bytes keep the
            // order they were sent in.
            for (const auto &exchange : model.advance(now, 115200))
                logged += exchange.entry.bytes;
            for (const auto &exchange : model.receive(bytes, now, 115200)) {
                logged += exchange.entry.bytes;
                EXPECT_LE(exchange.reply.size(), 129);
            }
        }
        // A final long pause flushes any request still waiting for arguments, so every sent byte
        // has been logged.
        for (const auto &exchange : model.advance(now + 1000, 115200))
            logged += exchange.entry.bytes;
        EXPECT_EQ(logged, sent) << "round " << round;
    }
}

} // namespace
