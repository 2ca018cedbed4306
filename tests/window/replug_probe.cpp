// SPDX-License-Identifier: MIT
// Unplugs and plugs back a simulated encoder with the window on the X display of $DISPLAY, and
// leaves the "Cable disconnected!" box open as an engineer busy with the cable does: the box must
// come up over the window, the search must find the encoder again behind it and polling resume,
// and the box must close itself. Twice, since a second loss must bring its own box.
// Prints one line and exits 0 when all held; otherwise 1 (2 when the window system did not show
// the window).

#include "main_form.h"

#include "port_lister.h"
#include "probe_support.h"
#include "simulated_encoder.h"
#include "wait_for.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

using probe::fail;

class ProbeForm : public TMainForm {
public:
    QList<serial::PortEntry> ports;
    QList<serial::PortEntry> listPorts() const override { return ports; }

    QMessageBox *shownLossBox() const
    {
        const QList<QMessageBox *> shown = probe::shownLossBoxes(*this);
        return shown.isEmpty() ? nullptr : shown.first();
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return fail("no temporary folder");
    const QString link = dir.filePath(QStringLiteral("quarn"));
    sim::SimulatedEncoder encoder{sim::EncoderConfig{}};
    if (!encoder.setLinkPath(link))
        return fail("the simulator's link could not be made");

    ProbeForm form;
    form.ports = serial::extraPortEntries(link);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form, 30000))
        return fail("the window was never exposed", 2);
    auto *readEncoder = form.findChild<QCheckBox *>(QStringLiteral("cbBeriEnkoder"));
    if (!waitFor([&] { return readEncoder->isChecked(); }, 10000))
        return fail("the search did not find the simulated encoder");

    qint64 slowest = 0;
    for (int replug = 0; replug < 2; ++replug) {
        encoder.vanish();
        if (!waitFor([&] { return form.shownLossBox() != nullptr; }, 5000))
            return fail("no \"Cable disconnected!\" box after the unplug");
        if (!QTest::qWaitForWindowExposed(form.shownLossBox()->windowHandle(), 10000))
            return fail("the box was never exposed", 2);
        encoder.clearLog();
        encoder.reappear();
        QElapsedTimer clock;
        clock.start();
        // The search runs every 800 ms; the encoder is read again within a second of that.
        if (!waitFor([&] { return readEncoder->isChecked() && encoder.log().size() >= 3; }, 5000))
            return fail("the encoder plugged back was not read again while the box stood open");
        slowest = std::max(slowest, clock.elapsed());
        if (!waitFor([&] { return form.shownLossBox() == nullptr; }, 1000))
            return fail("the box stayed open after the encoder came back");
    }
    if (slowest > 1800) {
        std::printf("the encoder plugged back was read again only after %lld ms\n", static_cast<long long>(slowest));
        return 1;
    }
    std::printf("ok: read again %lld ms after the replug at the slowest, the box closed itself\n",
                static_cast<long long>(slowest));
    return 0;
}
