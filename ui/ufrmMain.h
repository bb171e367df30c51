#pragma once

#include "TButton.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "data/Statement.h"
#include "run/Statements.h"
#include "settings/IniFileStorage.h"
#include "ufrmMainStorage.h"

#include <QFont>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QCloseEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace quillmark::ui {

// The one window: connection and table details, Start/Stop, Close and the status line.
class TfrmMain : public QWidget {
    Q_OBJECT
  public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Controls, in the order the window creates them (that order decides the accelerators).
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QFrame* Bevel1;
    QLabel* Label8;
    QLabel* lblStatus;
    QLineEdit* edtServer;
    QLineEdit* edtDB;
    QLineEdit* edtTable;
    QLineEdit* edtColSource;
    QLineEdit* edtColTarget;
    TButton* btnStart;
    QRadioButton* rbAuthWin;
    QRadioButton* rbAuthSQL;
    QLineEdit* edtLogin;
    QLineEdit* edtPW;
    TButton* btnClose;
    QLineEdit* edtColKey;
    // Holds the two radio buttons as one choice for a screen reader; not a control of its own.
    QWidget* authGroup = nullptr;

    // Components the window owns for the life of the process.
    quillmark::data::Connection connMain;
    quillmark::data::Query qryMain{connMain};
    quillmark::data::Statement dmlMain{connMain};
    // The settings file, read here; written once at the end of the program, after fsMain's last
    // save (by the start-up as the loop ends, else when iniMain is destroyed).
    quillmark::settings::IniFileStorage iniMain{mainSettingsFile()};
    FormStorageFilter fsMain{*this, iniMain};

    // Starts a run when idle (returns when it has ended); only requests the stop while running.
    void btnStartClick();
    void btnCloseClick();
    // A close that cannot wait for a whole run (the session ends): a run stops after its row in
    // progress, then the window closes as the close box closes it.
    void stopAndClose();

    // The window's direct children as a screen reader reads them: in Tab order, labels before their
    // boxes.
    QWidgetList readingOrder() const;

  protected:
    // Asked by the close box, the system menu, Alt+F4 and btnCloseClick alike.
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void SetIdle(bool Idle);
    // The start-up position: the whole window, frame included, in the middle of the screen.
    void centreOnScreen();
    void ConvertRows();
    // The run's table and column names, as typed.
    quillmark::run::TableNames runNames() const;
    // The error box: caption "Error", the error icon, one OK button, the text as it stands.
    void showError(const QString& text);

    // The click of btnStart; ends the program afterwards if a close was asked for during the run.
    void startClicked();
    // Labels size themselves to their text, keeping the edge they are aligned to.
    void sizeLabels();
    // Only the checked radio button is a tab stop.
    void setRadioTabStops();

    // The window's labels, with what each was last sized for.
    struct SizedLabel {
        QLabel* label;
        bool measured = false;
        QString text;
        QFont font;
    };
    std::vector<SizedLabel> sizedLabels_;

    bool FAbort = false;
    // A close asked for during a run; honoured once the run has ended.
    bool closeRequested_ = false;
    // The frame's place (in the window system's pixels) before the window was maximised, where a
    // restore puts it back; window managers that never saw it there restore it elsewhere.
    std::optional<QPoint> restoredFrame_;
};

} // namespace quillmark::ui
