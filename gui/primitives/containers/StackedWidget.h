// Pages addressed by ids. Removed pages are deleted later, since a page may
// ask for its own removal from one of its signals.
#pragma once

#include <map>

#include <QWidget>

class QStackedWidget;

namespace Primitives {

class StackedWidget : public QWidget {
public:
    explicit StackedWidget(QWidget* parent = nullptr);

    // Replaces the page of that id; the first page shows itself unless
    // showNone() was called.
    void addPage(int id, QWidget* page);
    void showPage(int id);
    void removePage(int id);
    void showNone();

    QWidget* page(int id) const;
    int currentPage() const { return currentId_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QStackedWidget* stack_;
    std::map<int, QWidget*> pages_;
    int currentId_ = -1;
    bool pageShown_ = false;
};

} // namespace Primitives
