#include "dialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <thread>

namespace pennovar::ui {

std::optional<std::string> QtDialogs::runOpenDialog(const std::string& fileName) {
    // Every setting at its default, except that a typed name need not exist:
    // the open that follows reports it.
    QFileDialog dialog(parent_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!fileName.empty())
        dialog.selectFile(QString::fromStdString(fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst().toStdString();
}

bool QtDialogs::confirmErase(const std::string& text) {
    QString shown = QString::fromStdString(text);
    shown.replace(QChar('\r'), QChar('\n'));
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), shown,
                    QMessageBox::Yes | QMessageBox::No, parent_);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void QtDialogs::showErrorBox(const std::string& caption, const std::string& text) {
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok, parent_);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void SleepPause::pause(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

std::string errorBoxText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + '.';
    return message;
}

std::string applicationTitle() {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toStdString();
}

std::string programPath() {
    return QCoreApplication::applicationFilePath().toStdString();
}

} // namespace pennovar::ui
