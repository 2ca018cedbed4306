// SPDX-License-Identifier: MIT
// The quarn2-sim program as a script or the run command uses it.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Runs the built program with a link, a log file and three values set. It talks to the program
// through the link, ends it with SIGTERM and then reads the log the program left.
TEST(Quarn2SimProgram, PrintsItsPortServesWhatItsOptionsSetLogsAndCleansUpOnSigterm)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The link does not exist yet; the program is told to make it at this path.
    const QString link = dir.filePath(QStringLiteral("encoder"));
    const QString logFile = dir.filePath(QStringLiteral("requests.log"));

    QProcess program;
    program.start(QStringLiteral(QUARN2_SIM_PATH),
                  {QStringLiteral("--link"), link, QStringLiteral("--log"), logFile,
                   QStringLiteral("--serial"), QStringLiteral("7"), QStringLiteral("--temperature"),
                   QStringLiteral("-10"), QStringLiteral("--signal"), QStringLiteral("65535")});
    ASSERT_TRUE(program.waitForStarted(5000));
    // The first line on standard output is the pseudo-terminal path, so nothing else is done until
    // it arrives.
    ASSERT_TRUE(program.waitForReadyRead(5000));
    const QString portPath = QString::fromLocal8Bit(program.readLine()).trimmed();
    EXPECT_TRUE(portPath.startsWith(QStringLiteral("/dev/pts/"))) << portPath.toStdString();
    // The link is made right after the path is printed.
    for (int i = 0; i < 100 && QFile::symLinkTarget(link) != portPath; ++i)
        program.waitForFinished(10);
    // The loop above waits in 10 ms steps, up to 100 times, for the link to point at the printed
    // path. waitForFinished only serves there as a sleep that also notices an early exit.
    ASSERT_EQ(QFile::symLinkTarget(link), portPath);

    QSerialPort port(link);
    ASSERT_TRUE(port.open(QIODevice::ReadWrite));
    // The rate must be set before writing, because the simulator stays silent to requests sent at
    // another rate, as the termios tests show.
    ASSERT_TRUE(port.setBaudRate(115200));
    port.write("v");
    ASSERT_TRUE(port.waitForBytesWritten(1000));
    QByteArray reply;
    // The "v" reply is 42 bytes long. Reading stops early only if 500 ms pass with nothing new.
    while (reply.size() < 42 && port.waitForReadyRead(500))
        reply += port.readAll();
    // Bytes 9 to 14 of the reply hold the serial number, zero-padded to six digits, so --serial 7
    // gives 000007.
    EXPECT_EQ(reply.mid(9, 6), QByteArray("000007"));
    // The temperature and the signal level set on the command line, as the poll replies carry
    // them: the last byte of "t" (signed), the last two of "a".
    const auto ask = [&port](const char *request, qsizetype length) {
        port.write(request);
        QByteArray answer;
        while (answer.size() < length && port.waitForReadyRead(500))
            answer += port.readAll();
        return answer;
    };
    const QByteArray temperature = ask("t", 7);
    ASSERT_EQ(temperature.size(), 7) << temperature.toHex().toStdString();
    EXPECT_EQ(temperature.at(0), 't');
    // -10 travels as one byte, and the cast back to int8_t restores its sign.
    EXPECT_EQ(static_cast<std::int8_t>(temperature.at(6)), -10);
    const QByteArray signal = ask("a", 8);
    ASSERT_EQ(signal.size(), 8) << signal.toHex().toStdString();
    EXPECT_EQ(signal.at(0), 'a');
    // 65535 is 0xFFFF, so both bytes are 0xFF.
    EXPECT_EQ(signal.mid(6), QByteArray("\xFF\xFF"));
    port.close();

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    // SIGTERM must end the program normally with code 0, and its cleanup must remove the link it
    // made.
    ASSERT_TRUE(program.waitForFinished(5000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(link));

    QFile log(logFile);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    ASSERT_GE(lines.size(), 1);
    // By now the log is complete. Its first line describes the "v" request and ends with the rate
    // the port was set to and an ok note.
    EXPECT_TRUE(lines.first().endsWith(" 115200 76 ok")) << lines.first().toStdString();
}

// A part number longer than the field allows must stop the program before it serves. It must exit
// with code 2, write nothing to standard output and print one error line that names the option.
TEST(Quarn2SimProgram, BadOptionValueExitsWithCode2AndOneLine)
{
    QProcess program;
    program.start(QStringLiteral(QUARN2_SIM_PATH), {QStringLiteral("--part"), QStringLiteral("QX105---18M-----TOO-LONG")});
    ASSERT_TRUE(program.waitForFinished(5000));
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
    const QByteArray error = program.readAllStandardError();
    EXPECT_EQ(error.count('\n'), 1) << error.toStdString();
    EXPECT_TRUE(error.contains("--part"));
}

// Reads the default of --speed from the program's own help and checks the simulator section of the
// development page against it, so the two cannot drift apart.
TEST(Quarn2SimProgram, TheDevelopmentPageGivesTheShaftSpeedThatTheHelpGivesAsDefault)
{
    QProcess program;
    program.start(QStringLiteral(QUARN2_SIM_PATH), {QStringLiteral("--help")});
    ASSERT_TRUE(program.waitForFinished(5000));
    ASSERT_EQ(program.exitCode(), 0);
    // The help wraps its lines; whitespace is made single spaces before matching.
    const QString help = QString::fromLocal8Bit(program.readAllStandardOutput()).simplified();
    const QRegularExpressionMatch option =
        QRegularExpression(QStringLiteral("--speed \\S+ Shaft speed[^(]*\\(default (-?\\d+)\\)")).match(help);
    ASSERT_TRUE(option.hasMatch()) << help.toStdString();
    const int speed = option.captured(1).toInt();

    QFile page(QStringLiteral(TREVISOR_DEVELOPMENT_PAGE_PATH));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll()).simplified();
    const qsizetype section = text.indexOf(QStringLiteral("## The simulator"));
    ASSERT_GE(section, 0);
    // The section runs from its heading to the next "## ", and searching from section + 3 skips
    // its own heading. If no later heading exists, the length is negative and mid takes the rest
    // of the text.
    const QString simulator = text.mid(section, text.indexOf(QStringLiteral("## "), section + 3) - section);
    const QString standing = QStringLiteral("Its shaft stands still unless `--speed` says otherwise");
    // A zero default needs the standing-still sentence. Any other default must drop that sentence
    // and name the speed, e.g. 1000 needs "1000 counts per second".
    if (speed == 0) {
        EXPECT_TRUE(simulator.contains(standing)) << simulator.toStdString();
    } else {
        EXPECT_FALSE(simulator.contains(standing));
        EXPECT_TRUE(simulator.contains(QStringLiteral("%1 counts per second").arg(speed))) << simulator.toStdString();
    }
}

} // namespace
