// SPDX-License-Identifier: MIT
// The simulator on its pseudo-terminal, seen from the client side: plain termios where the rate
// or the timing must be exact, QSerialPort as the program uses it.

#include "quarn_konstante.h"
#include "simulated_encoder.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <set>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A raw client on the slave side.
class TermiosClient {
public:
    // With O_NONBLOCK, every read depends on poll for its waiting. O_NOCTTY keeps the
    // pseudo-terminal from becoming the test's controlling terminal. A failed open leaves fd_ at
    // -1, which isOpen reports.
    explicit TermiosClient(const QString &path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
    }
    ~TermiosClient()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Copying is deleted so that two objects never close the same descriptor.
    TermiosClient(const TermiosClient &) = delete;
    TermiosClient &operator=(const TermiosClient &) = delete;

    bool isOpen() const { return fd_ >= 0; }

    // Puts the line in raw mode at one rate for both directions, then drops any queued bytes so
    // that nothing from before the change is read afterwards. The simulator sees this rate and
    // logs it with each request.
    bool setRate(speed_t rate)
    {
        termios settings {};
        if (tcgetattr(fd_, &settings) != 0)
            return false;
        cfmakeraw(&settings);
        cfsetispeed(&settings, rate);
        cfsetospeed(&settings, rate);
        return tcsetattr(fd_, TCSANOW, &settings) == 0 && tcflush(fd_, TCIOFLUSH) == 0;
    }

    // Returns ::write's result unchanged: a byte count, or a negative value once the simulator's
    // side is gone, which the vanish test relies on.
    ssize_t write(const QByteArray &bytes)
    {
        return ::write(fd_, bytes.constData(), static_cast<size_t>(bytes.size()));
    }

    // Reads until `count` bytes arrived or `timeout` passed; `elapsed` gets the time from
    // `start` to the last byte.
    QByteArray read(qsizetype count, std::chrono::milliseconds timeout,
                    std::chrono::microseconds *elapsed = nullptr,
                    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now())
    {
        // The deadline is fixed once, so the total wait stays within the timeout however many
        // small chunks arrive. start can lie before this call when the caller times from before
        // its write.
        const auto end = std::chrono::steady_clock::now() + timeout;
        QByteArray bytes;
        while (bytes.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() < 0)
                break;
            pollfd fds{fd_, POLLIN, 0};
            // left is truncated to whole milliseconds, so the + 1 keeps a sub-millisecond
            // remainder from becoming a zero poll that returns at once. A timeout or a poll error
            // ends the loop with whatever has arrived.
            if (poll(&fds, 1, static_cast<int>(left.count()) + 1) <= 0)
                break;
            char buffer[256];
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            // A count of zero or less, e.g. once the other side has closed, also ends the read
            // early.
            if (got <= 0)
                break;
            bytes.append(buffer, got);
            // elapsed is rewritten after every chunk, so it ends up as the arrival time of the
            // chunk holding the last byte.
            if (elapsed)
                *elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - start);
        }
        return bytes;
    }

private:
    int fd_;
};

// Drops bytes left over from an earlier exchange, sends the request and collects a reply for at
// most 500 ms. A write that is not flushed gives an empty result, and a slow reply gives a short
// one, which the callers' size checks catch.
QByteArray askWithSerialPort(QSerialPort &port, const QByteArray &request, qsizetype expected)
{
    port.clear();
    port.write(request);
    if (!port.waitForBytesWritten(500))
        return {};
    QByteArray reply;
    QElapsedTimer timer;
    timer.start();
    while (reply.size() < expected && timer.elapsed() < 500) {
        // bytesAvailable is checked first because bytes already buffered do not make
        // waitForReadyRead return. The 50 ms waits let the 500 ms budget be checked between them.
        if (port.bytesAvailable() > 0 || port.waitForReadyRead(50))
            reply += port.readAll();
    }
    return reply;
}

// The whole position in an 18-bit multiturn "1" reply: turns times counts per turn plus counts.
std::int64_t wholePositionOf(const QByteArray &reply)
{
    // Any other length gives the lowest int64, which no expected position in these tests equals,
    // so a missing or short reply fails the comparison.
    if (reply.size() != 6)
        return std::numeric_limits<std::int64_t>::min();
    const auto byte = [&](int i) { return static_cast<std::uint8_t>(reply.at(i)); };
    // Bytes 1 and 2 form a signed 16-bit turn count, so 0xFFFF reads as -1 turn.
    const auto turns = static_cast<std::int16_t>((byte(1) << 8) | byte(2));
    const std::uint32_t word = (std::uint32_t{byte(3)} << 16) | (std::uint32_t{byte(4)} << 8) | byte(5);
    // The 24-bit word holds the counts in its top 18 bits, and 262144 is 2^18. Example: turns 3
    // and word 0x000100 give 3 * 262144 + (256 >> 6) = 786436.
    return std::int64_t{turns} * 262144 + (word >> 6);
}

// A new QSerialPort opens the same pseudo-terminal three times, and each opening must get a full
// "v" reply. The log keeps one entry per request across the reopenings, each with its rate and an
// Ok note.
TEST(SimulatedEncoder, AnswersQSerialPortAcrossReopeningsAndLogsEachRequest)
{
    sim::SimulatedEncoder encoder;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QSerialPort port(encoder.portPath());
        ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
        ASSERT_TRUE(port.setBaudRate(115200));
        const QByteArray reply = askWithSerialPort(port, "v", 42);
        EXPECT_EQ(reply.size(), 42);
        EXPECT_TRUE(reply.startsWith("vQuarn-2 "));
        port.close();
    }
    const auto log = encoder.log();
    ASSERT_EQ(log.size(), 3u);
    for (const auto &entry : log) {
        EXPECT_EQ(entry.bytes, QByteArray("v"));
        EXPECT_EQ(entry.baudRate, 115200);
        EXPECT_EQ(entry.note, sim::ParseNote::Ok);
    }
}

// 128000 has no termios B constant, so the rate is set through QSerialPort, and the log must
// record it exactly.
TEST(SimulatedEncoder, AnswersAtACustomRateSetThroughQSerialPort)
{
    sim::EncoderConfig config;
    config.baudRate = 128000;
    sim::SimulatedEncoder encoder(config);
    QSerialPort port(encoder.portPath());
    ASSERT_TRUE(port.open(QIODevice::ReadWrite));
    ASSERT_TRUE(port.setBaudRate(128000));
    EXPECT_EQ(askWithSerialPort(port, "1", 6).size(), 6);
    ASSERT_FALSE(encoder.log().empty());
    EXPECT_EQ(encoder.log().back().baudRate, 128000);
}

TEST(SimulatedEncoder, StaysSilentAtAnotherRateButLogsTheRequestWithThatRate)
{
    sim::SimulatedEncoder encoder;
    TermiosClient client(encoder.portPath());
    ASSERT_TRUE(client.isOpen());
    ASSERT_TRUE(client.setRate(B9600));
    ASSERT_EQ(client.write("v"), 1);
    // Nothing arriving within 150 ms counts as silence. The request is still logged, with the
    // client's rate and WrongRate.
    EXPECT_TRUE(client.read(1, 150ms).isEmpty());
    auto log = encoder.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].baudRate, 9600);
    EXPECT_EQ(log[0].note, sim::ParseNote::WrongRate);

    // The same client at the encoder's rate gets its answer.
    ASSERT_TRUE(client.setRate(B115200));
    ASSERT_EQ(client.write("v"), 1);
    // The same descriptor, now at 115200, gets the full 42-byte reply, so the earlier silence came
    // from the rate alone.
    EXPECT_EQ(client.read(42, 500ms).size(), 42);
}

TEST(SimulatedEncoder, PacesReplyBytesAsTheLineWould)
{
    sim::SimulatedEncoder encoder;
    TermiosClient client(encoder.portPath());
    ASSERT_TRUE(client.setRate(B115200));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Timed from before the write, so a slow test thread can only lengthen what it measures.
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(client.write("v"), 1);
        std::chrono::microseconds elapsed{0};
        // start is passed in so that elapsed covers the write, the latency and the whole transfer.
        // Only a lower bound is checked: 3600 µs sits just under the 3.65 ms line time and leaves
        // the latency as slack.
        ASSERT_EQ(client.read(42, 500ms, &elapsed, start).size(), 42);
        // 42 bytes of 10 bits at 115200 baud take 3.65 ms, after the 1 ms latency.
        EXPECT_GE(elapsed.count(), 3600);
    }
}

TEST(SimulatedEncoder, SelfCalibrationStatusChangesAfterTheRun)
{
    sim::EncoderConfig config;
    // A 100 ms run with 0x20 as its final flags keeps the wait short.
    config.selfCalibration.durationMs = 100;
    config.selfCalibration.finalFlags = 0x20;
    sim::SimulatedEncoder encoder(config);
    TermiosClient client(encoder.portPath());
    ASSERT_TRUE(client.setRate(B115200));
    client.write("i");
    // The status before the run; the loop below waits for the reply to differ from it.
    const QByteArray initial = client.read(8, 500ms);
    ASSERT_EQ(initial.size(), 8);
    // The arc request goes before the start request, and the arc must reach the encoder state, as
    // the snapshot check at the end shows.
    client.write(quarn::selfCalArcRequest(300));
    client.write(quarn::selfCalStartRequest());
    QByteArray status = initial;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    // Asks "i" every 20 ms for up to 2 s. A status that never changes fails the ASSERT_NE below
    // rather than hanging the test.
    while (status == initial && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        client.write("i");
        status = client.read(8, 500ms);
    }
    ASSERT_NE(status, initial);
    EXPECT_EQ(static_cast<std::uint8_t>(status.at(1)), 0x21);
    EXPECT_EQ(encoder.snapshot().calibrationArc, 300);
}

TEST(SimulatedEncoder, VanishedPortFailsAndReappearsBehindTheSameLink)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("encoder"));
    // A stale link from an earlier run is replaced.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone")), link));

    sim::SimulatedEncoder encoder;
    ASSERT_TRUE(encoder.setLinkPath(link));
    EXPECT_EQ(QFile::symLinkTarget(link), encoder.portPath());
    {
        TermiosClient client(link);
        ASSERT_TRUE(client.setRate(B115200));
        client.write("1");
        EXPECT_EQ(client.read(6, 500ms).size(), 6);

        const QString oldPath = encoder.portPath();
        // vanish removes the pseudo-terminal and the link together, so the client's next write
        // fails.
        encoder.vanish();
        EXPECT_TRUE(encoder.portPath().isEmpty());
        EXPECT_FALSE(QFile::exists(link));
        EXPECT_LT(client.write("1"), 0);
        // reappear gives a new pseudo-terminal path, and the link is pointed at it again, as the
        // check after the block confirms.
        encoder.reappear();
        EXPECT_FALSE(encoder.portPath().isEmpty());
        EXPECT_NE(encoder.portPath(), oldPath);
    }
    EXPECT_EQ(QFile::symLinkTarget(link), encoder.portPath());
    QSerialPort port(link);
    ASSERT_TRUE(port.open(QIODevice::ReadWrite));
    ASSERT_TRUE(port.setBaudRate(115200));
    EXPECT_TRUE(askWithSerialPort(port, "v", 42).startsWith("vQuarn-2 "));
    port.close();

    // stop removes the link as well.
    encoder.stop();
    EXPECT_FALSE(QFile::exists(link));
}

TEST(SimulatedEncoder, FaultsAndSettingsApplyWhileServing)
{
    sim::SimulatedEncoder encoder;
    TermiosClient client(encoder.portPath());
    ASSERT_TRUE(client.setRate(B115200));
    // This position is 3 turns and 4 counts. With wholePositionOf's layout, the word is 4 << 6 =
    // 0x000100.
    encoder.setPosition(262144 * 3 + 4);
    encoder.setErrorFlag(true);
    client.write("1");
    // The replies expected with the flag set and with it cleared differ only in their last byte.
    EXPECT_EQ(client.read(6, 500ms).toHex(), QByteArray("310003000100"));
    encoder.setErrorFlag(false);
    encoder.setSilent(true);
    client.write("1");
    // While the encoder is silent, the request gets no bytes within 100 ms.
    EXPECT_TRUE(client.read(1, 100ms).isEmpty());
    encoder.setSilent(false);
    client.write("1");
    EXPECT_EQ(client.read(6, 500ms).toHex(), QByteArray("310003000102"));
    // A request cut short, then a good one, through the line.
    encoder.clearLog();
    // A partial request is followed by an 80 ms pause before the poll. The log must hold the
    // partial request as Truncated and the poll as Ok, and the poll must still be answered.
    client.write(QByteArray::fromHex("5e1ac3775a00"));
    std::this_thread::sleep_for(80ms);
    client.write("1");
    EXPECT_EQ(client.read(6, 500ms).size(), 6);
    const auto log = encoder.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].note, sim::ParseNote::Truncated);
    EXPECT_EQ(log[1].note, sim::ParseNote::Ok);
}

TEST(SimulatedEncoder, IgnoredWritesAndPositionNoiseApplyWhileServing)
{
    // 3 turns and 5 counts, so zeroing the turns leaves 5.
    constexpr std::int64_t Start = 3 * 262144 + 5;
    sim::SimulatedEncoder encoder;
    TermiosClient client(encoder.portPath());
    ASSERT_TRUE(client.setRate(B115200));
    encoder.setPosition(Start);
    encoder.setIgnoredCommands("M");
    // The reply to the poll behind it shows that the write has been taken.
    client.write(quarn::multiturnZeroRequest() + "1");
    EXPECT_EQ(wholePositionOf(client.read(6, 500ms)), Start);
    ASSERT_EQ(encoder.log().size(), 2u);
    EXPECT_EQ(encoder.log().front().bytes, quarn::multiturnZeroRequest());
    EXPECT_EQ(encoder.log().front().note, sim::ParseNote::Ok);
    encoder.setIgnoredCommands({});
    client.write(quarn::multiturnZeroRequest() + "1");
    // With the ignore list empty, the same request drops the 3 turns and the poll reads 5.
    EXPECT_EQ(wholePositionOf(client.read(6, 500ms)), 5);

    // Each poll may now land up to 30 counts either way from 5, and over 30 polls more than one
    // value must show. The raw position stays at Start throughout, so neither the zeroing nor the
    // noise changes it.
    encoder.setPositionNoise(30);
    std::set<std::int64_t> seen;
    for (int i = 0; i < 30; ++i) {
        client.write("1");
        const std::int64_t whole = wholePositionOf(client.read(6, 500ms));
        EXPECT_LE(std::abs(whole - 5), 30) << whole;
        seen.insert(whole);
    }
    EXPECT_GT(seen.size(), 1u);
    EXPECT_EQ(encoder.snapshot().rawPosition, Start);
}

TEST(SimulatedEncoder, ShaftStopsWhenToldPartWayThroughARun)
{
    sim::EncoderConfig config;
    config.speedCountsPerSecond = 100000; // 100 counts a millisecond from the clock's start
    sim::SimulatedEncoder encoder(config);
    TermiosClient client(encoder.portPath());
    ASSERT_TRUE(client.setRate(B115200));
    std::this_thread::sleep_for(20ms);
    // before and after bracket the stopAfter call, so the stop falls between before + 50 and after
    // + 50 ms on the encoder's clock.
    const std::int64_t before = encoder.nowMs();
    encoder.stopAfter(50);
    const std::int64_t after = encoder.nowMs();
    // Waits until the clock has passed the latest possible stop time.
    while (encoder.nowMs() <= after + 50)
        std::this_thread::sleep_for(10ms);

    const std::int64_t held = encoder.snapshot().rawPosition;
    // At 100 counts per ms the held position lies within these bounds; e.g. before = 20 and after
    // = 21 give 7000 to 7100.
    EXPECT_GE(held, 100 * (before + 50));
    EXPECT_LE(held, 100 * (after + 50));
    client.write("1");
    EXPECT_EQ(wholePositionOf(client.read(6, 500ms)), held);
    // Once the shaft has stopped, the last three bytes of the 9-byte "s" reply must read zero.
    client.write("s");
    EXPECT_EQ(client.read(9, 500ms).mid(6).toHex(), QByteArray("000000"));
    std::this_thread::sleep_for(30ms);
    // 30 ms later the position has still not moved.
    EXPECT_EQ(encoder.snapshot().rawPosition, held);
}

} // namespace
