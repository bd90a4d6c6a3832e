// SPDX-License-Identifier: MIT
#include "tool_dialogs.h"

#include "screen_centred_box.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace pennovar::ui {

namespace {

std::optional<std::string> chosen(const QString& path) {
    if (path.isEmpty())
        return std::nullopt;
    return path.toStdString();
}

} // namespace

std::optional<std::string> QtToolDialogs::chooseFile(const std::string& startIn) {
    return chosen(QFileDialog::getOpenFileName(parent_, QObject::tr("Open a file"),
                                               QString::fromStdString(startIn)));
}

std::optional<std::string> QtToolDialogs::chooseFolder(const std::string& title,
                                                       const std::string& startIn) {
    return chosen(QFileDialog::getExistingDirectory(parent_, QString::fromStdString(title),
                                                    QString::fromStdString(startIn)));
}

std::optional<std::string> QtToolDialogs::chooseSaveFile(const std::string& startIn,
                                                         const std::string& filter) {
    // Replacing is asked by askReplace, once, whatever the dialog.
    return chosen(QFileDialog::getSaveFileName(
        parent_, QObject::tr("Save as"), QString::fromStdString(startIn),
        QString::fromStdString(filter), nullptr, QFileDialog::DontConfirmOverwrite));
}

ReplaceAnswer QtToolDialogs::askReplace(const std::string& path) {
    ScreenCentredBox box(
        QMessageBox::Question, QObject::tr("File exists"),
        QObject::tr("%1 already exists. Replace it?").arg(QString::fromStdString(path)),
        QMessageBox::NoButton, parent_);
    QPushButton* replace = box.addButton(QObject::tr("Replace"), QMessageBox::DestructiveRole);
    QPushButton* keep = box.addButton(QObject::tr("Keep it"), QMessageBox::RejectRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(keep);
    box.exec();
    if (box.clickedButton() == replace)
        return ReplaceAnswer::Replace;
    if (box.clickedButton() == keep)
        return ReplaceAnswer::Keep;
    return ReplaceAnswer::Cancel;
}

void QtToolDialogs::inform(const std::string& title, const std::string& text) {
    ScreenCentredBox box(QMessageBox::Information, QString::fromStdString(title),
                         QString::fromStdString(text), QMessageBox::Ok, parent_);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace pennovar::ui
