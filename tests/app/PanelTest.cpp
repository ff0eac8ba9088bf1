/*
 * Drives the real dialog with simulated mouse and keyboard input and checks both its widgets and
 * the static members of CKelvaraSim that it writes. Each test opens its own panel through
 * OpenPanel, but those static members are shared by all panels in the process, so a test sets a
 * flag to the opposite value where it must see it change. Steps need a particular order: typing
 * takes effect at once, while the slider's drawing rewrites the edit text and the step, so tests
 * check the typed state first, then call Draw, then check again.
 */
#include "KelvaraDlg.h"
#include "StepSlider.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QStyleOptionGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {
// Shows the panel and waits until the window system exposes it, since Qt's repaint() does nothing
// on a hidden widget. The expectation is not fatal, so the caller gets a dialog even after a
// timeout, and owns it until its test ends.
std::unique_ptr<CKelvaraDlg> OpenPanel() {
  auto dlg = std::make_unique<CKelvaraDlg>();
  dlg->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
  return dlg;
}

// repaint() paints before it returns, whereas update() would only queue the paint, so the caller
// can check the edit and the step on the next line.
void Draw(CKelvaraDlg& dlg) { dlg.m_StepSlider->repaint(); }

QString Caption(CKelvaraDlg& dlg, int id) {
  // The cast to the common base takes push buttons and check boxes alike. A null or another kind
  // of widget gives an empty string, so a wrong id fails the comparison instead of crashing.
  if (auto* b = qobject_cast<QAbstractButton*>(dlg.Control(id))) return b->text();
  return {};
}
}  // namespace

// Every group's caption shows whole within its frame (in the face the panel
// finds, which is wider than the template's), and every control and frame lies
// inside the panel.
TEST(Panel, CaptionsAndFramesShowWhole) {
  auto dlg = OpenPanel();
  // A frame drawn on the panel's last pixel column is cut by the window's edge.
  const QRect panel = dlg->rect().adjusted(2, 2, -2, -2);
  const auto groups = dlg->findChildren<QGroupBox*>();
  // Without the count, a search that found no groups would let the loop below pass without
  // checking anything.
  ASSERT_EQ(groups.size(), 8);
  for (QGroupBox* g : groups) {
    SCOPED_TRACE(g->title().toStdString());
    QStyleOptionGroupBox option;
    option.initFrom(g);
    // initFrom copies only the general widget state. The style works out the label rectangle from
    // the title and the listed parts, so both must be filled in by hand.
    option.text = g->title();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, g);
    EXPECT_LE(QFontMetrics(g->font()).horizontalAdvance(g->title()), label.width());
    EXPECT_LE(label.right(), g->rect().right());
  }
  for (QWidget* w : dlg->findChildren<QWidget*>()) {
    // findChildren also returns nested widgets, whose geometry is relative to their own parent.
    // Only direct children can be compared with the panel's rectangle.
    if (w->parentWidget() != dlg.get() || !w->isVisibleTo(dlg.get())) continue;
    SCOPED_TRACE(w->objectName().toStdString());
    EXPECT_TRUE(panel.contains(w->geometry())) << w->geometry().right() << " " << panel.right();
  }
}

TEST(Panel, OpensWithTheTemplatesControlsAndInitialState) {
  auto dlg = OpenPanel();
  EXPECT_EQ(dlg->windowTitle(), "Kelvara");
  EXPECT_FALSE(dlg->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(dlg->windowFlags() & Qt::WindowMinimizeButtonHint);

  const std::pair<int, const char*> captions[] = {
      {1, "終了"},      {1002, "GUI"},   {1003, "dummy"}, {1004, "スタート"}, {1005, "-"},
      {1012, "+"},      {1032, "+"},     {1033, "停止"},  {1036, "手動"},     {1037, "経路作成"},
      {1038, "Move"},   {1042, "経路作成"}, {1043, "Move"}, {1047, "test"},  {1049, "参照"},
      {1050, "Move"},   {1051, "Slow"},
  };
  for (auto [id, caption] : captions) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Caption(*dlg, id), QString::fromUtf8(caption));
  }
  for (int id : {1000, 1001, 1034, 1035, 1039, 1040, 1041, 1044, 1045, 1046, 1048})
    EXPECT_NE(dlg->Control(id), nullptr) << id;
  EXPECT_FALSE(dlg->Control(1003)->isVisible());
  EXPECT_FALSE(dlg->Control(1037)->isEnabled());
  EXPECT_FALSE(dlg->Control(1042)->isEnabled());
  EXPECT_TRUE(dlg->m_InfoL->isReadOnly());
  EXPECT_TRUE(dlg->m_PassPathEdit->isReadOnly());

  EXPECT_EQ(dlg->m_StepSlider->minimum(), 1);
  EXPECT_EQ(dlg->m_StepSlider->maximum(), 100);
  EXPECT_EQ(dlg->m_StepSlider->value(), 10);
  EXPECT_TRUE(dlg->m_GUICheck->isChecked());
  EXPECT_FALSE(dlg->m_ManualCheck->isChecked());
  EXPECT_TRUE(CKelvaraSim::m_Stop);
  EXPECT_TRUE(CKelvaraSim::m_GUI);
  EXPECT_TRUE(CKelvaraSim::m_Manual);
  EXPECT_DOUBLE_EQ(CKelvaraSim::m_StepSize, 0.01);
  Draw(*dlg);
  EXPECT_EQ(dlg->m_StepEdit->text(), "0.010");

  // About a second after opening, both boxes say the simulation is stopped.
  EXPECT_TRUE(QTest::qWaitFor([&] { return dlg->m_InfoL->toPlainText() == "停止中"; }, 3000));
  EXPECT_EQ(dlg->m_InfoR->toPlainText(), "停止中");
}

TEST(Panel, StepSliderAndEditFollowEachOther) {
  auto dlg = OpenPanel();
  struct Case {
    const char* typed;
    int position;       // slider position after typing
    double typedStep;   // step in effect before the slider draws
    const char* shown;  // edit text after the slider has drawn
  };
  const Case cases[] = {
      {"0.05", 50, 0.05, "0.050"},     {"0.0005", 1, 0.0005, "0.001"},
      {"abc", 1, 0.0, "0.001"},        {"0.0555", 55, 0.0555, "0.055"},
      {"0.010", 10, 0.01, "0.010"},    {"0.0109", 10, 0.0109, "0.010"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    dlg->m_StepEdit->setText(QString::fromUtf8(c.typed));
    // No events are processed between setText and these checks, so a queued paint cannot replace
    // the typed step first. For "0.0555" the slider goes to 55 and the step is 0.0555; after Draw
    // the edit reads "0.055" and the step is 55 / 1000 = 0.055.
    EXPECT_EQ(dlg->m_StepSlider->value(), c.position);
    EXPECT_DOUBLE_EQ(CKelvaraSim::m_StepSize, c.typedStep);
    Draw(*dlg);
    EXPECT_EQ(dlg->m_StepEdit->text(), c.shown);
    EXPECT_DOUBLE_EQ(CKelvaraSim::m_StepSize, c.position / 1000.0);
  }
  for (int position : {50, 100}) {
    dlg->m_StepSlider->setValue(position);
    Draw(*dlg);
    EXPECT_EQ(dlg->m_StepEdit->text(), QString::asprintf("%.3f", position / 1000.0));
    EXPECT_DOUBLE_EQ(CKelvaraSim::m_StepSize, position / 1000.0);
  }
}

TEST(Panel, ChecksAndStopSetTheFlags) {
  auto dlg = OpenPanel();
  QTest::mouseClick(dlg->m_GUICheck, Qt::LeftButton);
  EXPECT_FALSE(CKelvaraSim::m_GUI);
  // The box opens clear while m_Manual opens true, so this click leaves the flag true and only the
  // second one shows it changing.
  QTest::mouseClick(dlg->m_ManualCheck, Qt::LeftButton);
  EXPECT_TRUE(CKelvaraSim::m_Manual);
  QTest::mouseClick(dlg->m_ManualCheck, Qt::LeftButton);
  EXPECT_FALSE(CKelvaraSim::m_Manual);
  // The running state is set by hand, without pressing Start, so that Stop has both a flag and a
  // button to change.
  dlg->m_StartButton->setEnabled(false);
  CKelvaraSim::m_Stop = false;
  QTest::mouseClick(qobject_cast<QPushButton*>(dlg->Control(IDC_STOP)), Qt::LeftButton);
  EXPECT_TRUE(CKelvaraSim::m_Stop);
  EXPECT_TRUE(dlg->m_StartButton->isEnabled());
}

TEST(Panel, ExitAndEscapeRunTheExitSequence) {
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "Exit");
    auto dlg = OpenPanel();
    CKelvaraSim::m_Stop = false;
    const auto t0 = std::chrono::steady_clock::now();
    if (escape) QTest::keyClick(dlg.get(), Qt::Key_Escape);
    else QTest::mouseClick(dlg->m_ExitButton, Qt::LeftButton);
    // The input is delivered synchronously, so the elapsed time covers the whole exit sequence.
    // Moving its wait to a timer would let the call return early and break this check.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_EQ(dlg->m_ExitButton->text(), "終了中...");
    EXPECT_FALSE(dlg->m_ExitButton->isEnabled());
    EXPECT_TRUE(CKelvaraSim::m_Stop);
    EXPECT_FALSE(dlg->isVisible());
    // QDialog's own handling of Escape rejects, so Accepted shows that the key takes the same
    // route as the Exit button.
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
  }
}

TEST(Panel, EnterInAnEditRunsNothing) {
  auto dlg = OpenPanel();
  for (QLineEdit* edit : {dlg->m_GoalXL, dlg->m_StepEdit}) {
    edit->setFocus();
    // Return and the keypad's Enter are separate key codes, and QDialog by default lets either one
    // click its default button.
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Enter);
  }
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->m_ExitButton->text(), "終了");
  EXPECT_TRUE(dlg->m_StartButton->isEnabled());
}

TEST(Panel, JogButtonsStoreOnLeftPressAndStopOnRelease) {
  auto dlg = OpenPanel();
  // These ids match 1005 plus the jog table's index: 1013 is index 8, left entry 1, +2.0, and 1023
  // is index 18, right entry 4.
  auto* plusL2 = qobject_cast<QPushButton*>(dlg->Control(1013));
  auto* minusL1 = qobject_cast<QPushButton*>(dlg->Control(1005));
  auto* minusR5 = qobject_cast<QPushButton*>(dlg->Control(1023));

  QTest::mousePress(plusL2, Qt::LeftButton);
  EXPECT_EQ(CKelvaraSim::m_JointVelL[1], 2.0);
  EXPECT_TRUE(plusL2->isDown());  // the button itself still sees the press
  QTest::mousePress(minusL1, Qt::LeftButton);
  EXPECT_EQ(CKelvaraSim::m_JointVelL[0], 2.0);
  EXPECT_EQ(CKelvaraSim::m_JointVelL[1], 2.0);  // an earlier press stays until a release
  QTest::mousePress(minusR5, Qt::LeftButton);
  EXPECT_EQ(CKelvaraSim::m_JointVelR[4], 2.0);
  // None of the jog buttons stores into entry 7, so a value put here shows that a release clears
  // all eight entries. It also clears the left arm's entries, although their buttons were never
  // released.
  CKelvaraSim::m_JointVelR[7] = 1.0;
  QTest::mouseRelease(minusR5, Qt::LeftButton);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(CKelvaraSim::m_JointVelL[i], 0.0);
    EXPECT_EQ(CKelvaraSim::m_JointVelR[i], 0.0);
  }

  // A right press, a double click and the space bar store nothing.
  QTest::mousePress(plusL2, Qt::RightButton);
  QTest::mouseRelease(plusL2, Qt::RightButton);
  // The event is built by hand because QTest::mouseDClick would send an ordinary left press as
  // well, and that press stores a velocity.
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(3, 3), plusL2->mapToGlobal(QPointF(3, 3)),
                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(plusL2, &dbl);
  EXPECT_EQ(CKelvaraSim::m_JointVelL[1], 0.0);
  // Qt buttons treat a double click as a press, so this release brings the button back up before
  // the space bar is tried.
  QTest::mouseRelease(plusL2, Qt::LeftButton);
  plusL2->setFocus();
  QTest::keyClick(plusL2, Qt::Key_Space);
  EXPECT_EQ(CKelvaraSim::m_JointVelL[1], 0.0);
}

TEST(Panel, BrowseOffersOneTxtFilter) {
  auto dlg = OpenPanel();
  QStringList filters;
  QString title;
  // The timer must be armed before the click, because the click does not return while the modal
  // file dialog is open. The callback runs inside that wait, polls up to 5 seconds for the dialog
  // to become active, reads it, and rejects it so that the click can return.
  QTimer::singleShot(0, [&] {
    static_cast<void>(
        QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000));
    if (auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      filters = fd->nameFilters();
      title = fd->windowTitle();
      fd->reject();
    }
  });
  QTest::mouseClick(qobject_cast<QPushButton*>(dlg->Control(IDC_BROWSE)), Qt::LeftButton);
  EXPECT_EQ(filters, QStringList{"(*.txt)"});
  EXPECT_EQ(title, "双腕Passのファイルを選択してください");
  EXPECT_TRUE(dlg->m_PassPathEdit->text().isEmpty());  // cancelled: nothing chosen
}
