// SPDX-License-Identifier: MIT
#include "sim_option_table.h"

#include "encoder_config.h"

namespace sim {

// Shared by --help and the manual page, so a change here reaches both.
QString simDescription()
{
    // One string without line breaks; the manual page escapes it for roff and places it under
    // DESCRIPTION.
    return QStringLiteral(
        "A simulated Quarn-2 absolute encoder on a pseudo-terminal. Prints the path of its port on "
        "the first line of standard output and serves until SIGINT or SIGTERM. SIGUSR1 makes the "
        "port vanish (as an unplugged adapter), SIGUSR2 brings a new one (the --link path follows).");
}

// Entries use the QCommandLineOption constructors that take names and a description, then
// optionally a value name and a default. An entry without a value name is a switch, and one with a
// value name but no default gives an empty value when it is absent. The "a 50th" in the signal
// text matches the integer division in EncoderModel::respond, where level 1700 moves by up to 34.
QList<QCommandLineOption> simOptionTable()
{
    return {
        {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show the options and exit.")},
        {QStringLiteral("baud"), QStringLiteral("Answer only at this baud rate (default 115200)."),
         QStringLiteral("RATE"), QStringLiteral("115200")},
        {QStringLiteral("part"),
         QStringLiteral("Part number, up to 16 characters, padded with '-' (default "
                        "QX105---18M-----: multiturn, 18 bits, code length 8)."),
         QStringLiteral("TEXT")},
        {QStringLiteral("serial"),
         QStringLiteral("Serial number, up to 6 characters, padded with leading '0' (default 000042)."),
         QStringLiteral("TEXT")},
        {QStringLiteral("firmware"),
         QStringLiteral("Firmware version (default 2.9.1.4); a minor number below 9 hides the "
                        "persistent status and the self-calibration timeout."),
         QStringLiteral("MAJOR.MINOR.PROTOCOL.REVISION")},
        {QStringLiteral("speed"),
         QStringLiteral("Shaft speed in counts per second, negative turns backwards (default 0)."),
         QStringLiteral("COUNTS_PER_SECOND"), QStringLiteral("0")},
        {QStringLiteral("stop-after"),
         QStringLiteral("Stop the shaft MS milliseconds after start; it turns at --speed until then."),
         QStringLiteral("MS")},
        {QStringLiteral("position"),
         QStringLiteral("Shaft position at start in counts from turn 0, position 0: turns times "
                        "the counts per turn plus the single-turn counts (default 0)."),
         QStringLiteral("COUNTS"), QStringLiteral("0")},
        {QStringLiteral("temperature"),
         QStringLiteral("Temperature in degrees Celsius that \"t\" reports, -128 to 127 (default %1).")
             .arg(EncoderConfig{}.temperatureC),
         QStringLiteral("C")},
        {QStringLiteral("signal"),
         QStringLiteral("Signal level that \"a\" reports, 0 to 65535 (default %1); --noise varies it by up "
                        "to a 50th.")
             .arg(EncoderConfig{}.signalLevel),
         QStringLiteral("LEVEL")},
        {QStringLiteral("status"),
         QStringLiteral("Status word reported in every status reply, e.g. 0x0140 for Warning and "
                        "Signal Low (default 0)."),
         QStringLiteral("WORD"), QStringLiteral("0")},
        {QStringLiteral("latency"),
         QStringLiteral("Pause before each reply in milliseconds, fractions allowed (default 1)."),
         QStringLiteral("MS"), QStringLiteral("1")},
        {QStringLiteral("link"),
         QStringLiteral("Keep a symbolic link to the port at PATH (a stale link is replaced; "
                        "removed at exit)."),
         QStringLiteral("PATH")},
        {QStringLiteral("log"),
         QStringLiteral("Write every request to FILE: time in ms, baud rate, bytes in hex, note "
                        "(ok, unknown, truncated, wrong-rate)."),
         QStringLiteral("FILE")},
        {QStringLiteral("selfcal-time"),
         QStringLiteral("How long a self-calibration takes, or 'never' (default 1.5)."),
         QStringLiteral("SECONDS|never"), QStringLiteral("1.5")},
        {QStringLiteral("selfcal-flags"),
         QStringLiteral("Flags of a finished self-calibration, bits 2-6 of status byte 1: 0x08 out "
                        "of range, 0x20 no correction necessary, 0x40 user error map (default 0)."),
         QStringLiteral("FLAGS"), QStringLiteral("0")},
        {QStringLiteral("error-flag"), QStringLiteral("Report an error in every position word.")},
        {QStringLiteral("silent-after"),
         QStringLiteral("Stop answering MS milliseconds after start."), QStringLiteral("MS")},
        {QStringLiteral("garbage-every"),
         QStringLiteral("Replace every N-th reply with random bytes (1: every reply)."),
         QStringLiteral("N")},
        {QStringLiteral("fault-every"),
         QStringLiteral("Spoil every N-th reply, in turn with random bytes, a missing last byte "
                        "and the error flag."),
         QStringLiteral("N")},
        {QStringLiteral("ignore"),
         QStringLiteral("Take these protected write commands (letters of MZcrbptA) without acting "
                        "on them."),
         QStringLiteral("COMMANDS")},
        {QStringLiteral("noise"), QStringLiteral("Add noise to the code-track samples and the signal level.")},
        {QStringLiteral("position-noise"),
         QStringLiteral("Measure the shaft off by a random amount of up to COUNTS either way, in "
                        "every position reported and in the position \"M\" zeroes (default 0)."),
         QStringLiteral("COUNTS"), QStringLiteral("0")},
        {QStringLiteral("verbose"), QStringLiteral("Print every request on standard error.")},
    };
}

} // namespace sim
