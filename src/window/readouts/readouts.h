// SPDX-License-Identifier: MIT
#pragma once

// Everything the window shows of the poll replies, behind one boundary: the three position
// panels, speed, temperature, signal level and air gap, the fourteen status lamps, the
// communication lamp, the dial and the hexadecimal echo. The poll step hands it each reply it
// decoded (or could not); the readouts take the latest reading of each kind and show them once a
// painted frame, paced to the screen, or at once while the window is not shown at all. A window
// out of sight (minimised, wholly covered) shows nothing until it comes back.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AngleDial;
class CoveredWindowWatch;
class EchoLabel;
class LampPanel;
class PaintPacer;
class QCheckBox;
class QLabel;
class QWidget;
class ReadoutLabel;

namespace quarn {
struct PollReading;
}

class Readouts {
public:
    struct Controls {
        ReadoutLabel *degrees = nullptr;
        ReadoutLabel *counts = nullptr;
        ReadoutLabel *turns = nullptr;
        QLabel *speed = nullptr;
        QLabel *temperature = nullptr;
        QLabel *signalLevel = nullptr;
        QLabel *airGap = nullptr;
        EchoLabel *echoFirst = nullptr;
        EchoLabel *echoSecond = nullptr;
        LampPanel *comm = nullptr;
        AngleDial *dial = nullptr;
        // Chooses which of the two status words reaches the lamps.
        QCheckBox *persistentStatus = nullptr;
        // The fourteen status lamps, in the order of the status word's lamp table.
        QList<QWidget *> statusLamps;
    };

    // `window`: the top level whose frames are paced and whose sight is watched. `echoOnShow`:
    // the window's BufDisp, the echo label the next complete cycle goes to. `onScreen`: whether
    // the readouts can be seen now.
    Readouts(QWidget &window, const Controls &controls, quint8 &echoOnShow, std::function<bool()> onScreen);
    ~Readouts();
    Readouts(const Readouts &) = delete;
    Readouts &operator=(const Readouts &) = delete;

    // A reading decoded from the reply to poll index `index`.
    void take(const quarn::PollReading &reading, int index, const QByteArray &reply);
    // A reply that is no reading: its echo line only, marked.
    void takeSpoilt(int index, const QByteArray &reply);
    // "Not connected": the readouts with their captions and dashes, the lamps silver, the
    // communication lamp at its first colour, no pointer, no echo, nothing held back.
    void clear();

    // Paints a control now, frame or no frame (the port search shows each step with it).
    PaintPacer &pacer() { return *m_pacer; }
    // Whether other windows cover the window wholly, so that nothing of it can be seen.
    bool coveredWholly() const;

private:
    struct Pending;
    void showOrAskForFrame();
    void showPending();
    void collectEchoLine(int index, const QByteArray &reply, bool intact);
    void showStatusBits(quint16 word);

    Controls m_controls;
    quint8 &m_echoOnShow;
    std::function<bool()> m_onScreen;
    QWidget &m_window;
    PaintPacer *m_pacer = nullptr;
    CoveredWindowWatch *m_coveredWatch = nullptr;
    std::unique_ptr<Pending> m_pending;
    // The echo lines of the cycle in progress, ahead of the hidden label that collects them;
    // none while that label's text is up to date.
    std::optional<QString> m_echoCollected;
    // The communication lamp's colour before the first reply, which clear() brings back.
    quint32 m_commLampFirstColour = 0;
};
