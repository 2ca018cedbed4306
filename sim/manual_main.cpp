// SPDX-License-Identifier: MIT
// quarn2-sim-manual: writes the manual page quarn2-sim(1) to the file named, at build time.

#include "sim_manual_page.h"

#include "roff.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    const QCoreApplication app(argc, argv);
    return roff::writePageFile(QCoreApplication::arguments(), sim::simManualPage());
}
