// SPDX-License-Identifier: MIT
// `commission` against simulated encoders on several pseudo-terminals: the steps in their
// order, one record per encoder, ports side by side, and what one failing encoder leaves to
// the others.

#include "cli_harness.h"
#include "commission_record.h"
#include "flock_holder.h"
#include "output.h"

#include "quarn_konstante.h"
#include "simulated_encoder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Encoder n gets the serial number 100000 + n and a start position of 1000·n counts, so encoder 2
// is serial 100002 starting at 2000. The zero steps write that start position as the zero offset,
// which is why the tests expect 1000·n there and after a save.
sim::EncoderConfig encoderNumbered(int number)
{
    sim::EncoderConfig config;
    config.serialNumber = QByteArray::number(100000 + number);
    config.startPosition = 1000 * number;
    return config;
}

// The records and the other JSON objects of a run, by event.
QList<QJsonObject> objectsOf(const CliResult &result, const QString &event)
{
    // A line that did not parse is an empty object with no event, so it drops out of every filter.
    // Order of output is kept, so value(0) is the first object of that event.
    QList<QJsonObject> objects = result.jsonLines();
    objects.removeIf([&](const QJsonObject &object) { return object[u"event"].toString() != event; });
    return objects;
}

// The first record whose port matches exactly, with no path cleanup; when none matches, the empty
// object makes the checks on it fail instead of crashing the test.
QJsonObject recordOf(const CliResult &result, const QString &port)
{
    for (const QJsonObject &record : objectsOf(result, QStringLiteral("commissioned"))) {
        if (record[u"port"].toString() == port)
            return record;
    }
    return {};
}

// Looks a step up by its name in the record's steps array. An absent step or array gives an empty
// object, so a missing step shows up as a failed expectation.
QJsonObject stepOf(const QJsonObject &record, const QString &name)
{
    for (const QJsonValue &step : record[u"steps"].toArray()) {
        if (step[u"step"].toString() == name)
            return step.toObject();
    }
    return {};
}

// Where a request first reached the encoder; -1 when it never did.
qsizetype firstIndexOf(const std::vector<sim::LogEntry> &log, const QByteArray &request)
{
    // Compares whole request bytes, so an entry counts only when it is exactly that request.
    // Because the index is a position in the encoder's log, comparing indexes tells which request
    // went out first.
    const auto found = std::find_if(log.begin(), log.end(), [&](const sim::LogEntry &entry) { return entry.bytes == request; });
    return found == log.end() ? -1 : static_cast<qsizetype>(found - log.begin());
}

// Three encoders at once, the second with a calibration that ends out of range. The run exits with
// that encoder's code 4. All three get a record: two commissioned with their offsets, and the
// failing one left unzeroed and unsaved. There is one error object, one failure line, and the
// summary comes last. The wall time shows the ports were worked side by side.
TEST(CommissionTest, ThreeEncodersSideBySideEachGetARecordAndOneFailureStopsOnlyItsOwn)
{
    std::vector<std::unique_ptr<sim::SimulatedEncoder>> encoders;
    for (int number = 1; number <= 3; ++number) {
        sim::EncoderConfig config = encoderNumbered(number);
        // The second one's calibration ends out of range.
        if (number == 2)
            config.selfCalibration.finalFlags = 0x08;
        encoders.push_back(std::make_unique<sim::SimulatedEncoder>(config));
    }
    // With --json every record, error, passed-over notice and summary is one JSON object per line
    // of standard output, which objectsOf sorts by its event.
    QStringList arguments{QStringLiteral("commission"), QStringLiteral("--selfcal"), QStringLiteral("--zero"),
                          QStringLiteral("--json")};
    // The port is joined to -p in a single argument, the attached form of the option.
    for (const auto &encoder : encoders)
        arguments << QStringLiteral("-p") + encoder->portPath();

    CliHarness cli;
    QElapsedTimer clock;
    clock.start();
    const CliResult result = cli.run(arguments);
    const qint64 ms = clock.elapsed();

    // The run's exit code is the failing encoder's 4, even though two of the three were
    // commissioned.
    EXPECT_EQ(result.exitCode, 4) << result.err.toStdString();
    ASSERT_EQ(objectsOf(result, QStringLiteral("commissioned")).size(), 3) << result.out.toStdString();
    // Numbers 1 and 3 sit at indexes 0 and 2. Encoder 3's offset must be 3000, its start position,
    // and its verify reading after the zero must be 0 counts.
    for (int number : {1, 3}) {
        const sim::SimulatedEncoder &encoder = *encoders.at(static_cast<std::size_t>(number - 1));
        const QJsonObject record = recordOf(result, encoder.portPath());
        EXPECT_TRUE(record[u"ok"].toBool()) << number;
        // "10000%1" with n = 3 gives 100003, matching 100000 + 3 from encoderNumbered; this form
        // holds only for one-digit numbers.
        EXPECT_EQ(record[u"serialNumber"].toString(), QStringLiteral("10000%1").arg(number));
        EXPECT_EQ(record[u"firmware"].toString(), QStringLiteral("2.9.1.4"));
        EXPECT_EQ(stepOf(record, QStringLiteral("zero"))[u"details"][u"zeroOffsetCounts"].toInt(), 1000 * number);
        EXPECT_EQ(stepOf(record, QStringLiteral("verify"))[u"details"][u"counts"].toInt(), 0);
        // The offset is checked on the simulator's own state as well, so the record cannot claim a
        // zero that never reached the encoder.
        EXPECT_EQ(encoder.snapshot().settings.zeroOffset, 1000 * number);
    }
    // Index 1 is encoder number 2, the one whose calibration flags were set.
    const sim::SimulatedEncoder &failing = *encoders.at(1);
    const QJsonObject record = recordOf(result, failing.portPath());
    EXPECT_FALSE(record[u"ok"].toBool());
    EXPECT_EQ(record[u"failedStep"].toString(), QStringLiteral("selfcal"));
    EXPECT_EQ(record[u"kind"].toString(), QStringLiteral("selfcal-failed"));
    // The record carries its own exit code, the same 4 the whole run returns.
    EXPECT_EQ(record[u"exitCode"].toInt(), 4);
    const QJsonObject calibration = stepOf(record, QStringLiteral("selfcal"));
    EXPECT_EQ(calibration[u"result"].toString(), QStringLiteral("failed"));
    // The report of the calibration that failed is kept.
    EXPECT_TRUE(calibration[u"details"][u"flags"][u"outOfRange"].toBool()) << record[u"steps"].toArray().size();
    // The zero after a failed calibration is skipped, so the encoder keeps offset 0 and was never
    // saved.
    EXPECT_EQ(stepOf(record, QStringLiteral("zero"))[u"result"].toString(), QStringLiteral("not-run"));
    EXPECT_EQ(failing.snapshot().settings.zeroOffset, 0);
    EXPECT_EQ(failing.snapshot().saveCount, 0);

    // The failure as every failure comes with --json, and as one line on standard error that
    // names its port.
    const QList<QJsonObject> errors = objectsOf(result, QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first()[u"port"].toString(), failing.portPath());
    EXPECT_EQ(errors.first()[u"kind"].toString(), QStringLiteral("selfcal-failed"));
    EXPECT_EQ(errors.first()[u"serialNumber"].toString(), QStringLiteral("100002"));
    // failureLines keeps only lines with the error prefix, so warnings and info lines on standard
    // error do not count here.
    ASSERT_EQ(result.failureLines().size(), 1) << result.err.toStdString();
    EXPECT_TRUE(result.failureLines().first().startsWith(
        QStringLiteral("trevisor-cli: error: %1: self-calibration failed").arg(failing.portPath())))
        << result.err.toStdString();
    // value(0) gives an empty object when there is no summary, and then the checks below fail.
    const QJsonObject summary = objectsOf(result, QStringLiteral("summary")).value(0);
    EXPECT_EQ(summary[u"encoders"].toInt(), 3);
    EXPECT_EQ(summary[u"commissioned"].toInt(), 2);
    EXPECT_EQ(summary[u"exitCode"].toInt(), 4);
    // The summary is the very last JSON line, after all three records.
    EXPECT_EQ(result.jsonLines().constLast(), summary);

    // Each sequence waits about two seconds for its calibration: one after another would take
    // more than six.
    EXPECT_LT(ms, 5000);
}

// The second encoder stops answering 700 ms after it starts, under a 40 s calibration timeout. It
// fails as no-reply after three unanswered requests, and the other encoder is still commissioned.
// The whole run ends far sooner than the timeout.
TEST(CommissionTest, AnEncoderThatFallsSilentInItsCalibrationHoldsUpNobody)
{
    sim::SimulatedEncoder answering(encoderNumbered(1));
    sim::EncoderConfig deadConfig = encoderNumbered(2);
    // From 700 ms on the simulator answers nothing, which falls inside the calibration's wait of
    // about two seconds.
    constexpr std::int64_t SilentFromMs = 700;
    deadConfig.faults.silentFromMs = SilentFromMs;
    sim::SimulatedEncoder dead(deadConfig);

    CliHarness cli;
    QElapsedTimer clock;
    clock.start();
    // A calibration timeout of 40 s: waited out, the batch would take 44 s.
    const CliResult result = cli.run({QStringLiteral("commission"), QStringLiteral("--selfcal"), QStringLiteral("--zero"),
                                      QStringLiteral("--timeout"), QStringLiteral("40"), QStringLiteral("--json"),
                                      QStringLiteral("-p"), answering.portPath(), QStringLiteral("-p"), dead.portPath()});
    const qint64 ms = clock.elapsed();

    // The run takes the dead encoder's exit code 5; the answering one still succeeds.
    EXPECT_EQ(result.exitCode, 5) << result.err.toStdString();
    EXPECT_TRUE(recordOf(result, answering.portPath())[u"ok"].toBool()) << result.out.toStdString();
    const QJsonObject record = recordOf(result, dead.portPath());
    EXPECT_EQ(record[u"kind"].toString(), QStringLiteral("no-reply"));
    EXPECT_EQ(record[u"failedStep"].toString(), QStringLiteral("selfcal"));
    // The failure comes from the count of requests left unanswered in a row, not from the timeout
    // running out.
    EXPECT_TRUE(record[u"message"].toString().contains(QStringLiteral("no reply to 3 requests in a row")))
        << record[u"message"].toString().toStdString();
    // Three requests into the silence, then the encoder is let go.
    qsizetype intoSilence = 0;
    // The log's timeMs is on the same scale as silentFromMs, so each entry at 700 ms or later is a
    // request sent into the silence.
    for (const sim::LogEntry &entry : dead.log())
        intoSilence += entry.timeMs >= SilentFromMs ? 1 : 0;
    // At most three matches the three requests in a row of the message. At least one shows the
    // silence began while the run still talked to the encoder.
    EXPECT_LE(intoSilence, 3);
    EXPECT_GE(intoSilence, 1);
    // Under 6 s against a 40 s timeout shows the wait ended on the silence, not on the timeout.
    EXPECT_LT(ms, 6000);
}

// Ports named relative to the working directory are reported by their absolute path. A link's
// device is the canonical path of its target, and a missing port has a null device. A search that
// finds two encoders names no port at all.
TEST(CommissionTest, APortHasOneNameEverywhereAndItsDeviceAKeyOfItsOwn)
{
    sim::SimulatedEncoder encoder(encoderNumbered(1));
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    // q1 is a symbolic link to the simulator's pseudo-terminal, so the port name and the device
    // behind it differ.
    ASSERT_TRUE(QFile::link(encoder.portPath(), directory.filePath(QStringLiteral("q1"))));
    const QString linked = QDir(directory.path()).absoluteFilePath(QStringLiteral("q1"));
    const QString missing = QDir(directory.path()).absoluteFilePath(QStringLiteral("nonexist"));

    // Both named relative to the working directory.
    const QString before = QDir::currentPath();
    // The working directory belongs to the whole process, so it is set back right after the run,
    // before any check can stop the test.
    ASSERT_TRUE(QDir::setCurrent(directory.path()));
    CliHarness cli;
    const CliResult result = cli.run({QStringLiteral("commission"), QStringLiteral("--json"), QStringLiteral("-p"),
                                      QStringLiteral("q1"), QStringLiteral("-p"), QStringLiteral("nonexist")});
    QDir::setCurrent(before);

    // The only failure is the missing port, so its exit code 9 is the run's.
    EXPECT_EQ(result.exitCode, 9) << result.err.toStdString();
    // The record is found under the absolute path of the link, not under q1. Relative names are
    // made absolute, but the link is not followed for the port field.
    const QJsonObject found = recordOf(result, linked);
    EXPECT_TRUE(found[u"ok"].toBool()) << result.out.toStdString();
    // The device field holds the canonical path of the pseudo-terminal the link points to.
    EXPECT_EQ(found[u"device"].toString(), QFileInfo(encoder.portPath()).canonicalFilePath());
    const QJsonObject absent = recordOf(result, missing);
    EXPECT_EQ(absent[u"kind"].toString(), QStringLiteral("no-such-port")) << result.out.toStdString();
    // A port that does not exist has no device, so the field is null rather than absent or empty.
    EXPECT_TRUE(absent[u"device"].isNull());
    const QList<QJsonObject> errors = objectsOf(result, QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first()[u"port"].toString(), missing);
    EXPECT_TRUE(errors.first()[u"device"].isNull());
    ASSERT_EQ(result.failureLines().size(), 1);
    EXPECT_TRUE(result.failureLines().first().startsWith(QStringLiteral("trevisor-cli: error: %1: ").arg(missing)))
        << result.err.toStdString();
    // The relative spelling of the missing port appears in no message.
    EXPECT_FALSE(result.err.contains(QStringLiteral(" nonexist:")));

    // A search that finds two encoders has no port to name: null, in the record as in the error.
    sim::SimulatedEncoder second(encoderNumbered(2));
    // extraPortEntries builds the list a search walks from paths joined by ':', here two live
    // encoders.
    cli.ports = serial::extraPortEntries(encoder.portPath() + u':' + second.portPath());
    const CliResult several = cli.run({QStringLiteral("commission"), QStringLiteral("--json")});
    // Two encoders found without --port is its own failure, exit 11, with one record that carries
    // no port.
    EXPECT_EQ(several.exitCode, 11) << several.err.toStdString();
    const QJsonObject record = objectsOf(several, QStringLiteral("commissioned")).value(0);
    EXPECT_EQ(record[u"kind"].toString(), QStringLiteral("several-encoders")) << several.out.toStdString();
    EXPECT_TRUE(record[u"port"].isNull());
    EXPECT_TRUE(record[u"device"].isNull());
    EXPECT_TRUE(objectsOf(several, QStringLiteral("error")).value(0)[u"port"].isNull());
}

// Three encoders calibrate and then zero. The first coasts for a while, the second reports a
// calibration with no correction, and the third ignores "M". The first two end at turn 0 with a
// small single-turn reading. The third fails as not-confirmed, and its record lists what the zero
// sent and what it changed.
TEST(CommissionTest, AZeroAfterTheCalibrationWaitsForACoastingShaftAndAFailedOneSaysWhatItChanged)
{
    // Counts per turn as the test reckons them: 7·Turn + 3000 = 1838008 counts reads as turn 7 and
    // 3000 counts, as encoder 3's checks show.
    constexpr std::int32_t Turn = 262144;
    // 1: the shaft still turns half a turn a second after its calibration (1.5 s) and stops at
    // 3 s; 2: it needs no correction; 3: it takes "M" without acting on it, at turn 7.
    std::vector<std::unique_ptr<sim::SimulatedEncoder>> encoders;
    for (int number = 1; number <= 3; ++number) {
        sim::EncoderConfig config = encoderNumbered(number);
        if (number == 1)
            config.speedCountsPerSecond = Turn / 2;
        if (number == 2)
            config.selfCalibration.finalFlags = 0x20;
        if (number == 3) {
            // Zeroing this position sets a zero offset of 3000, the part within the turn, and the
            // turn count to 0.
            config.startPosition = 7 * Turn + 3000;
            config.faults.ignoredCommands = QByteArrayLiteral("M");
        }
        encoders.push_back(std::make_unique<sim::SimulatedEncoder>(config));
    }
    // Encoder 1's shaft stops 3000 ms in, so its zero must wait for that stop to read turn 0.
    encoders.front()->stopAfter(3000);
    QStringList arguments{QStringLiteral("commission"), QStringLiteral("--selfcal"), QStringLiteral("--zero"),
                          QStringLiteral("--json")};
    for (const auto &encoder : encoders)
        arguments << QStringLiteral("-p") + encoder->portPath();

    CliHarness cli;
    const CliResult result = cli.run(arguments);

    // Only encoder 3 fails, and its not-confirmed failure gives the run's exit code 5.
    EXPECT_EQ(result.exitCode, 5) << result.err.toStdString();
    for (int number : {1, 2}) {
        SCOPED_TRACE(number);
        const sim::SimulatedEncoder &encoder = *encoders.at(static_cast<std::size_t>(number - 1));
        const QJsonObject record = recordOf(result, encoder.portPath());
        EXPECT_TRUE(record[u"ok"].toBool()) << record[u"message"].toString().toStdString();
        const sim::EncoderSnapshot state = encoder.snapshot();
        // Turn 0 and a single-turn reading of at most 16 counts, not exactly 0, is what the checks
        // accept after the zero.
        EXPECT_EQ(state.reading.turns, 0);
        EXPECT_LE(state.reading.singleTurn, 16u);
    }
    // Encoder 2's flags still count as passed, and the no-correction flag is carried into the
    // record's details.
    const QJsonObject noCorrection = stepOf(recordOf(result, encoders.at(1)->portPath()), QStringLiteral("selfcal"));
    EXPECT_TRUE(noCorrection[u"details"][u"flags"][u"noCorrection"].toBool());
    EXPECT_TRUE(noCorrection[u"details"][u"passed"].toBool());

    const QJsonObject failed = recordOf(result, encoders.at(2)->portPath());
    EXPECT_FALSE(failed[u"ok"].toBool());
    EXPECT_EQ(failed[u"failedStep"].toString(), QStringLiteral("zero"));
    EXPECT_EQ(failed[u"kind"].toString(), QStringLiteral("not-confirmed"));
    const QJsonObject zero = stepOf(failed, QStringLiteral("zero"));
    // The zero step on encoder 3 sent six requests, all listed in the record.
    EXPECT_EQ(zero[u"details"][u"sent"].toArray().size(), 6);
    // The changes text tells what the requests sent were meant to do, even though the check
    // afterwards did not confirm them.
    EXPECT_EQ(zero[u"details"][u"changes"].toString(),
              QStringLiteral("the zero offset was set to 3000 counts and the turn count set to 0; the settings were saved"));
    // With "M" ignored the turn count stays at 7 after the zero, which is what makes the zero not
    // confirmed.
    EXPECT_EQ(zero[u"details"][u"turnsAfter"].toInt(), 7);
}

// The options are given in an order of their own, yet the requests reach the encoder in the fixed
// order of the steps. The text output is one line for the encoder plus a summary line, and a
// single port brings the usual info message.
TEST(CommissionTest, TheStepsRunInTheirOrderOnOnePortAndTheTextIsOneLinePerEncoder)
{
    sim::SimulatedEncoder encoder(encoderNumbered(7));
    CliHarness cli;
    // Given in another order than they run.
    const CliResult result = cli.run({QStringLiteral("commission"), QStringLiteral("--mt-zero"), QStringLiteral("--zero"),
                                      QStringLiteral("--selfcal"), QStringLiteral("--arc"), QStringLiteral("270"),
                                      QStringLiteral("--timeout"), QStringLiteral("5"), QStringLiteral("--reset-status"),
                                      QStringLiteral("--factory-reset"), QStringLiteral("--part"),
                                      QStringLiteral("QX105---18M-----"), QStringLiteral("-p") + encoder.portPath(),
                                      QStringLiteral("-b115200")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();

    const std::vector<sim::LogEntry> log = encoder.log();
    // Each entry is where a step's request first appears in the log. "v" is the identification,
    // the only request the wrong-part test lets through. 7000 is encoder 7's start position,
    // 1000·7, which its zero must write.
    const QList<qsizetype> order{firstIndexOf(log, "v"),
                                 firstIndexOf(log, quarn::factoryResetRequest()),
                                 firstIndexOf(log, quarn::resetPersistentStatusRequest()),
                                 firstIndexOf(log, quarn::selfCalArcRequest(270)),
                                 firstIndexOf(log, quarn::selfCalStartRequest()),
                                 firstIndexOf(log, quarn::zeroOffsetRequest(7000)),
                                 firstIndexOf(log, quarn::saveRequest())};
    // -1 would mean a step never sent its request; indexOf names the first such step.
    EXPECT_FALSE(order.contains(-1)) << order.indexOf(-1);
    // Sorted indexes mean the first sends came in list order: identification, factory reset,
    // status reset, arc, calibration start, zero offset, save.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    // The multiturn zero after the zero's save, its own reading, then the closing one.
    ASSERT_GT(log.size(), 3U);
    // The multiturn zero is the third request from the end, after the save; then come two "1"
    // requests, its own reading and the closing one.
    EXPECT_EQ(log.at(log.size() - 3).bytes, quarn::multiturnZeroRequest());
    EXPECT_EQ(log.at(log.size() - 2).bytes, QByteArray("1"));
    EXPECT_EQ(log.back().bytes, QByteArray("1"));
    EXPECT_EQ(encoder.snapshot().settings.zeroOffset, 7000);

    const QStringList lines = result.outLines();
    // One encoder line and one summary line; nothing else reaches standard output in text mode.
    ASSERT_EQ(lines.size(), 2) << result.out.toStdString();
    // Port, part, serial number and firmware are separated by two spaces, and then come the
    // overall result and each step's name.
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("%1  QX105---18M-----  100007  firmware 2.9.1.4  ok  identify ")
                                           .arg(encoder.portPath())))
        << lines.at(0).toStdString();
    // Each step is checked with a trailing space, so a name that only starts another, like zero in
    // a longer word, does not count.
    for (const char *step : {"part", "factory-reset", "reset-status", "selfcal", "zero", "mt-zero", "verify"})
        EXPECT_TRUE(lines.at(0).contains(QLatin1String(step) + u' ')) << step;
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("1 encoder: 1 commissioned in "))) << lines.at(1).toStdString();
    // One port: its messages as every command's, the encoder named.
    EXPECT_EQ(result.errLines(),
              QStringList{QStringLiteral("trevisor-cli: encoder QX105---18M----- serial 100007 on %1 at 115200 baud")
                              .arg(encoder.portPath())});
}

// An encoder whose part differs from --part fails at the part step with exit 10. The zero is never
// run, and only the identification request reached it.
TEST(CommissionTest, AnEncoderOfAnotherPartIsRefusedBeforeAnythingIsWritten)
{
    sim::SimulatedEncoder encoder(encoderNumbered(1));
    CliHarness cli;
    const CliResult result =
        cli.run(QStringList{QStringLiteral("commission"), QStringLiteral("--part"), QStringLiteral("QX108---19M-----"),
                            QStringLiteral("--zero"), QStringLiteral("--json")}
                + portOf(encoder.portPath()));
    EXPECT_EQ(result.exitCode, 10);
    const QJsonObject record = recordOf(result, encoder.portPath());
    EXPECT_EQ(record[u"failedStep"].toString(), QStringLiteral("part"));
    EXPECT_EQ(record[u"kind"].toString(), QStringLiteral("wrong-part"));
    EXPECT_EQ(stepOf(record, QStringLiteral("zero"))[u"result"].toString(), QStringLiteral("not-run"));
    // Every request logged is the identification, so nothing was written before the part check
    // refused the encoder.
    for (const sim::LogEntry &entry : encoder.log())
        EXPECT_EQ(entry.bytes, QByteArray("v"));
}

// One encoder vanishes while its calibration waits. It alone fails with exit 5, nothing is saved
// on it, and the other is commissioned. The same command, run again once it is back, commissions
// it with offset 2000.
TEST(CommissionTest, AnEncoderThatVanishesMidwayFailsAloneAndIsCommissionedOnceItIsBack)
{
    sim::SimulatedEncoder steady(encoderNumbered(1));
    sim::EncoderConfig config = encoderNumbered(2);
    sim::SimulatedEncoder vanishing(config);
    QTemporaryDir links;
    ASSERT_TRUE(links.isValid());
    const QString link = links.filePath(QStringLiteral("station2"));
    // The command names this encoder only by the link, and its record is looked up by the link in
    // both runs.
    ASSERT_TRUE(vanishing.setLinkPath(link));

    CliHarness cli;
    // The adapter is pulled during the calibration's wait.
    QElapsedTimer clock;
    clock.start();
    bool pulled = false;
    // The stop hook is used as a clock. It is called after each reading and in every pause, so it
    // pulls the encoder at the first call past 700 ms, just once, and never asks to stop.
    cli.stopWhen = [&](const QString &) {
        if (!pulled && clock.elapsed() > 700) {
            vanishing.vanish();
            pulled = true;
        }
        return false;
    };
    const QStringList arguments{QStringLiteral("commission"), QStringLiteral("--selfcal"), QStringLiteral("--zero"),
                                QStringLiteral("--json"),     QStringLiteral("-p"),        steady.portPath(),
                                QStringLiteral("-p"),         link};
    const CliResult result = cli.run(arguments);
    // Asserts the pull really happened during the run; otherwise the checks below would test
    // nothing.
    ASSERT_TRUE(pulled);
    EXPECT_EQ(result.exitCode, 5) << result.err.toStdString();
    EXPECT_TRUE(recordOf(result, steady.portPath())[u"ok"].toBool()) << result.out.toStdString();
    const QJsonObject lost = recordOf(result, link);
    EXPECT_FALSE(lost[u"ok"].toBool());
    EXPECT_EQ(lost[u"failedStep"].toString(), QStringLiteral("selfcal"));
    EXPECT_EQ(lost[u"exitCode"].toInt(), 5);
    // No save reached the vanished encoder, so a half-finished commissioning left nothing stored.
    EXPECT_EQ(vanishing.snapshot().saveCount, 0);

    // Plugged in again: the same command commissions it.
    vanishing.reappear();
    // pulled is already true, so the old hook would do nothing more; the new one just never stops.
    cli.stopWhen = [](const QString &) { return false; };
    const CliResult again = cli.run(arguments);
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(recordOf(again, link)[u"ok"].toBool());
    // 2000 is 1000·2, encoder 2's start position, written on the second run.
    EXPECT_EQ(vanishing.snapshot().settings.zeroOffset, 2000);
}

// --all walks four ports: two encoders, a path that does not exist, and a port locked by flock. It
// commissions the two and passes over the others. The locked one gets a warning, and the missing
// one is silent. Each port passed over gets an object on standard output, and the exit code is 0.
TEST(CommissionTest, AllTakesThePortsWithAnEncoderAndPassesOverTheOthers)
{
    sim::SimulatedEncoder first(encoderNumbered(1));
    sim::SimulatedEncoder second(encoderNumbered(2));
    sim::SimulatedEncoder held(encoderNumbered(3));
    FlockHolder helper(held.portPath());
    // The helper runs the flock tool; if it could not start, the test is skipped instead of
    // failed.
    if (!helper.started())
        GTEST_SKIP() << "flock (util-linux) is not installed";
    ASSERT_TRUE(helper.held());

    CliHarness cli;
    const QString missing = QDir::temp().filePath(QStringLiteral("no-such-quarn-port"));
    // The order mixes live and failing ports, so passing over one must not stop the walk to the
    // next.
    cli.ports = serial::extraPortEntries(QStringList{first.portPath(), missing, held.portPath(), second.portPath()}.join(u':'));
    const CliResult result = cli.run({QStringLiteral("commission"), QStringLiteral("--all"), QStringLiteral("--zero"),
                                      QStringLiteral("--json")});
    // The lock is let go right after the run, before any check that could end the test early.
    helper.release();

    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QList<QJsonObject> records = objectsOf(result, QStringLiteral("commissioned"));
    ASSERT_EQ(records.size(), 2) << result.out.toStdString();
    EXPECT_TRUE(recordOf(result, first.portPath())[u"ok"].toBool());
    EXPECT_TRUE(recordOf(result, second.portPath())[u"ok"].toBool());
    // No failure: the held port only warns, the missing one says nothing without --verbose.
    EXPECT_TRUE(result.failureLines().isEmpty()) << result.err.toStdString();
    // Only lines containing "warning" are kept, so the info lines of the two commissioned encoders
    // are left out.
    const QStringList warnings = result.errLines().filter(QStringLiteral("warning"));
    ASSERT_EQ(warnings.size(), 1) << result.err.toStdString();
    EXPECT_TRUE(warnings.first().startsWith(QStringLiteral("trevisor-cli: warning: %1: passed over: cannot open %1: in use by flock")
                                                .arg(held.portPath())))
        << warnings.first().toStdString();
    EXPECT_FALSE(result.err.contains(missing));
    // The locked port's encoder received no request at all.
    EXPECT_TRUE(held.log().empty());

    // Every port passed over has an object on standard output that says why, and the summary
    // counts them.
    const QList<QJsonObject> passedOver = objectsOf(result, QStringLiteral("passed-over"));
    ASSERT_EQ(passedOver.size(), 2) << result.out.toStdString();
    QStringList why;
    for (const QJsonObject &object : passedOver)
        why.append(object[u"port"].toString() + u' ' + object[u"kind"].toString());
    // Both lists are sorted so the check does not depend on the order the ports were reported.
    why.sort();
    QStringList expectedWhy{held.portPath() + QStringLiteral(" port-busy"), missing + QStringLiteral(" no-such-port")};
    expectedWhy.sort();
    EXPECT_EQ(why, expectedWhy);
    // The summary counts the two ports passed over.
    EXPECT_EQ(objectsOf(result, QStringLiteral("summary")).value(0)[u"passedOver"].toInt(), 2);
}

// --expect compares the number of encoders that answered with the count given. One short fails as
// too-few-encoders, exit 13, and names the silent port. The good encoder's record and the
// passed-over object come either way.
TEST(CommissionTest, ExpectFailsOfItsOwnKindWhenFewerEncodersAnswerAndTextNamesThePortsPassedOver)
{
    sim::SimulatedEncoder first(encoderNumbered(1));
    sim::EncoderConfig silentConfig = encoderNumbered(2);
    // Silent from 0 ms, so the port opens but no encoder ever answers, and the kind is no-encoder.
    silentConfig.faults.silentFromMs = 0;
    sim::SimulatedEncoder silent(silentConfig);
    CliHarness cli;
    cli.ports = serial::extraPortEntries(first.portPath() + u':' + silent.portPath());

    struct Case {
        const char *what;
        QString expect;
        int exitCode;
    };
    // Expecting 1 is met by the single answering encoder; expecting 2 is one short.
    const Case cases[] = {
        {"as many as expected", QStringLiteral("1"), 0},
        {"one missing", QStringLiteral("2"), 13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CliResult json = cli.run({QStringLiteral("commission"), QStringLiteral("--all"), QStringLiteral("--expect"),
                                        c.expect, QStringLiteral("--json")});
        EXPECT_EQ(json.exitCode, c.exitCode) << json.err.toStdString();
        // The good encoder's record comes all the same, and the silent port is told.
        EXPECT_TRUE(recordOf(json, first.portPath())[u"ok"].toBool()) << json.out.toStdString();
        EXPECT_EQ(objectsOf(json, QStringLiteral("passed-over")).value(0)[u"port"].toString(), silent.portPath());
        EXPECT_EQ(objectsOf(json, QStringLiteral("passed-over")).value(0)[u"kind"].toString(), QStringLiteral("no-encoder"));
        const QList<QJsonObject> errors = objectsOf(json, QStringLiteral("error"));
        // When the count is met there is no error object, and the failure checks below do not
        // apply.
        if (c.exitCode == 0) {
            EXPECT_TRUE(errors.isEmpty()) << json.out.toStdString();
            continue;
        }
        ASSERT_EQ(errors.size(), 1) << json.out.toStdString();
        EXPECT_EQ(errors.first()[u"kind"].toString(), QStringLiteral("too-few-encoders"));
        // The failure line gives answered and expected counts and lists the ports passed over.
        EXPECT_EQ(json.failureLines(),
                  QStringList{QStringLiteral("trevisor-cli: error: 1 of the 2 encoders expected answered (passed over: %1)")
                                  .arg(silent.portPath())});
    }

    // Without --json the port passed over is told on standard output, and the summary line ends
    // with its count.
    const CliResult text = cli.run({QStringLiteral("commission"), QStringLiteral("--all")});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_TRUE(text.out.contains(QStringLiteral("%1  passed over (no-encoder): ").arg(silent.portPath())))
        << text.out.toStdString();
    EXPECT_TRUE(text.out.trimmed().endsWith(QStringLiteral("; 1 passed over"))) << text.out.toStdString();

    // --expect is a count of encoders.
    EXPECT_EQ(cli.run({QStringLiteral("commission"), QStringLiteral("--all"), QStringLiteral("--expect"),
                       QStringLiteral("0")})
                  .exitCode,
              2);
}

// Across a single missing port, --all commissions nothing and fails as no-encoder, exit 6. The
// passed-over object for the port comes first on standard output.
TEST(CommissionTest, AllWithoutAnyEncoderFailsAsNoEncoder)
{
    CliHarness cli;
    cli.ports = serial::extraPortEntries(QDir::temp().filePath(QStringLiteral("no-such-quarn-port")));
    const CliResult result = cli.run({QStringLiteral("commission"), QStringLiteral("--all"), QStringLiteral("--json")});
    EXPECT_EQ(result.exitCode, 6);
    ASSERT_EQ(result.failureLines().size(), 1) << result.err.toStdString();
    EXPECT_EQ(objectsOf(result, QStringLiteral("error")).value(0)[u"kind"].toString(), QStringLiteral("no-encoder"));
    // The port it passed over, and why, before that.
    EXPECT_EQ(result.jsonLines().value(0)[u"event"].toString(), QStringLiteral("passed-over"));
    EXPECT_EQ(result.jsonLines().value(0)[u"kind"].toString(), QStringLiteral("no-such-port"));
}

TEST(CommissionTest, AStoppedEncoderHasARecordOfKindInterruptedAtTheStepItWasIn)
{
    struct Case {
        const char *what;
        // rightAfterIdentify: true stops as soon as the first request is logged; false stops after
        // 500 ms.
        bool rightAfterIdentify; // else half a second into the calibration
        int stopExitCode;
        QString selfCalResult;   // the step the stop came in
        // -1 only asks for more than one request; the exact count depends on timing.
        qsizetype requests;      // that reached the encoder; -1: more than the identification
    };
    const Case cases[] = {
        // Nothing of the calibration went out: it did not run.
        {"Ctrl+C right after the identification", true, 130, QStringLiteral("not-run"), 1},
        {"Ctrl+C in the calibration", false, 130, QStringLiteral("failed"), -1},
        {"SIGTERM in the calibration", false, 143, QStringLiteral("failed"), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sim::EncoderConfig config = encoderNumbered(1);
        // With no duration the calibration never finishes, so only the stop can end it.
        config.selfCalibration.durationMs.reset(); // never ends
        sim::SimulatedEncoder encoder(config);
        CliHarness cli;
        cli.stopExitCode = c.stopExitCode;
        QElapsedTimer clock;
        clock.start();
        // The stop is checked after each reading and in every pause. The first case stops once any
        // request reached the encoder, the identification; the others after half a second.
        cli.stopWhen = [&](const QString &) {
            return c.rightAfterIdentify ? !encoder.log().empty() : clock.elapsed() > 500;
        };
        const CliResult result =
            cli.run(QStringList{QStringLiteral("commission"), QStringLiteral("--selfcal"), QStringLiteral("--timeout"),
                                QStringLiteral("40"), QStringLiteral("--zero"), QStringLiteral("--json")}
                    + portOf(encoder.portPath()));
        // The run exits with the stop's code, 130 or 143, not a step's code.
        EXPECT_EQ(result.exitCode, c.stopExitCode);
        // Under 5 s against a 40 s timeout and a calibration that never ends: the stop ended the
        // wait.
        EXPECT_LT(clock.elapsed(), 5000);
        const QJsonObject record = recordOf(result, encoder.portPath());
        EXPECT_FALSE(record[u"ok"].toBool());
        EXPECT_EQ(record[u"kind"].toString(), QStringLiteral("interrupted"));
        EXPECT_EQ(record[u"failedStep"].toString(), QStringLiteral("selfcal"));
        EXPECT_EQ(record[u"exitCode"].toInt(), c.stopExitCode);
        EXPECT_TRUE(record[u"message"].toString().startsWith(QStringLiteral("interrupted")))
            << record[u"message"].toString().toStdString();
        const QJsonObject calibration = stepOf(record, QStringLiteral("selfcal"));
        // Stopped before any calibration request went out, the step is not-run; stopped during its
        // wait, it is failed. In both cases its kind is interrupted.
        EXPECT_EQ(calibration[u"result"].toString(), c.selfCalResult);
        EXPECT_EQ(calibration[u"kind"].toString(), QStringLiteral("interrupted"));
        EXPECT_EQ(stepOf(record, QStringLiteral("identify"))[u"result"].toString(), QStringLiteral("ok"));
        EXPECT_EQ(stepOf(record, QStringLiteral("zero"))[u"result"].toString(), QStringLiteral("not-run"));
        // The summary carries the stop's exit code as well.
        EXPECT_EQ(objectsOf(result, QStringLiteral("summary")).value(0)[u"exitCode"].toInt(), c.stopExitCode);
        // One error object, as every failure has.
        const QList<QJsonObject> errors = objectsOf(result, QStringLiteral("error"));
        ASSERT_EQ(errors.size(), 1) << result.out.toStdString();
        EXPECT_EQ(errors.first()[u"kind"].toString(), QStringLiteral("interrupted"));
        // In the first case only the identification reached the encoder, one request; in the
        // others more went out.
        const auto requests = static_cast<qsizetype>(encoder.log().size());
        if (c.requests >= 0)
            EXPECT_EQ(requests, c.requests);
        else
            EXPECT_GT(requests, 1);
    }
}

// Each argument list is refused as a usage error, exit 2, with one failure line, before any port
// is opened. The lists pair --all with -p, give --serial with two ports, give --arc without
// --selfcal, set a timeout of 0, name one device twice through a link, leave --part empty, and
// give zero two ports.
TEST(CommissionTest, ConflictingOptionsAreUsageErrorsBeforeAnyPortIsTouched)
{
    sim::SimulatedEncoder encoder;
    QTemporaryDir links;
    ASSERT_TRUE(links.isValid());
    const QString alias = links.filePath(QStringLiteral("alias"));
    ASSERT_TRUE(QFile::link(encoder.portPath(), alias));
    const QString port = encoder.portPath();
    const QList<QStringList> cases{
        {QStringLiteral("commission"), QStringLiteral("--all"), QStringLiteral("-p"), port},
        {QStringLiteral("commission"), QStringLiteral("--serial"), QStringLiteral("42"), QStringLiteral("-p"), port,
         QStringLiteral("-p/dev/null")},
        {QStringLiteral("commission"), QStringLiteral("--arc"), QStringLiteral("270"), QStringLiteral("-p"), port},
        {QStringLiteral("commission"), QStringLiteral("--selfcal"), QStringLiteral("--timeout"), QStringLiteral("0"),
         QStringLiteral("-p"), port},
        {QStringLiteral("commission"), QStringLiteral("-p"), port, QStringLiteral("-p"), alias},
        {QStringLiteral("commission"), QStringLiteral("--part="), QStringLiteral("-p"), port},
        {QStringLiteral("zero"), QStringLiteral("-p"), port, QStringLiteral("-p"), alias},
    };
    CliHarness cli;
    for (const QStringList &arguments : cases) {
        const CliResult result = cli.run(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments.join(u' ').toStdString();
        EXPECT_EQ(result.failureLines().size(), 1) << result.err.toStdString();
    }
    // The simulator logged nothing, so none of the seven runs touched the port.
    EXPECT_TRUE(encoder.log().empty());
}

TEST(CommissionRecordTest, TheExitCodeIsTheFirstFailedEncodersAndAStopOutranksIt)
{
    // A record with an identify step whose exit code is the failure given, or 0, and a verify
    // step. Verify ran only with no failure and no stop. So record(nullopt, true) has no failed
    // step and an unrun verify, and the test expects 130 for it.
    const auto record = [](std::optional<int> failedCode, bool stoppedBeforeAStep = false) {
        cli::CommissionRecord result;
        cli::StepOutcome identify;
        identify.ran = true;
        identify.exitCode = failedCode.value_or(0);
        result.steps.append(identify);
        cli::StepOutcome verify;
        verify.step = cli::CommissionStep::Verify;
        verify.ran = !failedCode && !stoppedBeforeAStep;
        result.steps.append(verify);
        return result;
    };
    struct Case {
        QList<cli::CommissionRecord> records;
        int exitCode;
    };
    // In list order, the first failed record sets the code: [ok, 5, 6] gives 5 and [6, 5] gives 6.
    // Any stop gives 130 even after an earlier failure 5, whether it comes as an unrun step or as
    // a code of 130.
    const QList<Case> cases{
        {{record(std::nullopt), record(std::nullopt)}, 0},
        {{record(std::nullopt), record(5), record(6)}, 5},
        {{record(6), record(5)}, 6},
        {{record(5), record(std::nullopt, true)}, 130},
        {{record(5), record(130)}, 130},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cli::commissionExitCode(c.records), c.exitCode) << c.exitCode;
}

TEST(CommissionRecordTest, AMessageOfOneOfSeveralPortsNamesItAfterItsPrefix)
{
    QString messages;
    QTextStream err(&messages);
    cli::Context context;
    context.err = &err;
    // With messagePort set, each message names that port right after its prefix, whatever its
    // kind.
    context.messagePort = QStringLiteral("/dev/ttyUSB1");
    cli::fail(context, cli::FailureKind::CalibrationFailed, QStringLiteral("self-calibration failed"));
    cli::writeWarning(context, QStringLiteral("odd"));
    cli::writeInfo(context, QStringLiteral("commission: zero"));
    // A second failure, whose own text already names the port, still gets the port after the
    // prefix.
    cli::fail(context, cli::FailureKind::NoReply, QStringLiteral("no reply on /dev/ttyUSB1"));
    err.flush();
    EXPECT_EQ(messages.split(u'\n', Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("trevisor-cli: error: /dev/ttyUSB1: self-calibration failed"),
                           QStringLiteral("trevisor-cli: warning: /dev/ttyUSB1: odd"),
                           QStringLiteral("trevisor-cli: /dev/ttyUSB1: commission: zero"),
                           QStringLiteral("trevisor-cli: error: /dev/ttyUSB1: no reply on /dev/ttyUSB1")}));
    // The failure kept for the exit code and the error object is the message itself.
    EXPECT_EQ(context.failure->message, QStringLiteral("self-calibration failed"));
}

} // namespace
