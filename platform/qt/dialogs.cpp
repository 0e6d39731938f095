// SPDX-License-Identifier: GPL-3.0-or-later
// Message boxes, questions and the help opener over Qt; the help opener with the recorder tests
// put in its place.
#include "platform/dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUrl>

#ifndef QUINTOR_DATADIR_FROM_PROGRAM
#define QUINTOR_DATADIR_FROM_PROGRAM "../../share"  // the build sets it from the install layout
#endif

namespace {
std::function<bool(const std::string&)> openerSink;

// Message texts carry names from outside (sound devices, rigs, paths), which come as UTF-8; the
// program's own words are plain ASCII. Bytes that are not UTF-8 are shown as Latin-1.
QString MessageText(const std::string& text) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  if (utf8.hasError()) return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  return decoded;
}

QWidget* MainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->inherits("QMainWindow")) return w;
  }
  return nullptr;
}
}  // namespace

void SetFileOpenerSink(std::function<bool(const std::string&)> sink) {
  openerSink = std::move(sink);
}

void ShowQtMessageBox(const MessageBoxCall& call) {
  const std::string& title = call.title;
  const std::string& text = call.text;
  const MessageIcon icon = call.icon;
  const bool modal = call.modal;
  QMessageBox::Icon qicon = QMessageBox::NoIcon;
  switch (icon) {
    case MessageIcon::Warning:
      qicon = QMessageBox::Warning;
      break;
    case MessageIcon::Error:
      qicon = QMessageBox::Critical;
      break;
    case MessageIcon::Information:
      qicon = QMessageBox::Information;
      break;
    case MessageIcon::None:
      break;
  }
  QString qtitle = MessageText(title);
  QString qtext = MessageText(text);
  if (modal) {
    // Modal to the main window: no other switch can begin while the operator reads it.
    QMessageBox box(qicon, qtitle, qtext, QMessageBox::Ok, MainWindow());
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
  } else {
    // The main window stays usable and its timers run; the box closes with it.
    auto* box = new QMessageBox(qicon, qtitle, qtext, QMessageBox::Ok, MainWindow());
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
  }
}

bool AskQtQuestion(const QuestionCall& call) {
  QMessageBox box(QMessageBox::Question, MessageText(call.title), MessageText(call.text),
                  QMessageBox::Yes | QMessageBox::No, MainWindow());
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

bool OpenLocalFile(const std::string& path) {
  if (openerSink) return openerSink(path);
  QString absolute = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
  return QDesktopServices::openUrl(QUrl::fromLocalFile(absolute));
}

std::string FindInstalledDataFile(const std::string& name) {
  const QString relative = QStringLiteral("quintor2/") + QString::fromStdString(name);
  QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation, relative);
  if (found.isEmpty()) {
    // An install under a prefix the desktop does not search (/opt/...): beside the program.
    QDir data(QCoreApplication::applicationDirPath());
    QFileInfo beside(data.filePath(QStringLiteral(QUINTOR_DATADIR_FROM_PROGRAM "/") + relative));
    if (beside.isFile()) found = beside.absoluteFilePath();
  }
  return found.toStdString();
}
