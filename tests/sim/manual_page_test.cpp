// SPDX-License-Identifier: MIT
// quarn2-sim(1): written from the option table of --help, so every option is in both, and a
// page that man shows without a warning.

#include "manual_page_render.h"
#include "sim_manual_page.h"
#include "sim_option_table.h"
#include "sim_options.h"

#include <gtest/gtest.h>

namespace {

// An option's names as the page writes them: \fB\-\-stop\-after\fR.
QString pageNames(const QCommandLineOption &option)
{
    QStringList names;
    for (QString name : option.names())
        names.append((name.size() == 1 ? QStringLiteral("\\fB\\-") : QStringLiteral("\\fB\\-\\-"))
                     + name.replace(u'-', QStringLiteral("\\-")) + QStringLiteral("\\fR"));
    return names.join(QStringLiteral(", "));
}

TEST(SimManualPage, EveryOptionOfTheHelpIsOnThePageWithItsDescription)
{
    const QString page = sim::simManualPage();
    const QString help = sim::parseSimOptions({QStringLiteral("quarn2-sim"), QStringLiteral("--help")}).helpText;
    const QList<QCommandLineOption> table = sim::simOptionTable();
    ASSERT_GE(table.size(), 20);
    for (const QCommandLineOption &option : table) {
        SCOPED_TRACE(option.names().constLast().toStdString());
        EXPECT_TRUE(page.contains(QStringLiteral(".TP\n") + pageNames(option))) << page.toStdString();
        // The description's first words, before the help wraps them.
        const QString opening = option.description().section(u' ', 0, 2);
        EXPECT_TRUE(page.contains(QString(opening).replace(u'-', QStringLiteral("\\-"))));
        EXPECT_TRUE(help.contains(QStringLiteral("--") + option.names().constLast()));
        EXPECT_TRUE(help.contains(opening));
    }
}

TEST(SimManualPage, RendersWithoutWarnings)
{
    const QString page = sim::simManualPage();
    EXPECT_TRUE(page.startsWith(QStringLiteral(".TH QUARN2\\-SIM 1 ")));
    const std::optional<QByteArray> warnings = groffWarnings(page);
    if (!warnings)
        GTEST_SKIP() << "groff is not installed";
    EXPECT_EQ(*warnings, QByteArray());
}

} // namespace
