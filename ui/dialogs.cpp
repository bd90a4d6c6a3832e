// SPDX-License-Identifier: MIT
#include "dialogs.h"

#include "console_geometry.h"
#include "frame_fitter.h"
#include "screen_centred_box.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>

#include <thread>

namespace pennovar::ui {

void ScreenCentredBox::showEvent(QShowEvent* event) {
    // The box has its size only now; its frame comes when it is mapped.
    // The parent's frame, from the same window manager, stands in.
    QMessageBox::showEvent(event);
    const QMargins frame = parentWidget() ? frameMarginsOf(*parentWidget()->window()) : QMargins();
    if (const QScreen* shown = screen())
        moveFrameTo(*this, centredIn(shown->availableGeometry(), size().grownBy(frame)), frame);
}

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
    ScreenCentredBox box(QMessageBox::Question, QStringLiteral("Confirm"), shown,
                         QMessageBox::Yes | QMessageBox::No, parent_);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void QtDialogs::showErrorBox(const std::string& caption, const std::string& text) {
    ScreenCentredBox box(QMessageBox::Critical, QString::fromStdString(caption),
                         QString::fromStdString(text), QMessageBox::Ok, parent_);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

std::optional<std::string> QtDialogs::runSaveDialog(const std::string& folder,
                                                    const std::string& name) {
    QFileDialog dialog(parent_, QStringLiteral("Save report"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The caller asks before replacing a file, and refuses some.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters({QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*)")});
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (!folder.empty())
        dialog.setDirectory(QString::fromStdString(folder));
    dialog.selectFile(QString::fromStdString(name));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst().toStdString();
}

bool QtDialogs::confirmOverwrite(const std::string& path) {
    ScreenCentredBox box(
        QMessageBox::Warning, QStringLiteral("Save report"),
        QStringLiteral("%1 already exists.\nReplace it?").arg(QString::fromStdString(path)),
        QMessageBox::Yes | QMessageBox::No, parent_);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool QtDialogs::offerSaveInstead(const std::string& text) {
    ScreenCentredBox box(QMessageBox::Question, QStringLiteral("Copy report"),
                         QString::fromStdString(text), QMessageBox::Save | QMessageBox::Cancel,
                         parent_);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Save);
    return box.exec() == QMessageBox::Save;
}

void QtDialogs::showWarning(const std::string& text) {
    ScreenCentredBox box(QMessageBox::Warning, QString::fromStdString(applicationTitle()),
                         QString::fromStdString(text), QMessageBox::Ok, parent_);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void QtDialogs::showAbout(const std::string& text) {
    ScreenCentredBox box(QMessageBox::Information, QStringLiteral("About Pennovar"),
                         QString::fromStdString(text), QMessageBox::Ok, parent_);
    box.setTextFormat(Qt::PlainText);
    if (!qApp->windowIcon().isNull())
        box.setIconPixmap(qApp->windowIcon().pixmap(64));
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
