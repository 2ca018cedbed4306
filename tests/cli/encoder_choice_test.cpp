// SPDX-License-Identifier: MIT
// Which encoder a command acts on and how its port is opened: the port and encoder named on
// every run, two encoders on the line, --serial, relative paths, and a port held by another
// program through another name.

#include "cli_harness.h"
#include "flock_holder.h"
#include "held_port.h"

#include "simulated_encoder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds a simulator configuration with the given serial number and a fixed part number. The
// naming line and the JSON fields checked below expect this same part number.
sim::EncoderConfig encoderWithSerial(const char *serialNumber)
{
    sim::EncoderConfig config;
    config.serialNumber = QByteArray(serialNumber);
    config.partNumber = QByteArrayLiteral("QX105---18M-----");
    return config;
}

// Runs with the working directory at `directory` and back.
template <typename Run>
auto inDirectory(const QString &directory, Run &&run)
{
    // The working directory belongs to the whole process, so it is saved here and restored below.
    // Otherwise later tests would resolve relative paths inside a temporary directory that may
    // already be gone.
    const QString before = QDir::currentPath();
    EXPECT_TRUE(QDir::setCurrent(directory));
    auto result = run();
    // Restored even when setCurrent failed: the EXPECT above records the failure but still lets
    // `run` execute.
    QDir::setCurrent(before);
    return result;
}

// Each of the five commands runs twice, once as text and once with --json, against one simulated
// encoder. The two runs check how the encoder is named in each mode.
TEST(EncoderChoiceTest, EveryCommandNamesItsPortAndEncoder)
{
    sim::SimulatedEncoder encoder(encoderWithSerial("123456"));
    const QStringList commands[] = {
        {QStringLiteral("identify")},
        {QStringLiteral("poll"), QStringLiteral("--count"), QStringLiteral("2")},
        {QStringLiteral("zero")},
        {QStringLiteral("reset-status")},
        {QStringLiteral("debug"), QStringLiteral("--unlock")},
    };
    // The exact first stderr line of a text run, with the simulated port's path filled in. The
    // baud rate is 115200.
    const QString named = QStringLiteral("trevisor-cli: encoder QX105---18M----- serial 123456 on %1 at 115200 baud")
                              .arg(encoder.portPath());
    for (const QStringList &command : commands) {
        SCOPED_TRACE(command.join(u' ').toStdString());
        // One harness serves both the text and the JSON run of a command. A fresh one is made for
        // the next command.
        CliHarness cli;
        const CliResult text = cli.run(command + portOf(encoder.portPath()));
        ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
        ASSERT_FALSE(text.errLines().isEmpty());
        // In text mode the naming line comes first on stderr, ahead of anything else the command
        // writes there.
        EXPECT_EQ(text.errLines().first(), named);

        // With --json the naming line must not reach stderr. Instead every JSON object carries
        // port, partNumber and serialNumber, so at least one object is required.
        const CliResult json = cli.run(command + QStringList{QStringLiteral("--json")} + portOf(encoder.portPath()));
        ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
        EXPECT_FALSE(json.err.contains(QStringLiteral("encoder QX105")));
        ASSERT_FALSE(json.jsonLines().isEmpty());
        for (const QJsonObject &object : json.jsonLines()) {
            EXPECT_EQ(object[u"port"].toString(), encoder.portPath());
            EXPECT_EQ(object[u"partNumber"].toString(), QStringLiteral("QX105---18M-----"));
            EXPECT_EQ(object[u"serialNumber"].toString(), QStringLiteral("123456"));
        }
    }
}

TEST(EncoderChoiceTest, TwoEncodersFoundAreNamedAndSerialPicksOne)
{
    sim::SimulatedEncoder first(encoderWithSerial("111111"));
    sim::SimulatedEncoder second(encoderWithSerial("222222"));
    CliHarness cli;
    // Two port paths joined by ':' make up the list of ports the search looks through. Both
    // simulated encoders are therefore found when no port is named.
    cli.ports = serial::extraPortEntries(first.portPath() + u':' + second.portPath());

    const CliResult both = cli.run({QStringLiteral("zero")});
    // With two candidates and no --serial, the command does nothing and exits 11. It writes no
    // stdout and a single stderr line naming the count, both serials with their ports, and the
    // --serial option.
    EXPECT_EQ(both.exitCode, 11);
    EXPECT_TRUE(both.out.isEmpty());
    ASSERT_EQ(both.errLines().size(), 1) << both.err.toStdString();
    for (const QString &part : {QStringLiteral("2 encoders found"), QStringLiteral("serial 111111 on ") + first.portPath(),
                                QStringLiteral("serial 222222 on ") + second.portPath(), QStringLiteral("--serial")})
        EXPECT_TRUE(both.err.contains(part)) << part.toStdString() << "\n" << both.err.toStdString();
    // Nothing was changed on either.
    for (const sim::SimulatedEncoder *encoder : {&first, &second}) {
        // Only identification requests ("v") may appear in either log. Any zero command written to
        // an encoder would show up here as another entry.
        for (const sim::LogEntry &entry : encoder->log())
            EXPECT_EQ(entry.bytes, "v");
    }

    // --serial selects the second encoder among the two found. Exactly one JSON object comes back,
    // with that encoder's port and serial.
    const CliResult picked = cli.run({QStringLiteral("identify"), QStringLiteral("--json"), QStringLiteral("--serial"),
                                      QStringLiteral("222222")});
    ASSERT_EQ(picked.exitCode, 0) << picked.err.toStdString();
    ASSERT_EQ(picked.jsonLines().size(), 1);
    EXPECT_EQ(picked.jsonLines().first()[u"port"].toString(), second.portPath());
    EXPECT_EQ(picked.jsonLines().first()[u"serialNumber"].toString(), QStringLiteral("222222"));

    // A serial matching neither encoder exits 6 with one line. The line starts with the asked
    // number and goes on to list what was found.
    const CliResult missing = cli.run({QStringLiteral("identify"), QStringLiteral("--serial"), QStringLiteral("999")});
    EXPECT_EQ(missing.exitCode, 6);
    ASSERT_EQ(missing.errLines().size(), 1) << missing.err.toStdString();
    EXPECT_TRUE(missing.err.startsWith(QStringLiteral("trevisor-cli: error: no encoder with serial number 999 (found: ")))
        << missing.err.toStdString();
}

TEST(EncoderChoiceTest, APortIsTakenFromTheWorkingDirectoryAndTheMessageNamesThePathTried)
{
    sim::SimulatedEncoder encoder;
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    // canonicalPath resolves any symbolic links in the temporary path. This makes the expected
    // absolute path match the one the program reports after joining "q4" to its working directory.
    const QString here = QDir(directory.path()).canonicalPath();
    // A link named q4 in the temporary directory points at the simulated port. It is opened below
    // only by its relative name.
    ASSERT_TRUE(QFile::link(encoder.portPath(), here + QStringLiteral("/q4")));
    CliHarness cli;

    // Run from inside the directory so that the bare "q4" resolves there.
    const CliResult found = inDirectory(here, [&] {
        return cli.run({QStringLiteral("identify"), QStringLiteral("--json"), QStringLiteral("--port"),
                        QStringLiteral("q4"), QStringLiteral("--baud"), QStringLiteral("115200")});
    });
    ASSERT_EQ(found.exitCode, 0) << found.err.toStdString();
    // The reported port is the absolute path of the link, neither the bare "q4" nor the link
    // target. value(0) yields an empty object when no line came, so the check fails instead of
    // crashing.
    EXPECT_EQ(found.jsonLines().value(0)[u"port"].toString(), here + QStringLiteral("/q4"));

    const CliResult missing = inDirectory(here, [&] {
        return cli.run({QStringLiteral("identify"), QStringLiteral("--port"), QStringLiteral("q5")});
    });
    // A relative name that does not exist exits 9. The message names the absolute path that was
    // tried.
    EXPECT_EQ(missing.exitCode, 9);
    EXPECT_TRUE(missing.err.startsWith(QStringLiteral("trevisor-cli: error: cannot open %1/q5: ").arg(here)))
        << missing.err.toStdString();

    // The real program with the variable: the path it names is the one it opened.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The real program gets only the relative name "q4" through the variable and no --port. It
    // must find the port through the variable, resolved against the working directory set next.
    environment.insert(QStringLiteral("QUARN_EXTRA_PORTS"), QStringLiteral("q4"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(here);
    process.start(QStringLiteral(TREVISOR_CLI_PROGRAM), {QStringLiteral("poll"), QStringLiteral("--count"),
                                                         QStringLiteral("1")});
    // Up to 30 seconds for the child to finish; a hang fails the test here.
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError())
                    .startsWith(QStringLiteral("trevisor-cli: encoder QX105---18M----- serial ")))
        << "cwd " << here.toStdString();
}

TEST(EncoderChoiceTest, APortHeldThroughAnotherNameIsInUseByThatProgram)
{
    sim::SimulatedEncoder encoder;
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString link = directory.filePath(QStringLiteral("by-id-link"));
    ASSERT_TRUE(QFile::link(encoder.portPath(), link));
    // The port is held through its real path while the command below opens it through the link.
    // The busy check must still recognise it as the same port.
    HeldPort held(encoder.portPath());
    ASSERT_TRUE(held.holding());

    CliHarness cli;
    const CliResult identify = cli.run({QStringLiteral("identify"), QStringLiteral("--port"), link});
    // Exit 7, and the whole of stderr is that one line, naming the link as given and the holder
    // with its pid.
    EXPECT_EQ(identify.exitCode, 7);
    EXPECT_EQ(identify.err, QStringLiteral("trevisor-cli: error: cannot open %1: in use by trevisor-cli (pid %2)\n")
                                .arg(link)
                                .arg(held.pid()));

    // `ports` on the one port says the same and fails.
    const CliResult ports = cli.run({QStringLiteral("ports"), QStringLiteral("--json"), QStringLiteral("--port"), link});
    // `ports` writes two JSON objects: first the port's entry with opens false and the reason,
    // last the error object of kind port-busy.
    EXPECT_EQ(ports.exitCode, 7);
    ASSERT_EQ(ports.jsonLines().size(), 2);
    EXPECT_EQ(ports.jsonLines().last()[u"kind"].toString(), QStringLiteral("port-busy"));
    EXPECT_FALSE(ports.jsonLines().first()[u"opens"].toBool());
    EXPECT_EQ(ports.jsonLines().first()[u"openError"].toString(),
              QStringLiteral("in use by trevisor-cli (pid %1)").arg(held.pid()));
}

TEST(EncoderChoiceTest, APortLockedByAnotherProgramIsBusyForTheProgramWithAnErrorObject)
{
    sim::SimulatedEncoder encoder;
    // A helper takes the lock that picocom and the companion take, and holds it.
    FlockHolder helper(encoder.portPath());
    // The helper depends on the flock tool, so the test is skipped rather than failed where that
    // tool could not start.
    if (!helper.started())
        GTEST_SKIP() << "flock (util-linux) is not installed";
    ASSERT_TRUE(helper.held());
    // The pid is taken while the lock is held, since the expected message names it.
    const qint64 holder = helper.pid();

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removing the variable leaves only the port named on the command line to consider.
    environment.remove(QStringLiteral("QUARN_EXTRA_PORTS"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TREVISOR_CLI_PROGRAM),
                  QStringList{QStringLiteral("identify"), QStringLiteral("--json")} + portOf(encoder.portPath()));
    // The lock is released only after the program has finished, so it is held for the program's
    // whole run.
    ASSERT_TRUE(program.waitForFinished(15000));
    helper.release();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 7);
    const QString err = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE(err.startsWith(QStringLiteral("trevisor-cli: error: cannot open %1: in use by flock (pid %2)")
                                   .arg(encoder.portPath())
                                   .arg(holder)))
        << err.toStdString();
    // A single newline means the error is the only stderr line.
    EXPECT_EQ(err.count(u'\n'), 1);
    // All of stdout is parsed as one JSON document: the error object.
    const QJsonObject error = QJsonDocument::fromJson(program.readAllStandardOutput()).object();
    EXPECT_EQ(error[u"event"].toString(), QStringLiteral("error"));
    EXPECT_EQ(error[u"kind"].toString(), QStringLiteral("port-busy"));
    EXPECT_EQ(error[u"port"].toString(), encoder.portPath());
    // The stderr line is exactly the error prefix, the object's message and a newline.
    EXPECT_EQ(QStringLiteral("trevisor-cli: error: ") + error[u"message"].toString() + u'\n', err);
    // Nothing reached the encoder.
    EXPECT_TRUE(encoder.log().empty());
}

TEST(EncoderChoiceTest, APortHeldForAMomentByAnotherSearchIsTriedAgain)
{
    sim::SimulatedEncoder first(encoderWithSerial("100001"));
    sim::SimulatedEncoder second(encoderWithSerial("100002"));
    // Another search on the line has the second port open for a moment.
    FlockHolder helper(second.portPath(), QStringLiteral("0.4"));
    if (!helper.started())
        GTEST_SKIP() << "flock (util-linux) is not installed";
    ASSERT_TRUE(helper.held());

    CliHarness cli;
    // Both ports are searched while the second is still locked by the helper.
    cli.ports = serial::extraPortEntries(first.portPath() + u':' + second.portPath());
    // -v makes the program report the retry of busy ports on stderr.
    const CliResult result = cli.run({QStringLiteral("identify"), QStringLiteral("--json"), QStringLiteral("--serial"),
                                      QStringLiteral("100002"), QStringLiteral("-v")});
    // Waiting for the helper keeps its process from outliving the test before the results are
    // checked.
    helper.waitForEnd();
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.jsonLines().value(0)[u"port"].toString(), second.portPath());
    EXPECT_TRUE(result.err.contains(QStringLiteral("trevisor-cli: trying the 1 busy ports again"))) << result.err.toStdString();
}

// A program that only reads the port, as a terminal program would, without a lock: it holds the
// port as long as the object lives.
class UnlockedReader {
public:
    // The child's standard input is the port, so the port stays open for as long as `sleep` runs,
    // with no lock taken. started_ records whether the child came up within 5 seconds.
    explicit UnlockedReader(const QString &path)
    {
        process_.setStandardInputFile(path);
        process_.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        started_ = process_.waitForStarted(5000);
    }
    ~UnlockedReader()
    {
        // Killing the child and waiting closes the port before the next test opens it.
        process_.kill();
        process_.waitForFinished(5000);
    }
    // Copying is removed because each object owns its child process.
    UnlockedReader(const UnlockedReader &) = delete;
    UnlockedReader &operator=(const UnlockedReader &) = delete;

    bool started() const { return started_; }
    qint64 pid() const { return process_.processId(); }

private:
    QProcess process_;
    bool started_ = false;
};

TEST(EncoderChoiceTest, APortAnotherProgramHasOpenWithoutALockIsBusyBeforeAnythingIsSent)
{
    sim::SimulatedEncoder encoder;
    // Declared after the encoder, the reader is destroyed first, so the port is closed before the
    // simulated encoder goes away.
    UnlockedReader reader(encoder.portPath());
    ASSERT_TRUE(reader.started());
    // The holder is named by its program name, sleep, and its pid. All three commands below must
    // report it the same way.
    const QString inUse = QStringLiteral("in use by sleep (pid %1)").arg(reader.pid());

    CliHarness cli;
    const CliResult identify = cli.run({QStringLiteral("identify"), QStringLiteral("--port"), encoder.portPath()});
    EXPECT_EQ(identify.exitCode, 7);
    // failureLines must hold exactly the one error line and nothing else.
    EXPECT_EQ(identify.failureLines(),
              QStringList{QStringLiteral("trevisor-cli: error: cannot open %1: %2").arg(encoder.portPath(), inUse)});

    const CliResult ports = cli.run({QStringLiteral("ports"), QStringLiteral("--json"), QStringLiteral("--port"),
                                     encoder.portPath()});
    EXPECT_EQ(ports.exitCode, 7);
    ASSERT_EQ(ports.jsonLines().size(), 2);
    EXPECT_FALSE(ports.jsonLines().first()[u"opens"].toBool());
    EXPECT_EQ(ports.jsonLines().first()[u"openError"].toString(), inUse);
    EXPECT_EQ(ports.jsonLines().last()[u"kind"].toString(), QStringLiteral("port-busy"));

    const CliResult commission = cli.run({QStringLiteral("commission"), QStringLiteral("--zero"), QStringLiteral("--json"),
                                          QStringLiteral("--port"), encoder.portPath()});
    EXPECT_EQ(commission.exitCode, 7);
    // The second JSON object is the commission record. It must report a port-busy failure at the
    // identify step, with a message ending in the holder.
    const QJsonObject record = commission.jsonLines().value(1);
    EXPECT_EQ(record[u"event"].toString(), QStringLiteral("commissioned"));
    EXPECT_EQ(record[u"kind"].toString(), QStringLiteral("port-busy"));
    EXPECT_EQ(record[u"failedStep"].toString(), QStringLiteral("identify"));
    EXPECT_TRUE(record[u"message"].toString().endsWith(inUse)) << record[u"message"].toString().toStdString();

    // Not a byte reached the encoder, nor the other program.
    EXPECT_TRUE(encoder.log().empty());
}

TEST(EncoderChoiceTest, TheProgramServingAPseudoTerminalIsNotAnotherProgram)
{
    // The simulator in a process of its own, as on a bench: it holds the terminal's far end.
    QProcess simulator;
    simulator.start(QStringLiteral(QUARN2_SIM_PROGRAM), {});
    ASSERT_TRUE(simulator.waitForStarted(5000));
    // The simulator's first output line is the path of its terminal, so reading waits until that
    // line is available.
    ASSERT_TRUE(simulator.waitForReadyRead(5000));
    const QString port = QString::fromUtf8(simulator.readLine()).trimmed();
    ASSERT_FALSE(port.isEmpty());

    CliHarness cli;
    const CliResult identify = cli.run({QStringLiteral("identify"), QStringLiteral("--port"), port});
    EXPECT_EQ(identify.exitCode, 0) << identify.err.toStdString();
    const CliResult ports = cli.run({QStringLiteral("ports"), QStringLiteral("--port"), port});
    EXPECT_EQ(ports.exitCode, 0) << ports.err.toStdString();
    // Text `ports` prints exactly one line for the port: its path, two spaces and "can be opened".
    EXPECT_EQ(ports.out, port + QStringLiteral("  can be opened\n"));
    // The simulator process is stopped and waited for, so it does not outlive the test.
    simulator.terminate();
    simulator.waitForFinished(5000);
}

} // namespace
