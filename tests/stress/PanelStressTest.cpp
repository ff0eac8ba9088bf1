#include "KelvaraDlg.h"
#include "StepSlider.h"
#include "StressSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
using Clock = std::chrono::steady_clock;

void ProcessEvents() { QApplication::processEvents(); }

bool WaitProcessing(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  return WaitFor(cond, limit, ProcessEvents);
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

QPushButton* Button(CKelvaraDlg& dlg, int id) { return qobject_cast<QPushButton*>(dlg.Control(id)); }

// The panel with the viewer switched off, as every run here is headless.
std::unique_ptr<CKelvaraDlg> OpenHeadlessPanel() {
  auto dlg = std::make_unique<CKelvaraDlg>();
  dlg->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
  QTest::mouseClick(dlg->m_GUICheck, Qt::LeftButton);
  EXPECT_FALSE(CKelvaraSim::m_GUI);
  return dlg;
}

bool StartRun(CKelvaraDlg& dlg) {
  QTest::mouseClick(dlg.m_StartButton, Qt::LeftButton);
  return WaitProcessing([&] { return dlg.m_Core.RunReady(); }, 60s);
}

void SetGoal(QLineEdit* x, QLineEdit* y, QLineEdit* z, const char* tx, const char* ty, const char* tz) {
  x->setText(QString::fromUtf8(tx));
  y->setText(QString::fromUtf8(ty));
  z->setText(QString::fromUtf8(tz));
}

enum class Closing { Exit, Escape };
const char* Name(Closing c) { return c == Closing::Exit ? "Exit" : "Escape"; }

void Close(CKelvaraDlg& dlg, Closing how) {
  if (how == Closing::Escape) QTest::keyClick(&dlg, Qt::Key_Escape);
  else QTest::mouseClick(dlg.m_ExitButton, Qt::LeftButton);
}

// After Exit: the panel is closed, and no worker is left to touch it or the world.
void ExpectClosedAndJoined(CKelvaraDlg& dlg) {
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_TRUE(CKelvaraSim::m_Stop);
  EXPECT_FALSE(dlg.m_Core.RunActive());
  EXPECT_FALSE(CKelvaraCoreAccess::SimThreadExists(dlg.m_Core));
  EXPECT_EQ(CKelvaraCoreAccess::Workers(dlg.m_Core), 0u);
}

bool InfoShowsNumbers(CKelvaraDlg& dlg) {
  for (QPlainTextEdit* box : {dlg.m_InfoL, dlg.m_InfoR}) {
    const QString text = box->toPlainText();
    if (!text.startsWith("1: ") || text.contains("nan") || text.contains("inf")) return false;
  }
  return true;
}
}  // namespace

TEST(PanelStress, ExitAndEscapeDuringARun) {
  RunDirectory dir;
  for (Closing how : {Closing::Exit, Closing::Escape}) {
    SCOPED_TRACE(Name(how));
    auto dlg = OpenHeadlessPanel();
    ASSERT_TRUE(StartRun(*dlg));
    EXPECT_TRUE(WaitProcessing([&] { return InfoShowsNumbers(*dlg); }, 5s));
    const auto t0 = Clock::now();
    Close(*dlg, how);
    EXPECT_LT(Seconds(Clock::now() - t0), 2.0);
    ExpectClosedAndJoined(*dlg);
    dlg.reset();
  }
}

// A Move holds the panel's thread, but Stop, Exit and Escape still act: with
// the step edit at 0 the world stands and the arm can never arrive, and each
// of them ends the Move's wait (Exit and Escape also close the panel).
TEST(PanelStress, StopExitAndEscapeEndAMoveThatCannotArrive) {
  RunDirectory dir;
  enum class Action { Stop, Exit, Escape };
  for (Action action : {Action::Stop, Action::Exit, Action::Escape}) {
    SCOPED_TRACE(static_cast<int>(action));
    auto dlg = OpenHeadlessPanel();
    ASSERT_TRUE(StartRun(*dlg));
    SetGoal(dlg->m_GoalXR, dlg->m_GoalYR, dlg->m_GoalZR, "500", "-300", "1000");
    dlg->m_StepEdit->setText("0");
    EXPECT_EQ(CKelvaraSim::m_StepSize, 0.0);
    CKelvaraDlg* panel = dlg.get();
    bool otherControlsInert = false;
    QTimer::singleShot(300, panel, [panel, action, &otherControlsInert] {
      // Clicks arrive at the panel's window, as the window system's do, and
      // find their widget from there. Other controls take no input meanwhile.
      auto clickInWindow = [panel](QWidget* w) {
        QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          w->mapTo(panel, w->rect().center()));
      };
      clickInWindow(panel->m_ManualCheck);
      otherControlsInert = !panel->m_ManualCheck->isChecked();
      if (action == Action::Stop) clickInWindow(Button(*panel, IDC_STOP));
      else if (action == Action::Exit) clickInWindow(panel->m_ExitButton);
      else QTest::keyClick(panel->windowHandle(), Qt::Key_Escape);
    });
    testing::internal::CaptureStdout();
    const auto t0 = Clock::now();
    QTest::mouseClick(Button(*dlg, IDC_MOVE_R), Qt::LeftButton);
    const double held = Seconds(Clock::now() - t0);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(otherControlsInert);
    EXPECT_LT(held, 2.0);
    EXPECT_FALSE(CKelvaraCoreAccess::Moving(dlg->m_Core));
    if (action == Action::Stop) {
      EXPECT_TRUE(dlg->isVisible());
      EXPECT_TRUE(dlg->m_StartButton->isEnabled());
      dlg->m_Core.Shutdown();
    } else {
      EXPECT_TRUE(WaitProcessing([&] { return !dlg->isVisible(); }, 5s));
      ExpectClosedAndJoined(*dlg);
    }
    dlg.reset();
  }
}

TEST(PanelStress, ExitAndEscapeDuringALongPlayback) {
  RunDirectory dir;
  const fs::path pass = fs::absolute("long.txt");
  WritePassFile(pass, 100000);
  for (Closing how : {Closing::Exit, Closing::Escape}) {
    SCOPED_TRACE(Name(how));
    auto dlg = OpenHeadlessPanel();
    ASSERT_TRUE(StartRun(*dlg));
    dlg->m_PassPath = pass.string();
    dlg->m_PassPathEdit->setText(QString::fromStdString(dlg->m_PassPath));
    QTest::mouseClick(Button(*dlg, IDC_PASS_MOVE), Qt::LeftButton);
    // Playing: the file's second pose has been commanded.
    ASSERT_TRUE(WaitProcessing([] { return CKelvaraSim::m_TargetAngleL[3] == double(kPassSwing); }, 60s));
    EXPECT_TRUE(CKelvaraCoreAccess::Moving(dlg->m_Core));
    const auto t0 = Clock::now();
    Close(*dlg, how);
    const double took = Seconds(Clock::now() - t0);
    EXPECT_LT(took, 2.0);
    std::printf("%s during the playback closed the panel in %.2f s\n", Name(how), took);
    ExpectClosedAndJoined(*dlg);
    // The whole file was read into both lists before the playback began.
    EXPECT_EQ(dlg->m_PoseListL.size(), 100000u);
    EXPECT_EQ(dlg->m_PoseListR.size(), 100000u);
    dlg.reset();
  }
}

TEST(PanelStress, MoveAndPlaybackWithoutARunEnd) {
  RunDirectory dir;
  WritePassFile("short.txt", 3);
  auto dlg = OpenHeadlessPanel();
  testing::internal::CaptureStdout();
  SetGoal(dlg->m_GoalXR, dlg->m_GoalYR, dlg->m_GoalZR, "500", "-300", "1000");
  auto t0 = Clock::now();
  QTest::mouseClick(Button(*dlg, IDC_MOVE_R), Qt::LeftButton);
  EXPECT_LT(Seconds(Clock::now() - t0), 1.0);

  SetGoal(dlg->m_GoalXL, dlg->m_GoalYL, dlg->m_GoalZL, "450", "150", "1100");
  t0 = Clock::now();
  QTest::mouseClick(Button(*dlg, IDC_MOVE_L), Qt::LeftButton);  // plans, then does not wait
  EXPECT_LT(Seconds(Clock::now() - t0), 60.0);

  dlg->m_PassPath = fs::absolute("short.txt").string();
  QTest::mouseClick(Button(*dlg, IDC_PASS_MOVE), Qt::LeftButton);
  EXPECT_TRUE(WaitProcessing([&] { return !CKelvaraCoreAccess::Moving(dlg->m_Core); }, 5s));
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find("m_Kelvara.m_TargetAngleR[5] = "), std::string::npos);
  EXPECT_NE(console.find("m_Kelvara.m_TargetAngleL[5] = "), std::string::npos);
  EXPECT_EQ(dlg->m_PoseListL.size(), 3u);

  t0 = Clock::now();
  QTest::mouseClick(dlg->m_ExitButton, Qt::LeftButton);
  EXPECT_LT(Seconds(Clock::now() - t0), 2.0);
  ExpectClosedAndJoined(*dlg);
}

// Step texts that are no usable step, typed while a run goes on: the slider
// settles inside its range, the step in effect is never one the engine cannot
// take, and the simulation steps on.
TEST(HostileValues, StepTextsDuringARun) {
  RunDirectory dir;
  auto dlg = OpenHeadlessPanel();
  ASSERT_TRUE(StartRun(*dlg));
  struct Case {
    const char* typed;
    int position;       // slider position after typing
    const char* shown;  // edit text once the slider has drawn itself
  };
  const Case cases[] = {
      {"0", 1, "0.001"},   {"-", 1, "0.001"}, {"1e308", 100, "0.100"},
      {"nan", 1, "0.001"}, {"abc", 1, "0.001"}, {"1e308", 100, "0.100"},  // at 100 already
      {"0.001", 1, "0.001"}, {"1e-200", 1, "0.001"},  // at 1 already: stays until a redraw
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    dlg->m_StepEdit->setText(QString::fromUtf8(c.typed));
    EXPECT_EQ(dlg->m_StepSlider->value(), c.position);
    const double typedStep = CKelvaraSim::m_StepSize;
    EXPECT_TRUE(std::isnan(typedStep) || typedStep <= 0.1) << typedStep;
    // Until the slider draws itself the simulation steps with the typed value.
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(dlg->m_Core.RunActive());
    for (int j = 0; j < 6; ++j) ASSERT_TRUE(std::isfinite(CKelvaraSim::m_JointAngleL[j].load()));
    dlg->m_StepSlider->repaint();
    EXPECT_EQ(dlg->m_StepEdit->text(), QString::fromUtf8(c.shown));
    EXPECT_DOUBLE_EQ(CKelvaraSim::m_StepSize, c.position / 1000.0);
  }
  dlg->m_StepEdit->setText("0.01");
  // The world is whole: the boxes show numbers and the right arm reaches a goal.
  EXPECT_TRUE(WaitProcessing([&] { return InfoShowsNumbers(*dlg); }, 5s));
  SetGoal(dlg->m_GoalXR, dlg->m_GoalYR, dlg->m_GoalZR, "500", "-300", "1000");
  testing::internal::CaptureStdout();
  QTest::mouseClick(Button(*dlg, IDC_MOVE_R), Qt::LeftButton);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(CKelvaraSim::m_Reached);
  EXPECT_TRUE(dlg->m_Core.RunActive());
  EXPECT_TRUE(WaitProcessing([&] { return InfoShowsNumbers(*dlg); }, 5s));
  QTest::mouseClick(dlg->m_ExitButton, Qt::LeftButton);
  ExpectClosedAndJoined(*dlg);
}

// Goal texts read by the atoi rule: 30 digits saturate (no solution, the
// targets stay), "-0" is 0 and " 12abc" is 12; no message, no wait.
TEST(HostileValues, GoalTextsDuringARun) {
  RunDirectory dir;
  auto dlg = OpenHeadlessPanel();
  ASSERT_TRUE(StartRun(*dlg));
  const char* digits30 = "123456789012345678901234567890";
  const char* rotations[3][3] = {
      {digits30, "-0", " 12abc"}, {"-0", " 12abc", digits30}, {" 12abc", digits30, "-0"}};
  for (bool left : {true, false}) {
    for (const auto& goal : rotations) {
      SCOPED_TRACE(testing::Message() << (left ? "left " : "right ") << goal[0] << "|" << goal[1] << "|" << goal[2]);
      double before[6];
      for (int j = 0; j < 6; ++j) before[j] = (left ? CKelvaraSim::m_TargetAngleL : CKelvaraSim::m_TargetAngleR)[j];
      if (left) SetGoal(dlg->m_GoalXL, dlg->m_GoalYL, dlg->m_GoalZL, goal[0], goal[1], goal[2]);
      else SetGoal(dlg->m_GoalXR, dlg->m_GoalYR, dlg->m_GoalZR, goal[0], goal[1], goal[2]);
      const auto t0 = Clock::now();
      QTest::mouseClick(Button(*dlg, left ? IDC_MOVE_L : IDC_MOVE_R), Qt::LeftButton);
      EXPECT_LT(Seconds(Clock::now() - t0), 1.0);
      EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
      for (int j = 0; j < 6; ++j)
        EXPECT_EQ((left ? CKelvaraSim::m_TargetAngleL : CKelvaraSim::m_TargetAngleR)[j], before[j]);
    }
  }
  // " 12abc", "-0", "1000": the goal (12, 0, 1000) mm, which the right arm reaches.
  SetGoal(dlg->m_GoalXR, dlg->m_GoalYR, dlg->m_GoalZR, " 12abc", "-0", "1000");
  testing::internal::CaptureStdout();
  QTest::mouseClick(Button(*dlg, IDC_MOVE_R), Qt::LeftButton);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(CKelvaraSim::m_Reached);
  EXPECT_TRUE(WaitProcessing([&] { return InfoShowsNumbers(*dlg); }, 5s));
  // The right hand's x, y, z: the box's last three lines.
  const QStringList lines = dlg->m_InfoR->toPlainText().split('\n');
  ASSERT_GE(lines.size(), 3);
  auto mm = [&](int k) { return lines[k].section(", ", 1).remove("mm").toDouble(); };
  EXPECT_NEAR(mm(0), 12, 15);
  EXPECT_NEAR(mm(1), 0, 15);
  EXPECT_NEAR(mm(2), 1000, 15);
  QTest::mouseClick(dlg->m_ExitButton, Qt::LeftButton);
  ExpectClosedAndJoined(*dlg);
}
