// SPDX-License-Identifier: MIT
#include "fake_serial_port.h"
#include "transaction.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

namespace serial {
namespace {

// Five request bytes; later tests count writes against its size and make the byte at index 1 or at
// size - 1 fail.
const QByteArray kRequest = QByteArrayLiteral("\x5e\x1a\xc3\x77v");

struct Timed {
    TransactionResult result;
    qint64 elapsedMs;
};

// The elapsed time covers the whole runTransaction call, purge and writes included.
Timed timedTransaction(SerialPort *port, const QByteArray &request, qint32 expected,
                       QByteArray &reply)
{
    QElapsedTimer clock;
    clock.start();
    const TransactionResult result = runTransaction(port, request, expected, reply);
    return {result, clock.elapsed()};
}

TEST(Transaction, WithoutAnOpenPortNothingIsSentAndTheReplyIsKept)
{
    QByteArray reply = QByteArrayLiteral("before");
    // A null port and the closed fake both give NoPort and leave the caller's reply untouched.
    EXPECT_EQ(runTransaction(nullptr, kRequest, 3, reply), TransactionResult::NoPort);
    EXPECT_EQ(reply, QByteArrayLiteral("before"));

    FakeSerialPort closed;
    closed.queueReply(QByteArrayLiteral("abc"));
    EXPECT_EQ(runTransaction(&closed, kRequest, 3, reply), TransactionResult::NoPort);
    EXPECT_EQ(reply, QByteArrayLiteral("before"));
    // Not even the purge reaches a closed port, and the reply queued on it is never read.
    EXPECT_TRUE(closed.record().events.isEmpty());
}

TEST(Transaction, RepliesAgainstTheExpectedLength)
{
    struct Case {
        const char *name;
        QList<FakeReplyChunk> chunks;
        qint32 expected;
        TransactionResult result;
        QByteArray reply;
    };
    // Each chunk pairs a delay in ms after the request with its bytes. "too late" arrives at 400
    // ms, after the window, so nothing is read. Surplus bytes taken in one read are kept whole.
    const Case cases[] = {
        {"exact", {{5, "abc"}}, 3, TransactionResult::Complete, "abc"},
        {"surplus taken in one read", {{5, "abcde"}}, 3, TransactionResult::Complete, "abcde"},
        {"in chunks", {{5, "ab"}, {20, "c"}}, 3, TransactionResult::Complete, "abc"},
        {"half", {{5, "ab"}}, 4, TransactionResult::Incomplete, "ab"},
        {"silence", {}, 4, TransactionResult::Incomplete, ""},
        {"too late", {{400, "abcd"}}, 4, TransactionResult::Incomplete, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeSerialPort port(true);
        port.queueReply(c.chunks);
        // Unlike the NoPort case, every result here replaces "stale", even silence, which leaves
        // the reply empty.
        QByteArray reply = QByteArrayLiteral("stale");
        EXPECT_EQ(runTransaction(&port, kRequest, c.expected, reply), c.result);
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(port.record().written(), kRequest);
    }
}

TEST(Transaction, ExpectedLengthZeroCompletesAfterOneQuery)
{
    FakeSerialPort port(true);
    port.queueReply(QByteArrayLiteral("late"), 50);
    QByteArray reply = QByteArrayLiteral("old");
    // With zero bytes expected the call completes after one look, without waiting, and the reply
    // queued for 50 ms is never read.
    EXPECT_EQ(runTransaction(&port, QByteArrayLiteral("s"), 0, reply), TransactionResult::Complete);
    EXPECT_EQ(port.record().inputQueries, 1);
    EXPECT_EQ(port.record().waits, 0);
    EXPECT_TRUE(reply.isEmpty());
}

TEST(Transaction, SilenceEndsJustAfterTheWindow)
{
    FakeSerialPort port(true);
    QByteArray reply;
    const Timed t = timedTransaction(&port, QByteArrayLiteral("1"), 4, reply);
    EXPECT_EQ(t.result, TransactionResult::Incomplete);
    // The window ends somewhere between 300 and 400 ms after the request.
    EXPECT_GT(t.elapsedMs, 300);
    EXPECT_LT(t.elapsedMs, 400);
    // Blocked in the port rather than spinning on the count.
    EXPECT_LE(port.record().inputQueries, 5);
}

TEST(Transaction, AReplyIsTakenTheMomentItIsComplete)
{
    FakeSerialPort port(true);
    // Whole at 60 ms, so completion lands between 60 and 120 ms, long before the window would end.
    port.queueReply({{30, "ab"}, {60, "cd"}});
    QByteArray reply;
    const Timed t = timedTransaction(&port, QByteArrayLiteral("1"), 4, reply);
    EXPECT_EQ(t.result, TransactionResult::Complete);
    EXPECT_EQ(reply, QByteArrayLiteral("abcd"));
    EXPECT_GE(t.elapsedMs, 60);
    EXPECT_LT(t.elapsedMs, 120);
    EXPECT_LE(port.record().inputQueries, 5);
}

TEST(Transaction, AReplyCompletedInTheLastMomentsCounts)
{
    FakeSerialPort port(true);
    // The last bytes arrive at 297 ms, just inside the window, and still count.
    port.queueReply({{5, "ab"}, {297, "cd"}});
    QByteArray reply;
    const Timed t = timedTransaction(&port, QByteArrayLiteral("1"), 4, reply);
    EXPECT_EQ(t.result, TransactionResult::Complete);
    EXPECT_EQ(reply, QByteArrayLiteral("abcd"));
    EXPECT_LT(t.elapsedMs, 330);
}

TEST(Transaction, AFlowingReplySleepsOutItsLineTimeAndAStalledOneBlocksAgain)
{
    // At 9600 baud the 20 missing bytes need about 21 ms on the line: one sleep, not 20 wakes.
    FakeSerialPort flowing(true);
    flowing.configure(9600);
    QList<FakeReplyChunk> bytewise;
    // Byte i arrives at 5 + i ms, so the 21-byte reply is whole at about 25 ms, well under the 60
    // ms bound.
    for (int i = 0; i < 21; ++i)
        bytewise.append({5 + i, QByteArray(1, static_cast<char>('a' + i))});
    flowing.queueReply(bytewise);
    QByteArray reply;
    Timed t = timedTransaction(&flowing, QByteArrayLiteral("1"), 21, reply);
    EXPECT_EQ(t.result, TransactionResult::Complete);
    EXPECT_EQ(reply.size(), 21);
    EXPECT_LT(t.elapsedMs, 60);
    EXPECT_LE(flowing.record().inputQueries, 8);

    // Half a reply and then nothing: back to blocking waits until the window ends.
    FakeSerialPort stalled(true);
    stalled.configure(115200);
    // Two of 40 bytes arrive at 5 ms; the result is Incomplete with "ab" kept, and waiting out the
    // window takes no more than eight looks.
    stalled.queueReply(QByteArrayLiteral("ab"), 5);
    t = timedTransaction(&stalled, QByteArrayLiteral("1"), 40, reply);
    EXPECT_EQ(t.result, TransactionResult::Incomplete);
    EXPECT_EQ(reply, QByteArrayLiteral("ab"));
    EXPECT_GT(t.elapsedMs, 300);
    EXPECT_LE(stalled.record().inputQueries, 8);
}

TEST(Transaction, ARequestWhoseRepliesCameByAKnownTimeSleepsUntilThenAndLooksOnce)
{
    // The reply's first bytes a millisecond before its last.
    FakeSerialPort port(true);
    port.configure(115200);
    int lastMs = 9;
    port.setResponder([&lastMs](const QByteArray &) {
        // Each reply is "abc" one ms before lastMs and "def" at lastMs, whole at lastMs.
        return QList<FakeReplyChunk>{{lastMs - 1, "abc"}, {lastMs, "def"}};
    });
    const QByteArray request = QByteArrayLiteral("1");
    QByteArray reply;
    struct Step {
        int replyWholeAtMs;
        TransactionResult result;
        bool waitsInTheDriver;
    };
    // Runs one exchange whose reply is whole at replyWholeAtMs, checks whether it waited in the
    // driver, and returns that.
    const auto exchange = [&](const Step &step) {
        lastMs = step.replyWholeAtMs;
        const int waitsBefore = port.record().waits;
        const int queriesBefore = port.record().inputQueries;
        const Timed t = timedTransaction(&port, request, 6, reply);
        EXPECT_EQ(t.result, step.result);
        const bool waited = port.record().waits > waitsBefore;
        EXPECT_EQ(waited, step.waitsInTheDriver);
        // Incomplete steps skip the reply and timing checks.
        if (step.result != TransactionResult::Complete)
            return waited;
        EXPECT_EQ(reply, QByteArrayLiteral("abcdef"));
        // Never before the reply is whole, and not long after it was due.
        EXPECT_GE(t.elapsedMs, step.replyWholeAtMs);
        // The 20 ms floor gives short replies slack; a reply due at 5 ms may take up to 35 ms.
        EXPECT_LT(t.elapsedMs, std::max(step.replyWholeAtMs, 20) + 15);
        if (!step.waitsInTheDriver) {
            // With no wait in the driver the reply must be whole on the first and only look.
            EXPECT_EQ(port.record().inputQueries - queriesBefore, 1);
        }
        return waited;
    };
    {
        SCOPED_TRACE("unknown: waits for the first byte");
        exchange({9, TransactionResult::Complete, true});
    }
    // Replies that come a little sooner than the first are whole at the first look, whatever
    // the machine's load did to the first.
    for (int again = 0; again < 3; ++again) {
        SCOPED_TRACE("learnt");
        exchange({7, TransactionResult::Complete, false});
    }
    {
        // Much slower: the lead follows a step at a time, each exchange whole all the same.
        SCOPED_TRACE("slower");
        int waited = 0;
        lastMs = 20;
        // At most eight tries: each exchange at 20 ms still completes, and the loop ends on the
        // first one taken whole at a single look. Anywhere from one to six waiting exchanges may
        // come before that.
        while (waited < 8) {
            const int waitsBefore = port.record().waits;
            const int queriesBefore = port.record().inputQueries;
            ASSERT_EQ(runTransaction(&port, request, 6, reply), TransactionResult::Complete);
            // Whole at the one look: the lead has caught up.
            if (port.record().waits == waitsBefore && port.record().inputQueries - queriesBefore == 1)
                break;
            ++waited;
        }
        EXPECT_GE(waited, 1);
        EXPECT_LE(waited, 6);
    }
    {
        SCOPED_TRACE("slower, learnt");
        exchange({18, TransactionResult::Complete, false});
    }
    {
        SCOPED_TRACE("faster: taken when it was due");
        exchange({5, TransactionResult::Complete, false});
    }
    {
        SCOPED_TRACE("silent: forgotten");
        // A silent exchange ends Incomplete after a wait in the driver, and the next exchange at 9
        // ms waits again, as at the start.
        exchange({400, TransactionResult::Incomplete, true});
    }
    {
        SCOPED_TRACE("unknown again");
        exchange({9, TransactionResult::Complete, true});
    }
}

TEST(Transaction, AReplyCollectedLateIsTakenAsItStandsWithinTheWindowFromTheRequest)
{
    FakeSerialPort port(true);
    port.configure(115200);
    const QByteArray request = QByteArrayLiteral("1");
    QByteArray reply;
    // Learn when this request's replies come whole.
    port.setResponder([](const QByteArray &) { return QList<FakeReplyChunk>{{2, "abcdef"}}; });
    for (int learn = 0; learn < 3; ++learn)
        ASSERT_EQ(runTransaction(&port, request, 6, reply), TransactionResult::Complete);
    const std::optional<qint64> learnt = port.replyArrival().expectedWholeUs(request, 6, 115200);
    ASSERT_TRUE(learnt.has_value());

    struct Case {
        const char *name;
        int replyWholeAtMs;   // -1: silent
        int collectedAfterMs; // when the caller comes back for the reply
        TransactionResult result;
        qint64 doneNotBeforeMs;
        qint64 doneBeforeMs;
    };
    const Case cases[] = {
        // Already whole: taken at once, with one look.
        {"whole before the caller came back", 2, 15, TransactionResult::Complete, 15, 40},
        // Still crossing the line: waited for as if the caller had stayed.
        {"whole after the caller came back", 40, 10, TransactionResult::Complete, 40, 90},
        // The window counts from the request, not from the caller's return.
        {"silent", -1, 100, TransactionResult::Incomplete, 300, 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case queues its own reply, or an empty list for silence.
        if (c.replyWholeAtMs >= 0)
            port.queueReply({{c.replyWholeAtMs, "abcdef"}});
        else
            port.queueReply(QList<FakeReplyChunk>{});
        QElapsedTimer clock;
        clock.start();
        SentRequest sent;
        // The assert treats any value returned by sendRequest as a failed send.
        ASSERT_FALSE(sendRequest(&port, request, 6, sent).has_value());
        // Sleep until the caller's return time, counted from just before the request.
        while (clock.elapsed() < c.collectedAfterMs)
            QThread::msleep(1);
        const int queriesBefore = port.record().inputQueries;
        const TransactionResult result = collectReply(&port, sent, reply, {}, true);
        EXPECT_EQ(result, c.result);
        EXPECT_GE(clock.elapsed(), c.doneNotBeforeMs);
        EXPECT_LT(clock.elapsed(), c.doneBeforeMs);
        if (c.result == TransactionResult::Complete) {
            EXPECT_EQ(reply, QByteArrayLiteral("abcdef"));
            // A reply already whole when the caller returns must be taken with one look; whole at
            // 2 ms and collected at 15, it is done between 15 and 40 ms.
            if (c.replyWholeAtMs < c.collectedAfterMs) {
                EXPECT_EQ(port.record().inputQueries - queriesBefore, 1);
            }
            // A reply found late says nothing about when it came.
            EXPECT_EQ(port.replyArrival().expectedWholeUs(request, 6, 115200), learnt);
        }
    }
}

TEST(Transaction, APortThatWillNotWaitDoesNotMakeTheLoopSpin)
{
    FakeSerialPort port(true);
    // Waits in the port return at once, yet the window still ends between 300 and 400 ms.
    port.setWaitReturnsAtOnce(true);
    QByteArray reply;
    const Timed t = timedTransaction(&port, QByteArrayLiteral("1"), 4, reply);
    EXPECT_EQ(t.result, TransactionResult::Incomplete);
    EXPECT_GT(t.elapsedMs, 300);
    EXPECT_LT(t.elapsedMs, 400);
    // At most about one pass per millisecond of the window.
    EXPECT_LE(port.record().inputQueries, 350);
}

TEST(Transaction, OnlyTheLastByteDecidesTheSend)
{
    {
        SCOPED_TRACE("an earlier byte fails");
        FakeSerialPort port(true);
        // The write of byte index 1 fails, yet all five bytes are written and the reply is read as
        // usual.
        port.failWriteAt(1);
        port.queueReply(QByteArrayLiteral("ok"));
        QByteArray reply;
        EXPECT_EQ(runTransaction(&port, kRequest, 2, reply), TransactionResult::Complete);
        EXPECT_EQ(reply, QByteArrayLiteral("ok"));
        EXPECT_EQ(port.record().writes.size(), kRequest.size());
    }
    {
        SCOPED_TRACE("the last byte fails");
        FakeSerialPort port(true);
        port.failWriteAt(kRequest.size() - 1);
        port.queueReply(QByteArrayLiteral("ok"));
        QByteArray reply = QByteArrayLiteral("before");
        EXPECT_EQ(runTransaction(&port, kRequest, 2, reply), TransactionResult::WriteFailed);
        EXPECT_EQ(reply, QByteArrayLiteral("before"));
        EXPECT_EQ(port.record().writes.size(), kRequest.size());
        // When the last byte fails, the input is never looked at and the reply keeps its old
        // value.
        EXPECT_EQ(port.record().inputQueries, 0);
    }
    {
        SCOPED_TRACE("the device vanished");
        FakeSerialPort port(true);
        // A vanished device also gives WriteFailed.
        port.vanish();
        QByteArray reply = QByteArrayLiteral("before");
        EXPECT_EQ(runTransaction(&port, kRequest, 2, reply), TransactionResult::WriteFailed);
        EXPECT_EQ(reply, QByteArrayLiteral("before"));
    }
}

TEST(Transaction, PurgesStaleInputBeforeWritingWithGapsBetweenBytes)
{
    FakeSerialPort port(true);
    port.addInput(QByteArrayLiteral("stale"));
    port.queueReply(QByteArrayLiteral("new"));
    QByteArray reply;
    EXPECT_EQ(runTransaction(&port, kRequest, 3, reply), TransactionResult::Complete);
    EXPECT_EQ(reply, QByteArrayLiteral("new"));

    const FakePortRecord &record = port.record();
    ASSERT_FALSE(record.events.isEmpty());
    // The purge comes before any write and happens exactly once.
    EXPECT_EQ(record.events.first(), QStringLiteral("purge"));
    EXPECT_EQ(record.events.count(QStringLiteral("purge")), 1);
    ASSERT_EQ(record.writes.size(), kRequest.size());
    for (qsizetype i = 1; i < record.writes.size(); ++i) {
        SCOPED_TRACE(i);
        // Each byte is written at least 2 ms after the one before it.
        EXPECT_GE(record.writes[i].atMs - record.writes[i - 1].atMs, 2.0);
    }
}

} // namespace
} // namespace serial
