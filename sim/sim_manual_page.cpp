// SPDX-License-Identifier: MIT
#include "sim_manual_page.h"

#include "sim_option_table.h"

#include "roff.h"

namespace sim {

QString simManualPage()
{
    // The date field is left empty, and the version comes from a build-time macro, passed through
    // roff::escaped like the other plain text.
    QString page = QStringLiteral(".TH QUARN2\\-SIM 1 \"\" \"quarn2\\-sim %1\" \"User Commands\"\n")
                       .arg(roff::escaped(QStringLiteral(TREVISOR_VERSION_TEXT)));
    page += QStringLiteral(".SH NAME\nquarn2\\-sim \\- a simulated Quarn\\-2 absolute rotary encoder on a "
                           "pseudo\\-terminal\n");
    page += QStringLiteral(".SH SYNOPSIS\n.B quarn2\\-sim\n[\\fIoptions\\fR]\n");
    // The description and options come from the same functions as --help, so editing the option
    // table updates both texts.
    page += QStringLiteral(".SH DESCRIPTION\n") + roff::escaped(simDescription()) + u'\n';
    page += QStringLiteral(".PP\nIt answers only while the other side has set the port to its baud rate, "
                           "and paces its replies as the line would, ten bits a byte.\n");
    page += QStringLiteral(".SH OPTIONS\n");
    // Each option becomes one item built from its names, value name and description; a default
    // appears only where the description mentions it.
    for (const QCommandLineOption &option : simOptionTable())
        page += roff::optionItem(option.names(), option.valueName(), option.description());
    // The exit statuses and the example are fixed text here, kept in step with the program by
    // hand.
    page += QStringLiteral(".SH \"EXIT STATUS\"\n.TP\n.B 0\nStopped by SIGINT or SIGTERM, or --help.\n"
                           ".TP\n.B 1\nNo pseudo\\-terminal, request log or link could be made.\n"
                           ".TP\n.B 2\nAn option or its value is wrong (one line on standard error).\n");
    page += QStringLiteral(".SH EXAMPLES\nAn encoder whose shaft turns, offered to the window and the "
                           "companion at a fixed path:\n.PP\n.nf\n.RS 4\n")
            + roff::escaped(QStringLiteral("quarn2-sim --link /tmp/quarn2 --speed 5000 >/dev/null &\n"
                                           "QUARN_EXTRA_PORTS=/tmp/quarn2 trevisor-cli identify"))
            + QStringLiteral("\n.RE\n.fi\n");
    page += QStringLiteral(".SH \"SEE ALSO\"\n.BR trevisor (1),\n.BR trevisor\\-cli (1)\n");
    return page;
}

} // namespace sim
