/*
 * Runs the panel as one modal dialog under a QApplication local to InitInstance, with the
 * coordinate transform's messages shown as message boxes meanwhile.
 */
#include "KelvaraApp.h"

#include "CoordinateTransform.h"
#include "KelvaraDlg.h"

#include <QApplication>
#include <QMessageBox>

#include <clocale>

namespace {
void ShowMessageBox(const char* text, const char* caption) {
  QMessageBox::information(nullptr, QString::fromUtf8(caption), QString::fromUtf8(text),
                           QMessageBox::Ok);
}
}  // namespace

CKelvaraApp::CKelvaraApp(int& argc, char** argv, std::string commandLine)
    : m_argc(argc), m_argv(argv), m_commandLine(std::move(commandLine)) {}

int CKelvaraApp::InitInstance() {
  // Qt keeps a reference to argc, hence the reference member; widgets need this object first.
  QApplication app(m_argc, m_argv);
  // Qt takes the user's locale; numbers in edits and files are read the C way.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/kelvara/kelvara.png")));
  CCoordinateTransform::SetMessageHook(&ShowMessageBox);
  {
    // The block's end destroys the panel, shutting down its core, while hook and QApplication
    // still exist.
    CKelvaraDlg dlg;
    dlg.exec();
  }
  CCoordinateTransform::SetMessageHook(nullptr);
  return 0;
}
