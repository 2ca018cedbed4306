// SPDX-License-Identifier: MIT
// The diagnostic area against the simulated encoder (and a scripted port where a record must be
// crafted or a fault forced): unlocking, reading and charting the debug record, the harmonic
// bars, and the recording file.

#include "fake_serial_port.h"
#include "loop_gap_watch.h"
#include "wait_for.h"
#include "test_form.h"
#include "wait_ms.h"

#include "debug_chart_view.h"
#include "encoder_replies.h"
#include "harmonics.h"
#include "quarn_konstante.h"
#include "recording.h"
#include "simulated_encoder.h"

#include <QChart>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QScatterSeries>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string_view>

namespace {

// Request that confirms the unlock after the entry request; the scripted encoder answers it with
// the fixture's `echo`, and the window accepts only the exact echo "G".
const QByteArray Confirm("G");
// Request for one debug record; the tests count how often it goes out to tell readings that were
// sent from readings that were held back.
const QByteArray Read("D");

// The window with a recording folder, clock and start time of the test's own, and a hook that
// runs while a message box would be open (as a poll tick could).
class DiagnosticsForm : public TestForm {
public:
    // Folder that recordingDirectory() hands the window; SetUp points it at a fresh temporary
    // folder, and one test points it at a folder that does not exist.
    QString directory;
    // Clock the recording reads; tests add to it between steps, so times and durations are exact.
    // Example: recording starts at 50000, then +120 and +130 give rows at "120" and "250", and
    // +2250 more gives 2500 ms, "2 sec.".
    qint64 clockMs = 1000;
    // Fixed start time, so that the timestamp in each expected recording file name is known in
    // advance.
    QDateTime startTime{QDate(2024, 2, 15), QTime(9, 5, 7)};
    // When set, it creates the recording file instead of TestForm. Tests use it to hand over a
    // device that fills up, or to create a rival file just before the window opens the name.
    std::function<std::unique_ptr<QIODevice>(const QString &)> fileFactory;
    // Runs each time the window shows a message, standing in for a poll tick that fires while a
    // modal box would be open; tests reenter btnDebugReadClick() from it.
    std::function<void()> duringMessage;

protected:
    QString recordingDirectory() const override { return directory; }
    qint64 recordingClockMs() const override { return clockMs; }
    QDateTime recordingStartTime() const override { return startTime; }
    // An empty fileFactory falls back to TestForm's own file creation.
    std::unique_ptr<QIODevice> createRecordingFile(const QString &path) override
    {
        return fileFactory ? fileFactory(path) : TestForm::createRecordingFile(path);
    }
    // The base call records the message first, so when the hook reenters the window the message
    // already counts in `messages`.
    void showMessage(MessageKind kind, const QString &text) override
    {
        TestForm::showMessage(kind, text);
        if (duringMessage)
            duringMessage();
    }
};

// A file that takes `capacity` bytes and then fails, as a full disk does.
class FillingFile : public QIODevice {
public:
    // `capacity` is the number of bytes the device accepts in total before its writes start to
    // fail.
    explicit FillingFile(qint64 capacity) : capacity_(capacity) {}
    QByteArray contents;

protected:
    // Reading is never needed: the window only writes recordings.
    qint64 readData(char *, qint64) override { return -1; }
    // A write either fits whole or fails whole. It returns -1 with the disk-full text and appends
    // nothing, so the contents hold only writes that succeeded.
    qint64 writeData(const char *data, qint64 length) override
    {
        if (contents.size() + length > capacity_) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        contents.append(data, length);
        return length;
    }

private:
    qint64 capacity_;
};

// A known debug record. Sample n is n*20-500, so sample 0 is -500 and sample 52 is 540. The other
// fields are set to values that the tests read back from the decoded record and the recording
// rows.
sim::DebugRecordFields rampRecord()
{
    sim::DebugRecordFields fields;
    for (int n = 0; n < sim::DebugSampleCount; ++n)
        fields.samples[static_cast<std::size_t>(n)] = static_cast<std::int16_t>(n * 20 - 500);
    // absPos is above the signed 32-bit range, so the decoded value and its column show whether it
    // stays unsigned.
    fields.absPos = 3000000000u;
    fields.decodSelect = 0;
    fields.codeA = 13;
    fields.codeB = 22;
    fields.mcuTemp = 3700;
    fields.cycleTime = 4800;
    // In a recording row this status appears as the sixteen binary digits "1000000000000001".
    fields.debugStatus = 0x8001;
    fields.vdda = 3300;
    fields.resetCount = 7;
    return fields;
}

// The lines of a recording without their CR LF endings, or an empty list when the file cannot be
// opened. Example: "a\r\nb\r\n" splits into "a\r", "b\r" and "", and then becomes "a", "b".
QList<QByteArray> fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray content = file.readAll();
    // Every line ends with CR LF, the last one included, and there is no bare LF.
    EXPECT_TRUE(content.endsWith("\r\n"));
    // Each LF must be the end of a CR LF pair; a bare LF would make the two counts differ.
    EXPECT_EQ(content.count('\n'), content.count("\r\n"));
    QList<QByteArray> lines = content.split('\n');
    // Splitting after the final LF leaves an empty last piece; it is dropped here.
    lines.removeLast();
    for (QByteArray &line : lines)
        line.chop(1);
    return lines;
}

// The fields of a line, each of which ended with ";".
QList<QByteArray> csvFields(const QByteArray &line)
{
    // Each field is followed by ';', so a line such as "a;b;" splits into "a", "b" and an empty
    // piece that is removed below.
    EXPECT_TRUE(line.endsWith(';'));
    QList<QByteArray> parts = line.split(';');
    parts.removeLast();
    return parts;
}

// Window tests against the simulator or a scripted port. Each test gets its own form and temporary
// recording folder.
class DiagnosticsTest : public ::testing::Test {
protected:
    // Stops the search timer, so that only the ports the tests hand over are used, and sends
    // recordings to the temporary folder.
    void SetUp() override
    {
        // Waits below must really wait, whatever an earlier test left behind.
        orodja::setApplicationTerminating(false);
        form.InitTimer->stop();
        ASSERT_TRUE(folder.isValid());
        form.directory = folder.path();
    }
    void TearDown() override { orodja::setApplicationTerminating(false); }

    // Opens the simulator's port, identifies the encoder and clears its log, so that request
    // counts start at zero.
    void connectTo(sim::SimulatedEncoder &encoder)
    {
        ASSERT_TRUE(form.openRealPort(encoder.portPath()));
        ASSERT_TRUE(form.identifyOpenEncoder());
        encoder.clearLog();
    }

    // A scripted encoder in debug mode: it answers the unlock, "G" with `echo` and "D" with
    // `record`, both read at the time of the request.
    serial::FakeSerialPort *attachScriptedEncoder()
    {
        // The window takes the port through nextPort at the OpenComPort call below. The raw
        // pointer is returned for inspection and stays usable only while the window keeps the
        // port.
        auto port = std::make_unique<serial::FakeSerialPort>();
        serial::FakeSerialPort *raw = port.get();
        // The responder captures `this` and reads `echo` and `record` when each request arrives. A
        // test can therefore change the record between two readings without building a new port.
        raw->setResponder([this](const QByteArray &request) -> QList<serial::FakeReplyChunk> {
            if (request == quarn::debugEntryRequest())
                return {{0, sim::debugEntryReply()}};
            // An empty `echo` gives no reply at all, which is a different case from a wrong reply.
            if (request == Confirm)
                return echo.isEmpty() ? QList<serial::FakeReplyChunk>{}
                                      : QList<serial::FakeReplyChunk>{{0, echo}};
            if (request == Read)
                return {{0, record}};
            // Everything else, such as poll requests, stays unanswered.
            return {};
        });
        form.nextPort = std::move(port);
        EXPECT_TRUE(form.OpenComPort(QStringLiteral("scripted")));
        return raw;
    }

    // Counts the requests the fake took whole, each compared byte for byte.
    static int countRequests(const serial::FakeSerialPort &port, const QByteArray &request)
    {
        return static_cast<int>(port.record().requests.count(request));
    }
    // The same count over the simulator's log; an entry counts only when its bytes are the whole
    // request.
    static int countRequests(const sim::SimulatedEncoder &encoder, const QByteArray &request)
    {
        int count = 0;
        for (const sim::LogEntry &entry : encoder.log())
            count += entry.bytes == request ? 1 : 0;
        return count;
    }

    DebugChartView *chart() const { return form.control<DebugChartView>("ChartDebug"); }
    QCheckBox *readConst() const { return form.control<QCheckBox>("cbBeriDebug"); }
    QCheckBox *recordBox() const { return form.control<QCheckBox>("cbShranjujMeritveDebug"); }
    QStringList memoLines() const
    {
        return form.control<QPlainTextEdit>("mmFileName")->toPlainText().split(QLatin1Char('\n'));
    }
    QStringList recordings() const
    {
        // Hidden files are listed as well, so a recording whose name starts with a dot is still
        // counted.
        return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    }
    // Expects exactly one recording in the folder and returns its path, or an empty path when
    // there is none.
    QString onlyRecordingPath() const
    {
        const QStringList files = recordings();
        EXPECT_EQ(files.size(), 1) << files.join(QLatin1Char(' ')).toStdString();
        return files.isEmpty() ? QString() : QDir(folder.path()).filePath(files.first());
    }
    // Left, centre and right harmonic bars, in that order; index 1 is the centre bar.
    std::array<QRect, 3> bars() const
    {
        return {form.control("shLevo")->geometry(), form.control("shCenter")->geometry(),
                form.control("shDesno")->geometry()};
    }

    // `folder` is declared before `form`, so the form is destroyed first and can still close its
    // recording file while the folder exists.
    QTemporaryDir folder;
    DiagnosticsForm form;
    // By default the unlock is accepted and each "D" gets the ramp record.
    QByteArray echo = Confirm;
    QByteArray record = sim::debugRecord(rampRecord());
};

// --- Unlock ------------------------------------------------------------------------------------

TEST_F(DiagnosticsTest, UnlockAcceptsOnlyTheExactEchoAndShowsTheChartAnyway)
{
    // Only "G" passes. A lower-case echo, a doubled echo and no echo at all each fail.
    const struct {
        QByteArray echo;
        bool accepted;
    } cases[] = {{"G", true}, {"g", false}, {"GG", false}, {"", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.echo.toStdString());
        // A fresh window for each case, so that messages and chart visibility start clean; the
        // responder reads the fixture's `echo`.
        DiagnosticsForm fresh;
        fresh.InitTimer->stop();
        echo = c.echo;
        auto port = std::make_unique<serial::FakeSerialPort>();
        serial::FakeSerialPort *raw = port.get();
        raw->setResponder([&](const QByteArray &request) -> QList<serial::FakeReplyChunk> {
            if (request == quarn::debugEntryRequest())
                return {{0, sim::debugEntryReply()}};
            if (request == Confirm && !echo.isEmpty())
                return {{0, echo}};
            return {};
        });
        fresh.nextPort = std::move(port);
        ASSERT_TRUE(fresh.OpenComPort(QStringLiteral("scripted")));
        ASSERT_FALSE(fresh.control("ChartDebug")->isVisibleTo(&fresh));

        fresh.btnDebugUnlockClick();

        const QList<QByteArray> expected{quarn::debugEntryRequest(), Confirm};
        EXPECT_EQ(raw->record().requests, expected);
        // The confirmation goes out at least 50 ms after the entry request's last byte.
        const QList<serial::FakeWrite> &writes = raw->record().writes;
        // Writes are per byte, so the six attempts are the five bytes of the entry request and the
        // one "G". The gap is measured from the entry request's last byte to the "G".
        ASSERT_EQ(writes.size(), 6);
        EXPECT_GE(writes[5].atMs - writes[4].atMs, 50.0);
        if (c.accepted) {
            EXPECT_TRUE(fresh.messages.empty());
        } else {
            ASSERT_EQ(fresh.messages.size(), 1u);
            EXPECT_EQ(fresh.messages[0].text,
                      QStringLiteral("Problem pri odklepanju s komando G. Nepravilen echo."));
            EXPECT_EQ(fresh.messages[0].kind, TMainForm::MessageKind::Information);
        }
        // The chart is shown whether or not the echo was accepted.
        EXPECT_TRUE(fresh.control("ChartDebug")->isVisibleTo(&fresh));
        // The shared reply buffer is not the unlock's.
        EXPECT_TRUE(fresh.RxBuffer.isEmpty());
    }
}

// With no port the unlock gets no echo, reports it as it would a wrong echo, and still shows the
// chart.
TEST_F(DiagnosticsTest, UnlockWithoutPortShowsTheEchoMessageAndTheChart)
{
    form.btnDebugUnlockClick();
    ASSERT_EQ(form.messages.size(), 1u);
    EXPECT_EQ(form.messages[0].text,
              QStringLiteral("Problem pri odklepanju s komando G. Nepravilen echo."));
    EXPECT_TRUE(chart()->isVisibleTo(&form));
}

// --- Reading -----------------------------------------------------------------------------------

TEST_F(DiagnosticsTest, ReadingFromTheSimulatorDecodesChartsAndAnalyses)
{
    sim::EncoderConfig config;
    config.startPosition = 123457;
    config.resetCount = 3;
    sim::SimulatedEncoder encoder(config);
    connectTo(encoder);

    // No bars before a record.
    for (const char *bar : {"shLevo", "shCenter", "shDesno"})
        EXPECT_TRUE(form.control(bar)->isHidden()) << bar;
    // Both buttons are clicked through their signals rather than by calling the handlers, so the
    // wiring is checked too.
    form.control<QPushButton>("btnDebugUnlock")->click();
    form.control<QPushButton>("btnDebugRead")->click();

    EXPECT_TRUE(form.messages.empty());
    EXPECT_EQ(countRequests(encoder, Read), 1);
    for (const char *bar : {"shLevo", "shCenter", "shDesno"})
        EXPECT_FALSE(form.control(bar)->isHidden()) << bar;
    const quarn::DebugRecord &debug = form.DebugData;
    // The record's position is the simulator's raw single-turn reading.
    EXPECT_EQ(debug.absPos, encoder.snapshot().reading.rawSingleTurn);
    EXPECT_EQ(debug.resetCnt, 3);
    EXPECT_EQ(debug.mcuTemp, (31 + 6) * 100);
    EXPECT_EQ(debug.dcdTrs, 255);
    EXPECT_EQ(debug.dcdWrn, 255);

    // 53 samples are charted, with x numbered from 1. Sample n is drawn at x = n+1.
    const QList<QPointF> points = chart()->seriesDebug()->points();
    ASSERT_EQ(points.size(), 53);
    for (int n = 0; n < 53; ++n)
        EXPECT_EQ(points[n], QPointF(n + 1, debug.samples[static_cast<std::size_t>(n)]));
    // The simulated track follows the code word, so the markers and the label are not empty.
    EXPECT_EQ(chart()->series2()->points().size(), form.EncDolzinaKode);
    // The label holds the code text with LF where the library function gives CR LF.
    EXPECT_EQ(form.control<QLabel>("lblKodaNaGrafu")->text(),
              quarn::debugCodeLabel(debug.codeA, debug.codeB, form.EncDolzinaKode)
                  .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    const quarn::HarmonicBars expected = quarn::analyzeCodeHarmonics(debug.samples, form.EncDolzinaKode);
    // A non-zero centre bar keeps the bar check below from passing on all-zero heights.
    EXPECT_GT(expected.heights[1], 0);
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(bars()[k].height(), expected.heights[k]) << k;
    // The shared reply buffer is not the reading's.
    EXPECT_TRUE(form.RxBuffer.isEmpty());
    EXPECT_TRUE(chart()->chart()->title().isEmpty());

    // Lost: the chart and the bars stay as the last record, and the chart says so, with the
    // time it was read; the next record is live again.
    form.CloseComPort();
    const QString title = chart()->chart()->title();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Last record, read at \\d\\d:\\d\\d:\\d\\d: the encoder was lost$"))
                    .match(title)
                    .hasMatch())
        << title.toStdString();
    EXPECT_EQ(chart()->seriesDebug()->points(), points);
    for (const char *bar : {"shLevo", "shCenter", "shDesno"})
        EXPECT_FALSE(form.control(bar)->isHidden()) << bar;
    // A second loss marks nothing new.
    form.CloseComPort();
    EXPECT_EQ(chart()->chart()->title(), title);
    connectTo(encoder);
    form.control<QPushButton>("btnDebugRead")->click();
    // A fresh record from the reconnected encoder clears the title again.
    EXPECT_TRUE(chart()->chart()->title().isEmpty());
}

TEST_F(DiagnosticsTest, HeaderMismatchIsShownOnceAndTheRecordIsStillChartedAnalysedAndRecorded)
{
    sim::SimulatedEncoder encoder;
    connectTo(encoder);
    recordBox()->setChecked(true);
    ASSERT_TRUE(form.messages.empty());
    // Only the header is wrong; the rest of the record is still decoded.
    encoder.setWrongDebugHeader(true);

    form.btnDebugReadClick();

    ASSERT_EQ(form.messages.size(), 1u);
    EXPECT_EQ(form.messages[0].text, QStringLiteral("Debug data header mismatch!"));
    EXPECT_EQ(form.messages[0].kind, TMainForm::MessageKind::Information);
    EXPECT_FALSE(form.DebugData.headerOk);
    EXPECT_EQ(chart()->seriesDebug()->points().size(), 53);
    EXPECT_FALSE(form.control<QLabel>("lblKodaNaGrafu")->text().isEmpty());
    EXPECT_GT(bars()[1].height(), 0);
    recordBox()->setChecked(false);
    // The header line and one row: the record with the bad header was still recorded.
    EXPECT_EQ(fileLines(onlyRecordingPath()).size(), 2);
}

TEST_F(DiagnosticsTest, ReplyLongerThanTheRecordIsDecodedFromItsFirst129Bytes)
{
    // Six more bytes follow the record. Decoding stops after the first 129, so entry 53 stays 0
    // and the known fields keep their values.
    record += QByteArray("\x44\x7f\x7f\x7f\x7f\x7f", 6);
    attachScriptedEncoder();
    form.btnDebugReadClick();

    EXPECT_TRUE(form.messages.empty());
    EXPECT_EQ(form.DebugData.resetCnt, 7);
    EXPECT_EQ(form.DebugData.absPos, 3000000000u);
    EXPECT_EQ(form.DebugData.samples[52], 52 * 20 - 500);
    EXPECT_EQ(form.DebugData.samples[53], 0);
}

TEST_F(DiagnosticsTest, FailedReadingUnticksReadConstAndChangesNothingElse)
{
    // A good record of 129 bytes. The short case cuts it to 128, one byte too few.
    const QByteArray good = record;
    const struct {
        const char *what;
        bool closePort;
        QByteArray reply;
    } cases[] = {
        {"short reply", false, good.left(128)},
        {"no reply", false, {}},
        {"no port", true, good},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DiagnosticsForm fresh;
        fresh.InitTimer->stop();
        fresh.directory = folder.path();
        fresh.EncDolzinaKode = 5;
        record = good;
        auto port = std::make_unique<serial::FakeSerialPort>();
        // Only "D" is answered. The unlock that starting the recording makes therefore finds no
        // debug mode, which is the one message checked below.
        port->setResponder([this](const QByteArray &request) -> QList<serial::FakeReplyChunk> {
            if (request == Read && !record.isEmpty())
                return {{0, record}};
            return {};
        });
        fresh.nextPort = std::move(port);
        ASSERT_TRUE(fresh.OpenComPort(QStringLiteral("scripted")));
        fresh.control<QCheckBox>("cbShranjujMeritveDebug")->setChecked(true);
        // A good reading first, so there is a chart, a label, bars and one recorded row for a
        // failure to leave unchanged.
        fresh.btnDebugReadClick();
        ASSERT_TRUE(fresh.messages.size() == 1u); // the unlock found no debug mode
        auto *view = fresh.control<DebugChartView>("ChartDebug");
        const QList<QPointF> points = view->seriesDebug()->points();
        const QList<QPointF> markers = view->series2()->points();
        const QString label = fresh.control<QLabel>("lblKodaNaGrafu")->text();
        const QRect centre = fresh.control("shCenter")->geometry();
        const quarn::DebugRecord before = fresh.DebugData;

        // A different record, so that a change would show.
        record = c.reply.isEmpty() ? QByteArray() : sim::debugRecord({}).left(c.reply.size());
        if (c.closePort)
            fresh.CloseComPort();
        // "Read const" is ticked so that the failed reading has something to untick.
        fresh.control<QCheckBox>("cbBeriDebug")->setChecked(true);
        fresh.btnDebugReadClick();

        EXPECT_FALSE(fresh.control<QCheckBox>("cbBeriDebug")->isChecked());
        // The failure adds no message to the unlock's one.
        EXPECT_EQ(fresh.messages.size(), 1u);
        EXPECT_EQ(view->seriesDebug()->points(), points);
        EXPECT_EQ(view->series2()->points(), markers);
        EXPECT_EQ(fresh.control<QLabel>("lblKodaNaGrafu")->text(), label);
        EXPECT_EQ(fresh.control("shCenter")->geometry(), centre);
        EXPECT_EQ(fresh.DebugData.samples, before.samples);
        EXPECT_EQ(fresh.DebugData.codeA, before.codeA);
        // The recording goes on, with the one row of the good reading.
        EXPECT_TRUE(fresh.control<QCheckBox>("cbShranjujMeritveDebug")->isChecked());
        fresh.control<QCheckBox>("cbShranjujMeritveDebug")->setChecked(false);
        const QStringList files = QDir(folder.path()).entryList(QDir::Files);
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(fileLines(QDir(folder.path()).filePath(files.first())).size(), 2);
        // Removed so that the next case again finds a single file.
        QFile::remove(QDir(folder.path()).filePath(files.first()));
    }
}

TEST_F(DiagnosticsTest, MarkersAndLabelOfACraftedRecord)
{
    const struct {
        int codeLength;
        int decodSelect;
        std::uint16_t codeA;
        QList<double> markerX;
        // CodeA and CodeB (22), each digit followed by the spacer.
        const char *digitsA;
        const char *digitsB;
        int spacer;
    } cases[] = {
        {5, 0, 13, {1, 10, 20, 30, 40}, "01101", "10110", 13},
        {9, 9, 13, {9, 15, 21, 27, 33, 39, 45, 51, 57}, "000001101", "000010110", 8},
        {6, 0, 45, {1, 8, 16, 24, 32, 40}, "101101", "010110", 11},
        {5, 10, 13, {}, "01101", "10110", 13},
        {5, 255, 13, {}, "01101", "10110", 13},
    };
    // One scripted port serves all the cases; each case only swaps `record` and the code length.
    attachScriptedEncoder();
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "L " << c.codeLength << " DecodSelect " << c.decodSelect);
        sim::DebugRecordFields fields = rampRecord();
        fields.decodSelect = static_cast<std::uint8_t>(c.decodSelect);
        fields.codeA = c.codeA;
        record = sim::debugRecord(fields);
        form.EncDolzinaKode = c.codeLength;
        form.btnDebugReadClick();

        const QList<QPointF> markers = chart()->series2()->points();
        // decodSelect 10 and 255 give no markers at all.
        ASSERT_EQ(markers.size(), c.markerX.size());
        for (int i = 0; i < markers.size(); ++i) {
            EXPECT_EQ(markers[i].x(), c.markerX[i]);
            const int index = static_cast<int>(c.markerX[i]) - 1;
            // A marker stands on the sample before its x, or on 0 past entry 52. Example: x = 57
            // gives index 56, which is beyond the 53 samples, so y is 0.
            EXPECT_EQ(markers[i].y(), index < 53 ? index * 20 - 500 : 0);
        }
        // Each digit is followed by the case's spacer count of spaces, so each line ends in spaces
        // too.
        const auto spaced = [&c](std::string_view digits) {
            QString line;
            for (const char digit : digits)
                line += QLatin1Char(digit) + QString(c.spacer, QLatin1Char(' '));
            return line;
        };
        // Shown as two lines.
        EXPECT_EQ(form.control<QLabel>("lblKodaNaGrafu")->text(),
                  spaced(c.digitsA) + QLatin1Char('\n') + spaced(c.digitsB));
    }
    EXPECT_TRUE(form.messages.empty());
}

TEST_F(DiagnosticsTest, BarsOfTheCosineCaseStandOnTheBackgroundsBottom)
{
    sim::DebugRecordFields fields;
    // Entries 1 to 48 hold a cosine of amplitude 1000 with eight periods over those 48 entries,
    // for a code length of 8.
    for (int i = 1; i <= 48; ++i)
        fields.samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(
            std::lrint(1000.0 * std::cos(2.0 * std::numbers::pi * 8.0 * (i - 1) / 48.0)));
    // Entry 0 is far from the cosine; if it were analysed, the heights below would change.
    fields.samples[0] = 1200; // entry 0 is not analysed
    record = sim::debugRecord(fields);
    attachScriptedEncoder();
    form.EncDolzinaKode = 8;
    form.btnDebugReadClick();

    const QRect background = form.control("shBgFFT")->geometry();
    const int heights[] = {245, 539, 245};
    // Lefts 13 apart with a width of 9 leave four pixels between the bars.
    const int lefts[] = {1250, 1263, 1276};
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(bars()[k].height(), heights[k]);
        // Each bar's bottom edge meets the background's bottom edge, so top equals the
        // background's bottom minus the height.
        EXPECT_EQ(bars()[k].top(), background.top() + background.height() - heights[k]);
        EXPECT_EQ(bars()[k].left(), lefts[k]);
        EXPECT_EQ(bars()[k].width(), 9);
    }
    // All zeros: the bars shrink to nothing on the bottom.
    record = sim::debugRecord({});
    form.btnDebugReadClick();
    for (const QRect &bar : bars()) {
        EXPECT_EQ(bar.height(), 0);
        EXPECT_EQ(bar.top(), 497);
    }
}

TEST_F(DiagnosticsTest, PollTickDuringTheHeaderMessageStartsNoFurtherReading)
{
    // A changed first byte breaks the header, so the reading shows the mismatch message.
    record[0] = 'd';
    serial::FakeSerialPort *port = attachScriptedEncoder();
    // A tick arriving while that message is open must not send a second "D".
    form.duringMessage = [this] { form.btnDebugReadClick(); };
    form.btnDebugReadClick();

    EXPECT_EQ(form.messages.size(), 1u);
    EXPECT_EQ(countRequests(*port, Read), 1);
    // Once the box is closed the next tick reads again.
    form.duringMessage = nullptr;
    form.btnDebugReadClick();
    EXPECT_EQ(countRequests(*port, Read), 2);
}

TEST_F(DiagnosticsTest, ReadConstAndRecordingReadTheRecordOnEveryPollTick)
{
    sim::SimulatedEncoder encoder;
    connectTo(encoder);
    // The unlock comes first, so that each tick's "D" gets a record.
    form.btnDebugUnlockClick();
    QCheckBox *readEncoder = form.control<QCheckBox>("cbBeriEnkoder");
    readConst()->setChecked(true);
    readEncoder->setChecked(true);
    // About 400 ms of poll ticks; at least three records must be read in that time.
    orodja::WaitMs(400);
    readEncoder->setChecked(false);
    EXPECT_GE(countRequests(encoder, Read), 3);
    EXPECT_TRUE(readConst()->isChecked());

    // A recording reads on every tick without "Read const", each row carrying the poll reply.
    readConst()->setChecked(false);
    recordBox()->setChecked(true);
    readEncoder->setChecked(true);
    orodja::WaitMs(400);
    readEncoder->setChecked(false);
    recordBox()->setChecked(false);
    const QList<QByteArray> lines = fileLines(onlyRecordingPath());
    ASSERT_GE(lines.size(), 4);
    // Column 1 carries the tick's poll reply as hex. The non-empty check keeps an empty column
    // from matching an empty buffer.
    EXPECT_FALSE(csvFields(lines.last()).value(1).isEmpty());
    EXPECT_EQ(csvFields(lines.last()).value(1), form.RxBufferHex);
    EXPECT_TRUE(form.messages.empty());
}

// A poll tick that reads the debug record too waits for neither reply: an encoder that falls
// silent never holds the window, and the record is read on every tick until then.
TEST_F(DiagnosticsTest, ReadConstNeverHoldsTheWindowWaitingForAReply)
{
    sim::SimulatedEncoder encoder;
    connectTo(encoder);
    form.btnDebugUnlockClick();
    form.control<QSpinBox>("seDelay")->setValue(30);
    readConst()->setChecked(true);
    QCheckBox *readEncoder = form.control<QCheckBox>("cbBeriEnkoder");
    // The longest gap it reports must stay under 100 ms, both during the normal ticks and while
    // the window gives up on a silent encoder.
    LoopGapWatch gaps;
    readEncoder->setChecked(true);
    ASSERT_TRUE(waitFor([&] { return countRequests(encoder, Read) >= 3; }, 3000));
    const quint32 recordsBefore = static_cast<quint32>(countRequests(encoder, Read));
    // From here the simulator answers nothing, and the window must drop the port on its own.
    encoder.setSilent(true);
    ASSERT_TRUE(waitFor([&] { return form.ComID == -1; }, 3000));
    EXPECT_LT(gaps.longestMs(), 100);
    EXPECT_GE(recordsBefore, 3u);
    EXPECT_TRUE(form.messages.empty());
}

// A device that goes away when a tick's debug record is asked for, or while the record is on its
// way: the window says so, and searches again as after a lost poll reply.
TEST_F(DiagnosticsTest, AnEncoderLostAtATicksDebugRecordIsSearchedForAgain)
{
    for (const bool whileAwaited : {false, true}) {
        SCOPED_TRACE(whileAwaited ? "while the record is awaited" : "at the record's request");
        form.messages.clear();
        serial::FakeSerialPort *port = attachScriptedEncoder();
        // The window destroys the port when it closes it; its record stays.
        const auto portRecord = port->sharedRecord();
        form.InitTimer->stop();
        form.Multiturn = 0;
        // The first poll reply comes whole; then the device goes.
        port->setResponder([port, whileAwaited](const QByteArray &request) -> QList<serial::FakeReplyChunk> {
            if (request == Read && whileAwaited)
                port->vanish();
            // Only the first poll command gets a reply, the request byte followed by three data
            // bytes.
            if (request != QByteArray(1, quarn::pollCommand(1)))
                return {};
            if (!whileAwaited)
                port->failAllWrites();
            return {{0, QByteArray(1, quarn::pollCommand(1)) + QByteArray::fromHex("00FA02")}};
        });
        readConst()->setChecked(true);
        QCheckBox *readEncoder = form.control<QCheckBox>("cbBeriEnkoder");
        // TrenutniUkazIdx is set to 1 to match the only poll command the responder answers.
        form.TrenutniUkazIdx = 1;
        readEncoder->setChecked(true);
        ASSERT_TRUE(waitFor([&] { return form.ComID == -1; }, 3000));
        // The poll request, its reply taken, then the record's request.
        const QList<serial::FakeWrite> writes = portRecord->writes;
        // Two one-byte attempts: the poll request, which succeeded, and the "D", which is listed
        // even where it failed.
        ASSERT_EQ(writes.size(), 2);
        EXPECT_TRUE(writes.at(0).ok);
        EXPECT_FALSE(readEncoder->isChecked());
        // As after a lost poll reply: unticked, with the search timer running again.
        EXPECT_TRUE(form.InitTimer->isActive());
        ASSERT_EQ(form.messages.size(), 1u);
        EXPECT_EQ(form.messages.front().text, QStringLiteral("Cable disconnected!"));
        form.InitTimer->stop();
    }
}

// --- Recording ---------------------------------------------------------------------------------

TEST_F(DiagnosticsTest, RecordingAgainstTheSimulatorWritesTheHeaderAndOneRowPerReading)
{
    sim::SimulatedEncoder encoder;
    connectTo(encoder);
    form.clockMs = 50000;
    recordBox()->setChecked(true);
    // Starting a recording unlocks debug mode on its own.
    EXPECT_TRUE(encoder.snapshot().debugMode); // the start unlocked
    const QString path = onlyRecordingPath();
    EXPECT_EQ(memoLines(), QStringList{QDir::toNativeSeparators(path)});
    // The header is on disk before any row.
    EXPECT_EQ(fileLines(path), QList<QByteArray>{quarn::recordingHeaderLine()});

    form.clockMs += 120;
    form.btnDebugReadClick();
    form.clockMs += 130;
    form.btnDebugReadClick();
    // A row is on disk as soon as it is taken.
    EXPECT_EQ(fileLines(path).size(), 3);
    // 120 + 130 + 2250 = 2500 ms, which rounds to 2 seconds because ties go to the even number.
    form.clockMs += 2250;
    recordBox()->setChecked(false);

    EXPECT_TRUE(form.messages.empty());
    EXPECT_EQ(memoLines(), (QStringList{QDir::toNativeSeparators(path),
                                        QStringLiteral("Record duration: 2 sec.")}));
    const QList<QByteArray> lines = fileLines(path);
    ASSERT_EQ(lines.size(), 3);
    const QList<QByteArray> header = csvFields(lines[0]);
    // Each row has 75 fields: 19 leading values, 53 samples and the three MIS columns.
    ASSERT_EQ(header.size(), 75);
    EXPECT_EQ(header[0], "Time(ms)");
    EXPECT_EQ(header[74], "MIS56");
    const QByteArray times[] = {"120", "250"};
    for (int row = 1; row <= 2; ++row) {
        SCOPED_TRACE(row);
        const QList<QByteArray> columns = csvFields(lines[row]);
        ASSERT_EQ(columns.size(), 75);
        EXPECT_EQ(columns[0], times[row - 1]);
        EXPECT_EQ(columns[4], "xx");
        EXPECT_EQ(columns[6], "0");
        EXPECT_EQ(columns[9].size(), 9);
        EXPECT_EQ(columns[17], "255");
        EXPECT_EQ(columns[18], "255");
        EXPECT_EQ(columns[14], QByteArray::number(form.DebugData.absPos));
        // MIS54 to MIS56 are columns 72 to 74, and each is 0.
        for (int mis = 54; mis <= 56; ++mis)
            EXPECT_EQ(columns[18 + mis], "0") << "MIS" << mis;
    }
}

TEST_F(DiagnosticsTest, RecordingRowHoldsThePollValuesAndTheCraftedRecord)
{
    attachScriptedEncoder();
    form.EncDolzinaKode = 5;
    // Poll values set by hand, so the row shows which of its columns come from the window.
    form.RxBufferHex = QByteArrayLiteral("31 00 12 34");
    form.MT_value = -3;
    form.ST_value = 4660;
    form.SignalLevel = 1700;
    form.Temperatura = -12;
    recordBox()->setChecked(true);
    form.btnDebugReadClick();
    recordBox()->setChecked(false);

    const QList<QByteArray> lines = fileLines(onlyRecordingPath());
    ASSERT_EQ(lines.size(), 2);
    // The time is 0 because the clock did not move after the start. Code A and code B appear as
    // nine binary digits although the code length here is 5.
    QList<QByteArray> expected{"0", "31 00 12 34", "-3", "4660", "xx", "1000000000000001", "0",
                               "1700", "-12", "000001101", "000010110", "7", "4800", "0",
                               "3000000000", "3700", "3300", "255", "255"};
    for (int n = 0; n < 53; ++n)
        expected.append(QByteArray::number(n * 20 - 500));
    expected += {"0", "0", "0"};
    EXPECT_EQ(csvFields(lines[1]), expected);
}

TEST_F(DiagnosticsTest, RecordingDurationIsRoundedToWholeSecondsTiesToEven)
{
    attachScriptedEncoder();
    const struct {
        qint64 elapsed;
        const char *line;
    } cases[] = {{2500, "Record duration: 2 sec."},
                 {3500, "Record duration: 4 sec."},
                 {499, "Record duration: 0 sec."}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.elapsed);
        recordBox()->setChecked(true);
        form.clockMs += c.elapsed;
        recordBox()->setChecked(false);
        EXPECT_EQ(memoLines().last(), QString::fromLatin1(c.line));
        // Each start replaces the memo, which then holds the file name and one duration line.
        EXPECT_EQ(memoLines().size(), 2);
    }
}

TEST_F(DiagnosticsTest, RecordingFileNameStaysInItsFolder)
{
    const struct {
        QByteArray part;
        QByteArray serial;
        QString name;
    } cases[] = {
        {"AB1234567890XYZW", "000042", QStringLiteral("TEST_AB1234567890XYZW_000042_20240215090507.csv")},
        {"../../tmp/x", "..", QStringLiteral("TEST_.._.._tmp_x____20240215090507.csv")},
        {"a\\b:c*?\"<>|\x01 ", "/", QStringLiteral("TEST_a_b_c_______ ___20240215090507.csv")},
    };
    attachScriptedEncoder();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        form.prebran_ident = c.part;
        form.prebrana_serijska = c.serial;
        recordBox()->setChecked(true);
        recordBox()->setChecked(false);
        EXPECT_EQ(recordings(), QStringList{c.name});
        EXPECT_EQ(memoLines().first(), QDir::toNativeSeparators(QDir(folder.path()).filePath(c.name)));
        // Removed so that recordings() sees only the file of the next case.
        QFile::remove(QDir(folder.path()).filePath(c.name));
    }
    // Nothing went beside the folder.
    QDir parent(folder.path());
    // Checks the folder's parent, where an unsanitised "../" name could have put a file.
    parent.cdUp();
    EXPECT_FALSE(parent.exists(QStringLiteral("tmp_x")));
}

TEST_F(DiagnosticsTest, StartAtMidnightNamesTheFileLikeAnyOtherTime)
{
    attachScriptedEncoder();
    form.prebran_ident = "AB1234567890XYZW";
    form.prebrana_serijska = "000042";
    // A start at 00:00:00 still gives all six time digits in the name.
    form.startTime = QDateTime(QDate(2024, 2, 16), QTime(0, 0));
    recordBox()->setChecked(true);
    recordBox()->setChecked(false);
    EXPECT_EQ(recordings(), QStringList{QStringLiteral("TEST_AB1234567890XYZW_000042_20240216000000.csv")});
}

TEST_F(DiagnosticsTest, TwoRecordingsStartedInTheSameSecondKeepBothFiles)
{
    attachScriptedEncoder();
    form.prebran_ident = "AB1234567890XYZW";
    form.prebrana_serijska = "000042";
    const QString first = QStringLiteral("TEST_AB1234567890XYZW_000042_20240215090507.csv");
    const QString second = QStringLiteral("TEST_AB1234567890XYZW_000042_20240215090507-2.csv");
    // The first recording takes two readings and the second takes one, so the files can be told
    // apart by their line counts.
    const int readings[] = {2, 1};
    for (const int count : readings) {
        recordBox()->setChecked(true);
        for (int n = 0; n < count; ++n)
            form.btnDebugReadClick();
        recordBox()->setChecked(false);
    }

    EXPECT_TRUE(form.messages.empty());
    const QStringList files = recordings();
    EXPECT_EQ(files.size(), 2);
    EXPECT_TRUE(files.contains(first) && files.contains(second)) << files.join(u' ').toStdString();
    // The memo names the second file, the one with the "-2" suffix.
    EXPECT_EQ(memoLines().first(), QDir::toNativeSeparators(QDir(folder.path()).filePath(second)));
    EXPECT_EQ(fileLines(QDir(folder.path()).filePath(first)).size(), 3);
    EXPECT_EQ(fileLines(QDir(folder.path()).filePath(second)).size(), 2);
}

TEST_F(DiagnosticsTest, ExistingFilesOfTheNameAreLeftByteForByte)
{
    attachScriptedEncoder();
    form.prebran_ident = "AB1234567890XYZW";
    form.prebrana_serijska = "000042";
    const QDir dir(folder.path());
    const QString taken = dir.filePath(QStringLiteral("TEST_AB1234567890XYZW_000042_20240215090507.csv"));
    const QString racing = dir.filePath(QStringLiteral("TEST_AB1234567890XYZW_000042_20240215090507-2.csv"));
    const QString recorded = dir.filePath(QStringLiteral("TEST_AB1234567890XYZW_000042_20240215090507-3.csv"));
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    const auto bytesOf = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    write(taken, "an earlier recording\n");
    // Another program creates the free name between the check and the open.
    form.fileFactory = [&](const QString &path) -> std::unique_ptr<QIODevice> {
        if (path == racing)
            write(path, "theirs");
        return std::make_unique<QFile>(path);
    };
    recordBox()->setChecked(true);
    form.btnDebugReadClick();
    recordBox()->setChecked(false);

    EXPECT_TRUE(form.messages.empty());
    EXPECT_EQ(bytesOf(taken), "an earlier recording\n");
    EXPECT_EQ(bytesOf(racing), "theirs");
    EXPECT_EQ(memoLines().first(), QDir::toNativeSeparators(recorded));
    EXPECT_EQ(fileLines(recorded).size(), 2);
}

TEST_F(DiagnosticsTest, FailedStartReportsTheErrorUnticksAndWritesNothing)
{
    attachScriptedEncoder();
    // The window must report that this folder does not exist; it must not create it.
    form.directory = QDir(folder.path()).filePath(QStringLiteral("missing"));
    recordBox()->setChecked(true);

    ASSERT_EQ(form.messages.size(), 1u);
    EXPECT_EQ(form.messages[0].kind, TMainForm::MessageKind::Error);
    EXPECT_TRUE(form.messages[0].text.contains(QStringLiteral("missing")));
    EXPECT_TRUE(form.messages[0].text.contains(QStringLiteral("No such file or directory")))
        << form.messages[0].text.toStdString();
    EXPECT_FALSE(recordBox()->isChecked());
    // The memo keeps the name and gets no duration line.
    ASSERT_EQ(memoLines().size(), 1);
    EXPECT_TRUE(memoLines()[0].endsWith(QStringLiteral(".csv")));
    // No file object is kept after a failed start.
    EXPECT_EQ(form.ShraniFajl, nullptr);

    // A later reading neither writes a row nor raises a second message.
    form.btnDebugReadClick();
    EXPECT_EQ(form.messages.size(), 1u);
    EXPECT_TRUE(recordings().isEmpty());
    EXPECT_FALSE(QDir(form.directory).exists());
}

TEST_F(DiagnosticsTest, ReadingDuringTheUnlockMessageOfAStartWritesNoRow)
{
    // A wrong echo makes the start's unlock show a message, and a reading is made while that
    // message is open.
    echo = "g";
    serial::FakeSerialPort *port = attachScriptedEncoder();
    form.duringMessage = [this] { form.btnDebugReadClick(); };
    recordBox()->setChecked(true);
    form.duringMessage = nullptr;

    ASSERT_EQ(form.messages.size(), 1u);
    // The one "D" is the one sent from inside the message. It writes no row, because the file does
    // not exist yet.
    EXPECT_EQ(countRequests(*port, Read), 1);
    // The file is created after the message all the same, holding only its header.
    ASSERT_TRUE(recordBox()->isChecked());
    const QString path = onlyRecordingPath();
    EXPECT_EQ(fileLines(path).size(), 1);
    form.btnDebugReadClick();
    EXPECT_EQ(fileLines(path).size(), 2);
}

TEST_F(DiagnosticsTest, WriteErrorDuringARowIsShownOnceAndStopsTheRecording)
{
    attachScriptedEncoder();
    FillingFile *file = nullptr;
    form.fileFactory = [&file](const QString &) {
        // Room for the header line and its CR LF, plus ten bytes, which is less than one row.
        auto device = std::make_unique<FillingFile>(quarn::recordingHeaderLine().size() + 2 + 10);
        file = device.get();
        return device;
    };
    recordBox()->setChecked(true);
    ASSERT_NE(file, nullptr);
    // A reading that arrives during the error message must neither write nor report again.
    form.duringMessage = [this] { form.btnDebugReadClick(); };
    // 1400 ms rounds down, so the memo shows "1 sec.".
    form.clockMs += 1400;
    form.btnDebugReadClick();

    ASSERT_EQ(form.messages.size(), 1u);
    EXPECT_EQ(form.messages[0].kind, TMainForm::MessageKind::Error);
    EXPECT_TRUE(form.messages[0].text.contains(QStringLiteral("No space left on device")));
    EXPECT_FALSE(recordBox()->isChecked());
    EXPECT_EQ(form.ShraniFajl, nullptr);
    EXPECT_EQ(memoLines().last(), QStringLiteral("Record duration: 1 sec."));
    form.btnDebugReadClick();
    EXPECT_EQ(form.messages.size(), 1u);
}

TEST_F(DiagnosticsTest, ClosingTheWindowWhileRecordingWritesTheDurationAndClosesTheFile)
{
    sim::SimulatedEncoder encoder;
    connectTo(encoder);
    form.show();
    // The box is made visible explicitly before it is ticked.
    recordBox()->setVisible(true);
    recordBox()->setChecked(true);
    form.btnDebugReadClick();
    // 3500 ms is a tie that rounds to 4.
    form.clockMs += 3500;
    form.close();

    EXPECT_FALSE(recordBox()->isChecked());
    EXPECT_EQ(form.ShraniFajl, nullptr);
    EXPECT_EQ(memoLines().last(), QStringLiteral("Record duration: 4 sec."));
    EXPECT_EQ(fileLines(onlyRecordingPath()).size(), 2);
}

TEST(RecordingPathBox, TakesNoKeysLetsTabPassAndShowsWhereTheFocusIs)
{
    TestForm form;
    form.InitTimer->stop();
    form.show();
    QTest::keyClick(&form, Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto *box = form.control<QPlainTextEdit>("mmFileName");
    box->setPlainText(QStringLiteral("/home/op/TEST_QX105---18M-----_000042_20240215090507.csv"));
    const QString path = box->toPlainText();
    const QImage unfocused = box->grab().toImage();

    box->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitFor([&] { return box->hasFocus(); }, 1000));
    // Typed text, Backspace and Return all leave the path as it was.
    QTest::keyClicks(box, QStringLiteral("xy"));
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->toPlainText(), path);
    // The frame tells that the box has the focus: its edge is drawn otherwise than without it.
    const QImage focused = box->grab().toImage();
    // The left edge at mid-height is sampled with and without the focus; the two pixels must
    // differ.
    EXPECT_NE(focused.pixel(0, focused.height() / 2), unfocused.pixel(0, unfocused.height() / 2));

    // Tab moves the focus on and inserts nothing into the text.
    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_FALSE(box->hasFocus());
    EXPECT_EQ(box->toPlainText(), path);
}

} // namespace
