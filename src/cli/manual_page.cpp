// SPDX-License-Identifier: MIT
#include "manual_page.h"

#include "cli_app.h"
#include "command.h"
#include "common_options.h"
#include "failure.h"

#include "roff.h"

#include <QStringList>

namespace cli {

namespace {

using roff::escaped;

// Hands the option's names, value name and description to the roff helper, so command options and
// common options render alike.
QString optionItem(const CommandOption &option)
{
    return roff::optionItem(option.names, option.valueName, option.description);
}

// A paragraph whose indented lines (a list) keep their own lines.
QString paragraph(const QString &text)
{
    QString out;
    for (const QString &line : text.split(u'\n')) {
        if (line.startsWith(QLatin1String("  ")))
            out += QStringLiteral(".br\n\\ \\ ") + escaped(line.trimmed()) + u'\n';
        else
            out += escaped(line) + u'\n';
    }
    return out;
}

QString examples(const QString &lines)
{
    // Examples keep their line breaks: .nf turns filling off and .RS 4 indents by four. Then .RE
    // and .fi undo both, in reverse order.
    return QStringLiteral(".PP\n.nf\n.RS 4\n") + escaped(lines) + QStringLiteral("\n.RE\n.fi\n");
}

} // namespace

QString manualPage()
{
    // The date field is left empty and the version goes in the footer, escaped like all inserted
    // text. Hyphens are written as \- throughout, so roff prints them as plain minus signs that
    // can be copied into a shell.
    QString page = QStringLiteral(".TH TREVISOR\\-CLI 1 \"\" \"trevisor\\-cli %1\" \"User Commands\"\n")
                       .arg(escaped(QStringLiteral(TREVISOR_VERSION_TEXT)));
    page += QStringLiteral(".SH NAME\ntrevisor\\-cli \\- identify, zero, calibrate and read Quarn\\-2 encoders "
                           "from scripts\n");
    page += QStringLiteral(".SH SYNOPSIS\n.B trevisor\\-cli\n.I command\n[\\fIoptions\\fR]\n.br\n"
                           ".B trevisor\\-cli help\n[\\fIcommand\\fR]\n");
    page += QStringLiteral(
        ".SH DESCRIPTION\n"
        "The command\\-line companion of trevisor, for scripts, production lines and machines without a "
        "display. It finds the encoder as the window does (the ports of QUARN_EXTRA_PORTS first, then the "
        "system's serial ports, USB adapters before built\\-in ports, each at seven rates), or uses "
        "\\fB\\-\\-port\\fR and \\fB\\-\\-baud\\fR, and sends exactly what the window sends for the same "
        "action. Every write ends with a reading that confirms it.\n"
        ".PP\n"
        "Results go to standard output: text, one JSON object per line with \\fB\\-\\-json\\fR, or CSV. "
        "Standard error holds one line per failure, beginning with \"trevisor\\-cli: error: \"; warnings "
        "begin with \"trevisor\\-cli: warning: \", and other lines (the encoder a command acts on, progress "
        "notes) with \"trevisor\\-cli: \". With \\fB\\-\\-json\\fR every failure also writes one object "
        "{\"event\":\"error\",\"kind\":...,\"message\":...,\"port\":...} on standard output; its kind is "
        "one of those under EXIT STATUS.\n");

    page += QStringLiteral(".SH COMMANDS\n");
    // Writes one subsection per command, in the order commands() gives. Each has the summary, the
    // details if any, the meaning of exit status 0 if the command states one, its own options,
    // then its examples.
    for (const Command &command : commands()) {
        page += QStringLiteral(".SS %1\n").arg(escaped(QLatin1String(command.name)));
        page += paragraph(QLatin1String(command.summary));
        // details is tested by its first character, so empty details add no empty paragraph.
        // success is tested against null instead.
        if (*command.details != '\0')
            page += QStringLiteral(".PP\n") + paragraph(QLatin1String(command.details));
        if (command.success != nullptr)
            page += QStringLiteral(".PP\nExit status 0: ") + escaped(QLatin1String(command.success)) + QStringLiteral(".\n");
        for (const CommandOption &option : command.options)
            page += optionItem(option);
        page += examples(QLatin1String(command.examples));
    }
    // help is not among commands(), so it is written by hand after the loop.
    page += QStringLiteral(".SS help\nThe program's help, or with a command's name that command's.\n");

    page += QStringLiteral(".SH OPTIONS\nEvery command takes these, before or after its name. A short option "
                           "takes its value attached or apart (\\fB\\-b115200\\fR, \\fB\\-b 115200\\fR).\n");
    // The common options come from the same list the parser uses, so the page lists what the
    // program accepts.
    for (const CommandOption &option : commonOptions())
        page += optionItem(option);

    page += QStringLiteral(".SH \"EXIT STATUS\"\nThe same in every command. Several kinds of failure may "
                           "share a code; the JSON error object names the kind.\n");
    // Writes one .TP item per exit code row: the code in bold as the tag, then its meaning. The
    // failure kinds that share that code follow in parentheses when the row names any.
    for (const ExitCodeRow &row : exitCodeRows()) {
        page += QStringLiteral(".TP\n.B %1\n%2").arg(row.code).arg(escaped(QLatin1String(row.meaning)));
        if (*row.kinds != '\0')
            page += QStringLiteral(" (kind: %1)").arg(escaped(QLatin1String(row.kinds)));
        page += QStringLiteral(".\n");
    }

    // QUARN_EXTRA_PORTS is the one environment variable documented here.
    page += QStringLiteral(".SH ENVIRONMENT\n.TP\n.B QUARN_EXTRA_PORTS\nColon\\-separated paths of ports "
                           "that the search tries first (a simulator's pseudo\\-terminal, a port the system "
                           "does not list); a relative path is taken from the working directory.\n");
    page += QStringLiteral(".SH EXAMPLES\n");
    // These examples are passed through examples() like each command's own, so they get the same
    // no-fill, indented layout.
    page += examples(QStringLiteral(
        "trevisor-cli identify --json\n"
        "trevisor-cli zero --serial 42 --json || echo \"zero failed with $?\"\n"
        "trevisor-cli selfcal -p/dev/ttyUSB0 -b115200 --arc 270\n"
        "trevisor-cli doctor"));
    page += QStringLiteral(".PP\nA line's step that acts on the exit code:\n");
    page += examples(QStringLiteral(
        "trevisor-cli zero -p \"$port\" --json >> records.jsonl\n"
        "case $? in\n"
        "  0) ;;\n"
        "  5) echo \"encoder stopped answering or refused the zero: retry\" ;;\n"
        "  6|9) echo \"no encoder on $port: check the cable\" ;;\n"
        "  7|8) echo \"$port is busy or not allowed: trevisor-cli doctor -p $port\" ;;\n"
        "  *) echo \"reject the part\" ;;\n"
        "esac"));
    page += QStringLiteral(".SH \"SEE ALSO\"\n.BR picocom (1),\n.BR udev (7)\n");
    return page;
}

} // namespace cli
