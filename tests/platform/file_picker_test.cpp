// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_picker.h"
#include "support/coro_helpers.h"
#include "support/document_fixtures.h"

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QFileDialog *openDialog()
{
    QFileDialog *found = nullptr;
    waitUntil([&found] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
                found = dialog;
        return found != nullptr;
    });
    return found;
}

} // namespace

TEST(DialogFilePicker, AnswersThePickedFileOrNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Report.txt");
    fixtures::writeFile(path, "12345");
    DialogFilePicker picker;

    auto picked = picker.pickFiles({ "txt", "pdf", "docx", "epub" });
    QFileDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameFilters(), QStringList { "*.txt *.pdf *.docx *.epub" });
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept"); // what the Open button does
    const std::optional<QList<PickedFile>> files = await(std::move(picked));
    ASSERT_TRUE(files.has_value());
    ASSERT_EQ(files->size(), 1);
    EXPECT_EQ(files->first().path, path);
    EXPECT_EQ(files->first().name, "Report.txt");
    EXPECT_EQ(files->first().sizeBytes, 5);

    auto cancelled = picker.pickFiles({ "txt" });
    QFileDialog *second = openDialog();
    ASSERT_NE(second, nullptr);
    second->reject();
    EXPECT_FALSE(await(std::move(cancelled)).has_value());
}
