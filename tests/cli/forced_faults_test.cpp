// SPDX-License-Identifier: MIT
// Failures the simulator cannot be made to show at a chosen moment, forced on a scripted port:
// a write that fails in the middle of a poll or of the self-calibration wait, a self-calibration
// status that never comes, a zero whose position reading fails or carries the error flag, and
// an encoder that takes a write without acting on it.

#include "cli_harness.h"

#include "encoder_link.h"
#include "fake_serial_port.h"
#include "quarn_konstante.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

namespace {

QByteArray identificationReply(std::uint8_t minor)
{
    QByteArray reply = QByteArrayLiteral("vQuarn-2 000042") + QByteArray(3, ' ')
                       + QByteArrayLiteral("QX105---18M-----") + QByteArray(1, ' ');
    reply.append(static_cast<char>(2));
    reply.append(static_cast<char>(minor));
    reply.append(static_cast<char>(1));
    reply.append(QByteArray::fromHex("00000004"));
    return reply;
}

// Where the scripted shaft stands: 1000 counts of 18 bits, turn 2.
constexpr std::int32_t ShaftCounts = 1000;
constexpr std::int32_t ShaftTurns = 2;
constexpr std::int32_t CountsPerTurn = 262144;

// The reply to "1" (or, without the echo, "3") at these counts and turns, no error.
QByteArray positionReply(std::int32_t counts, bool echo = true, std::int16_t turns = ShaftTurns)
{
    const std::uint32_t word = (static_cast<std::uint32_t>(counts) << 6) | 0x02u;
    QByteArray reply;
    reply.append(static_cast<char>(static_cast<std::uint16_t>(turns) >> 8));
    reply.append(static_cast<char>(turns & 0xFF));
    reply.append(static_cast<char>(word >> 16));
    reply.append(static_cast<char>(word >> 8));
    reply.append(static_cast<char>(word));
    return echo ? '1' + reply : reply;
}

const QByteArray GoodPosition = positionReply(ShaftCounts);

struct Script {
    // The replies to the "1" requests numbered from `firstScripted` on (from 0), in turn; every
    // other one is the shaft's position.
    QList<QByteArray> positionReplies;
    int firstScripted = 0;
    // A self-calibration status that never changes; without it "i" goes unanswered.
    bool answersStatus = false;
    // The protected commands taken without effect, as letters ("Z", "M", "b" ...).
    QByteArray ignores;
    // The zero offset lands this many counts from the one sent.
    std::int32_t zeroSkew = 0;
    // Nothing is answered once this request has arrived (for this many requests; 0: never again).
    QByteArray silentAfter;
    int silentRequests = 0;
    // The reply to "i" in place of the unchanging status, when answersStatus.
    QByteArray statusReply;
    // Where the shaft stands, in counts from turn 0.
    std::int64_t raw = std::int64_t{ShaftTurns} * CountsPerTurn + ShaftCounts;
};

Script withReplies(QList<QByteArray> positionReplies, int firstScripted = 0)
{
    Script script;
    script.positionReplies = std::move(positionReplies);
    script.firstScripted = firstScripted;
    return script;
}

Script answeringStatus()
{
    Script script;
    script.answersStatus = true;
    return script;
}

Script silentAfter(const QByteArray &request)
{
    Script script;
    script.silentAfter = request;
    return script;
}

Script ignoring(const QByteArray &commands)
{
    Script script;
    script.ignores = commands;
    return script;
}

Script skewedZero(std::int32_t counts)
{
    Script script;
    script.zeroSkew = counts;
    return script;
}

// Floor division, as the encoder counts turns below 0.
std::int64_t turnsOf(std::int64_t counts)
{
    return counts >= 0 ? counts / CountsPerTurn : -((-counts + CountsPerTurn - 1) / CountsPerTurn);
}

// An encoder on a scripted port: identification, position replies ("1" and "3") of a standing
// shaft after its zero offset and multiturn zero, the status "d" (0) and the persistent status
// "j" (0x0340 until "b"), and no answer to anything else unless the script says so.
std::unique_ptr<serial::FakeSerialPort> scriptedEncoder(const Script &script = {})
{
    struct State {
        qsizetype positions = 0;
        std::int32_t zeroOffset = 0;
        std::int64_t turnOffset = 0;
        std::uint16_t persistent = 0x0340;
        bool silent = false;
        int unanswered = 0;
    };
    auto port = std::make_unique<serial::FakeSerialPort>();
    auto state = std::make_shared<State>();
    port->setResponder([script, state](const QByteArray &request) {
        QList<serial::FakeReplyChunk> reply;
        const std::int64_t shifted = script.raw - state->zeroOffset;
        const auto counts = static_cast<std::int32_t>(shifted - turnsOf(shifted) * CountsPerTurn);
        const auto turns = static_cast<std::int16_t>(turnsOf(shifted) - state->turnOffset);
        const bool isProtected = request.startsWith(quarn::UnlockPrefix) && request.size() > 4;
        const char command = isProtected ? request.at(4) : '\0';
        const bool acts = isProtected && !script.ignores.contains(command);
        if (state->silent) {
            if (script.silentRequests > 0 && ++state->unanswered >= script.silentRequests)
                state->silent = false;
            return reply;
        } else if (request == "v") {
            reply.append({0, identificationReply(9)});
        } else if (request == "1") {
            const qsizetype index = state->positions++ - script.firstScripted;
            reply.append({0, index >= 0 && index < script.positionReplies.size() ? script.positionReplies.at(index)
                                                                                 : positionReply(counts, true, turns)});
        } else if (request == "3") {
            reply.append({0, positionReply(counts, false, turns)});
        } else if (request == "d" || request == "j") {
            const std::uint16_t word = request == "d" ? 0 : state->persistent;
            reply.append({0, request + positionReply(counts, false, turns) + char(word >> 8) + char(word & 0xFF)});
        } else if (request == "i" && script.answersStatus) {
            reply.append({0, script.statusReply.isEmpty() ? QByteArray::fromHex("6900000000000000") : script.statusReply});
        } else if (acts && command == 'Z') {
            // The argument 2 clears the offset; any other is the position that reads 0.
            const std::int32_t value = static_cast<std::int32_t>(qFromBigEndian<quint32>(request.constData() + 5));
            state->zeroOffset = value == 2 ? 0 : value + script.zeroSkew;
        } else if (acts && command == 'M') {
            state->turnOffset = turnsOf(shifted);
        } else if (acts && command == 'b') {
            state->persistent = 0;
        }
        if (!script.silentAfter.isEmpty() && request == script.silentAfter)
            state->silent = true;
        return reply;
    });
    return port;
}

class ForcedFaultsTest : public ::testing::Test {
protected:
    CliResult run(const QStringList &arguments, std::unique_ptr<serial::FakeSerialPort> port)
    {
        record = port->sharedRecord();
        fake = port.get();
        auto handedOut = std::make_shared<std::unique_ptr<serial::FakeSerialPort>>(std::move(port));
        CliHarness cli;
        cli.makePort = [handedOut]() -> std::unique_ptr<serial::SerialPort> { return std::move(*handedOut); };
        return cli.run(arguments + QStringList{QStringLiteral("--port"), QStringLiteral("/dev/fake0"),
                                               QStringLiteral("--baud"), QStringLiteral("115200")});
    }

    serial::FakeSerialPort *fake = nullptr;
    std::shared_ptr<const serial::FakePortRecord> record;
};

TEST_F(ForcedFaultsTest, AWriteFailingMidPollEndsWithCableDisconnectedAndTheReadingsSoFar)
{
    auto port = scriptedEncoder();
    // "v", then three readings; the fourth request's byte fails.
    port->failWriteAt(4);
    const CliResult result = run({QStringLiteral("poll"), QStringLiteral("--command"), QStringLiteral("1"),
                                  QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--json")},
                                 std::move(port));
    EXPECT_EQ(result.exitCode, 5);
    const QList<QJsonObject> readings = result.jsonLines();
    // The readings so far, then the failure.
    ASSERT_EQ(readings.size(), 4);
    EXPECT_EQ(readings.last()[u"kind"].toString(), QStringLiteral("port-lost"));
    for (const QJsonObject &reading : readings.mid(0, 3)) {
        EXPECT_EQ(reading[u"counts"].toInt(), 1000); // FA02 >> 6 = 1000
        EXPECT_EQ(reading[u"turns"].toInt(), 2);
    }
    ASSERT_EQ(result.failureLines().size(), 1);
    EXPECT_TRUE(result.err.startsWith(QStringLiteral("trevisor-cli: error: Cable disconnected! \"1\" could not be written to /dev/fake0")))
        << result.err.toStdString();
    // The port is released at once; nothing is tried on it afterwards.
    EXPECT_EQ(record->events.last(), QStringLiteral("close"));
    EXPECT_EQ(record->writes.size(), 5);
}

TEST_F(ForcedFaultsTest, AStatusThatNeverComesStopsTheSelfCalibrationBeforeItsStart)
{
    const CliResult result = run({QStringLiteral("selfcal"), QStringLiteral("--arc"), QStringLiteral("300"),
                                  QStringLiteral("--verbose")},
                                 scriptedEncoder());
    EXPECT_EQ(result.exitCode, 5);
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_TRUE(result.err.contains(QStringLiteral("no reply to \"i\" within 300 ms")));
    // Three requests without a byte: an encoder that stopped answering, not a status in doubt.
    EXPECT_EQ(result.errLines().last(),
              QStringLiteral("trevisor-cli: error: Command \"i\" failed! The encoder stopped answering: no reply to 3 "
                             "requests in a row on /dev/fake0 (the last \"i\")."));
    EXPECT_EQ(record->written().count('i'), 3);
    // Arc and timeout went out, the start did not.
    const QByteArray written = record->written();
    EXPECT_TRUE(written.contains(quarn::selfCalArcRequest(300)));
    EXPECT_TRUE(written.contains(quarn::selfCalTimeoutRequest(10)));
    EXPECT_FALSE(written.contains(quarn::selfCalStartRequest()));
}

TEST_F(ForcedFaultsTest, ZeroSetsNoZeroWithoutAGoodPositionReadingOfItsOwn)
{
    const QByteArray flagged = QByteArray::fromHex("31000200FA00");
    const QByteArray good = positionReply(ShaftCounts);
    const QString afterTwo = QStringLiteral(" Sent: zero offset 2, multiturn 0: the zero offset was cleared and the "
                                            "turn count set to 0; nothing was saved.");
    struct Case {
        const char *what;
        Script script;
        int exitCode;
        QString reason;  // within the line
        QString changes; // how the line ends
        QByteArray protectedSent;
    };
    // Three readings watch the shaft before anything is written; the fourth is the zero's own,
    // asked up to three times while its replies come spoilt.
    const Case cases[] = {
        {"the shaft's readings carry the error flag", withReplies({flagged}), 10,
         QStringLiteral("The encoder reports a position error."), QStringLiteral(" Nothing was sent."), ""},
        {"the zero's reading carries the error flag", withReplies({flagged}, 3), 10,
         QStringLiteral("the encoder reports a position error."), afterTwo, "ZM"},
        {"the zero's reading comes short", withReplies(QList<QByteArray>(3, QByteArray::fromHex("3100")), 3), 5,
         QStringLiteral("no whole reply to \"1\" in 3 requests (replies: 31 00; 31 00; 31 00)"), afterTwo, "ZM"},
        {"the zero's reading has a wrong echo", withReplies(QList<QByteArray>(3, QByteArray::fromHex("3200020C40B2")), 3),
         5, QStringLiteral("no whole reply to \"1\""), afterTwo, "ZM"},
        {"the zero's reading has a byte too many", withReplies(QList<QByteArray>(3, good + '\0'), 3), 5,
         QStringLiteral("no whole reply to \"1\""), afterTwo, "ZM"},
        // One spoilt reply among good ones is asked again, and the zero goes on.
        {"one spoilt reply at the zero's reading", withReplies({QByteArray::fromHex("3100")}, 3), 0, {}, {}, "ZMZMcM"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CliResult result = run({QStringLiteral("zero"), QStringLiteral("--json")}, scriptedEncoder(c.script));
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        const QByteArray written = record->written();
        QByteArray commands;
        for (qsizetype at = written.indexOf(quarn::UnlockPrefix); at >= 0; at = written.indexOf(quarn::UnlockPrefix, at + 1))
            commands.append(written.at(at + 4));
        EXPECT_EQ(commands, c.protectedSent);
        if (c.exitCode == 0)
            continue;
        const QStringList lines = result.failureLines();
        ASSERT_EQ(lines.size(), 1) << result.err.toStdString();
        EXPECT_TRUE(lines.first().startsWith(QStringLiteral("trevisor-cli: error: Set zero offset failed! ")));
        EXPECT_TRUE(lines.first().contains(c.reason)) << lines.first().toStdString();
        EXPECT_TRUE(lines.first().endsWith(c.changes)) << lines.first().toStdString();
        // The error object carries what went out and what it changed.
        ASSERT_EQ(result.jsonLines().size(), 1);
        const QJsonObject details = result.jsonLines().first()[u"details"].toObject();
        EXPECT_EQ(details[u"sent"].toArray().size(), c.protectedSent.size());
        EXPECT_TRUE(details[u"confirmed"].toArray().isEmpty());
    }
}

TEST_F(ForcedFaultsTest, APortLostDuringTheSelfCalibrationWaitEndsItAtThatStatusRequest)
{
    auto port = scriptedEncoder(answeringStatus());
    // "v" (0), arc (1-7), timeout (8-13), two agreeing statuses (14, 15), start (16-20), the
    // wait's first status (21): its second one cannot be written.
    port->failWriteAt(22);
    const CliResult result = run({QStringLiteral("selfcal")}, std::move(port));
    EXPECT_EQ(result.exitCode, 5);
    EXPECT_TRUE(result.out.isEmpty());
    const QStringList lines = result.failureLines();
    ASSERT_EQ(lines.size(), 1) << result.err.toStdString();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("trevisor-cli: error: Cable disconnected! \"i\"")))
        << result.err.toStdString();
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral(" Command \"i\" failed!")));
    // Nothing after the failed write, and the port released.
    EXPECT_EQ(record->writes.size(), 23);
    EXPECT_EQ(record->events.last(), QStringLiteral("close"));
}

TEST_F(ForcedFaultsTest, SpoiltReadingsAreWrittenAsSuchAndThePollGoesOn)
{
    const QByteArray shortReply = QByteArray::fromHex("3100");
    const QByteArray wrongEcho = QByteArray::fromHex("7A000200FA02");
    // Replies to the first "1" requests: good, short, a wrong echo, good, none at all, good.
    const CliResult json = run({QStringLiteral("poll"), QStringLiteral("--command"), QStringLiteral("1"),
                                QStringLiteral("--count"), QStringLiteral("6"), QStringLiteral("--interval"),
                                QStringLiteral("0"), QStringLiteral("--json")},
                               scriptedEncoder(withReplies({GoodPosition, shortReply, wrongEcho, GoodPosition, QByteArray()})));
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QList<QJsonObject> readings = json.jsonLines();
    ASSERT_EQ(readings.size(), 6);
    const bool spoilt[] = {false, true, true, false, true, false};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject &reading = readings.at(i);
        EXPECT_EQ(reading.keys(), readings.first().keys());
        EXPECT_EQ(reading[u"fault"].isString(), spoilt[i]);
        EXPECT_EQ(reading[u"counts"].isNull(), spoilt[i]);
        EXPECT_EQ(reading[u"error"].isNull(), spoilt[i]);
        if (!spoilt[i]) {
            EXPECT_EQ(reading[u"counts"].toInt(), 1000);
        }
    }
    EXPECT_TRUE(readings.at(1)[u"fault"].toString().startsWith(QStringLiteral("incomplete reply to \"1\" on /dev/fake0: 2 of")));
    EXPECT_TRUE(readings.at(2)[u"fault"].toString().startsWith(QStringLiteral("corrupt reply to \"1\"")));
    EXPECT_TRUE(readings.at(4)[u"fault"].toString().startsWith(QStringLiteral("no reply to \"1\"")));
    EXPECT_TRUE(json.err.isEmpty()) << json.err.toStdString();

    // CSV: the row of a spoilt reading keeps its columns, empty.
    const CliResult csv = run({QStringLiteral("poll"), QStringLiteral("--command"), QStringLiteral("1"),
                               QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--interval"),
                               QStringLiteral("0"), QStringLiteral("--csv")},
                              scriptedEncoder(withReplies({shortReply})));
    EXPECT_EQ(csv.exitCode, 0);
    const QStringList row = csv.outLines().value(1).split(u';');
    ASSERT_EQ(row.size(), 15);
    EXPECT_EQ(row.mid(4, 10), QStringList(10, QString()));
    EXPECT_TRUE(row.last().startsWith(QStringLiteral("incomplete reply")));
}

TEST_F(ForcedFaultsTest, TooManySpoiltReadingsInARowEndTheRunWithExitCodeOne)
{
    const QByteArray shortReply = QByteArray::fromHex("3100");
    const QList<QByteArray> bad(10, shortReply);
    struct Case {
        QStringList options;
        int exitCode;
        qsizetype lines;
    };
    const Case cases[] = {
        {{}, 5, 3}, // three in a row by default
        {{QStringLiteral("--max-errors"), QStringLiteral("5")}, 5, 5},
        {{QStringLiteral("--max-errors"), QStringLiteral("0"), QStringLiteral("--count"), QStringLiteral("8")}, 0, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.join(u' ').toStdString());
        const CliResult result = run(QStringList{QStringLiteral("poll"), QStringLiteral("--command"), QStringLiteral("1"),
                                                 QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--json")}
                                         + c.options,
                                     scriptedEncoder(withReplies(bad)));
        EXPECT_EQ(result.exitCode, c.exitCode);
        // The readings, then the failure's error object.
        EXPECT_EQ(result.jsonLines().size(), c.lines + (c.exitCode != 0 ? 1 : 0));
        if (c.exitCode != 0) {
            EXPECT_EQ(result.jsonLines().last()[u"kind"].toString(), QStringLiteral("no-reply"));
            ASSERT_EQ(result.errLines().size(), 1) << result.err.toStdString();
            EXPECT_TRUE(result.err.startsWith(QStringLiteral("trevisor-cli: error: %1 readings in a row failed").arg(c.lines)))
                << result.err.toStdString();
        }
    }
    // A good reading between them starts the count again.
    QList<QByteArray> mixed{shortReply, shortReply, GoodPosition, shortReply, shortReply, GoodPosition};
    const CliResult result = run({QStringLiteral("poll"), QStringLiteral("--command"), QStringLiteral("1"),
                                  QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--count"),
                                  QStringLiteral("6")},
                                 scriptedEncoder(withReplies(mixed)));
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
}

TEST_F(ForcedFaultsTest, AnIdentificationThatBroughtBytesIsTriedOnceMore)
{
    const QByteArray good = identificationReply(9);
    struct Case {
        const char *what;
        QList<QByteArray> replies; // to the "v" requests in turn; the last repeats
        int exitCode;
        qsizetype requests;
    };
    const Case cases[] = {
        {"short, then whole", {good.left(10), good}, 0, 2},
        {"always short", {good.left(10)}, 6, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto port = std::make_unique<serial::FakeSerialPort>();
        auto sent = std::make_shared<qsizetype>(0);
        port->setResponder([c, sent](const QByteArray &request) {
            QList<serial::FakeReplyChunk> reply;
            if (request == "v")
                reply.append({0, c.replies.at(std::min((*sent)++, c.replies.size() - 1))});
            return reply;
        });
        const CliResult result = run({QStringLiteral("identify")}, std::move(port));
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        EXPECT_EQ(*sent, c.requests);
        if (c.exitCode != 0) {
            EXPECT_EQ(result.err, QStringLiteral("trevisor-cli: error: /dev/fake0 gave a corrupt reply at 115200 baud "
                                                 "(no encoder identified)\n"));
        }
    }
}

TEST_F(ForcedFaultsTest, CtrlCDuringZeroLetsTheSequenceFinishAndALostPortSaysWhatWasSent)
{
    auto port = scriptedEncoder();
    auto *raw = port.get();
    // Ctrl+C the moment the first zero request is out.
    CliHarness cli;
    auto handedOut = std::make_shared<std::unique_ptr<serial::FakeSerialPort>>(std::move(port));
    cli.makePort = [handedOut]() -> std::unique_ptr<serial::SerialPort> { return std::move(*handedOut); };
    std::shared_ptr<const serial::FakePortRecord> sent = raw->sharedRecord();
    cli.stopWhen = [sent](const QString &) { return sent->written().contains(quarn::zeroOffsetTemplate()); };
    const CliResult finished = cli.run({QStringLiteral("zero"), QStringLiteral("--port"), QStringLiteral("/dev/fake0"),
                                        QStringLiteral("--baud"), QStringLiteral("115200")});
    EXPECT_EQ(finished.exitCode, 0) << finished.err.toStdString();
    EXPECT_TRUE(sent->written().contains(quarn::saveRequest()));
    EXPECT_EQ(sent->written().count(quarn::multiturnZeroRequest()), 3);
    EXPECT_EQ(finished.out, QStringLiteral("Zero set at 1000 counts: position now 0 counts, turns 0 (confirmed); save sent\n"));

    // The port lost at the save: what went out, and that nothing was saved.
    auto lost = scriptedEncoder();
    // "v", three readings, zero 2, "M", "1", zero 1000, "3", "M", then the save, whose last byte
    // decides.
    const qsizetype beforeSave = 1 + 3 + quarn::zeroOffsetTemplate().size() + quarn::multiturnZeroRequest().size() + 1
                                 + quarn::zeroOffsetRequest(1000).size() + 1 + quarn::multiturnZeroRequest().size();
    lost->failWriteAt(beforeSave + quarn::saveRequest().size() - 1);
    const CliResult result = run({QStringLiteral("zero")}, std::move(lost));
    EXPECT_EQ(result.exitCode, 5);
    // Why and what went out, in one line.
    ASSERT_EQ(result.failureLines().size(), 1) << result.err.toStdString();
    const QString line = result.failureLines().first();
    EXPECT_TRUE(line.startsWith(QStringLiteral("trevisor-cli: error: Value Save failed! Cable disconnected! \"Unlock + c\""))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral(" Sent: zero offset 2, multiturn 0, zero offset 1000, multiturn 0: the zero "
                                             "offset was set to 1000 counts and the turn count set to 0; nothing was saved.")))
        << line.toStdString();
}

TEST_F(ForcedFaultsTest, ZeroSucceedsOnlyWhenTheClosingReadingShowsTheWholePositionAtZero)
{
    const QString allSent = QStringLiteral(" Sent: zero offset 2, multiturn 0, zero offset 1000, multiturn 0, save, "
                                           "multiturn 0: the zero offset was set to 1000 counts and the turn count set "
                                           "to 0; the settings were saved.");
    struct Case {
        const char *what;
        Script script;
        int exitCode;
        QString kind;
        QString failure; // within the line; empty: success
        bool saved;
        QString sent = {}; // how the failure line ends, where not allSent
        int countsAfter = 0; // on success
    };
    // "1" requests 0 to 2 watch the shaft, 3 is the zero's reading, 4 the closing one; a second
    // pass reads 5 and 6.
    const Case cases[] = {
        {"the encoder takes the zero", {}, 0, {}, {}, true},
        {"silent after the save", silentAfter(quarn::saveRequest()), 5, QStringLiteral("no-reply"),
         QStringLiteral("The position read to confirm the zero is not fit to act on: no whole reply to \"1\""), true},
        {"the closing readings have a wrong echo", withReplies(QList<QByteArray>(3, QByteArray::fromHex("3200020C40B2")), 4),
         5, QStringLiteral("no-reply"), QStringLiteral("no whole reply to \"1\""), true},
        {"the closing reading carries the error flag", withReplies({QByteArray::fromHex("31000000FA00")}, 4), 10,
         QStringLiteral("position-error"), QStringLiteral("the encoder reports a position error"), true},
        // The counts still read where the shaft stood: found before anything is saved.
        {"the zero is not taken", ignoring("Z"), 5, QStringLiteral("not-confirmed"),
         QStringLiteral("The zero is not where it was set: "), false},
        // Within 0.2 degrees, but not within the few counts a standing shaft may stray.
        {"the zero lands 128 counts off", skewedZero(128), 5, QStringLiteral("not-confirmed"),
         QStringLiteral("the encoder reads 262016 counts"), false},
        // The counts read 0, but the turn count stays at 2.
        {"the multiturn zero is not taken", ignoring("M"), 5, QStringLiteral("not-confirmed"),
         QStringLiteral("The turn count is off: the encoder reads 0 counts, turns 2 (whole position 524288 counts)"), true},
        // A shaft 3 counts below the new zero when "M" came: turn 0 at the top of the turn. A
        // second pass sets the zero a count behind the shaft (request 5 reads it for that).
        {"one turn too many, put right by a second pass", withReplies({positionReply(CountsPerTurn - 3, true, 0)}, 4), 0,
         {}, {}, true, {}, 1},
        {"one turn too many, twice",
         withReplies({positionReply(CountsPerTurn - 3, true, 0), positionReply(ShaftCounts, true, 0),
                      positionReply(CountsPerTurn - 3, true, 0)},
                     4),
         5, QStringLiteral("not-confirmed"),
         QStringLiteral("The turn count is off: the encoder reads 262141 counts, turns 0 (whole position 262141 "
                        "counts) where the zero puts the shaft within a few counts of 0; the turn count was set while "
                        "the shaft stood just below the new zero."),
         true,
         QStringLiteral(" Sent: zero offset 2, multiturn 0, zero offset 1000, multiturn 0, save, multiturn 0, zero "
                        "offset 2, multiturn 0, zero offset 999, multiturn 0, save, multiturn 0: the zero offset was "
                        "set to 999 counts and the turn count set to 0; the settings were saved.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CliResult result = run({QStringLiteral("zero"), QStringLiteral("--json")}, scriptedEncoder(c.script));
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        const QByteArray written = record->written();
        EXPECT_EQ(written.contains(quarn::saveRequest()), c.saved);
        ASSERT_EQ(result.jsonLines().size(), 1) << result.out.toStdString();
        const QJsonObject object = result.jsonLines().first();
        if (c.failure.isEmpty()) {
            // The closing reading comes after the last write.
            EXPECT_TRUE(written.endsWith(quarn::multiturnZeroRequest() + '1')) << written.toHex().toStdString();
            EXPECT_EQ(object[u"countsAfter"].toInt(), c.countsAfter);
            EXPECT_EQ(object[u"turnsAfter"].toInt(), 0);
            EXPECT_TRUE(result.failureLines().isEmpty()) << result.err.toStdString();
            continue;
        }
        // Only the failure, as an error object with what went out.
        EXPECT_EQ(object[u"kind"].toString(), c.kind);
        const QStringList lines = result.failureLines();
        ASSERT_EQ(lines.size(), 1) << result.err.toStdString();
        EXPECT_TRUE(lines.first().contains(c.failure)) << lines.first().toStdString();
        if (c.saved) {
            EXPECT_TRUE(lines.first().endsWith(c.sent.isEmpty() ? allSent : c.sent)) << lines.first().toStdString();
        }
        EXPECT_FALSE(object[u"details"].toObject()[u"changes"].toString().isEmpty());
    }
}

TEST_F(ForcedFaultsTest, SingleCommandsSucceedOnlyWhenAReadingAfterThemShowsWhatTheySet)
{
    struct Case {
        const char *what;
        QString command;
        Script script;
        int exitCode;
        QString text; // the result line, or within the failure line
    };
    Script halfTurnIntoTurnOne;
    halfTurnIntoTurnOne.raw = CountsPerTurn + CountsPerTurn / 2;
    halfTurnIntoTurnOne.ignores = "M";
    const Case cases[] = {
        {"mt-zero confirmed", QStringLiteral("mt-zero"), {}, 0,
         QStringLiteral("Multiturn counter set to 0: position now 1000 counts, turns 0 (confirmed)")},
        {"mt-zero ignored", QStringLiteral("mt-zero"), ignoring("M"), 5,
         QStringLiteral("Set multitirn failed! The multiturn counter reads 2 at 1000 counts. Sent: multiturn 0: the "
                        "turn count was set to 0; nothing was saved.")},
        {"mt-zero ignored at turn 1, half a turn in", QStringLiteral("mt-zero"), halfTurnIntoTurnOne, 5,
         QStringLiteral("The multiturn counter reads 1 at 131072 counts.")},
        {"mt-zero, silent after it", QStringLiteral("mt-zero"), silentAfter(quarn::multiturnZeroRequest()), 5,
         QStringLiteral("no whole reply to \"1\"")},
        {"factory-reset: sent, and the encoder answers", QStringLiteral("factory-reset"), {}, 0,
         QStringLiteral("Factory reset sent; the encoder answers after it: position now 1000 counts, turns 2 (no reading "
                        "shows the settings themselves)")},
        {"factory-reset, silent after it", QStringLiteral("factory-reset"), silentAfter(quarn::factoryResetRequest()), 5,
         QStringLiteral("Command failed! The position read after the factory reset is not fit to act on")},
        {"reset-status confirmed", QStringLiteral("reset-status"), {}, 0,
         QStringLiteral("Persistent status reset: it reads 0x0000, as the live status (confirmed)")},
        {"reset-status ignored", QStringLiteral("reset-status"), ignoring("b"), 5,
         QStringLiteral("Command failed! The persistent status still reads 0x0340 while the live status is 0x0000.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CliResult result = run({c.command}, scriptedEncoder(c.script));
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        if (c.exitCode == 0) {
            EXPECT_TRUE(result.failureLines().isEmpty()) << result.err.toStdString();
            EXPECT_EQ(result.out, c.text + u'\n');
            continue;
        }
        EXPECT_TRUE(result.out.isEmpty());
        const QStringList lines = result.failureLines();
        ASSERT_EQ(lines.size(), 1) << result.err.toStdString();
        EXPECT_TRUE(lines.first().contains(c.text)) << lines.first().toStdString();
    }
}

TEST_F(ForcedFaultsTest, ThreeRequestsInARowWithoutAByteEndTheCalibrationAsNoReply)
{
    struct Case {
        const char *what;
        Script script;
        int exitCode;
        QString kind;
        bool started;
        qsizetype statusRequests; // after the start (all, without one); -1: more than 3
    };
    const auto silentAfterStart = [](int requests) {
        Script script = answeringStatus();
        script.silentAfter = quarn::selfCalStartRequest();
        script.silentRequests = requests;
        return script;
    };
    Script spoilt = answeringStatus();
    spoilt.statusReply = QByteArray::fromHex("690000"); // short: the encoder answers, spoilt
    const Case cases[] = {
        // Given up on after the third "i" (about a second), not at the end of the wait.
        {"silent from the start on", silentAfterStart(0), 5, QStringLiteral("no-reply"), true, 3},
        // Two missing replies and the encoder is back: the wait goes on to its end.
        {"silent for two requests, then back", silentAfterStart(2), 3, QStringLiteral("selfcal-not-finished"), true, -1},
        // Spoilt replies are an encoder that answers: the status is not confirmed after all four.
        {"every status reply spoilt", spoilt, 5, QStringLiteral("not-confirmed"), false, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CliResult result = run({QStringLiteral("selfcal"), QStringLiteral("--timeout"), QStringLiteral("1"),
                                      QStringLiteral("--json")},
                                     scriptedEncoder(c.script));
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        ASSERT_FALSE(result.jsonLines().isEmpty()) << result.out.toStdString();
        EXPECT_EQ(result.jsonLines().constLast()[u"kind"].toString(), c.kind) << result.out.toStdString();
        const QByteArray written = record->written();
        const qsizetype start = written.indexOf(quarn::selfCalStartRequest());
        EXPECT_EQ(start >= 0, c.started);
        const QByteArray afterStart = start < 0 ? written : written.mid(start + quarn::selfCalStartRequest().size());
        if (c.statusRequests >= 0)
            EXPECT_EQ(afterStart.count('i'), c.statusRequests) << afterStart.toHex().toStdString();
        else
            EXPECT_GT(afterStart.count('i'), 3) << afterStart.toHex().toStdString();
        EXPECT_EQ(result.failureLines().value(0).contains(QStringLiteral("no reply to 3 requests in a row")),
                  c.kind == QStringLiteral("no-reply"))
            << result.err.toStdString();
    }
}

} // namespace
