// SPDX-License-Identifier: MIT
// Command sequences and the self-calibration meeting an encoder that is lost or found while they
// run: no search inside their pauses, no result or zero from a reading they did not get, and a
// window left waiting to search when the port is gone, so a returning encoder is polled again.

#include "colours.h"
#include "fake_serial_port.h"
#include "loop_gap_watch.h"
#include "probe_support.h"
#include "test_form.h"
#include "wait_ms.h"

#include "port_lister.h"
#include "quarn_konstante.h"
#include "simulated_encoder.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>


namespace {

using serial::FakeSerialPort;

const QString ZeroFailed = QStringLiteral("Set zero offset failed!");
const QString StatusFailed = QStringLiteral("Command \"i\" failed!");

const char *const SelfCalLamps[] = {"pnlAselfCalFinished",        "pnlAselfCalTimeout",
                                    "pnlAselfCalOutOfRange",      "pnlAselfCalParamOutOfRange",
                                    "pnlAselfCalNoCorrection",    "pnlASelfCalUserErrMap",
                                    "pnlAselfCalSucessfull"};

// A single-turn encoder of 18 bits, firmware 2.8 (no timeout request, no "j").
QByteArray identificationReply()
{
    QByteArray reply = QByteArrayLiteral("vQuarn-2 000042xyzQX105---18S------");
    reply.append(static_cast<char>(2));
    reply.append(static_cast<char>(8));
    reply.append(static_cast<char>(1));
    reply.append(QByteArray::fromHex("00000007"));
    return reply;
}

// The reply to a poll request at 1000 counts; bit 1 of the position word clear means an error.
QByteArray positionReply(char command, bool errorFlag = false)
{
    const QByteArray position = QByteArray::fromHex(errorFlag ? "00FA00" : "00FA02");
    QByteArray reply = command == '3' ? position : QByteArray(1, command) + position;
    if (command == 'd' || command == 'a')
        reply += QByteArray(2, '\0');
    if (command == 's')
        reply += QByteArray(3, '\0');
    if (command == 't')
        reply += QByteArray(1, '\0');
    return reply;
}

// What a scripted encoder sends back to its poll request number `poll` (from 0) when the script
// changes it; nothing: the usual reply.
using PollScript = std::function<std::optional<QByteArray>(int poll, char command)>;

// An encoder on a scripted port: identification, every poll step, and a self-calibration status
// that changes once `changedAfter` status requests were answered.
std::unique_ptr<FakeSerialPort> scriptedEncoderWith(const PollScript &script, int changedAfter = 1000)
{
    auto port = std::make_unique<FakeSerialPort>();
    auto polls = std::make_shared<int>(0);
    auto statuses = std::make_shared<int>(0);
    port->setResponder([=](const QByteArray &request) {
        QList<serial::FakeReplyChunk> reply;
        if (request == "v") {
            reply.append({0, identificationReply()});
        } else if (request == "i") {
            reply.append({0, QByteArray::fromHex((*statuses)++ < changedAfter ? "6900000000000000"
                                                                             : "6901000000000000")});
        } else if (request.size() == 1 && QByteArray("13dsta").contains(request.at(0))) {
            const std::optional<QByteArray> scripted = script ? script((*polls)++, request.at(0)) : std::nullopt;
            reply.append({0, scripted ? *scripted : positionReply(request.at(0))});
        }
        return reply;
    });
    return port;
}

// The same, with `firstPollReply` shaping the reply to the first poll request.
std::unique_ptr<FakeSerialPort> scriptedEncoder(std::optional<QByteArray> firstPollReply = std::nullopt,
                                                int changedAfter = 1000)
{
    return scriptedEncoderWith(
        [firstPollReply](int poll, char) { return poll == 0 ? firstPollReply : std::nullopt; }, changedAfter);
}

// The requests with the unlock prefix that a port received, as "Z", "M", "c"...
QByteArray protectedCommands(const serial::FakePortRecord &record)
{
    QByteArray commands;
    const QByteArray written = record.written();
    for (qsizetype at = written.indexOf(quarn::UnlockPrefix); at >= 0;
         at = written.indexOf(quarn::UnlockPrefix, at + 1)) {
        if (at + quarn::UnlockPrefix.size() < written.size())
            commands.append(written.at(at + quarn::UnlockPrefix.size()));
    }
    return commands;
}

// The window with the port the test hands over, or else a real one.
class SequenceForm : public TestForm {
public:
    // How long each message box stays open with the event loop running, as one on screen does
    // until the operator closes it; and the port handle at its closing.
    int messageOpenMs = 0;
    std::vector<int> comIdAtMessageClose;

    // Every poll reply decoded: its step, its bytes, and when, on `clock`.
    struct Decoded {
        int index = 0;
        QByteArray reply;
        qint64 atMs = 0;
    };
    std::vector<Decoded> decoded;
    QElapsedTimer clock;

protected:
    void DecodeResponse(int index) override
    {
        decoded.push_back({index, RxBuffer, clock.isValid() ? clock.elapsed() : -1});
        TestForm::DecodeResponse(index);
    }
    void showMessage(MessageKind kind, const QString &text) override
    {
        TestForm::showMessage(kind, text);
        if (messageOpenMs > 0) {
            orodja::WaitMs(messageOpenMs);
            comIdAtMessageClose.push_back(ComID);
        }
    }
    std::unique_ptr<serial::SerialPort> createPort() override
    {
        return nextPort != nullptr ? std::move(nextPort) : std::make_unique<serial::QtSerialPort>();
    }
};

class LostEncoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form.InitTimer->stop();
        // A search, whenever one runs, comes at once.
        form.InitTimer->setInterval(10);
    }
    void TearDown() override
    {
        form.InitTimer->stop();
        readEncoder()->setChecked(false);
        orodja::setApplicationTerminating(false);
    }

    // Opens `port` and identifies its encoder, as a search would leave the window.
    std::shared_ptr<const serial::FakePortRecord> connectTo(std::unique_ptr<FakeSerialPort> port)
    {
        auto record = port->sharedRecord();
        form.nextPort = std::move(port);
        EXPECT_TRUE(form.OpenComPort(QStringLiteral("/dev/fakeA")));
        EXPECT_TRUE(form.identifyOpenEncoder());
        return record;
    }
    // An encoder the next search finds on the port "/dev/fakeB".
    std::shared_ptr<const serial::FakePortRecord> offer(std::unique_ptr<FakeSerialPort> port)
    {
        auto record = port->sharedRecord();
        form.nextPort = std::move(port);
        form.ports = {{QStringLiteral("/dev/fakeB"), QStringLiteral("/dev/fakeB"), QStringLiteral("fakeB")}};
        return record;
    }

    void click(const char *name) { form.control<QPushButton>(name)->click(); }
    QCheckBox *readEncoder() const { return form.control<QCheckBox>("cbBeriEnkoder"); }
    QString degreesPanel() const { return form.control<QLabel>("pnlAbsPosDeg")->text(); }
    std::vector<QString> messageTexts() const
    {
        std::vector<QString> texts;
        for (const RecordedMessage &message : form.messages)
            texts.push_back(message.text);
        return texts;
    }
    // Found by the search and polled, with the header and the panel saying so.
    bool pollingAgain(const serial::FakePortRecord &record)
    {
        // The panel shows the first reply once it is decoded, which at a short interval is the
        // tick after the one that asked.
        return waitFor([&] { return readEncoder()->isChecked() && record.written().contains('1')
                                    && degreesPanel() != QStringLiteral("not connected"); },
                       3000)
               && form.ComID != -1 && lampColour(form.control<QWidget>("lblHeader")) == colour::Green;
    }

    SequenceForm form;
};

TEST_F(LostEncoderTest, SetZeroHereSetsNoZeroWithoutAGoodReadingOfItsOwn)
{
    // The shaft is watched with three readings before anything is written; the fourth is the
    // reading the zero is set to, tried three times while its replies come spoilt.
    const QString afterTwoWrites = QStringLiteral("Sent: zero offset 2, multiturn 0: the zero offset was cleared and "
                                                  "the turn count set to 0; nothing was saved.");
    struct Case {
        const char *what;
        int fromPoll;                      // the polls from here on are answered with `reply`
        std::optional<QByteArray> reply;   // nothing: the poll request cannot be written
        QByteArray protectedSent;
        bool portStaysOpen;
        QString says;                      // part of the message after its first line
    };
    const Case cases[] = {
        {"the shaft's readings carry the error flag", 0, positionReply('1', true), "", true,
         QStringLiteral("The encoder reports a position error. Nothing was sent.")},
        {"the zero's reading carries the error flag", 3, positionReply('1', true), "ZM", true, afterTwoWrites},
        {"the zero's reading comes short", 3, QByteArray::fromHex("3100"), "ZM", false, afterTwoWrites},
        {"the port is lost at the zero's reading", 3, std::nullopt, "ZM", false, afterTwoWrites},
        // Whole and error-free, but not a reply to "1": a noisy line, whose position is noise too.
        {"the zero's reading has a wrong echo", 3, QByteArray::fromHex("320C40B2"), "ZM", true, afterTwoWrites},
        {"the zero's reading has a byte too many", 3, positionReply('1') + '\x5A', "ZM", true, afterTwoWrites},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        form.messages.clear();
        form.Encoder_Error = false;
        auto port = scriptedEncoderWith([&c](int poll, char) {
            return poll >= c.fromPoll && c.reply ? c.reply : std::nullopt;
        });
        if (!c.reply) {
            // "v", three poll requests, the first zero request (9 bytes) and "M" (9 bytes): the
            // poll request is next.
            port->failWriteAt(22);
        }
        const auto record = connectTo(std::move(port));
        // Another encoder is on offer: a search inside the sequence's pauses would find it.
        const auto other = offer(scriptedEncoder());
        readEncoder()->setChecked(true);
        form.TimerBeriEnkoder->stop();

        click("btnSTzero");

        // No zero at a stale, flagged or spoilt position, no save, on either encoder; the message
        // says what the writes sent by then changed.
        EXPECT_EQ(protectedCommands(*record), c.protectedSent);
        EXPECT_EQ(protectedCommands(*other), QByteArray());
        const QString last = form.messages.empty() ? QString() : form.messages.back().text;
        EXPECT_TRUE(last.startsWith(ZeroFailed + u'\n')) << last.toStdString();
        EXPECT_TRUE(last.contains(c.says)) << last.toStdString();
        if (!c.reply) {
            ASSERT_EQ(form.messages.size(), 2u);
            EXPECT_EQ(form.messages.front().text, QStringLiteral("Cable disconnected!"));
        }
        if (c.portStaysOpen) {
            EXPECT_NE(form.ComID, -1);
            EXPECT_TRUE(readEncoder()->isChecked());
            EXPECT_FALSE(form.InitTimer->isActive());
        } else {
            // Back to waiting to search, which then finds the encoder on offer and polls it.
            EXPECT_EQ(form.ComID, -1);
            EXPECT_TRUE(pollingAgain(*other));
        }
        readEncoder()->setChecked(false);
        form.CloseComPort();
        form.nextPort.reset();
    }
}

// The poll requests among the writes from `from` on.
QList<serial::FakeWrite> pollWrites(const serial::FakePortRecord &record, qsizetype from)
{
    QList<serial::FakeWrite> polls;
    for (const serial::FakeWrite &write : record.writes.mid(from)) {
        if (write.ok && QByteArray("13djsta").contains(write.byte))
            polls.append(write);
    }
    return polls;
}

TEST_F(LostEncoderTest, AtAShortIntervalEachTickLeavesItsReplyToTheNextAndEveryReplyIsDecodedInOrder)
{
    QElapsedTimer sinceMade;
    auto port = scriptedEncoder();
    // Started after the fake's own clock, so never ahead of it.
    sinceMade.start();
    const auto record = connectTo(std::move(port));
    form.clock = sinceMade;
    form.control<QSpinBox>("seDelay")->setValue(20);
    form.decoded.clear();
    const qsizetype from = record->writes.size();

    readEncoder()->setChecked(true);
    ASSERT_TRUE(waitFor([&] { return pollWrites(*record, from).size() >= 9; }, 3000));
    readEncoder()->setChecked(false);

    // Every request answered and decoded in the order sent, the last one too, when the poll
    // stopped; firmware 2.8 idles on "j".
    const QList<serial::FakeWrite> polls = pollWrites(*record, from);
    ASSERT_EQ(form.decoded.size(), static_cast<std::size_t>(polls.size()));
    QByteArray sent;
    std::vector<double> leftMs;
    for (qsizetype step = 0; step < polls.size(); ++step) {
        const SequenceForm::Decoded &decoded = form.decoded[static_cast<std::size_t>(step)];
        sent += polls[step].byte;
        EXPECT_EQ(quarn::pollCommand(decoded.index), polls[step].byte);
        EXPECT_EQ(decoded.reply, positionReply(polls[step].byte));
        if (step + 1 < polls.size())
            leftMs.push_back(static_cast<double>(decoded.atMs) - polls[step].atMs);
    }
    EXPECT_EQ(sent.left(7), QByteArray("13dsta1"));
    // The tick did not wait for its reply: it was taken by the next tick, about an interval
    // later, where waiting would have taken it about a millisecond after the request.
    std::sort(leftMs.begin(), leftMs.end());
    EXPECT_GE(leftMs[leftMs.size() / 2], 10.0);
    EXPECT_EQ(form.TrenutniUkazIdx, 1);
    EXPECT_TRUE(form.messages.empty());
}

TEST_F(LostEncoderTest, AReplyLeftForTheNextTickIsDecodedBeforeAnythingElseUsesThePortOrThePollStops)
{
    struct Case {
        const char *what;
        std::function<void()> comesBetween;
    };
    QByteArray ownReply;
    const Case cases[] = {
        {"\"Read encoder\" unticked", [&] { readEncoder()->setChecked(false); }},
        {"a longer interval", [&] { form.control<QSpinBox>("seDelay")->setValue(100); }},
        {"another exchange",
         [&] {
             ASSERT_EQ(form.ComTransaction(form.ComID, QByteArray(1, quarn::cmd::Identify),
                                           quarn::IdentifyReplyLength, ownReply),
                       0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto record = connectTo(scriptedEncoder());
        form.control<QSpinBox>("seDelay")->setValue(20);
        form.decoded.clear();
        ownReply.clear();
        const qsizetype from = record->writes.size();
        readEncoder()->setChecked(true);
        ASSERT_TRUE(waitFor([&] { return pollWrites(*record, from).size() >= 3; }, 3000));

        // Between two ticks: the last request's reply is still on the line.
        const qsizetype sent = pollWrites(*record, from).size();
        ASSERT_EQ(form.decoded.size() + 1, static_cast<std::size_t>(sent));
        c.comesBetween();
        EXPECT_EQ(form.decoded.size(), static_cast<std::size_t>(sent));
        EXPECT_EQ(form.decoded.back().reply, positionReply(pollWrites(*record, from).at(sent - 1).byte));
        if (!ownReply.isEmpty()) {
            EXPECT_EQ(ownReply, identificationReply());
        }
        EXPECT_NE(form.ComID, -1);
        EXPECT_TRUE(form.messages.empty());
        readEncoder()->setChecked(false);
        form.CloseComPort();
        form.control<QSpinBox>("seDelay")->setValue(30);
    }
}

TEST_F(LostEncoderTest, AtALongerIntervalEachReplyIsTakenWhenDueAndTheWindowIsNeverHeldWaitingForIt)
{
    QElapsedTimer sinceMade;
    auto port = scriptedEncoder();
    sinceMade.start();
    const auto record = connectTo(std::move(port));
    form.clock = sinceMade;
    form.control<QSpinBox>("seDelay")->setValue(60);
    form.decoded.clear();
    const qsizetype from = record->writes.size();

    LoopGapWatch gaps;
    readEncoder()->setChecked(true);
    ASSERT_TRUE(waitFor([&] { return pollWrites(*record, from).size() >= 6 && form.decoded.size() >= 6; }, 3000));
    readEncoder()->setChecked(false);

    // Taken within a few milliseconds of its request, not a tick later.
    const QList<serial::FakeWrite> polls = pollWrites(*record, from);
    std::vector<double> takenAfterMs;
    for (std::size_t step = 0; step < 6; ++step) {
        EXPECT_EQ(form.decoded[step].reply, positionReply(polls.at(static_cast<qsizetype>(step)).byte));
        takenAfterMs.push_back(static_cast<double>(form.decoded[step].atMs) - polls.at(static_cast<qsizetype>(step)).atMs);
    }
    std::sort(takenAfterMs.begin(), takenAfterMs.end());
    EXPECT_LT(takenAfterMs[takenAfterMs.size() / 2], 20.0);
    EXPECT_LT(gaps.longestMs(), 100);
    EXPECT_TRUE(form.messages.empty());
}

TEST_F(LostEncoderTest, AReplyLeftForTheNextTickThatNeverComesWholeEndsThePollAsAWaitedForOneWould)
{
    struct Case {
        const char *what;
        std::optional<QByteArray> firstPollReply;
        bool vanishes;
    };
    const Case cases[] = {
        {"short", QByteArray::fromHex("3100"), false},
        {"silent", QByteArray(), false},
        {"the encoder vanishes", std::nullopt, true},
    };
    // A short interval leaves each reply to the next tick; a longer one looks when it is due.
    for (const int intervalMs : {20, 60})
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " at " << intervalMs << " ms");
        form.messages.clear();
        auto port = scriptedEncoder(c.firstPollReply);
        FakeSerialPort *fake = port.get();
        const auto record = connectTo(std::move(port));
        form.control<QSpinBox>("seDelay")->setValue(intervalMs);
        form.decoded.clear();
        const qsizetype from = record->writes.size();
        LoopGapWatch gaps;
        readEncoder()->setChecked(true);
        ASSERT_TRUE(waitFor([&] { return pollWrites(*record, from).size() >= 1; }, 3000));
        if (c.vanishes)
            fake->vanish();
        // An encoder on offer: the search that follows finds it and polls it.
        const auto other = offer(scriptedEncoder());

        ASSERT_TRUE(waitFor([&] { return form.ComID == -1 || form.decoded.size() > 1; }, 3000));
        EXPECT_EQ(form.ComID, -1);
        // The reply was waited for without holding the window.
        EXPECT_LT(gaps.longestMs(), 100);
        // Nothing decoded from the reply that did not come whole, and nothing asked after it. A
        // device that went between a reply taken and the next request fails that request.
        const QList<serial::FakeWrite> polls = pollWrites(*record, from);
        if (c.vanishes) {
            EXPECT_GE(form.decoded.size() + 1, static_cast<std::size_t>(polls.size()));
            EXPECT_LE(form.decoded.size(), static_cast<std::size_t>(polls.size()));
        } else {
            EXPECT_EQ(polls.size(), 1);
            EXPECT_TRUE(form.decoded.empty());
        }
        for (std::size_t step = 0; step < form.decoded.size(); ++step) {
            EXPECT_EQ(form.decoded[step].reply, positionReply(polls.at(static_cast<qsizetype>(step)).byte));
        }
        // A reply that did not come says nothing, a device that went says so, as at a request
        // whose write fails; the window waits to search, and finds the other.
        EXPECT_EQ(messageTexts(), c.vanishes ? std::vector<QString>{QStringLiteral("Cable disconnected!")}
                                             : std::vector<QString>{});
        EXPECT_TRUE(pollingAgain(*other));
        readEncoder()->setChecked(false);
        form.CloseComPort();
        form.nextPort.reset();
        form.control<QSpinBox>("seDelay")->setValue(30);
    }
}

TEST_F(LostEncoderTest, SetZeroHereWithoutAPortSendsNothingAndWaitsToSearch)
{
    click("btnSTzero");

    EXPECT_TRUE(form.messages.empty());
    EXPECT_FALSE(readEncoder()->isChecked());
    EXPECT_EQ(degreesPanel(), QStringLiteral("not connected"));
    EXPECT_TRUE(form.InitTimer->isActive());
}

TEST_F(LostEncoderTest, AnEncoderFoundDuringACommandIsPolledOnceTheCommandEnds)
{
    // Waiting to search, "Read encoder" unticked, when the encoder is plugged in and "Reset to
    // Factory" clicked: its 500 ms pause is where a search would tick the box, for the command's
    // end to untick it again.
    const auto encoder = offer(scriptedEncoder());
    form.InitTimer->start();

    click("btnResetFactory");

    EXPECT_TRUE(form.messages.empty());
    // The request found no port; the search came after the command, not inside it.
    EXPECT_EQ(protectedCommands(*encoder), QByteArray());
    EXPECT_TRUE(pollingAgain(*encoder));
}

TEST_F(LostEncoderTest, NoSearchRunsWhileTheDebugUnlockMessageIsOpen)
{
    // Unlock with no port: its echo message stays open for a while, with an encoder on offer.
    const auto encoder = offer(scriptedEncoder());
    form.messageOpenMs = 300;
    form.InitTimer->start();

    form.btnDebugUnlockClick();

    EXPECT_EQ(messageTexts(),
              std::vector<QString>{QStringLiteral("Problem pri odklepanju s komando G. Nepravilen echo.")});
    EXPECT_EQ(form.comIdAtMessageClose, std::vector<int>{-1});
    EXPECT_TRUE(pollingAgain(*encoder));
}

TEST_F(LostEncoderTest, ASelfCalibrationWithoutItsFirstStatusShowsNoResult)
{
    // Unplugged when "Start Self-Cal" is clicked, plugged back just after its first status
    // request: the run must not take the returned encoder's status as its outcome.
    form.Firmware_Verzija_Jedra_Major = 2;
    form.Firmware_Verzija_Jedra_Minor = 8;
    form.InitTimer->start();
    std::shared_ptr<const serial::FakePortRecord> encoder;
    QTimer::singleShot(250, &form, [&] { encoder = offer(scriptedEncoder(std::nullopt, 0)); });

    QElapsedTimer clock;
    clock.start();
    click("btnStartSelfCal");

    EXPECT_LT(clock.elapsed(), 400);
    EXPECT_EQ(messageTexts(), std::vector<QString>{StatusFailed});
    // Silver: no encoder, nothing known; never the returned encoder's outcome.
    for (const char *name : SelfCalLamps)
        EXPECT_EQ(lampColour(form.control<QWidget>(name)), colour::Silver) << name;
    EXPECT_FALSE(form.control<QLabel>("lblAselfCalResult")->text().startsWith(QStringLiteral("Counter")));
    ASSERT_TRUE(waitFor([&] { return encoder != nullptr; }, 1000));
    EXPECT_TRUE(pollingAgain(*encoder));
    EXPECT_FALSE(encoder->written().contains(quarn::selfCalStartRequest()));
}

TEST(LostEncoderDuringSelfCalibration, TheRunStopsWhereThePortWasLostAndTheReturningEncoderIsPolled)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("quarn"));
    sim::EncoderConfig config;
    config.selfCalibration.durationMs = std::nullopt; // the status never changes
    sim::SimulatedEncoder encoder(config);
    ASSERT_TRUE(encoder.setLinkPath(link));

    SequenceForm form;
    form.ports = serial::extraPortEntries(link);
    auto *readEncoder = form.control<QCheckBox>("cbBeriEnkoder");
    ASSERT_TRUE(waitFor([&] { return readEncoder->isChecked(); }, 3000));
    // A wait of up to 3.3 s, unplugged 0.7 s into the run.
    form.control<QSpinBox>("seSelfCalTimeout")->setValue(3);
    QTimer::singleShot(700, &form, [&] { encoder.vanish(); });

    QElapsedTimer clock;
    clock.start();
    form.control<QPushButton>("btnStartSelfCal")->click();

    EXPECT_LT(clock.elapsed(), 1500);
    ASSERT_FALSE(form.messages.empty());
    EXPECT_EQ(form.messages.back().text, StatusFailed);
    for (const RecordedMessage &message : form.messages)
        EXPECT_TRUE(message.text == StatusFailed || message.text == QStringLiteral("Cable disconnected!"));
    EXPECT_EQ(form.ComID, -1);
    EXPECT_TRUE(form.InitTimer->isActive());

    encoder.reappear();
    encoder.clearLog();
    EXPECT_TRUE(waitFor([&] { return readEncoder->isChecked() && encoder.log().size() >= 3; }, 3000));
    readEncoder->setChecked(false);
}

// The window with its real "Cable disconnected!" box, left open as an engineer busy with the
// cable leaves it; the other messages are only recorded.
class RealLossBoxForm : public SequenceForm {
public:
    QList<QMessageBox *> lossBoxes() const { return probe::shownLossBoxes(*this); }

protected:
    void showMessage(MessageKind kind, const QString &text) override
    {
        SequenceForm::showMessage(kind, text);
        if (kind == MessageKind::ConnectionLost)
            TMainForm::showMessage(kind, text);
    }
};

TEST(LossWarning, TheSearchAndThePollGoOnBehindItAndItClosesItselfOnceTheEncoderIsBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("quarn"));
    sim::SimulatedEncoder encoder{sim::EncoderConfig{}};
    ASSERT_TRUE(encoder.setLinkPath(link));

    RealLossBoxForm form;
    form.ports = serial::extraPortEntries(link);
    form.show();
    auto *readEncoder = form.control<QCheckBox>("cbBeriEnkoder");
    ASSERT_TRUE(waitFor([&] { return readEncoder->isChecked(); }, 3000));

    for (int replug = 0; replug < 2; ++replug) {
        SCOPED_TRACE(replug);
        form.messages.clear();
        // Unplugged mid-poll: the next request's write fails.
        encoder.vanish();
        ASSERT_TRUE(waitFor([&] { return form.lossBoxes().size() == 1; }, 3000));
        EXPECT_EQ(form.ComID, -1);
        EXPECT_TRUE(form.InitTimer->isActive());

        // Plugged back with the box still open: found by the next search (one every 800 ms),
        // polled, and the box gone.
        encoder.clearLog();
        encoder.reappear();
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(waitFor([&] { return readEncoder->isChecked() && encoder.log().size() >= 3; }, 3000));
        EXPECT_LT(clock.elapsed(), 1000 + 800);
        EXPECT_TRUE(waitFor([&] { return form.lossBoxes().isEmpty(); }, 500));
        // One loss, one box.
        EXPECT_EQ(std::count_if(form.messages.begin(), form.messages.end(),
                                [](const RecordedMessage &m) { return m.text == QStringLiteral("Cable disconnected!"); }),
                  1);
    }
    readEncoder->setChecked(false);
}

} // namespace
