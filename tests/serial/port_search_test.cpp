// SPDX-License-Identifier: MIT
#include "fake_serial_port.h"
#include "port_search.h"

#include <gtest/gtest.h>

#include <map>

namespace serial {
namespace {

// The seven rates in index order, as baudRateForIndex gives them; 921600 comes after 1000000, so
// the order is by index and not by size. A port tried at every rate should record exactly this
// list as its configuredRates.
const QList<qint32> kAllRates = {115200, 128000, 230400, 256000, 500000, 1000000, 921600};

TEST(PortSearch, BaudRateForEveryIndex)
{
    // Indices 0 to 6 map one to one onto kAllRates, while every index outside that range (-1, 7,
    // 1000) gives 230400, the same rate as index 2.
    const std::pair<int, qint32> cases[] = {
        {0, 115200}, {1, 128000}, {2, 230400}, {3, 256000}, {4, 500000},
        {5, 1000000}, {6, 921600}, {-1, 230400}, {7, 230400}, {1000, 230400},
    };
    for (const auto &[index, rate] : cases) {
        SCOPED_TRACE(index);
        EXPECT_EQ(baudRateForIndex(index), rate);
    }
}

// Three ports A, B, C on fakes. The encoder answers on the port and at the rate the test sets;
// everything the search does is written to a log as short words.
class PortSearchFixture : public ::testing::Test {
protected:
    QList<PortEntry> ports_ = {
        {QStringLiteral("A"), QStringLiteral("/dev/A"), QStringLiteral("A")},
        {QStringLiteral("B"), QStringLiteral("/dev/B"), QStringLiteral("B")},
        {QStringLiteral("C"), QStringLiteral("/dev/C"), QStringLiteral("C")},
    };
    QString encoderPath_;
    // A rate of 0 is none of the seven, so until a test sets encoderRate_ no identify call can
    // answer true.
    qint32 encoderRate_ = 0;
    // Paths whose fake refuses to open, with the error text the search should pass to openFailed.
    std::map<QString, QString> openErrors_;
    // Shared records of the last fake made for each path, kept by shared_ptr so a test can read
    // them even once the port itself is gone; a path never made has no entry.
    std::map<QString, std::shared_ptr<const FakePortRecord>> records_;
    // Runs inside every identify call before the answer is judged, so a test can act on the port
    // in the middle of an attempt.
    std::function<void(SerialPort &, int portIndex, int rateIndex)> duringIdentify_;
    std::function<bool()> shouldStop_;
    QStringList log_;
    int identifyCalls_ = 0;

    // The hooks capture this, so the fixture must outlive every search that uses them.
    PortSearchHooks hooks()
    {
        PortSearchHooks h;
        // A fresh fake for each call; the int argument is ignored, and making a path again
        // replaces its record.
        h.makePort = [this](const PortEntry &entry, int) {
            auto port = std::make_unique<FakeSerialPort>();
            if (openErrors_.contains(entry.path))
                port->failOpen(openErrors_[entry.path]);
            records_[entry.path] = port->sharedRecord();
            return port;
        };
        h.identify = [this](SerialPort &port, int portIndex, int rateIndex) {
            ++identifyCalls_;
            if (duringIdentify_)
                duringIdentify_(port, portIndex, rateIndex);
            // The reference cast throws if the port is not a FakeSerialPort; every port here comes
            // from makePort, so it holds.
            const auto &fake = dynamic_cast<const FakeSerialPort &>(port);
            // True only for an open port whose opened path and current rate both match the
            // encoder, so a port closed by duringIdentify_ fails here at every rate.
            return fake.isOpen() && fake.record().openedPath == encoderPath_
                   && fake.baudRate() == encoderRate_;
        };
        // The log words are "portN", "failedN:error", "N/R" for port N at rate index R, and
        // "releasedN".
        h.portSelected = [this](int p) { log_.append(QStringLiteral("port%1").arg(p)); };
        h.openFailed = [this](int p, const QString &error) {
            log_.append(QStringLiteral("failed%1:%2").arg(p).arg(error));
        };
        h.rateSelected = [this](int p, int r) { log_.append(QStringLiteral("%1/%2").arg(p).arg(r)); };
        h.portReleased = [this](int p) { log_.append(QStringLiteral("released%1").arg(p)); };
        h.shouldStop = [this] { return shouldStop_ && shouldStop_(); };
        return h;
    }

    // Gives "port/r" for r from 0 up to count - 1; the default 7 covers every rate.
    static QStringList ratesTried(int port, int count = 7)
    {
        QStringList steps;
        for (int r = 0; r < count; ++r)
            steps.append(QStringLiteral("%1/%2").arg(port).arg(r));
        return steps;
    }
};

// Rate index 6 is the last one, so port A is tried at all seven rates and B at all seven before
// the match, while C is never made.
TEST_F(PortSearchFixture, EncoderAt921600OnTheSecondOfThreePorts)
{
    encoderPath_ = QStringLiteral("/dev/B");
    encoderRate_ = 921600;
    const PortSearchResult result = searchPorts(ports_, hooks());

    EXPECT_EQ(result.outcome, PortSearchOutcome::Found);
    EXPECT_EQ(result.portIndex, 1);
    EXPECT_EQ(result.rateIndex, 6);
    ASSERT_NE(result.port, nullptr);
    EXPECT_TRUE(result.port->isOpen());

    const FakePortRecord &a = *records_.at(QStringLiteral("/dev/A"));
    EXPECT_EQ(a.configuredRates, kAllRates);
    EXPECT_EQ(a.opens, 1);
    EXPECT_EQ(a.closes, 1);
    const FakePortRecord &b = *records_.at(QStringLiteral("/dev/B"));
    EXPECT_EQ(b.configuredRates, kAllRates);
    // The port found is handed back open, never closed.
    EXPECT_EQ(b.closes, 0);
    EXPECT_EQ(b.events.mid(0, 3),
              (QStringList{QStringLiteral("open"), QStringLiteral("purge"), QStringLiteral("configure")}));
    EXPECT_FALSE(records_.contains(QStringLiteral("/dev/C")));

    // No "released1" follows, because B is the port returned.
    const QStringList expected = QStringList{QStringLiteral("port0")} + ratesTried(0)
                                 + QStringList{QStringLiteral("released0"), QStringLiteral("port1")}
                                 + ratesTried(1);
    EXPECT_EQ(log_, expected);
}

TEST_F(PortSearchFixture, NothingAnswersEveryPortIsClosed)
{
    const PortSearchResult result = searchPorts(ports_, hooks());
    EXPECT_EQ(result.outcome, PortSearchOutcome::NotFound);
    EXPECT_EQ(result.port, nullptr);
    // Three ports times seven rates gives 21 attempts, and each port is opened once and closed
    // once.
    EXPECT_EQ(identifyCalls_, 21);
    for (const auto &[path, record] : records_) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(record->opens, 1);
        EXPECT_EQ(record->closes, 1);
    }
    // An empty port list also ends NotFound.
    EXPECT_TRUE(searchPorts({}, hooks()).outcome == PortSearchOutcome::NotFound);
}

TEST_F(PortSearchFixture, APortThatCannotBeOpenedIsSkipped)
{
    openErrors_[QStringLiteral("/dev/A")] = QStringLiteral("Permission denied");
    encoderPath_ = QStringLiteral("/dev/B");
    encoderRate_ = 115200;
    const PortSearchResult result = searchPorts(ports_, hooks());

    EXPECT_EQ(result.outcome, PortSearchOutcome::Found);
    EXPECT_EQ(result.portIndex, 1);
    EXPECT_EQ(result.rateIndex, 0);
    const FakePortRecord &a = *records_.at(QStringLiteral("/dev/A"));
    // A port that fails to open gets no purge or configure.
    EXPECT_EQ(a.events, QStringList{QStringLiteral("open")});
    // After a failed open the log moves straight to the next port, with no rates and no
    // "released0" for A.
    EXPECT_EQ(log_.mid(0, 3), (QStringList{QStringLiteral("port0"),
                                           QStringLiteral("failed0:Permission denied"),
                                           QStringLiteral("port1")}));
}

TEST_F(PortSearchFixture, APortClosedDuringIdentificationIsLeftForTheNext)
{
    // A failed write closes the port inside the attempt; the remaining rates fail at once.
    duringIdentify_ = [](SerialPort &port, int portIndex, int) {
        if (portIndex == 0)
            port.close();
    };
    encoderPath_ = QStringLiteral("/dev/B");
    encoderRate_ = 230400;
    const PortSearchResult result = searchPorts(ports_, hooks());

    EXPECT_EQ(result.outcome, PortSearchOutcome::Found);
    EXPECT_EQ(result.portIndex, 1);
    EXPECT_EQ(result.rateIndex, 2);
    const FakePortRecord &a = *records_.at(QStringLiteral("/dev/A"));
    // Every rate of port 0 is still announced in the log, but once identify has closed it only the
    // first rate ever reaches the port.
    EXPECT_EQ(a.configuredRates, QList<qint32>{115200});
    EXPECT_EQ(a.closes, 1);
    EXPECT_EQ(log_.mid(0, 9), QStringList{QStringLiteral("port0")} + ratesTried(0)
                                  + QStringList{QStringLiteral("released0")});
}

TEST_F(PortSearchFixture, StopEndsTheSearchAfterTheCurrentAttempt)
{
    // The stop is checked after each attempt, so it takes effect once the third identify, port 0
    // at rate index 2, has returned.
    shouldStop_ = [this] { return identifyCalls_ == 3; };
    const PortSearchResult result = searchPorts(ports_, hooks());

    EXPECT_EQ(result.outcome, PortSearchOutcome::Stopped);
    EXPECT_EQ(identifyCalls_, 3);
    EXPECT_EQ(result.portIndex, 0);
    EXPECT_EQ(result.rateIndex, 2);
    // The port in use is handed back as it is, for its owner to close.
    ASSERT_NE(result.port, nullptr);
    EXPECT_TRUE(result.port->isOpen());
    // Only port A was ever made.
    EXPECT_EQ(records_.size(), 1u);
}

// A stop asked for while the next rate is being shown (a window that paints each step) comes
// before that rate is configured or tried.
TEST_F(PortSearchFixture, AStopAskedWhileTheNextRateIsShownEndsTheSearchBeforeIt)
{
    bool stop = false;
    shouldStop_ = [&stop] { return stop; };
    PortSearchHooks h = hooks();
    h.rateSelected = [this, &stop](int p, int r) {
        log_.append(QStringLiteral("%1/%2").arg(p).arg(r));
        // The stop turns on as rate 2 is announced, so only rates 0 and 1 are configured and
        // tried, and rate 1 is the last one reported.
        stop = r == 2;
    };
    const PortSearchResult result = searchPorts(ports_, h);

    EXPECT_EQ(result.outcome, PortSearchOutcome::Stopped);
    EXPECT_EQ(identifyCalls_, 2);
    EXPECT_EQ(result.rateIndex, 1);
    ASSERT_EQ(records_.size(), 1u);
    EXPECT_EQ(records_.begin()->second->configuredRates, (QList<qint32>{kBaudRates[0], kBaudRates[1]}));
}

} // namespace
} // namespace serial
