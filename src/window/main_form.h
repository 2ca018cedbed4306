// SPDX-License-Identifier: MIT
#pragma once

// The program's one window: every control, the two timers that drive the encoder link, and
// all program state as fields. Computations on bytes live in src/protocol/; this class wires
// their results to the controls.

#include <QByteArray>
#include <QMargins>
#include <QSize>
#include <QString>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include "debug_record.h"
#include "port_lister.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QIODevice>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class PortSearchRun;
class Readouts;
class TrendWindow;
class QScrollArea;
class QSettings;
class QTimer;

namespace Ui {
class TMainForm;
}

namespace serial {
class SerialPort;
enum class TransactionResult;
enum class ReplyLook;
}

namespace sequences {
class EncoderExchange;
struct SequenceOutcome;
}

namespace quarn {
struct EncoderIdentity;
struct SelfCalLamps;
class TrendHistory;
}

class TMainForm : public QWidget {
    Q_OBJECT
public:
    enum class MessageKind {
        Warning,
        Error,
        Information,
        // "Cable disconnected!": a warning that waits for nobody. The search and the poll go on
        // behind it, and it closes itself once an encoder answers again.
        ConnectionLost,
    };

    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    // Keeps the self-calibration's arc and timeout, the delay between readings and the window's
    // place in `settings` between runs: what it holds is taken now (a value it cannot read
    // leaves the box at its first value), and what the window has is written when it closes.
    // Without it, as in the tests, nothing is kept.
    void keepSettingsIn(std::unique_ptr<QSettings> settings);

    // --- Serial link -------------------------------------------------------------------------
    // Handle of the open port, -1 when none is open.
    int ComID = -1;
    // Reply of the current transaction, shared by most exchanges.
    QByteArray RxBuffer;
    // The last decoded poll reply as hexadecimal text.
    QByteArray RxBufferHex;

    // Stops polling, resets the read-outs to "not connected" and closes the port.
    void CloseComPort();
    // Creates a port, opens `path` and makes it the window's port with a new handle in ComID.
    // An already open port is closed first. False when the port cannot be created or opened.
    bool OpenComPort(const QString &path);
    // The open port, for configuring it during the search; null when none is open.
    serial::SerialPort *openPort() const { return m_port.get(); }

    // --- Encoder identity ----------------------------------------------------------------------
    QByteArray ver_header;
    QByteArray prebrana_serijska;
    QByteArray prebran_ident;
    quint8 Firmware_Verzija_Jedra_Major = 0;
    quint8 Firmware_Verzija_Jedra_Minor = 0;
    quint8 Firmware_Verzija_Protokola = 0;
    quint32 Firmware_Verzija_Jedra_Revision = 0;
    quint8 resolucija_bitov = 0;
    qint32 Enkoder_CPR = 1;
    quint8 Multiturn = 0;
    quint32 Singleturn_maska = 0;
    float PremerKodeRinga = 0.0F;
    qint32 EncDolzinaKode = 0;
    float AirGapK = 0.0F;
    float AirGapN = 0.0F;

    // --- Poll cycle ------------------------------------------------------------------------------
    quint8 TrenutniUkazIdx = 0;
    quint8 BufDisp = 0;
    qint64 MTST_value = 0;
    qint32 ST_value = 0;
    qint16 MT_value = 0;
    bool Encoder_Error = false;
    float kot = 0.0F;
    qint8 Temperatura = 0;
    quint16 SignalLevel = 0;

    // One poll step that waits for its reply; true when it came whole and was decoded. The poll
    // timer's steps leave their replies instead (pollStepLeavingReply); tests and benches step
    // the cycle with this one.
    bool BeriPozicijo();

    // --- Port discovery and identification (discovery.cpp) -----------------------------------
    // Asks the encoder on the open port who it is. True when a Quarn-2 answered: its identity is
    // then in the fields above, in the three identity labels and in the controls that depend on
    // the turn type and the firmware.
    bool BeriVerzijo();
    // The ports the search walks, in order: QUARN_EXTRA_PORTS, then the system's serial ports.
    virtual QList<serial::PortEntry> listPorts() const;

    // --- Configuration commands and self-calibration (commands.cpp, self_calibration_run.cpp) -
    // "Multiturn 0", "Set zero here", "Reset to Factory" and "Reset" (beside "Persistent status").
    void btnMTzeroClick();
    void btnSTzeroClick();
    void btnResetFactoryClick();
    void btnResetPersistentStatusClick();
    // "Start Self-Cal": runs the encoder's self-calibration and reports its outcome.
    void btnStartSelfCalClick();

    // --- Diagnostics: debug record, harmonics, recording (diagnostics.cpp) -------------------
    // "Unlock": opens the encoder's debug mode.
    void btnDebugUnlockClick();
    // "Read": reads and shows the debug record; also run by the poll tick.
    void btnDebugReadClick();
    // DebugSamples and the decoded fields of the last debug record read; kept after a failed
    // reading.
    quarn::DebugRecord DebugData;
    // The recording file, open exactly while a recording runs, and the clock reading taken
    // right after its header was written.
    std::unique_ptr<QIODevice> ShraniFajl;
    qint64 ShraniStart = 0;

    // --- Timers ----------------------------------------------------------------------------------
    // Port search at start-up and after a lost connection.
    QTimer *InitTimer = nullptr;
    // One poll step per tick while "Read encoder" is ticked.
    QTimer *TimerBeriEnkoder = nullptr;

protected:
    // Sends `request` on the port `port` (always ComID) and collects `expectedLength` bytes of
    // reply within 300 ms. 0: complete; -1: fewer bytes came (reply holds them); -3: no port,
    // or the write failed (the port is then closed and "Cable disconnected!" shown), reply
    // unchanged.
    int ComTransaction(int port, const QByteArray &request, qint32 expectedLength,
                       QByteArray &reply);
    // The code ComTransaction returns for `result`; a failed write closes the port and says
    // "Cable disconnected!".
    int transactionCode(serial::TransactionResult result);

    // Every message box of the program: modal, one OK button. All but ConnectionLost wait for
    // the OK.
    virtual void showMessage(MessageKind kind, const QString &text);
    // A new, closed port object of the platform's kind.
    virtual std::unique_ptr<serial::SerialPort> createPort();
    // A port search started by InitTimer has ended; `found`: an encoder answered, its port is
    // the window's and polling has started.
    virtual void portSearchEnded(bool /*found*/) {}

    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    // The part of the screen the window may take: the available area of the screen it is on
    // (without panels and docks); empty when there is no screen.
    virtual QRect availableScreenArea() const;

private:
    // --- Serial link: private (serial_link.cpp) ------------------------------------------------
    // While one exists no port search runs: an operator sequence (a command, the
    // self-calibration, the debug unlock or reading) talks only to the encoder it began with.
    // The outermost one leaves the window waiting to search when the port is gone by then.
    class SearchHold {
    public:
        explicit SearchHold(TMainForm &form);
        ~SearchHold();
        SearchHold(const SearchHold &) = delete;
        SearchHold &operator=(const SearchHold &) = delete;

    private:
        QPointer<TMainForm> m_form;
    };
    int m_searchHoldDepth = 0;

    void FormCreate();
    void FormClose();
    // Where the settings are kept; none unless keepSettingsIn gave it.
    std::unique_ptr<QSettings> m_keptSettings;
    void writeKeptSettings();
    void FormDestroy();
    void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    // Shows the part of the layout of size `layoutSize` (from its top-left corner) with the
    // window's frame placed at `framePosition`, both kept within the screen: the client area is
    // the layout's size where that fits, and the window scrolls where it does not.
    void showLayoutPart(QSize layoutSize, QPoint framePosition);
    // The frame the window manager draws around the window; none until one did.
    QMargins windowFrameMargins() const;
    // Where the window's outer top-left corner is, frame included.
    QPoint framePosition() const;
    void seDelayChange();
    void InitTimerTimer();
    void TimerBeriEnkoderTimer();
    void cbShranjujMeritveDebugClick();

    // Makes `port` (open) the window's port with a new handle in ComID.
    void adoptPort(std::unique_ptr<serial::SerialPort> port);

    // --- Port discovery and identification: private (discovery.cpp) --------------------------
    // Lists the ports and starts a search over them on a thread of its own; the window goes on
    // answering meanwhile, and takeSearchResult takes what it found.
    void startPortSearch();
    void takeSearchResult();
    // Asks a search in progress to end after its current attempt.
    void stopPortSearch();
    // The search in progress, with ports of its own; none between searches.
    PortSearchRun *m_searchRun = nullptr;
    // Fills the identity fields, the identity labels and the controls that depend on the turn
    // type and the firmware.
    void showIdentity(const quarn::EncoderIdentity &identity);
    // Why the last OpenComPort failed.
    QString m_openErrorText;
    // The open "Cable disconnected!" box, closed when an encoder answers again; one at a time.
    QPointer<QWidget> m_connectionLostBox;

    // --- Poll cycle: private (poll_cycle.cpp) --------------------------------------------------
    // "Read encoder" ticked or unticked: the cycle restarts at its first command.
    void cbBeriEnkoderClick();
    // At a short poll interval a step costs the thread two wake-ups, one for the tick and one for
    // the reply, and the second costs about as much as all the rest of the step. So up to this
    // interval a tick sends its request and leaves the reply on the line; the next tick collects
    // and decodes it before sending its own. A reply is then shown one tick later, less than a
    // painted frame.
    static constexpr int LeavesReplyUpToIntervalMs = 20;
    // A poll request sent by the last tick whose reply is still to be collected: by the next
    // tick, or first thing when anything else is to use the port or the poll stops
    // (poll_state.h, as the pending readings below).
    struct LeftPollReply;
    std::unique_ptr<LeftPollReply> m_leftPollReply;
    // A poll step that sends its request and leaves the reply, for the next tick to take, or
    // with `lookWhenDue` for m_replyLookTimer at the time it is due. A tick whose left reply is
    // still on its way sends nothing.
    void pollStepLeavingReply(bool lookWhenDue);
    enum class LeftReplyLook { None, Taken, Pending, Failed };
    // Takes and decodes the left reply if it has come, without waiting for it. Failed: it did
    // not come whole within its window, and the step has failed as one that waited would have.
    LeftReplyLook lookAtLeftPollReply(serial::ReplyLook look);
    // Looks at the left reply when it is due, and again soon while it has not come.
    QTimer *m_replyLookTimer = nullptr;
    bool m_replyLookIsDue = false;
    // Takes a left debug record's reply as btnDebugReadClick takes one it waited for.
    void takeLeftDebugRecord(serial::TransactionResult result, const QByteArray &reply);
    // A debug record's exchange that lost the port leaves the window searching, as a failed
    // poll step does.
    void searchAgainIfPortLost();
    void replyLookTimerTimer();
    // Starts m_replyLookTimer for the left request's reply, at the time it is due.
    void startReplyLook();
    void lookAgainWhenDue();
    // Collects and decodes the reply left by the last tick, if any. False when it did not come
    // whole: the step has then failed as a step that waited for it would have (port closed,
    // search re-armed).
    bool collectLeftPollReply();
    // Ends a step whose request could not be sent or whose left reply did not come whole.
    void endFailedPollStep();
    // The readouts, lamps, dial and echo, which take each decoded reply and show it at the next
    // painted frame (readouts/readouts.h).
    std::unique_ptr<Readouts> m_readouts;
    // Everything the window shows of an encoder, back to "not connected" in one place: the
    // readouts, the identity, the turns, the lamps, the dial's pointer and the echo. Without a
    // port nothing may look like a reading.
    void showNotConnected();
    // The identified encoder as the poll decoding and the command sequences need it: turn type,
    // resolution, mask, air-gap coefficients, firmware and ring diameter.
    quarn::EncoderIdentity pollIdentity() const;
protected:
    // Decodes the reply of poll index 1 to 7 in RxBuffer into the fields, and the controls
    // take it at the next painted frame. Virtual so that a benchmark can time it.
    virtual void DecodeResponse(int index);
    // Whether the window can be seen: shown, not minimised or otherwise hidden by the window
    // system, and not wholly covered by other windows. Held-back readings are shown only then.
    virtual bool readoutsOnScreen() const;
private Q_SLOTS:
    void on_cbBeriEnkoder_toggled(bool) { cbBeriEnkoderClick(); }
private:

    // --- Commands and self-calibration: private (commands.cpp, self_calibration_run.cpp) -------
    // While one exists the command buttons are disabled, so that no second sequence can start
    // inside the pauses of the first; the outermost one gives them back their states.
    class CommandRunGuard {
    public:
        explicit CommandRunGuard(TMainForm &form);
        ~CommandRunGuard();
        CommandRunGuard(const CommandRunGuard &) = delete;
        CommandRunGuard &operator=(const CommandRunGuard &) = delete;

    private:
        QPointer<TMainForm> m_form;
        SearchHold m_searchHold;
    };
    void disableCommandButtons();
    void restoreCommandButtons();
    QByteArray commandIdentity() const;
    // The command sequences' link to the encoder: the window's transaction, its pauses, and the
    // position readings shown as poll replies are.
    class SequenceLink;
    // Runs a command sequence with polling paused, and says what a failed one had changed.
    void runCommandSequence(const std::function<sequences::SequenceOutcome(sequences::EncoderExchange &)> &sequence);
    // --- Trend (trend_chart.cpp) ---------------------------------------------------------------
    // The decoded signal level, air gap, temperature and speed of the last minutes, and the
    // losses among them; shown by the trend window (Ctrl+T).
    std::unique_ptr<quarn::TrendHistory> m_trend;
    QElapsedTimer m_trendClock;
    QPointer<TrendWindow> m_trendWindow;
    void showTrendWindow();

    // The line in the top band that says what the last command's read-back confirmed; empty
    // from the start of the next command, or after one that failed.
    void showCommandResult(const QString &text);
    // Colours the seven lamps of the self-calibration status.
    void showSelfCalLamps(const quarn::SelfCalLamps &lamps);
    // Marks the report beside the group's title with the serial number of the encoder it belongs
    // to and the time it was made; a null serial number clears the mark.
    void markSelfCalResult(const QString &serialNumber);
    int m_commandRunDepth = 0;
    // Whether the outermost sequence began with a port open: only then does a request that finds
    // no port mean that the encoder was lost midway (the self-calibration names the step).
    bool m_commandStartedWithPort = false;
    QList<std::pair<QPointer<QWidget>, bool>> m_commandButtonStates;
    // The command button that had the focus when the outermost run began; it gets it back.
    QPointer<QWidget> m_commandFocus;
    // The identified encoder when the outermost run began: "Reset" follows the firmware when
    // another encoder was identified during the run.
    QByteArray m_identityAtCommandStart;
private Q_SLOTS:
    // Connected by name when the form is set up. A click that reaches a button while a
    // sequence runs (identification may enable "Reset" meanwhile) starts nothing.
    void on_btnMTzero_clicked() { if (m_commandRunDepth == 0) btnMTzeroClick(); }
    void on_btnSTzero_clicked() { if (m_commandRunDepth == 0) btnSTzeroClick(); }
    void on_btnResetFactory_clicked() { if (m_commandRunDepth == 0) btnResetFactoryClick(); }
    void on_btnResetPersistentStatus_clicked()
    {
        if (m_commandRunDepth == 0)
            btnResetPersistentStatusClick();
    }
    void on_btnStartSelfCal_clicked() { if (m_commandRunDepth == 0) btnStartSelfCalClick(); }
private:

    // --- Diagnostics: private (diagnostics.cpp) --------------------------------------------------
protected:
    // Where recordings are written: the program's directory when a file can be created there,
    // otherwise the user's documents folder.
    virtual QString recordingDirectory() const;
    // A monotonic clock in milliseconds for the recording's time column and its duration.
    virtual qint64 recordingClockMs() const;
    // The local date and time that names a new recording.
    virtual QDateTime recordingStartTime() const;
    // A new, closed file object for the recording at `path`.
    virtual std::unique_ptr<QIODevice> createRecordingFile(const QString &path);
    // The local date and time a self-calibration's result is marked with.
    virtual QDateTime selfCalResultTime() const;
    // The local time a debug record was shown at, for its mark once the encoder is lost.
    virtual QTime debugRecordTime() const;
private Q_SLOTS:
    void on_btnDebugUnlock_clicked() { btnDebugUnlockClick(); }
    void on_btnDebugRead_clicked() { btnDebugReadClick(); }
private:
    // Decodes a debug record's reply into DebugData and shows it: the chart, the code label, the
    // harmonic bars, and a recording row while recording.
    void takeDebugRecord(const QByteArray &reply);
    // Sends the debug record's request after a poll tick's reply and leaves it for the look
    // timer, so that the tick holds the window no longer than a poll step does.
    void sendDebugRecordRequest();
    // Set by a poll tick that reads the debug record too: its request goes once the tick's poll
    // reply has been taken.
    bool m_debugAfterPollReply = false;
    // The three bars of the harmonic analysis for the current DebugData.
    void AnalyzeCodeHarmonics();
    // Shows DebugData on the chart and in the code label.
    void showDebugRecord();
    // Appends one row for DebugData to the open recording; a write error stops the recording.
    void writeRecordingRow();
    void startRecording();
    void stopRecording();
    // Set while a debug reading runs: its message box keeps the event loop going, and a poll
    // tick meanwhile must not start another reading.
    bool m_debugReadingActive = false;
    // The recording's full file name, for its error messages.
    QString m_recordingPath;
    // When the record on the chart was read; invalid while the chart shows none.
    QTime m_debugRecordShownAt;
    // After a loss the chart and the bars stay as the last record, marked with its time.
    void markDebugRecordAsLast();

    std::unique_ptr<Ui::TMainForm> ui;
    std::unique_ptr<serial::SerialPort> m_port;
    int m_nextPortHandle = 1;
    // The layout's caption without the version: the title of the message boxes.
    QString m_applicationTitle;
    // The widget that received the key press being handled, so that the same press travelling
    // up to the parents is not taken twice.
    QPointer<QWidget> m_keyReceiver;

    // The form's controls stand on m_layoutArea, which scrolls in m_scrollArea where the screen is
    // too small for the part of the layout on show (m_layoutSize).
    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_layoutArea = nullptr;
    QSize m_layoutSize;
    // Where the frame was last asked to go, and with which frame: the window is fitted again
    // when the window manager's frame turns out different.
    QPoint m_framePosition;
    QSize m_fittedFrame;
};
