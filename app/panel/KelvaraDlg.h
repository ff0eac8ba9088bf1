#pragma once

#include "KelvaraCore.h"
#include "KelvaraSim.h"

#include <QDialog>
#include <QIcon>

#include <mutex>
#include <string>

class CStepSlider;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// Control ids of the panel; each control's object name is "id<number>".
enum ControlId : int {
  IDC_EXIT = 1,
  IDC_STEP_SLIDER = 1000,
  IDC_STEP_EDIT = 1001,
  IDC_GUI = 1002,
  IDC_DUMMY = 1003,
  IDC_START = 1004,
  IDC_STOP = 1033,
  IDC_INFO_L = 1034,
  IDC_INFO_R = 1035,
  IDC_MANUAL = 1036,
  IDC_PATH_CREATE_L = 1037,
  IDC_MOVE_L = 1038,
  IDC_GOAL_XL = 1039,
  IDC_GOAL_YL = 1040,
  IDC_GOAL_ZL = 1041,
  IDC_PATH_CREATE_R = 1042,
  IDC_MOVE_R = 1043,
  IDC_GOAL_XR = 1044,
  IDC_GOAL_YR = 1045,
  IDC_GOAL_ZR = 1046,
  IDC_TEST = 1047,
  IDC_PASS_PATH = 1048,
  IDC_BROWSE = 1049,
  IDC_PASS_MOVE = 1050,
  IDC_SLOW = 1051,
};

// The control panel "Kelvara".
class CKelvaraDlg : public QDialog {
  Q_OBJECT
public:
  explicit CKelvaraDlg(QWidget* parent = nullptr);
  ~CKelvaraDlg() override;

  QWidget* Control(int id) const;

  QIcon m_hIcon;
  CKelvaraSim m_Kelvara;
  PoseList m_PoseListL;
  PoseList m_PoseListR;
  std::string m_PassPath;
  CKelvaraCore m_Core{m_Kelvara};

  CStepSlider* m_StepSlider = nullptr;
  QLineEdit* m_StepEdit = nullptr;
  QCheckBox* m_GUICheck = nullptr;
  QPushButton* m_ExitButton = nullptr;
  QPlainTextEdit* m_InfoL = nullptr;
  QPlainTextEdit* m_InfoR = nullptr;
  QPushButton* m_StartButton = nullptr;
  QCheckBox* m_ManualCheck = nullptr;
  QLineEdit* m_GoalXL = nullptr;
  QLineEdit* m_GoalYL = nullptr;
  QLineEdit* m_GoalZL = nullptr;
  QLineEdit* m_GoalXR = nullptr;
  QLineEdit* m_GoalYR = nullptr;
  QLineEdit* m_GoalZR = nullptr;
  QLineEdit* m_PassPathEdit = nullptr;
  QCheckBox* m_SlowCheck = nullptr;

  // Handlers
  void OnStepSliderDraw();
  void OnStepEditChange();
  void OnStart();
  void OnExit();
  void OnGUI();
  void OnStop();
  void OnManual();
  void OnPathCreateL();
  void OnMoveL();
  void OnPathCreateR();
  void OnMoveR();
  void OnTest() {}
  void OnPassMove();
  void OnBrowse();

  // Shows a message box titled with the program's name, with an OK button.
  void Message(const QString& text);

public slots:
  void reject() override;  // Escape and every other Cancel run the Exit sequence

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
  void ShowInfo();  // the latest texts of the status display

private:
  void CreateControls();
  void OnInitDialog();
  void SetInfo(const QString& left, const QString& right);
  bool ReadGoal(QLineEdit* x, QLineEdit* y, QLineEdit* z, int goal[3]);

  bool m_exiting = false;
  bool m_moveHolds = false;    // a Move holds the panel's thread
  bool m_infoWaiting = false;  // texts came meanwhile, to be shown when it ends
  // Handed over from the status display's thread under the lock, so that
  // the hand-over does not rest on the event queue's inner locking.
  std::mutex m_infoMutex;
  std::string m_infoLeft, m_infoRight;
};
