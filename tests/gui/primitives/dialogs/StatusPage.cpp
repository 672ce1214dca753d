// Every status page: progress, success and failure with their buttons, and
// the two final pages.
#include <QGridLayout>

#include "GalleryPage.h"
#include "primitives/dialogs/StatusWidget.h"

namespace Gallery {

// Builds a three-column gallery grid with one instance of each status page kind, its texts fixed
// here, and hands the finished page to the caller.
std::unique_ptr<Page> makeStatusPage()
{
    auto page = std::make_unique<WallpaperPage>();
    QGridLayout* grid = pageGrid(*page, 16);
    // Cells fill row by row from the index: 4 gives row 4 / 3 = 1 and column 4 % 3 = 1. Two equal
    // indices would share a cell.
    const auto add = [grid](QWidget* widget, const char* name, int index) {
        widget->setObjectName(QLatin1String(name));
        grid->addWidget(widget, index / 3, index % 3, Qt::AlignLeft | Qt::AlignTop);
    };
    add(new Primitives::LoadingStatusWidget(QStringLiteral("Прикоснитесь к токену, когда светодиод начнёт часто мигать")),
        "statusLoading", 0);
    add(new Primitives::SuccessStatusWidget(QStringLiteral("ПИН-код изменён")), "statusSuccess", 1);
    add(new Primitives::FailStatusWidget(QStringLiteral("Не удалось изменить ПИН-код")), "statusFail", 2);
    add(new Primitives::OkFailStatusWidget(QStringLiteral("Токен отключён")), "statusOkFail", 3);
    add(new Primitives::ClickableFailStatusWidget(QStringLiteral("Вход не выполнен")), "statusClickableFail", 4);
    // The one page with an empty message, which hides its message line.
    add(new Primitives::ClickableSuccessStatusWidget(QString()), "statusClickableSuccess", 5);
    return page;
}

} // namespace Gallery
