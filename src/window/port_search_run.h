// SPDX-License-Identifier: MIT
#pragma once

// The port search on a thread of its own. Each identification attempt on a silent port waits
// out a reply window, and a pass over a few ports and seven rates takes seconds: on the window's
// thread it would leave the window unable to move, close or answer the window system. The run
// opens the ports it is given, tries every rate, and hands the first port whose encoder
// identified itself back to the window's thread, still open.
//
// The window is told what is being tried (queued to its thread), and each attempt waits until
// the window has shown it, so that the port list and the rate group follow the search step by
// step as an engineer watches it.

#include "identification.h"
#include "port_lister.h"
#include "serial_port.h"

#include <QObject>
#include <QSemaphore>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QThread;

class PortSearchRun : public QObject {
    Q_OBJECT
public:
    struct Result {
        // Open, identified and living on the window's thread; null when none answered.
        std::unique_ptr<serial::SerialPort> port;
        int portIndex = -1;
        int rateIndex = -1;
        std::optional<quarn::EncoderIdentity> identity;
    };

    // One closed port per entry (null ones are skipped), made on the window's thread; the run
    // takes them over. `retained` is the resolution an identification with an unknown
    // resolution code keeps.
    PortSearchRun(QList<serial::PortEntry> entries, std::vector<std::unique_ptr<serial::SerialPort>> ports,
                  quarn::Resolution retained, QObject *parent = nullptr);
    // Stops the search after the attempt in progress and waits for its thread.
    ~PortSearchRun() override;

    void start();
    // The search ends after the attempt in progress; the port being tried is closed.
    void stop();
    // The window has shown what the last signal said: the next attempt may go.
    void acknowledge();
    // What the search found; valid once finished() has been emitted.
    Result takeResult();

Q_SIGNALS:
    void portSelected(int portIndex);
    // Why the port could not be opened, with advice when the system tells who holds it.
    void openFailed(int portIndex, const QString &why);
    void rateSelected(int portIndex, int rateIndex);
    void portReleased(int portIndex);
    // An identification request could not be written: the device went away under the port.
    void writeFailed(int portIndex);
    void finished();

private:
    void run();
    // Waits for the window to acknowledge the last signal; false when the search is stopping.
    bool awaitShown();
    bool stopping() const { return m_stop.load(); }

    QList<serial::PortEntry> m_entries;
    std::vector<std::unique_ptr<serial::SerialPort>> m_ports;
    quarn::Resolution m_retained;
    QThread *m_windowThread;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_stop = false;
    QSemaphore m_shown;
    Result m_result;
};
