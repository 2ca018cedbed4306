// SPDX-License-Identifier: MIT
// The arc, the timeout, the delay and the window's place, kept between runs in a settings file:
// taken back by the next window, and a value that cannot be read leaves its box at its first
// value.

#include "kept_settings.h"
#include "test_form.h"

#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test gets its own temporary directory, so a value one test writes never reaches another;
// every settingsFile() call in a test opens the same INI file in that directory.
class KeptSettingsTest : public ::testing::Test {
protected:
    // A new QSettings object comes back on each call, and QSettings writes its changes to the file
    // when it is destroyed, so a caller whose object has gone out of scope has already flushed it
    // for the next reader.
    std::unique_ptr<QSettings> settingsFile() const
    {
        return std::make_unique<QSettings>(dir.filePath(QStringLiteral("trevisor.ini")), QSettings::IniFormat);
    }
    // The value in the named spin box of the given form, which the cases compare.
    static int spin(const TestForm &form, const char *name) { return form.control<QSpinBox>(name)->value(); }

    QTemporaryDir dir;
};

TEST_F(KeptSettingsTest, WhatTheWindowHadWhenItClosedIsWhatTheNextOneOpensWith)
{
    ASSERT_TRUE(dir.isValid());
    {
        // The first window is closed and destroyed at the end of this block, so whatever it keeps
        // is in the file before the second window is made.
        TestForm form;
        form.keepSettingsIn(settingsFile());
        form.control<QSpinBox>("seSelfCalArc")->setValue(240);
        form.control<QSpinBox>("seSelfCalTimeout")->setValue(25);
        form.control<QSpinBox>("seDelay")->setValue(100);
        form.show();
        // The move comes after show() and before close(), so the position the window has when it
        // closes is 120,90.
        form.move(120, 90);
        form.close();
    }
    TestForm next;
    next.keepSettingsIn(settingsFile());
    EXPECT_EQ(spin(next, "seSelfCalArc"), 240);
    EXPECT_EQ(spin(next, "seSelfCalTimeout"), 25);
    EXPECT_EQ(spin(next, "seDelay"), 100);
    EXPECT_EQ(next.pos(), QPoint(120, 90));
}

TEST_F(KeptSettingsTest, AValueThatCannotBeReadLeavesItsBoxAtItsFirstValue)
{
    ASSERT_TRUE(dir.isValid());
    // A form with no settings file gives the first values that every unreadable case below must
    // leave in place.
    TestForm fresh;
    const int arc = spin(fresh, "seSelfCalArc");
    const int timeout = spin(fresh, "seSelfCalTimeout");
    const int delay = spin(fresh, "seDelay");
    const QPoint place = fresh.pos();
    struct Case {
        const char *what;
        QString arc, timeout, delay, position;
    };
    // Each value is unusable for its box: the arc limits are 180 to 360, the timeout 1 to 40 and
    // the delay 10 to 1000, so 400, 0 and 5 are out of range; a position needs two numbers, so
    // "left", "1,2,3" and "x,40" fail.
    const Case cases[] = {
        {"not numbers", QStringLiteral("wide"), QStringLiteral("10s"), QString(), QStringLiteral("left")},
        {"out of range", QStringLiteral("400"), QStringLiteral("0"), QStringLiteral("5"), QStringLiteral("1,2,3")},
        {"fractions and signs", QStringLiteral("240.5"), QStringLiteral("2.5"), QStringLiteral("-30"),
         QStringLiteral("x,40")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Scoped, so this QSettings is destroyed and writes the file before the form below
            // reads it.
            const std::unique_ptr<QSettings> file = settingsFile();
            file->setValue(kept_settings::ArcKey, c.arc);
            file->setValue(kept_settings::TimeoutKey, c.timeout);
            file->setValue(kept_settings::DelayKey, c.delay);
            file->setValue(kept_settings::PositionKey, c.position);
        }
        TestForm form;
        form.keepSettingsIn(settingsFile());
        EXPECT_EQ(spin(form, "seSelfCalArc"), arc);
        EXPECT_EQ(spin(form, "seSelfCalTimeout"), timeout);
        EXPECT_EQ(spin(form, "seDelay"), delay);
        EXPECT_EQ(form.pos(), place);
    }
}

TEST_F(KeptSettingsTest, APlaceOffTheScreenIsBroughtBackOnIt)
{
    ASSERT_TRUE(dir.isValid());
    // The temporary QSettings is destroyed at the end of this statement, so the position is in the
    // file before the form is made.
    settingsFile()->setValue(kept_settings::PositionKey, QStringLiteral("5000,-300"));
    TestForm form;
    form.keepSettingsIn(settingsFile());
    // The whole frame must lie inside screenArea, not just its top-left corner.
    EXPECT_TRUE(form.screenArea.contains(form.frameGeometry())) << form.frameGeometry().x() << ","
                                                                << form.frameGeometry().y();
}

} // namespace
