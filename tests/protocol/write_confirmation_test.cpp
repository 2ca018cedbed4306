// SPDX-License-Identifier: MIT
// Which readings may decide a write (the position a zero is set to), what they show of the
// shaft's motion, and which confirm a write.

#include "write_confirmation.h"

#include "test_identity.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using testing_identity::identity;

// A reply is usable only with exactly the length that its command and the identity call for, plus
// the matching echo where the command has one. Its 18-bit count is the word's top 18 of 24 bits:
// 0x123456 shifted right by 6 is 18641. A multiturn reply puts two turn bytes (00 FE) between the
// echo and the word.
TEST(UsablePosition, OnlyAWholeReplyWithItsEchoAndNoErrorFlag)
{
    struct Case {
        const char *what;
        int index;
        const char *hex;
        bool multiturn;
        std::optional<std::int32_t> counts;
    };
    // 18 bits: the word 12 34 56 holds 18641 counts, bit 1 set (no error).
    const Case cases[] = {
        {"good \"1\", single-turn", 1, "31123456", false, 18641},
        {"good \"1\", multiturn", 1, "3100FE123456", true, 18641},
        {"good \"3\", which has no echo", 2, "123456", false, 18641},
        {"good \"a\", position and level", 7, "61123456069A", false, 18641},
        {"wrong echo", 1, "32123456", false, std::nullopt},
        {"echo of another poll command", 1, "33123456", false, std::nullopt},
        {"error flag", 1, "31123454", false, std::nullopt},
        {"truncated", 1, "311234", false, std::nullopt},
        {"a byte too many", 1, "3112345600", false, std::nullopt},
        {"single-turn length on a multiturn encoder", 1, "31123456", true, std::nullopt},
        {"empty", 1, "", false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // identity(multiturn, 18) sets the expected length, so a 4-byte single-turn reply fails
        // against a multiturn identity.
        const auto position =
            quarn::usablePosition(QByteArray::fromHex(c.hex), c.index, identity(c.multiturn, 18));
        // A rejected case checks only that no value came back; the count is compared only when one
        // did.
        ASSERT_EQ(position.has_value(), c.counts.has_value());
        if (position) {
            EXPECT_EQ(position->singleTurn, *c.counts);
        }
    }
}

// Results fall in (-turn/2, turn/2]: 500 stays 500, while 501 becomes -499 and 990 becomes -10.
// Values beyond a turn wrap (2010 gives 10), and a turn of 0 gives 0.
TEST(CountsFromZero, SignedAlongTheTurn)
{
    EXPECT_EQ(quarn::countsFromZero(0, 1000), 0);
    EXPECT_EQ(quarn::countsFromZero(10, 1000), 10);
    EXPECT_EQ(quarn::countsFromZero(990, 1000), -10);
    EXPECT_EQ(quarn::countsFromZero(500, 1000), 500);
    EXPECT_EQ(quarn::countsFromZero(501, 1000), -499);
    EXPECT_EQ(quarn::countsFromZero(-10, 1000), -10);
    EXPECT_EQ(quarn::countsFromZero(2010, 1000), 10);
    EXPECT_EQ(quarn::countsFromZero(5, 0), 0);
}

// Readings are {counts, ms}, and speed is counts per millisecond, so one count back every 50 ms
// gives -0.02. On a single-turn encoder, turn-50 to 0 is read as 50 counts forward across the
// edge, which gives 1.0. A ninth of a turn a second is still judgeable, but a seventh is TooFast.
// A 100-count vibration is judgeable, while a 3000-count jerk is Unsteady.
TEST(ShaftMotion, SpeedAndJitterFromReadingsAndWhetherAZeroCanBeJudged)
{
    constexpr std::int32_t turn = 262144; // 18 bits
    using Judgement = quarn::ShaftMotion::Judgement;
    struct Case {
        const char *what;
        bool multiturn;
        std::vector<quarn::TimedPosition> readings;
        double countsPerMs;
        double jitter; // at most
        Judgement judgement;
    };
    const Case cases[] = {
        {"standing", true, {{500, 0}, {500, 50}, {500, 100}}, 0.0, 0.0, Judgement::Judgeable},
        {"creeping backwards, 20 counts a second", true, {{1000, 0}, {999, 50}, {998, 100}}, -0.02, 0.01,
         Judgement::Judgeable},
        {"turning steadily across a single-turn edge", false, {{turn - 100, 0}, {turn - 50, 50}, {0, 100}}, 1.0,
         0.01, Judgement::Judgeable},
        {"vibrating by 100 counts", true, {{0, 0}, {100, 50}, {-100, 100}, {100, 150}, {0, 200}}, 0.0, 120.0,
         Judgement::Judgeable},
        {"a ninth of a turn a second", true, {{0, 0}, {turn / 90, 100}}, turn / 9000.0, 0.01, Judgement::Judgeable},
        {"a seventh of a turn a second", true, {{0, 0}, {turn / 70, 100}}, turn / 7000.0, 0.01, Judgement::TooFast},
        {"jerking by three degrees", true, {{0, 0}, {3000, 50}, {0, 100}}, 0.0, 2000.0, Judgement::Unsteady},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const quarn::ShaftMotion motion = quarn::judgeShaftMotion(c.readings, c.multiturn, turn);
        // Speed must be within 0.01 of the expected value; jitter is bounded only from above.
        EXPECT_NEAR(motion.countsPerMs, c.countsPerMs, 0.01);
        EXPECT_LE(motion.jitterCounts, c.jitter);
        EXPECT_EQ(motion.judgement, c.judgement);
    }
}

// The expected spot is speed times the reading's time: -0.02 × 900 = -18 and 5 × 900 = 4500. A
// reading between 0 and that spot (1200) still counts as at zero. A standing shaft allows 40
// counts, and jitter widens that, so -150 passes with 100 jitter. TurnsOff means the position
// within the turn is near zero but the turn count is off.
TEST(ZeroReadBack, TheWholePositionWhereTheZeroPutsTheShaft)
{
    constexpr std::int32_t turn = 262144; // 18 bits; a standing shaft's noise allowance is 40 counts
    const quarn::ShaftMotion standing{};
    const quarn::ShaftMotion creepingBack{quarn::ShaftMotion::Judgement::Judgeable, -0.02, 0.0};
    const quarn::ShaftMotion turning{quarn::ShaftMotion::Judgement::Judgeable, 5.0, 0.0};
    const quarn::ShaftMotion vibrating{quarn::ShaftMotion::Judgement::Judgeable, 0.0, 100.0};
    using R = quarn::ZeroReadBack;
    struct Case {
        const char *what;
        bool multiturn;
        quarn::ShaftMotion motion;
        quarn::TimedPosition reading;
        R expected;
    };
    const Case cases[] = {
        {"standing at 0", true, standing, {0, 900}, R::AtZero},
        {"standing, 2 counts below 0: turns -1", true, standing, {-2, 900}, R::AtZero},
        {"standing, 2 counts below 0, but turn 0 at the top: a turn off", true, standing, {turn - 2, 900}, R::TurnsOff},
        {"a turn above", true, standing, {turn + 3, 900}, R::TurnsOff},
        {"the turn count left at 7", true, standing, {7LL * turn + 1, 900}, R::TurnsOff},
        {"single-turn, 2 counts below 0", false, standing, {-2, 900}, R::AtZero},
        {"standing, just inside the noise", true, standing, {40, 900}, R::AtZero},
        {"standing, off by 128 counts", true, standing, {128, 900}, R::NotAtZero},
        {"standing, off by 200 counts", false, standing, {-200, 900}, R::NotAtZero},
        {"creeping back, where the creep leads", true, creepingBack, {-18, 900}, R::AtZero},
        {"creeping back, one turn too many", true, creepingBack, {turn - 18, 900}, R::TurnsOff},
        {"turning forward at 5 counts a ms", true, turning, {4500, 900}, R::AtZero},
        {"turning forward, stopped on the way", true, turning, {1200, 900}, R::AtZero},
        {"turning forward, but behind 0", true, turning, {-500, 900}, R::NotAtZero},
        {"turning forward, far beyond", true, turning, {9000, 900}, R::NotAtZero},
        {"vibrating by 100 counts", true, vibrating, {-150, 900}, R::AtZero},
        {"the zero not taken, half a turn off", true, standing, {turn / 2, 900}, R::NotAtZero},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(quarn::judgeZeroReadBack(c.reading, c.motion, c.multiturn, turn), c.expected);
    }
}

// The guard is 1 count plus twice the jitter plus any backward creep: jitter 2 gives 5, and
// forward creep with jitter 1 gives 3. For backward creep, 0.02 × 400 = 8, a quarter more makes
// 10, 0.02 × 50 adds 1, and the base 1 makes 12. At -0.5 counts a ms there is no guard at all.
TEST(TurnCountGuard, TheShaftsJitterAndBackwardCreepUntilTheTurnCountIsSetAndNoMore)
{
    constexpr std::int32_t turn = 262144; // a standing read-back allows 40 counts and twice the jitter
    using M = quarn::ShaftMotion;
    struct Case {
        const char *what;
        M motion;
        std::int64_t msUntilTurnCount;
        std::optional<std::int32_t> expected;
    };
    const Case cases[] = {
        {"standing without noise", M{}, 400, 1},
        {"jittering by 2 counts", M{M::Judgement::Judgeable, 0.0, 2.0}, 400, 5},
        // 20 counts a second for 400 ms, a quarter more, and the 50 ms a reading's moment is off.
        {"creeping back at 20 counts a second", M{M::Judgement::Judgeable, -0.02, 0.0}, 400, 12},
        {"creeping forward: only the jitter", M{M::Judgement::Judgeable, 0.02, 1.0}, 400, 3},
        {"backwards too fast for a zero where the shaft stood", M{M::Judgement::Judgeable, -0.5, 0.0}, 400, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(quarn::turnCountGuardCounts(c.motion, c.msUntilTurnCount, turn), c.expected);
    }
}

// With a turn of 1000, a turn count of 0 confirms any counts. A count of -1 confirms only just
// below the edge (995), and +1 only just above it (4); both lie within 10 counts of it. The
// opposite sides, half a turn, two turns and the most negative count all fail.
TEST(MultiturnZeroReadBack, TheCounterAtZeroOrJustAcrossTheEdgeOnItsSide)
{
    constexpr std::int32_t turn = 1000;
    struct Case {
        std::int16_t turns;
        std::int32_t counts;
        bool confirmed;
    };
    const Case cases[] = {
        {0, 500, true},  {0, 999, true},   {-1, 995, true}, {1, 4, true},       {-1, 500, false},
        {1, 500, false}, {1, 995, false},  {-1, 4, false},  {2, 0, false},      {-32768, 999, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.turns << " turns " << c.counts << " counts");
        quarn::PositionWord word;
        word.multiTurn = c.turns;
        word.singleTurn = c.counts;
        EXPECT_EQ(quarn::multiturnZeroReadBack(word, turn, 10), c.confirmed);
    }
}

} // namespace
