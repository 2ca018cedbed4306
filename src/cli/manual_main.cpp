// SPDX-License-Identifier: MIT
// trevisor-cli-manual: writes the manual page trevisor-cli(1) to the file named, at build time.

#include "manual_page.h"

#include "roff.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    const QCoreApplication app(argc, argv);
    return roff::writePageFile(QCoreApplication::arguments(), cli::manualPage());
}
