#include "KelvaraDlg.h"

#include "GoalText.h"
#include "ObstacleCloud.h"
#include "PanelRules.h"
#include "StepSlider.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextStream>

#include <chrono>
#include <thread>

namespace {

// Dialog units of the panel's font: x * (average character width) / 4,
// y * (character height) / 8.
struct DialogUnits {
  double cx, cy;
  explicit DialogUnits(const QFont& font) {
    QFontMetrics fm(font);
    const QString sample = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    cx = (fm.horizontalAdvance(sample) / 26.0 + 1) / 2.0;
    cy = fm.height();
  }
  QRect Rect(int x, int y, int w, int h) const {
    const int left = qRound(x * cx / 4), top = qRound(y * cy / 8);
    const int right = qRound((x + w) * cx / 4), bottom = qRound((y + h) * cy / 8);
    return QRect(left, top, right - left, bottom - top);
  }
};

void SetId(QWidget* w, int id) {
  w->setObjectName(QStringLiteral("id%1").arg(id));
  w->setProperty("controlId", id);
}

}  // namespace

CKelvaraDlg::CKelvaraDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint) {
  CreateControls();
  m_hIcon = QIcon(QStringLiteral(":/kelvara/kelvara.png"));
  OnInitDialog();
}

CKelvaraDlg::~CKelvaraDlg() {
  // No worker may outlive the panel or the world.
  m_Core.Shutdown();
}

QWidget* CKelvaraDlg::Control(int id) const {
  return findChild<QWidget*>(QStringLiteral("id%1").arg(id));
}

void CKelvaraDlg::CreateControls() {
  setWindowTitle(QStringLiteral("Kelvara"));
  QFont font;
  // "MS UI Gothic" where the machine has it, else a Japanese gothic face.
  font.setFamilies({QStringLiteral("MS UI Gothic"), QStringLiteral("IPAGothic"),
                    QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
  font.setPointSize(11);
  setFont(font);
  const DialogUnits du(font);
  // The right-hand boxes end at 360: the same 6-unit margin as on the left keeps their frame inside.
  setFixedSize(du.Rect(0, 0, 366, 318).size());

  // A caption wider than its box (the arm control captions in a Japanese face
  // wider than the template's) gets a smaller face of its own rather than lose its end.
  auto group = [&](const QString& title, int x, int y, int w, int h) {
    auto* g = new QGroupBox(title, this);
    g->setGeometry(du.Rect(x, y, w, h));
    QFont captionFont = font;
    const int room = g->width() - 2 * QFontMetrics(font).averageCharWidth();
    while (QFontMetrics(captionFont).horizontalAdvance(title) > room && captionFont.pointSize() > 6)
      captionFont.setPointSize(captionFont.pointSize() - 1);
    if (captionFont != font) g->setFont(captionFont);
    return g;
  };
  auto label = [&](const QString& text, int x, int y, int w, int h, Qt::Alignment align) {
    auto* l = new QLabel(text, this);
    l->setAlignment(align | Qt::AlignTop);
    l->setGeometry(du.Rect(x, y, w, h));
    return l;
  };
  auto button = [&](int id, const QString& text, int x, int y, int w, int h) {
    auto* b = new QPushButton(text, this);
    SetId(b, id);
    b->setGeometry(du.Rect(x, y, w, h));
    return b;
  };
  auto check = [&](int id, const QString& text, int x, int y, int w, int h) {
    auto* c = new QCheckBox(text, this);
    SetId(c, id);
    c->setGeometry(du.Rect(x, y, w, h));
    return c;
  };
  auto edit = [&](int id, int x, int y, int w, int h) {
    auto* e = new QLineEdit(this);
    SetId(e, id);
    e->setGeometry(du.Rect(x, y, w, h));
    return e;
  };
  auto info = [&](int id, int x, int y, int w, int h) {
    auto* e = new QPlainTextEdit(this);
    SetId(e, id);
    e->setReadOnly(true);
    e->setLineWrapMode(QPlainTextEdit::NoWrap);
    e->setGeometry(du.Rect(x, y, w, h));
    return e;
  };

  // Group boxes first, so that the controls inside lie above them.
  group(QStringLiteral("設定"), 6, 6, 186, 60);
  group(QStringLiteral("左アームコントロール"), 6, 72, 66, 108);
  group(QStringLiteral("右アームコントロール"), 186, 72, 66, 108);
  group(QStringLiteral("左アーム情報"), 78, 72, 102, 108);
  group(QStringLiteral("右アーム情報"), 258, 72, 102, 108);
  group(QStringLiteral("LeftArmTargetPosition"), 30, 186, 120, 66);
  group(QStringLiteral("RightArmTargetPosition"), 192, 186, 120, 66);
  group(QStringLiteral("双腕制御"), 12, 264, 330, 36);

  label(QStringLiteral("step"), 18, 24, 18, 8, Qt::AlignHCenter);
  const QString rows[7] = {"1", "2", "3", "4", "5", "6", "Hand"};
  for (int k = 0; k < 7; ++k) {
    const int y = 90 + 12 * k;
    label(rows[k], k == 6 ? 12 : 18, y + 2, k == 6 ? 18 : 10, 8, Qt::AlignLeft);
    label(rows[k], k == 6 ? 193 : 197, y + 2, k == 6 ? 17 : 10, 8, Qt::AlignLeft);
  }
  const char* goalLabels[6] = {"LeftX", "LeftY", "LeftZ", "RightX", "RightY", "RightZ"};
  for (int i = 0; i < 3; ++i) {
    label(goalLabels[i], 36, 198 + 18 * i + 3, 22, 8, Qt::AlignLeft);
    label(goalLabels[3 + i], 198, 198 + 18 * i + 3, 24, 8, Qt::AlignLeft);
  }

  m_ExitButton = button(IDC_EXIT, QStringLiteral("終了"), 282, 42, 36, 18);
  m_StepSlider = new CStepSlider(this);
  SetId(m_StepSlider, IDC_STEP_SLIDER);
  m_StepSlider->setTickPosition(QSlider::TicksBothSides);
  m_StepSlider->setGeometry(du.Rect(37, 18, 100, 15));
  m_StepEdit = edit(IDC_STEP_EDIT, 142, 23, 40, 14);
  m_GUICheck = check(IDC_GUI, QStringLiteral("GUI"), 18, 42, 27, 10);
  auto* dummy = button(IDC_DUMMY, QStringLiteral("dummy"), 132, 42, 24, 13);
  dummy->hide();
  m_StartButton = button(IDC_START, QStringLiteral("スタート"), 198, 18, 36, 18);
  for (int k = 0; k < 7; ++k) {
    const int y = 90 + 12 * k;
    button(1005 + k, QStringLiteral("-"), 30, y, 12, 12);
    button(1012 + k, QStringLiteral("+"), 48, y, 12, 12);
    button(1019 + k, QStringLiteral("-"), 210, y, 12, 12);
    button(1026 + k, QStringLiteral("+"), 229, y, 12, 12);
  }
  auto* stop = button(IDC_STOP, QStringLiteral("停止"), 198, 42, 36, 18);
  m_InfoL = info(IDC_INFO_L, 84, 84, 90, 90);
  m_InfoR = info(IDC_INFO_R, 264, 84, 90, 90);
  m_ManualCheck = check(IDC_MANUAL, QStringLiteral("手動"), 59, 42, 31, 10);
  auto* pathL = button(IDC_PATH_CREATE_L, QStringLiteral("経路作成"), 108, 198, 36, 18);
  pathL->setEnabled(false);
  auto* moveL = button(IDC_MOVE_L, QStringLiteral("Move"), 108, 228, 36, 18);
  m_GoalXL = edit(IDC_GOAL_XL, 60, 198, 40, 14);
  m_GoalYL = edit(IDC_GOAL_YL, 60, 216, 40, 14);
  m_GoalZL = edit(IDC_GOAL_ZL, 60, 234, 40, 14);
  auto* pathR = button(IDC_PATH_CREATE_R, QStringLiteral("経路作成"), 270, 198, 36, 18);
  pathR->setEnabled(false);
  auto* moveR = button(IDC_MOVE_R, QStringLiteral("Move"), 270, 228, 36, 18);
  m_GoalXR = edit(IDC_GOAL_XR, 222, 198, 40, 14);
  m_GoalYR = edit(IDC_GOAL_YR, 222, 216, 40, 14);
  m_GoalZR = edit(IDC_GOAL_ZR, 222, 234, 40, 14);
  auto* test = button(IDC_TEST, QStringLiteral("test"), 264, 12, 50, 14);
  m_PassPathEdit = edit(IDC_PASS_PATH, 18, 276, 198, 18);
  m_PassPathEdit->setReadOnly(true);
  auto* browse = button(IDC_BROWSE, QStringLiteral("参照"), 222, 276, 36, 18);
  auto* passMove = button(IDC_PASS_MOVE, QStringLiteral("Move"), 264, 276, 36, 18);
  m_SlowCheck = check(IDC_SLOW, QStringLiteral("Slow"), 306, 282, 31, 10);

  // Enter must not reach a visible button as the dialog's default: the hidden
  // "dummy" is the default, so Enter in an edit or check box runs nothing.
  for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);
  dummy->setDefault(true);

  // Tab order follows the template's order of controls.
  QWidget* previous = nullptr;
  for (int id : {1, 1000, 1001, 1002, 1004}) {
    QWidget* w = Control(id);
    if (previous) setTabOrder(previous, w);
    previous = w;
  }
  for (int id = 1005; id <= 1051; ++id) {
    if (id == IDC_DUMMY) continue;
    if (QWidget* w = Control(id)) {
      setTabOrder(previous, w);
      previous = w;
    }
  }

  m_StepSlider->m_OnDraw = [this] { OnStepSliderDraw(); };
  connect(m_StepEdit, &QLineEdit::textChanged, this, [this] { OnStepEditChange(); });
  connect(m_StartButton, &QPushButton::clicked, this, [this] { OnStart(); });
  connect(m_ExitButton, &QPushButton::clicked, this, [this] { OnExit(); });
  connect(m_GUICheck, &QCheckBox::clicked, this, [this] { OnGUI(); });
  connect(stop, &QPushButton::clicked, this, [this] { OnStop(); });
  connect(m_ManualCheck, &QCheckBox::clicked, this, [this] { OnManual(); });
  connect(pathL, &QPushButton::clicked, this, [this] { OnPathCreateL(); });
  connect(moveL, &QPushButton::clicked, this, [this] { OnMoveL(); });
  connect(pathR, &QPushButton::clicked, this, [this] { OnPathCreateR(); });
  connect(moveR, &QPushButton::clicked, this, [this] { OnMoveR(); });
  connect(test, &QPushButton::clicked, this, [this] { OnTest(); });
  connect(passMove, &QPushButton::clicked, this, [this] { OnPassMove(); });
  connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
}

void CKelvaraDlg::OnInitDialog() {
  setWindowIcon(m_hIcon);
  // The close box stays off (no close hint in the window flags).
  m_StepSlider->setRange(kStepSliderMin, kStepSliderMax);
  m_StepSlider->setTickInterval(5);
  m_StepSlider->setPageStep(5);
  m_StepSlider->setSingleStep(5);
  m_StepSlider->setValue(10);
  m_StepEdit->setText(QStringLiteral("0.01"));
  m_GUICheck->setChecked(true);
  CKelvaraSim::m_Stop = true;
  m_PoseListL.clear();
  m_PoseListR.clear();
  for (int i = 0; i < kJogButtons; ++i) Control(kJogFirstId + i)->installEventFilter(this);
  m_Core.SetInfoSink([this](const std::string& left, const std::string& right) {
    {
      std::lock_guard lock(m_infoMutex);
      m_infoLeft = left;
      m_infoRight = right;
    }
    QMetaObject::invokeMethod(this, "ShowInfo", Qt::QueuedConnection);
  });
  m_Core.StartStatusThread();
}

void CKelvaraDlg::ShowInfo() {
  // A Move holds the panel: the boxes show the latest texts once it has ended.
  if (m_moveHolds) {
    m_infoWaiting = true;
    return;
  }
  m_infoWaiting = false;
  std::string left, right;
  {
    std::lock_guard lock(m_infoMutex);
    left = m_infoLeft;
    right = m_infoRight;
  }
  SetInfo(QString::fromStdString(left), QString::fromStdString(right));
}

void CKelvaraDlg::SetInfo(const QString& left, const QString& right) {
  // The boxes take "\r\n" line ends; a plain text edit wants "\n".
  m_InfoL->setPlainText(QString(left).remove(QLatin1Char('\r')));
  m_InfoR->setPlainText(QString(right).remove(QLatin1Char('\r')));
}

void CKelvaraDlg::OnStepSliderDraw() {
  const int p = m_StepSlider->value();
  m_StepEdit->setText(QString::fromStdString(StepText(p)));
  CKelvaraSim::m_StepSize = StepFromSliderPosition(p);
}

void CKelvaraDlg::OnStepEditChange() {
  const double v = StepFromText(m_StepEdit->text().toStdString());
  m_StepSlider->setValue(SliderPositionForStep(v));
  CKelvaraSim::m_StepSize = TypedStepInEffect(v);
}

void CKelvaraDlg::OnGUI() { CKelvaraSim::m_GUI = m_GUICheck->isChecked(); }

void CKelvaraDlg::OnManual() { CKelvaraSim::m_Manual = m_ManualCheck->isChecked(); }

void CKelvaraDlg::OnStop() {
  m_Core.Stop();
  m_StartButton->setEnabled(true);
}

void CKelvaraDlg::OnExit() {
  if (m_exiting) return;
  m_exiting = true;
  m_ExitButton->setText(QStringLiteral("終了中..."));
  m_ExitButton->setEnabled(false);
  m_ExitButton->repaint();
  CKelvaraSim::m_Stop = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  m_Core.Shutdown();
  accept();
}

void CKelvaraDlg::reject() { OnExit(); }

void CKelvaraDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // For scripts that drive the panel from outside: KELVARA_CONTROLS names a
  // file that receives one line "ID X Y W H" per control, in pixels from the
  // panel's top-left corner.
  const QByteArray path = qgetenv("KELVARA_CONTROLS");
  if (path.isEmpty()) return;
  QFile file(QString::fromLocal8Bit(path));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return;
  QTextStream out(&file);
  for (QWidget* w : findChildren<QWidget*>()) {
    const int id = w->property("controlId").toInt();
    if (id == 0) continue;
    const QRect r = w->geometry();
    out << id << ' ' << r.x() << ' ' << r.y() << ' ' << r.width() << ' ' << r.height() << '\n';
  }
}

void CKelvaraDlg::closeEvent(QCloseEvent* event) {
  // The window's Close command is off, as is the close box; only Exit closes.
  if (!m_exiting) event->ignore();
  else QDialog::closeEvent(event);
}

bool CKelvaraDlg::eventFilter(QObject* watched, QEvent* event) {
  // Jog buttons: a left press stores the button's velocity, any left release
  // stops every joint. The event still reaches the button.
  const QEvent::Type type = event->type();
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const int id = watched->property("controlId").toInt();
    const int index = id - kJogFirstId;
    if (mouse->button() == Qt::LeftButton && index >= 0 && index < kJogButtons) {
      if (type == QEvent::MouseButtonPress) {
        const JogCommand c = JogCommandFor(index);
        (c.left ? CKelvaraSim::m_JointVelL : CKelvaraSim::m_JointVelR)[c.entry] = c.value;
      } else {
        for (int i = 0; i < kArmJoints; ++i) {
          CKelvaraSim::m_JointVelL[i] = 0;
          CKelvaraSim::m_JointVelR[i] = 0;
        }
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void CKelvaraDlg::Message(const QString& text) {
  QMessageBox::information(this, QApplication::applicationName(), text, QMessageBox::Ok);
}

bool CKelvaraDlg::ReadGoal(QLineEdit* x, QLineEdit* y, QLineEdit* z, int goal[3]) {
  QLineEdit* edits[3] = {x, y, z};
  for (int i = 0; i < 3; ++i) {
    const QString text = edits[i]->text();
    if (text.isEmpty()) {
      Message(QStringLiteral("ゴールを入力してください"));
      return false;
    }
    goal[i] = GoalTextToInt(text.toStdString().c_str());
  }
  return true;
}

void CKelvaraDlg::OnStart() {
  m_StartButton->setEnabled(false);
  m_StartButton->repaint();
  m_Core.Start(m_ManualCheck->isChecked());
}

namespace {
// While a Move holds the panel's thread, user input reaches only Stop, Exit
// and the Escape key: the panel's events are still handled (so that those
// three act), every other control stays inert.
class MoveInputFilter : public QObject {
public:
  MoveInputFilter(QWidget* stop, QWidget* exit) : m_stop(stop), m_exit(exit) {}

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The window system's input reaches the panel's window first, which hands
    // it on to the widget under the pointer or with the focus: the widgets
    // are where it is sorted.
    if (!watched->isWidgetType()) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::ShortcutOverride:
        return watched != m_stop && watched != m_exit;
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) return false;
        return watched != m_stop && watched != m_exit;
      default:
        return false;
    }
  }

private:
  QWidget* m_stop;
  QWidget* m_exit;
};

// A Move holds the panel until the arm has arrived: show it, and keep Stop,
// Exit and Escape alive meanwhile.
class MoveHold {
public:
  MoveHold(CKelvaraCore& core, QWidget* stop, QWidget* exit, bool& moving)
      : m_filter(stop, exit),
        m_scope(core,
                [] {
                  QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                  return true;
                }),
        m_moving(moving) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    qApp->installEventFilter(&m_filter);
    m_moving = true;
  }
  ~MoveHold() {
    m_moving = false;
    qApp->removeEventFilter(&m_filter);
    QApplication::restoreOverrideCursor();
  }

private:
  MoveInputFilter m_filter;
  CKelvaraCore::PollScope m_scope;
  bool& m_moving;
};
}  // namespace

void CKelvaraDlg::OnMoveL() {
  int goal[3];
  if (!ReadGoal(m_GoalXL, m_GoalYL, m_GoalZL, goal)) return;
  {
    MoveHold hold(m_Core, Control(IDC_STOP), m_ExitButton, m_moveHolds);
    m_Core.MoveLeft(goal[0], goal[1], goal[2], m_PoseListL);
  }
  if (m_infoWaiting) ShowInfo();
}

void CKelvaraDlg::OnMoveR() {
  int goal[3];
  if (!ReadGoal(m_GoalXR, m_GoalYR, m_GoalZR, goal)) return;
  {
    MoveHold hold(m_Core, Control(IDC_STOP), m_ExitButton, m_moveHolds);
    m_Core.MoveRight(goal[0], goal[1], goal[2], m_PoseListR);
  }
  if (m_infoWaiting) ShowInfo();
}

void CKelvaraDlg::OnPathCreateL() {
  m_PoseListL.clear();
  int goal[3];
  if (!ReadGoal(m_GoalXL, m_GoalYL, m_GoalZL, goal)) return;
  if (GoalOnObstacle(CKelvaraSim::m_Obstacles, goal[0], goal[1], goal[2]))
    Message(QStringLiteral("ゴールが障害物"));
}

void CKelvaraDlg::OnPathCreateR() {
  m_PoseListR.clear();
  int goal[3];
  ReadGoal(m_GoalXR, m_GoalYR, m_GoalZR, goal);
}

void CKelvaraDlg::OnPassMove() {
  m_Core.StartPassThread(m_PassPath, m_SlowCheck->isChecked(), m_PoseListL, m_PoseListR);
}

void CKelvaraDlg::OnBrowse() {
  const QString path = QFileDialog::getOpenFileName(
      this, QStringLiteral("双腕Passのファイルを選択してください"), QString(),
      QStringLiteral("(*.txt)"));
  if (path.isEmpty()) return;
  m_PassPath = path.toStdString();
  m_PassPathEdit->setText(path);
}
